/*
 * Lets the user count the cash in a drawer, compares it with what the shift expects and, once the
 * result is confirmed, closes the drawer. The count comes from a typed amount or from a list of
 * note counts, and a mode flag decides which of the two is read. Key presses, note counts and mode
 * switches change that stored state first and then call refresh, which redraws the figures, rows
 * and buttons from it. Saving marks the panel as busy, asks about the difference in a dialog, runs
 * the close action and closes the panel only when that action reports success.
 */
#include "features/drawer/close_drawer_panel.h"

#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/plain_label.h"
#include "core/state/provider.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/utils/money.h"
#include "core/window/route_host.h"
#include "features/checkout/amount_keypad.h"
#include "features/checkout/checkout_parts.h"
#include "features/checkout/model/amount_entry.h"
#include "features/drawer/drawer_parts.h"
#include "features/drawer/model/drawer_actions.h"
#include "features/drawer/model/drawer_rules.h"
#include "features/drawer/run_drawer_action.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace drawer_parts;

namespace {

constexpr int kCloseDrawerSlideMs = 220;
// The validator pattern in DenomRow spells out the same limit as {0,4}, so the two have to change
// together.
constexpr int kTypedCountDigits = 4;

// The colour names a field of the theme rather than holding a fixed colour, and the label carries
// the direction of the difference, because the amount beside it is shown without a sign.
struct OutcomeLook {
    QString label;
    ThemeColor color;
};

// Takes counted minus expected. A count of 4950 against an expected 5000 gives -50, which is shown
// as "Short by" and 50.
OutcomeLook outcomeLook(double variance) {
    switch (countOutcomeOf(variance)) {
    case CountOutcome::shortCount:
        return {QStringLiteral("Short by"), &AppColorsTheme::error};
    case CountOutcome::over:
        return {QStringLiteral("Over by"), &AppColorsTheme::warning};
    case CountOutcome::balanced:
        break;
    }
    // A balanced count leaves the switch and lands here, so this is also the neutral wording for a
    // difference of nothing.
    return {QStringLiteral("Difference"), &AppColorsTheme::success};
}

// A label and its value in one line; emphasised, both bold and the value larger.
QWidget* line(const QString& name, const QString& caption, const QString& value, bool emphasised,
              ThemeColor color, PlainLabel** labelOut, PlainLabel** valueOut, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    PlainLabel* left =
        new PlainLabel(name + QStringLiteral("Label"), caption,
                       AppFonts::text(emphasised ? 15 : 13, emphasised ? QFont::Bold : QFont::Normal),
                       &AppColorsTheme::textSecondary, row);
    PlainLabel* right = new PlainLabel(
        name + QStringLiteral("Value"), value,
        AppFonts::text(emphasised ? 20 : 14, emphasised ? QFont::Bold : QFont::Normal), color, row);
    right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(left, 1);
    layout->addWidget(right);
    // Either pointer may be null when the caller has no need to change that text later. The
    // counted line asks only for its value, while the difference line asks for both, since its
    // label changes with the outcome.
    if (labelOut)
        *labelOut = left;
    if (valueOut)
        *valueOut = right;
    return row;
}

// The question put before a close, with the expected and counted amounts and their difference. It
// changes nothing itself: its buttons finish the route with true to close the drawer or false to
// count again, and confirmVariance hands that answer back to the save.
class VarianceDialog : public QWidget {
public:
    VarianceDialog(const QString& currency, double counted, double expected, double variance) {
        setObjectName(QStringLiteral("varianceDialog"));
        const CountOutcome outcome = countOutcomeOf(variance);
        const OutcomeLook look = outcomeLook(variance);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 22, 24, 18);
        column->setSpacing(10);
        const QString title = outcome == CountOutcome::shortCount ? QStringLiteral("The drawer is short")
                              : outcome == CountOutcome::over     ? QStringLiteral("The drawer is over")
                                                                  : QStringLiteral("The drawer balances");
        column->addWidget(new PlainLabel(QStringLiteral("varianceTitle"), title,
                                         AppFonts::text(Metrics::TextSize::title, QFont::Bold),
                                         &AppColorsTheme::textPrimary, this));
        column->addWidget(line(QStringLiteral("varianceExpected"), QStringLiteral("Should be"),
                               formatMoney(expected, currency), false, &AppColorsTheme::textPrimary, nullptr,
                               nullptr, this));
        column->addWidget(line(QStringLiteral("varianceCounted"), QStringLiteral("Counted"),
                               formatMoney(counted, currency), false, &AppColorsTheme::textPrimary, nullptr,
                               nullptr, this));
        column->addWidget(new Divider(Qt::Horizontal, this));
        column->addWidget(line(QStringLiteral("varianceDifference"), look.label,
                               formatMoney(std::abs(variance), currency), true, look.color, nullptr, nullptr,
                               this));
        // A balanced count has nothing to explain, so the advice appears only when the drawer is
        // short or over.
        if (outcome != CountOutcome::balanced) {
            PlainLabel* advice = PlainLabel::wrapped(
                QStringLiteral("varianceAdvice"),
                QStringLiteral("This is recorded against the shift. Count once more if you want to be "
                               "sure; a real difference is worth having on the record."),
                AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textSecondary, this);
            column->addWidget(advice);
        }
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* again = new QPushButton(QStringLiteral("Count again"), this);
        again->setObjectName(QStringLiteral("varianceCountAgain"));
        setButtonVariant(again, ButtonVariant::text);
        auto* close = new QPushButton(QStringLiteral("Close the drawer"), this);
        close->setObjectName(QStringLiteral("varianceConfirm"));
        setButtonVariant(close, ButtonVariant::filled);
        // Closing records the count against the shift: a stray Enter must only ever count again.
        again->setDefault(true);
        buttons->addWidget(again);
        buttons->addWidget(close);
        column->addLayout(buttons);
        // The route is looked up at the click and not in the constructor, because the dialog is
        // built before it is pushed onto the host.
        connect(again, &QPushButton::clicked, this, [this] {
            if (Route* route = Route::of(this))
                route->finish<bool>(false);
        });
        connect(close, &QPushButton::clicked, this, [this] {
            if (Route* route = Route::of(this))
                route->finish<bool>(true);
        });
        // Focus given to the dialog goes on to this button, so the keyboard does not start on the
        // one that closes the drawer.
        setFocusProxy(again);
    }

    // The width is fixed at 460 while the height follows the layout, which is taller when the
    // advice is present.
    QSize sizeHint() const override { return {460, QWidget::sizeHint().height()}; }

protected:
    // A plain widget subclass has no rounded background of its own, so the surface is painted
    // here, with the colour read from the theme at each paint.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppColorsContext::colors(this).surface);
        painter.drawRoundedRect(QRectF(rect()), Metrics::Radius::dialog, Metrics::Radius::dialog);
    }
};

} // namespace

// One note value: minus, its count, plus and what the count comes to.
class DenomRow : public Box {
public:
    // The row never changes its own count. A step or an edit passes the note and the wanted count
    // to onCount, the panel stores it, and the panel's refresh brings the result back through
    // setCount.
    DenomRow(int note, const QString& currency, std::function<void(int, int)> onCount, QWidget* parent)
        : Box(&AppColorsTheme::surface, ThemeColor(&AppColorsTheme::borderLight), parent), m_note(note),
          m_currency(currency), m_onCount(std::move(onCount)) {
        const QString name = QStringLiteral("denom") + QString::number(note);
        setObjectName(name);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 8, 14, 8);
        row->setSpacing(8);
        PlainLabel* value = new PlainLabel(name + QStringLiteral("Note"), QString::number(note),
                                           AppFonts::text(Metrics::TextSize::heading, QFont::Bold),
                                           &AppColorsTheme::textPrimary, this);
        value->setMinimumWidth(70);
        row->addWidget(value);
        row->addStretch(1);
        m_minus = step(name + QStringLiteral("Minus"), QStringLiteral("remove"));
        row->addWidget(m_minus);
        m_field = new QLineEdit(this);
        m_field->setObjectName(name + QStringLiteral("Field"));
        m_field->setMaxLength(kTypedCountDigits);
        m_field->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), m_field));
        m_field->setPlaceholderText(QStringLiteral("0"));
        m_field->setAlignment(Qt::AlignCenter);
        m_field->setFixedWidth(72);
        m_field->setFont(AppFonts::text(Metrics::TextSize::large, QFont::DemiBold));
        row->addWidget(m_field);
        m_plus = step(name + QStringLiteral("Plus"), QStringLiteral("add"));
        row->addWidget(m_plus);
        row->addStretch(1);
        m_amount = new PlainLabel(name + QStringLiteral("Amount"), QString(),
                                  AppFonts::text(Metrics::TextSize::label, QFont::DemiBold),
                                  &AppColorsTheme::textPrimary, this);
        m_amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_amount->setMinimumWidth(130);
        row->addWidget(m_amount);
        // The wanted count is worked out from m_count, the last count the panel gave, so the
        // field's text plays no part. The check keeps a count from going below zero.
        connect(m_minus, &QPushButton::clicked, this, [this] {
            if (m_count != 0)
                m_onCount(m_note, m_count - 1);
        });
        connect(m_plus, &QPushButton::clicked, this, [this] { m_onCount(m_note, m_count + 1); });
        // textEdited fires for the user's typing but not for setText, so setCount can write to the
        // field without calling back into the panel. An emptied field converts to 0, which removes
        // the note from the count.
        connect(m_field, &QLineEdit::textEdited, this,
                [this](const QString& text) { m_onCount(m_note, text.trimmed().toInt()); });
        // Has to come last: it writes to the field, the minus button and the amount, which must
        // all exist by then.
        setCount(0);
    }

    // Shows a count the panel has already stored and does not report back. It runs for every row
    // at each refresh, also for rows whose count has not changed, so repeating it with the same
    // value must leave the field as it is.
    void setCount(int count) {
        m_count = count;
        // Typing stops at four digits, but plus goes past 9999: the field still shows the whole count.
        const QString shown = count == 0 ? QString() : QString::number(count);
        // The limit has to be raised before the text is set, or QLineEdit would cut the text to
        // the old length. For 10000 the limit becomes 5, and for 12 it stays at 4.
        m_field->setMaxLength(std::max(kTypedCountDigits, int(shown.size())));
        // A field that already reads as the count keeps what was typed ("007" stays).
        if (m_field->text().trimmed().toInt() != count)
            m_field->setText(shown);
        m_minus->setEnabled(count != 0);
        // The multiplication is done in double so that a large count cannot overflow an int.
        // Twelve notes of 500 give 6000, and since both factors are whole numbers the exact
        // comparison with zero below is reliable.
        const double amount = double(m_note) * double(count);
        if (amount == 0) {
            m_amount->setText(QStringLiteral("-"));
            m_amount->setRole(&AppColorsTheme::textDisabled);
        } else {
            m_amount->setText(formatMoney(amount, m_currency));
            m_amount->setRole(&AppColorsTheme::textPrimary);
        }
        if (count >= 1)
            setLook(&AppColorsTheme::surfaceAlt, ThemeColor(&AppColorsTheme::border));
        else
            setLook(&AppColorsTheme::surface, ThemeColor(&AppColorsTheme::borderLight));
    }

private:
    QPushButton* step(const QString& name, const QString& glyph) {
        auto* key = new QPushButton(glyph, this);
        key->setObjectName(name);
        key->setFont(AppFonts::icons(Metrics::IconSize::body));
        key->setFixedSize(44, 44);
        // Tapping a step leaves the keyboard focus where it was, for example in a count field.
        key->setFocusPolicy(Qt::NoFocus);
        setButtonVariant(key, ButtonVariant::outlined);
        return key;
    }

    int m_note;
    QString m_currency;
    // Called with the note value and the whole new count, not with the change.
    std::function<void(int, int)> m_onCount;
    // The count as last set by the panel; both steps start from it.
    int m_count = 0;
    QPushButton* m_minus;
    QLineEdit* m_field;
    QPushButton* m_plus;
    PlainLabel* m_amount;
};

// The order here is also the order of the rows: countColumn builds m_rows from this list and
// refresh pairs the two by index. The list is static, so the returned reference stays valid.
const QList<int>& CloseDrawerPanel::noteValues() {
    static const QList<int> values{1000, 500, 100, 50, 20, 10, 5, 2, 1};
    return values;
}

CloseDrawerPanel::CloseDrawerPanel(ProviderContainer& container, ActiveDrawer shift, QWidget* parent)
    : QWidget(parent), m_container(container), m_shift(std::move(shift)) {
    setObjectName(QStringLiteral("closeDrawerPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    Header top =
        header(QStringLiteral("closeDrawer"), QStringLiteral("lock"), QStringLiteral("Close drawer"),
               QStringLiteral("Count the cash. The difference is recorded against this shift."), this);
    m_close = top.close;
    column->addWidget(top.widget);
    column->addWidget(new Divider(Qt::Horizontal, this));
    auto* body = new QHBoxLayout;
    body->setContentsMargins(20, 16, 20, 20);
    body->setSpacing(20);
    body->addWidget(countColumn(), 1);
    body->addWidget(outcomeColumn());
    column->addLayout(body, 1);
    // Both columns must be built before this call, because refresh writes to widgets that they
    // create.
    refresh();
}

// Builds the mode chips and the two pages they switch between, the keypad for a typed total and
// the scrolling note rows. Both pages exist from the start, so changing mode only changes which
// one is shown.
QWidget* CloseDrawerPanel::countColumn() {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    m_totalChip = new QPushButton(QStringLiteral("Type the total"), box);
    m_totalChip->setObjectName(QStringLiteral("modeTotal"));
    m_notesChip = new QPushButton(QStringLiteral("Count notes"), box);
    m_notesChip->setObjectName(QStringLiteral("modeNotes"));
    for (QPushButton* chip : {m_totalChip, m_notesChip}) {
        chip->setFixedHeight(40);
        chip->setFocusPolicy(Qt::NoFocus);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    connect(m_totalChip, &QPushButton::clicked, this, [this] { setByNotes(false); });
    connect(m_notesChip, &QPushButton::clicked, this, [this] { setByNotes(true); });
    column->addLayout(chips);

    const QString currency = checkout_parts::currencyOf(m_container);
    m_modes = new QStackedWidget(box);
    auto* total = new QWidget(m_modes);
    auto* totalColumn = new QVBoxLayout(total);
    totalColumn->setContentsMargins(0, 0, 0, 0);
    totalColumn->setSpacing(12);
    const AmountDisplay display =
        amountDisplay(QStringLiteral("closeTotalDisplay"), &AppColorsTheme::textPrimary, total);
    m_totalDisplay = display.label;
    totalColumn->addWidget(display.box);
    totalColumn->addWidget(new AmountPad([this](const QString& key) { _key(key); }, true, total), 1);
    // The page order matters: refresh picks the total as index 0 and the notes as index 1.
    m_modes->addWidget(total);

    auto* notes = new QWidget(m_modes);
    auto* notesColumn = new QVBoxLayout(notes);
    notesColumn->setContentsMargins(0, 0, 0, 0);
    notesColumn->setSpacing(8);
    auto* rows = new QWidget;
    auto* rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(8);
    // One row for each note value, appended in list order so that the index of a row matches the
    // index of its value. The callback goes to _set, which stores the count and refreshes all the
    // rows.
    for (int note : noteValues()) {
        auto* row = new DenomRow(
            note, currency, [this](int value, int count) { _set(value, count); }, rows);
        m_rows.append(row);
        rowsColumn->addWidget(row);
    }
    rowsColumn->addStretch(1);
    notesColumn->addWidget(scrolling(rows), 1);
    m_notesCaption =
        new PlainLabel(QStringLiteral("notesCaption"), QString(), AppFonts::text(Metrics::TextSize::small),
                       &AppColorsTheme::textTertiary, notes);
    notesColumn->addWidget(m_notesCaption);
    m_modes->addWidget(notes);
    column->addWidget(m_modes, 1);
    return box;
}

// Builds the fixed-width side with the figures, the note and the save button. The expected amount
// is written once, since nothing here changes it while the panel is open; the counted and
// difference lines start as dashes and are filled in by refresh.
QWidget* CloseDrawerPanel::outcomeColumn() {
    auto* box = new QWidget(this);
    box->setFixedWidth(340);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    const QString currency = checkout_parts::currencyOf(m_container);
    auto* figures = new Box(&AppColorsTheme::surfaceAlt, std::nullopt, box);
    auto* lines = new QVBoxLayout(figures);
    lines->setContentsMargins(16, 14, 16, 14);
    lines->setSpacing(6);
    lines->addWidget(line(QStringLiteral("closeExpected"), QStringLiteral("Should be"),
                          formatMoney(m_shift.expected, currency), false, &AppColorsTheme::textPrimary,
                          nullptr, nullptr, figures));
    lines->addWidget(line(QStringLiteral("closeCounted"), QStringLiteral("Counted"), QStringLiteral("-"),
                          true, &AppColorsTheme::textPrimary, nullptr, &m_counted, figures));
    lines->addWidget(new Divider(Qt::Horizontal, figures));
    lines->addWidget(line(QStringLiteral("closeDifference"), QStringLiteral("Difference"),
                          QStringLiteral("-"), true, &AppColorsTheme::textPrimary, &m_thirdLabel,
                          &m_thirdValue, figures));
    column->addWidget(figures);
    m_note = new QLineEdit(box);
    m_note->setObjectName(QStringLiteral("closeNote"));
    m_note->setPlaceholderText(QStringLiteral("Note for this close (optional)"));
    m_note->setMinimumHeight(44);
    column->addWidget(m_note);
    column->addStretch(1);
    m_save = new BusyButton(QStringLiteral("Count and close"), box);
    m_save->setObjectName(QStringLiteral("countAndClose"));
    m_save->setFixedHeight(54);
    setButtonVariant(m_save, ButtonVariant::filled);
    // The save is a coroutine and a click cannot wait for it, so it is started detached. A second
    // click while it runs ends at the _ready check.
    connect(m_save, &QPushButton::clicked, this,
            [this] { runDetached(_save(), QStringLiteral("close drawer")); });
    column->addWidget(m_save);
    return box;
}

// Reads only the mode in use. What was entered in the other mode is kept but does not add to the
// amount.
double CloseDrawerPanel::_counted() const {
    if (m_byNotes)
        return notesTotal(m_notes);
    return typedAmount(m_typed);
}

// Negative when cash is missing and positive when there is too much: 5020 counted against 5000
// expected gives 20.
double CloseDrawerPanel::_variance() const {
    return _counted() - m_shift.expected;
}

bool CloseDrawerPanel::_ready() const {
    return !m_saving && hasCount();
}

// Asks whether something was entered, not whether it is worth more than zero. In notes mode an
// empty list means no count, because _set drops a note whose count returns to zero.
bool CloseDrawerPanel::hasCount() const {
    return m_byNotes ? !m_notes.isEmpty() : !m_typed.isEmpty();
}

// Passes the typed text and the key through the shared entry rules and keeps the text they return.
// The amount stays as text so that a half-typed entry is not lost to a number.
void CloseDrawerPanel::_key(const QString& key) {
    m_typed = AmountEntry::amountKey(m_typed, key);
    refresh();
}

// A note that is not in the list has a count of 0, so refresh can ask for every row without
// checking first.
int CloseDrawerPanel::countOf(int note) const {
    for (const NoteCount& counted : m_notes)
        if (counted.note == note)
            return counted.count;
    return 0;
}

// Keeps m_notes to at most one entry for each note, each with a count above zero; hasCount and
// countOf rely on this. If 500 is counted, then 100, and 500 is set to 0 and counted again, the
// order becomes 100, 500.
void CloseDrawerPanel::_set(int note, int count) {
    // A note keeps its place while its count changes; one counted again after a removal goes last.
    auto at =
        std::find_if(m_notes.begin(), m_notes.end(), [note](const NoteCount& n) { return n.note == note; });
    if (count <= 0) {
        if (at != m_notes.end())
            m_notes.erase(at);
    } else if (at != m_notes.end()) {
        at->count = count;
    } else {
        m_notes.append(NoteCount{note, count});
    }
    refresh();
}

// Neither the typed text nor the note counts are cleared, so going back to the other mode finds
// its entry unchanged.
void CloseDrawerPanel::setByNotes(bool byNotes) {
    m_byNotes = byNotes;
    refresh();
}

// Brings every changing widget in line with the stored state. It is called after each change of
// count, mode or saving flag, and it may run at any time once the constructor has built both
// columns.
void CloseDrawerPanel::refresh() {
    const QString currency = checkout_parts::currencyOf(m_container);
    const bool ready = _ready();
    // A close under way keeps the figures: the panel behind the question shows what it asks about.
    const bool counted = hasCount();
    m_modes->setCurrentIndex(m_byNotes ? 1 : 0);
    for (QPushButton* chip : {m_totalChip, m_notesChip}) {
        // True for the one chip that matches the mode. In notes mode the comparison on the left is
        // true for the notes chip and false for the total chip, so only the notes chip equals the
        // flag.
        const bool selected = (chip == m_notesChip) == m_byNotes;
        chip->setFont(AppFonts::text(Metrics::TextSize::body, selected ? QFont::Bold : QFont::Normal));
        setButtonVariant(chip, selected ? ButtonVariant::tonal : ButtonVariant::outlined);
    }
    m_totalDisplay->setText(formatMoney(typedAmount(m_typed), currency));
    int notes = 0;
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setCount(countOf(noteValues().at(i)));
    // Adds up how many notes there are, not what they are worth: two of 500 and three of 20 make
    // 5.
    for (const NoteCount& counted : m_notes)
        notes += counted.count;
    m_notesCaption->setText(notesCountedCaption(notes));

    const double variance = _variance();
    const OutcomeLook look = outcomeLook(variance);
    m_thirdLabel->setText(look.label);
    if (counted) {
        m_counted->setText(formatMoney(_counted(), currency));
        m_thirdValue->setText(formatMoney(std::abs(variance), currency));
        m_thirdValue->setRole(look.color);
    } else {
        m_counted->setText(QStringLiteral("-"));
        m_thirdValue->setText(QStringLiteral("-"));
        m_thirdValue->setRole(&AppColorsTheme::textPrimary);
    }
    // While a close is under way the note, the close button and the save button are disabled, and
    // the save button shows that it is busy. Each path in _save that stays on the panel must clear
    // m_saving and refresh, or they would remain so.
    m_note->setEnabled(!m_saving);
    m_close->setEnabled(!m_saving);
    m_save->setEnabled(ready);
    m_save->setBusy(m_saving);
}

// Runs a close from question to result. The panel may be destroyed during either wait, so its
// members are used again only after the guard has been checked.
QCoro::Task<void> CloseDrawerPanel::_save() {
    if (!_ready())
        co_return;
    const LiveGuard<CloseDrawerPanel> self(this);
    const ContainerHandle container = m_container.handle();
    const QString currency = checkout_parts::currencyOf(m_container);
    // The amount is fixed before the question is asked, so the figure the user confirms is the
    // same one that is sent to the close action.
    const double counted = _counted();
    const double expected = m_shift.expected;
    // Set before the first wait, so that another call made while the dialog is open stops at
    // _ready.
    m_saving = true;
    refresh();
    QCoro::Task<bool> asking = confirmVariance(this, currency, counted, expected, counted - expected);
    const bool confirmed = co_await std::move(asking);
    // The container is checked as well as the panel, because the actions are read from it further
    // down.
    if (!self || !container)
        co_return;
    // Counting again keeps the entered figures and only unlocks the panel, so the user can correct
    // them instead of starting over.
    if (!confirmed) {
        m_saving = false;
        refresh();
        co_return;
    }
    const QString success = isMoneyAboveZero(std::abs(counted - expected))
                                ? QStringLiteral("Drawer closed.")
                                : QStringLiteral("Drawer closed and balanced.");
    // Stays empty for a typed total, which lets the close action tell that no notes were counted.
    std::optional<NoteCounts> notes;
    if (m_byNotes)
        notes = m_notes; // in the order they were counted
    const QString note = m_note->text();
    const std::shared_ptr<DrawerActions> actions = container->read(drawerActionsProvider);
    // The lambda holds its own copies, including the shared pointer to the actions, so it does not
    // depend on this panel or on the local variables.
    DrawerAction action = [actions, counted, note, notes] { return actions->close(counted, note, notes); };
    QCoro::Task<bool> running = runDrawerAction(this, std::move(action), success);
    const bool closed = co_await std::move(running);
    if (!self)
        co_return;
    // Unlocked whatever the result. After a failed close the panel stays open with its count,
    // ready for another try.
    m_saving = false;
    refresh();
    if (closed)
        closePanel(this);
}

// Completes when the panel is gone. The result is dropped because the panel carries out the close
// itself, so the caller only learns that it has ended.
QCoro::Task<> showCloseDrawerPanel(QWidget* context, ProviderContainer& container, ActiveDrawer shift) {
    const int width = panelWidth(context, 0.70, 620, 1180);
    QCoro::Task<std::optional<bool>> shown =
        showPanel<bool>(context, new CloseDrawerPanel(container, std::move(shift)), width,
                        kCloseDrawerSlideMs, QStringLiteral("Close drawer"));
    co_await std::move(shown);
}

// True only when the user chose to close the drawer. The currency is taken by value, so the
// coroutine keeps its own copy across the wait.
QCoro::Task<bool> confirmVariance(QWidget* context, QString currency, double counted, double expected,
                                  double variance) {
    RouteHost* host = side_panel_detail::hostFor(context);
    // Without a host the question cannot be shown, and that counts as a no, so the drawer is not
    // closed unasked.
    if (!host)
        co_return false;
    RouteSpec spec;
    spec.placement = RoutePlacement::centre;
    spec.opener = context;
    spec.name = QStringLiteral("varianceRoute");
    auto* dialog = new VarianceDialog(currency, counted, expected, variance);
    QCoro::Task<std::optional<bool>> asking = host->push<bool>(std::move(spec), dialog);
    const std::optional<bool> answer = co_await std::move(asking);
    // A dialog that goes away without an answer gives no value, which is treated the same as
    // counting again.
    co_return answer.value_or(false);
}
