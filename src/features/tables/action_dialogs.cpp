/*
 * Lets staff give a reason, choose a status, quantity, table, dishes or KOT, and runs the flow
 * that changes the status of a served line. Each content widget ends the Route around it, either
 * with a typed answer or by dismissing it. The ask functions put such a widget in a side panel or
 * a centred route and co_await a std::optional, which callers treat as "stop" when empty.
 * showItemStatusDialog chains them in a fixed order: status, then quantity, then reason, then a
 * FloorAction handed to runFloorAction. After each dialog it checks both the answer and that the
 * calling widget still exists.
 */
#include "features/tables/action_dialogs.h"

#include "core/reusable_widget/app_chip.h"
#include "core/reusable_widget/dialog_button.h"
#include "core/reusable_widget/painted_button.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/side_panel.h"
#include "core/reusable_widget/text_cut.h"
#include "core/state/provider_container.h"
#include "core/state/widget_binding.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/utils/money.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/order/model/floor_plan.h"
#include "features/tables/model/floor_order.h"
#include "features/tables/model/item_status.h"
#include "features/tables/model/line_parts.h"
#include "features/tables/model/table_action_runner.h"
#include "features/tables/table_search.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTextCursor>
#include <QVBoxLayout>

#include <memory>

// ReasonPanel compares the trimmed field text with the preset, so entries must carry no spaces at
// either end. They must also be at least kMinReasonLength long, because a tapped preset passes
// through the same check as typed text.
const QStringList voidReasonPresets = {
    QStringLiteral("Guests left without ordering"),
    QStringLiteral("Rung up on the wrong table"),
    QStringLiteral("Duplicate session"),
    QStringLiteral("Training / test order"),
    QStringLiteral("Moved to another table"),
};

// Passed to the reason panel when CANCELLED is chosen. The position of an entry sets its place in
// the three-column grid and its object name, so the seventh entry is "reasonChip6" and stands
// alone in the third row.
const QStringList cancelReasonPresets = {
    QStringLiteral("Customer changed mind"), QStringLiteral("Wrong item ordered"),
    QStringLiteral("Item out of stock"),     QStringLiteral("Duplicate order"),
    QStringLiteral("Kitchen error"),         QStringLiteral("Long wait time"),
    QStringLiteral("Customer left"),
};

// Passed to the reason panel when a line is made complimentary. Entries must differ from one
// another, since pick() marks chips by comparing text and two equal ones would light up together.
const QStringList compReasonPresets = {
    QStringLiteral("Service recovery"), QStringLiteral("Long wait time"), QStringLiteral("Wrong item served"),
    QStringLiteral("Regular customer"), QStringLiteral("Staff meal"),     QStringLiteral("Tasting / sample"),
};

namespace {

// Counted in characters after trimming, both when enabling the confirm button and when it is
// clicked: "  ok " has length 2 and is refused.
constexpr int kMinReasonLength = 3;

using Role = QColor AppColorsTheme::*;

// A tappable card: a rounded outline (filled and bordered when selected) around the labels laid in it.
class Tile : public LaidOutButton {
public:
    // A non-null fill gives the tile its background even when it is not selected, as for busy
    // tables in the table picker. With null the tile stays hollow until it is selected.
    Tile(bool selected, Role fill, QWidget* parent)
        : LaidOutButton(parent), m_selected(selected), m_fill(fill) {
        // StrongFocus lets the tile take the focus by Tab as well as by click.
        setFocusPolicy(Qt::StrongFocus);
    }
    // Selection is the tile's own flag and not the checked state of QAbstractButton, so Qt does
    // not repaint for it and update() has to ask for that.
    void setSelected(bool selected) {
        m_selected = selected;
        update();
    }
    bool isSelected() const { return m_selected; }
    // Lets taps on the labels laid on it through to the tile.
    void passTaps() {
        // Reaches only labels that already exist, so call it after they have been laid in. Buttons
        // nested in a tile, such as the quantity chips of a dish row, are not touched and keep
        // their own clicks.
        for (PlainLabel* label : findChildren<PlainLabel*>(Qt::FindDirectChildrenOnly))
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColorsTheme& colors = AppColorsContext::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // This local hides QWidget::width(), which is why the badge below has to say
        // this->width().
        const qreal width = m_selected ? 1.5 : 1.0;
        painter.setPen(QPen(m_selected ? colors.border : colors.borderLight, width));
        if (m_selected || m_fill)
            painter.setBrush(colors.surfaceAlt);
        else
            painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the rectangle is pulled in by half the pen width. A
        // selected tile has a 1.5 pen and moves in 0.75 on each side; without this the outer half
        // of the border would be clipped at the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2),
                                Metrics::Radius::card, Metrics::Radius::card);
        if (m_selected && m_badge) {
            // The icon font has to be set before drawing, because the glyph is given by its name;
            // in a text font the words would be spelled out.
            painter.setFont(AppFonts::icons(Metrics::IconSize::medium));
            painter.setPen(colors.textPrimary);
            // A 20 by 20 box that starts 26 from the right edge and 6 from the top, which leaves a
            // margin of 6 on both sides of the corner.
            painter.drawText(QRect(this->width() - 26, 6, 20, 20), Qt::AlignCenter,
                             QStringLiteral("check_circle"));
        }
    }

public:
    // Set it straight after construction. It is a plain field with no update() behind it, so
    // changing it on a visible tile shows only at the next repaint.
    bool m_badge = false;

private:
    bool m_selected;
    Role m_fill;
};

// The rounded surface card of the centred dialogs.
void paintCard(QWidget* card) {
    QPainter painter(card);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a pen the fill can run to the full rectangle, so no half-width inset is needed here
    // as it is in Tile.
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColorsContext::colors(card).surface);
    painter.drawRoundedRect(QRectF(card->rect()), Metrics::Radius::dialog, Metrics::Radius::dialog);
}

// Uses the side panels' own lookup for the centred dialogs too. The result can be null, and
// callers have to handle that.
RouteHost* hostOf(QWidget* context) {
    return side_panel_detail::hostFor(context);
}

// Shows card in a centred route and waits for its answer. It takes over the card: the card goes to
// the host, or is deleted here when there is none. Without a host the result is empty, the same as
// when no choice was made.
template <typename R>
QCoro::Task<std::optional<R>> pushCentred(QWidget* context, QWidget* card, QString name) {
    RouteHost* host = hostOf(context);
    if (!host) {
        // The callers create the card without a parent, so nothing else would free it on this
        // path.
        delete card;
        co_return std::nullopt;
    }
    RouteSpec spec;
    spec.placement = RoutePlacement::centre;
    // Records which widget asked for the route.
    spec.opener = context;
    spec.name = std::move(name);
    // The push happens with this call; the co_await below only waits for the answer.
    QCoro::Task<std::optional<R>> asking = host->push<R>(std::move(spec), card);
    std::optional<R> answer = co_await std::move(asking);
    co_return answer;
}

// Closes the route around content with value as its answer. R is written out at each call and has
// to be the type that the matching ask function awaits, for example int for pickQuantity and
// QList<PickedDish> for pickItems. Content that is in no route is left as it is.
template <typename R> void finishWith(QWidget* content, R value) {
    if (Route* route = Route::of(content))
        route->finish<R>(std::move(value));
}

// Closes the route around content without an answer; the Cancel, Close and keep buttons use it. It
// does nothing when content is in no route.
void dismiss(QWidget* content) {
    if (Route* route = Route::of(content))
        route->dismiss();
}

// Marks the highest number as the whole amount: for max 4 the labels are "1", "2", "3" and "All
// 4". The text is for display, and the quantity chips answer with the number itself.
QString qtyLabel(int n, int max) {
    return n == max ? QStringLiteral("All ") + QString::number(max) : QString::number(n);
}

} // namespace

// ----------------------------------------------------------------------------------------- ReasonPanel

ReasonPanel::ReasonPanel(const QString& title, const QString& subtitle, const QString& hint,
                         const QStringList& presets, const QString& confirmLabel, const QString& dismissLabel,
                         QWidget* parent)
    : QWidget(parent), m_presets(presets) {
    setObjectName(QStringLiteral("reasonPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(8);
    column->addWidget(PlainLabel::wrapped(QStringLiteral("reasonTitle"), title,
                                          AppFonts::text(Metrics::TextSize::title, QFont::Bold),
                                          &AppColorsTheme::textPrimary, this));
    column->addWidget(PlainLabel::wrapped(QStringLiteral("reasonSubtitle"), subtitle,
                                          AppFonts::text(Metrics::TextSize::body),
                                          &AppColorsTheme::textTertiary, this));
    column->addSpacing(12);
    // With no presets both the chips and the "Or write your own" caption are left out, so the
    // field stands alone under the subtitle.
    if (!presets.isEmpty()) {
        auto* grid = new QGridLayout;
        grid->setSpacing(8);
        for (int i = 0; i < presets.size(); ++i) {
            const QString preset = presets[i];
            auto* chip = new Tile(false, nullptr, this);
            chip->setObjectName(QStringLiteral("reasonChip") + QString::number(i));
            // Tile does not paint its button text; the label laid inside shows it. Qt's
            // accessibility support takes a button's name from this text, so it is set on the
            // other tiles as well.
            chip->setText(preset);
            auto* inside = new QHBoxLayout(chip);
            inside->setContentsMargins(10, 8, 10, 8);
            auto* label = PlainLabel::wrapped(preset, AppFonts::text(Metrics::TextSize::small),
                                              &AppColorsTheme::textPrimary, chip);
            label->setAlignment(Qt::AlignCenter);
            // Caps the label at two lines of text plus 2 pixels, so a long preset cannot make its
            // row taller than that.
            label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
            inside->addWidget(label);
            chip->passTaps();
            // The preset is captured by value because the loop variable is gone by the time the
            // chip is clicked.
            connect(chip, &QAbstractButton::clicked, this, [this, preset] { pick(preset); });
            // Three chips to a row: index 4 lands in row 1, column 1.
            grid->addWidget(chip, i / 3, i % 3);
            // m_chips and m_presets must keep the same order and length, as pick() reads both with
            // one index.
            m_chips.append(chip);
        }
        column->addLayout(grid);
        column->addSpacing(6);
        column->addWidget(PlainLabel::wrapped(
            QStringLiteral("reasonOwnCaption"), QStringLiteral("Or write your own"),
            AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textTertiary, this));
    } else {
        column->addSpacing(8);
    }
    m_field = new QPlainTextEdit(this);
    m_field->setObjectName(QStringLiteral("reasonField"));
    m_field->setPlaceholderText(hint);
    m_field->setFont(AppFonts::text(Metrics::TextSize::label));
    // Tab moves on to the buttons instead of writing a tab character into the reason.
    m_field->setTabChangesFocus(true);
    // Measured after setFont(), so the height follows the font really used. With a line spacing of
    // 20 the field is between 56 and 76 high, which is two to three lines plus 16.
    const int line = m_field->fontMetrics().lineSpacing();
    m_field->setMinimumHeight(line * 2 + 16);
    m_field->setMaximumHeight(line * 3 + 16);
    column->addWidget(m_field);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* keep = new DialogButton(dismissLabel, {}, DialogButtonStyle::text,
                                  ThemeColor(&AppColorsTheme::textSecondary), this);
    keep->setObjectName(QStringLiteral("reasonDismiss"));
    auto* confirm = new DialogButton(confirmLabel, {}, DialogButtonStyle::danger, std::nullopt, this);
    confirm->setObjectName(QStringLiteral("reasonConfirm"));
    m_confirm = confirm;
    buttons->addWidget(keep);
    buttons->addWidget(confirm);
    column->addLayout(buttons);

    connect(keep, &QAbstractButton::clicked, this, [this] { dismiss(this); });
    connect(confirm, &QAbstractButton::clicked, this, [this] {
        // The length is checked again on the click itself, and the trimmed text is what the asker
        // receives, without blanks or line breaks at either end.
        const QString reason = m_field->toPlainText().trimmed();
        if (reason.size() >= kMinReasonLength)
            finishWith<QString>(this, reason);
    });
    // Connected after m_field and m_confirm both exist, because edited() uses the two of them. The
    // direct call that follows sets the starting state, in which the empty field keeps confirm
    // disabled.
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] { edited(); });
    edited();
}

// Writes the preset into the field as ordinary text, so it can be extended by typing and confirm
// has one place to read from. The textChanged signal this sends also enables the confirm button.
void ReasonPanel::pick(const QString& preset) {
    m_field->setPlainText(preset); // edited() runs first and drops the old selection
    m_selected = preset;
    // setPlainText() leaves the cursor at the start, so without this any further typing would land
    // in front of the preset.
    m_field->moveCursor(QTextCursor::End);
    // Goes over all chips, so the one marked before is cleared in the same pass. The cast relies
    // on m_chips holding nothing but Tile objects, as the constructor fills it.
    for (int i = 0; i < m_chips.size(); ++i)
        static_cast<Tile*>(m_chips[i])->setSelected(m_presets[i] == preset);
    m_field->setFocus();
}

// Runs on each change of the field and keeps the chip selection and the confirm button in step
// with the text.
void ReasonPanel::edited() {
    const QString trimmed = m_field->toPlainText().trimmed();
    // A chip stays marked only while the text still equals its preset. After "Staff meal" is
    // tapped, a trailing space changes nothing, but "Staff meal for two" clears the mark. Typing a
    // preset by hand does not mark a chip, since m_selected is set in pick() alone.
    if (m_selected && trimmed != *m_selected) {
        m_selected.reset();
        for (QAbstractButton* chip : m_chips)
            static_cast<Tile*>(chip)->setSelected(false);
    }
    m_confirm->setEnabled(trimmed.size() >= kMinReasonLength);
}

// ---------------------------------------------------------------------------------- StatusChoiceDialog

StatusChoiceDialog::StatusChoiceDialog(const QString& title, const std::optional<QString>& subtitle,
                                       const QStringList& words, const std::optional<QString>& current,
                                       bool compIsUndo, QWidget* parent)
    : QWidget(parent), m_columns(words.size() > 4 ? 3 : 2) {
    setObjectName(QStringLiteral("statusChoice"));
    setMaximumWidth(620);
    // Up to four words are laid out in two columns, five or more in three, and the wider grid
    // needs the larger minimum. Four statuses plus cancel and complimentary make six tiles, so
    // three columns in two rows at 560 or more.
    setMinimumWidth(m_columns == 2 ? 420 : 560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 16);
    column->setSpacing(6);
    column->addWidget(PlainLabel::wrapped(QStringLiteral("statusTitle"), title,
                                          AppFonts::text(Metrics::TextSize::title, QFont::Bold),
                                          &AppColorsTheme::textPrimary, this));
    if (subtitle)
        column->addWidget(PlainLabel::wrapped(QStringLiteral("statusSubtitle"), *subtitle,
                                              AppFonts::text(Metrics::TextSize::body),
                                              &AppColorsTheme::textTertiary, this));
    column->addSpacing(10);
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    for (int i = 0; i < words.size(); ++i) {
        const QString word = words[i];
        // kCompStatus is an action offered among the statuses, so it gets its icon, label and
        // colour here and not from the status helpers.
        const bool comp = word == kCompStatus;
        // Without a current status no tile is marked. The marked tile can still be tapped and
        // answers with its own word, so the caller decides what an unchanged choice means.
        auto* tile = new Tile(current && *current == word, nullptr, this);
        tile->m_badge = true;
        tile->setObjectName(QStringLiteral("statusTile_") + word);
        Role role = &AppColorsTheme::textPrimary;
        QString icon;
        QString label;
        // On a line that is already complimentary the same word means taking that back. Only the
        // look of the tile changes, not the answer, so the caller has to know which of the two it
        // offered.
        if (comp) {
            icon = compIsUndo ? QStringLiteral("undo") : QStringLiteral("card_giftcard");
            label =
                compIsUndo ? QStringLiteral("Remove complimentary") : QStringLiteral("Make complimentary");
            role = compIsUndo ? &AppColorsTheme::textPrimary : &AppColorsTheme::success;
        } else {
            icon = statusIconFor(word);
            label = statusLabelFor(word);
            role = statusColorRoleFor(word);
        }
        tile->setText(label);
        auto* inside = new QVBoxLayout(tile);
        inside->setContentsMargins(12, 14, 12, 14);
        inside->setSpacing(6);
        PlainLabel* glyph = PlainLabel::wrapped(icon, AppFonts::icons(30), role, tile);
        glyph->setAlignment(Qt::AlignCenter);
        inside->addWidget(glyph);
        auto* name =
            PlainLabel::wrapped(label, AppFonts::text(Metrics::TextSize::label, QFont::Bold), role, tile);
        name->setAlignment(Qt::AlignCenter);
        inside->addWidget(name);
        tile->passTaps();
        // The answer is the status word itself, not the label shown on the tile.
        connect(tile, &QAbstractButton::clicked, this, [this, word] { finishWith<QString>(this, word); });
        grid->addWidget(tile, i / m_columns, i % m_columns);
        m_tiles.append(tile);
    }
    column->addLayout(grid);
    column->addSpacing(8);
    auto* close = new DialogButton(QStringLiteral("Close"), {}, DialogButtonStyle::text, std::nullopt, this);
    close->setObjectName(QStringLiteral("statusClose"));
    // Lets the button stretch over the full width of the dialog.
    close->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(close, &QAbstractButton::clicked, this, [this] { dismiss(this); });
    column->addWidget(close);
}

void StatusChoiceDialog::paintEvent(QPaintEvent*) {
    paintCard(this);
}

// -------------------------------------------------------------------------------------- QuantityDialog

QuantityDialog::QuantityDialog(const QString& question, const QString& title, int max, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("quantityDialog"));
    setMaximumWidth(480);
    setMinimumWidth(360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 16);
    column->setSpacing(6);
    column->addWidget(PlainLabel::wrapped(QStringLiteral("quantityTitle"), title,
                                          AppFonts::text(Metrics::TextSize::title, QFont::Bold),
                                          &AppColorsTheme::textPrimary, this));
    column->addWidget(PlainLabel::wrapped(QStringLiteral("quantityQuestion"), question,
                                          AppFonts::text(Metrics::TextSize::body),
                                          &AppColorsTheme::textTertiary, this));
    column->addSpacing(10);
    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    constexpr int kPerRow = 6;
    // Builds one chip for each number from 1 to max. A tap answers at once, so there is no confirm
    // step, and a max below 1 would leave just the Cancel button.
    for (int n = 1; n <= max; ++n) {
        auto* chip = new QtyChip(
            qtyLabel(n, max), [this, n] { finishWith<int>(this, n); }, false, this);
        chip->setObjectName(QStringLiteral("quantityChip") + QString::number(n));
        // Numbers start at 1 and grid cells at 0, hence n - 1: with six to a row, 7 goes to row 1,
        // column 0.
        grid->addWidget(chip, (n - 1) / kPerRow, (n - 1) % kPerRow, Qt::AlignLeft);
        m_chips.append(chip);
    }
    column->addLayout(grid);
    column->addSpacing(8);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel =
        new DialogButton(QStringLiteral("Cancel"), {}, DialogButtonStyle::text, std::nullopt, this);
    cancel->setObjectName(QStringLiteral("quantityCancel"));
    connect(cancel, &QAbstractButton::clicked, this, [this] { dismiss(this); });
    row->addWidget(cancel);
    column->addLayout(row);
}

void QuantityDialog::paintEvent(QPaintEvent*) {
    paintCard(this);
}

// ------------------------------------------------------------------------------------ TablePickerPanel

TablePickerPanel::TablePickerPanel(ProviderContainer& container, std::optional<QString> leaveOut,
                                   const QString& subtitle, const QString& title, bool freeOnly,
                                   QWidget* parent)
    : QWidget(parent), m_container(container), m_leaveOut(std::move(leaveOut)), m_freeOnly(freeOnly) {
    setObjectName(QStringLiteral("tablePicker"));
    const std::optional<PosSession>& session = container.read(sessionProvider);
    // Without a session the amounts are formatted with an empty currency. The value is read once,
    // when the panel is built.
    m_currency = session ? session->currency : QString();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    auto* words = new QVBoxLayout;
    words->addWidget(PlainLabel::wrapped(QStringLiteral("tablePickerTitle"), title,
                                         AppFonts::text(Metrics::TextSize::title, QFont::Bold),
                                         &AppColorsTheme::textPrimary, this));
    words->addWidget(PlainLabel::wrapped(QStringLiteral("tablePickerSubtitle"), subtitle,
                                         AppFonts::text(Metrics::TextSize::body),
                                         &AppColorsTheme::textTertiary, this));
    head->addLayout(words, 1);
    auto* close = new DialogButton(QStringLiteral("close"), {}, DialogButtonStyle::text, std::nullopt, this);
    close->setObjectName(QStringLiteral("tablePickerClose"));
    // The button's text is the name of an icon, so this font is what turns "close" into a glyph.
    close->setFont(AppFonts::icons(Metrics::TextSize::icon));
    close->setMinimumWidth(48);
    connect(close, &QAbstractButton::clicked, this, [this] { dismiss(this); });
    head->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(head);

    m_search = new TableSearchField(
        [this](const QString& query) {
            // The query has to be stored before rebuild(), which reads it from m_query.
            m_query = query;
            rebuild();
        },
        this);
    column->addWidget(m_search);

    m_message =
        PlainLabel::wrapped(QStringLiteral("tablePickerMessage"), QString(),
                            AppFonts::text(Metrics::TextSize::body), &AppColorsTheme::textSecondary, this);
    m_message->setAlignment(Qt::AlignCenter);
    column->addWidget(m_message);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the grid take the width of the scroll area instead of keeping its own size.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    m_grid = new QWidget(scroll);
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setSpacing(10);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_gridLayout->setAlignment(Qt::AlignTop);
    scroll->setWidget(m_grid);
    column->addWidget(scroll, 1);

    // The floor is watched, so the grid follows reloads while the panel is open.
    watch(m_container, this, floorPlanProvider, [this](const AsyncValue<FloorPlan>&) { rebuild(); });
}

// Rebuilds all tiles from the current floor plan, after a change of either the plan or the search
// text. Nothing is carried over from the old tiles; the query survives because it is kept in
// m_query.
void TablePickerPanel::rebuild() {
    // The tiles are deleted at once, and Qt takes a deleted widget out of its layout. The list is
    // cleared next so that no dangling pointers remain. For the same reason rebuild() must not be
    // called from a tile's own click handler.
    qDeleteAll(m_tiles);
    m_tiles.clear();
    const AsyncValue<FloorPlan>& plan = m_container.read(floorPlanProvider);
    QList<PosTable> tables;
    if (plan.hasValue())
        for (const PosTable& table : plan.value().tables) {
            // Skips the one table the caller wants left out, whether or not it is busy.
            if (m_leaveOut && table.id == *m_leaveOut)
                continue;
            if (m_freeOnly && table.busy)
                continue;
            // A query of nothing but spaces counts as no query and keeps all tables.
            if (!m_query.trimmed().isEmpty() && !tableMatches(table, m_query))
                continue;
            tables.append(table);
        }
    tables = orderForPicking(tables);
    if (tables.isEmpty()) {
        // A typed query decides the wording first, even when only free tables are offered, because
        // clearing the search may bring tables back. The "nowhere free" text is for an empty list
        // with no query.
        m_message->setText(
            !m_query.trimmed().isEmpty() ? QStringLiteral("No table matches that.")
            : m_freeOnly ? QStringLiteral("Every table is in use, so there is nowhere free to move this to.")
                         : QStringLiteral("There are no other tables."));
        m_message->show();
    } else {
        m_message->hide();
    }
    constexpr int kPerRow = 4;
    for (int i = 0; i < tables.size(); ++i) {
        const PosTable& table = tables[i];
        // Busy tables get a filled tile and free ones an outline, so the two can be told apart
        // before the detail line is read.
        auto* tile = new Tile(false, table.busy ? &AppColorsTheme::surfaceAlt : nullptr, m_grid);
        tile->setObjectName(QStringLiteral("tableTile_") + table.id);
        tile->setText(table.tableName);
        auto* inside = new QVBoxLayout(tile);
        inside->setContentsMargins(12, 12, 12, 12);
        inside->setSpacing(4);
        auto* name =
            PlainLabel::wrapped(table.tableName, AppFonts::text(Metrics::TextSize::label, QFont::Bold),
                                &AppColorsTheme::textPrimary, tile);
        name->setWordWrap(false);
        // Cuts a long name to one line of at most 130 pixels, measured in the label's own font, so
        // it cannot widen its column. The button text set above keeps the full name.
        name->setText(TextCut::elidedLine(table.tableName, name->fontMetrics(), 130));
        inside->addWidget(name);
        // A busy table shows its running total. A free one shows its seats, for example "Seats 4",
        // or "Free" when its capacity is 0 and so not known.
        const QString detail = table.busy ? formatMoney(table.currentTotal, m_currency)
                               : table.tableCapacity > 0
                                   ? QStringLiteral("Seats ") + QString::number(table.tableCapacity)
                                   : QStringLiteral("Free");
        inside->addWidget(PlainLabel::wrapped(detail, AppFonts::text(Metrics::TextSize::caption),
                                              &AppColorsTheme::textSecondary, tile));
        tile->passTaps();
        // table refers into a list that is gone when rebuild() returns, so the click handler needs
        // its own copy of the id.
        const QString id = table.id;
        connect(tile, &QAbstractButton::clicked, this, [this, id] { finishWith<QString>(this, id); });
        m_gridLayout->addWidget(tile, i / kPerRow, i % kPerRow);
        // Later rebuilds add tiles to a grid that is already on screen, and Qt does not show a new
        // child just because its parent is visible. This makes the tile appear straight away.
        tile->show();
        m_tiles.append(tile);
    }
}

// ------------------------------------------------------------------------------------- ItemPickerPanel

ItemPickerPanel::ItemPickerPanel(const QString& currency, const TableSession& session, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("itemPicker"));
    // Flattens the dishes of all orders into one list and leaves out the cancelled ones. The
    // position in m_items is also the position in m_rows, which refresh() depends on.
    for (const SessionOrder& order : session.orders)
        for (const SessionItem& item : order.items)
            if (!item.isCancelled())
                m_items.append(item);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(8);
    column->addWidget(PlainLabel::wrapped(QStringLiteral("Which dishes?"),
                                          AppFonts::text(Metrics::TextSize::title, QFont::Bold),
                                          &AppColorsTheme::textPrimary, this));
    column->addWidget(
        PlainLabel::wrapped(QStringLiteral("Tap to select. Use the numbers to move only some of a line."),
                            AppFonts::text(Metrics::TextSize::body), &AppColorsTheme::textTertiary, this));
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    for (const SessionItem& item : m_items) {
        auto* row = new Tile(false, nullptr, list);
        row->setObjectName(QStringLiteral("itemRow_") + item.id);
        row->setText(item.displayName());
        auto* inside = new QVBoxLayout(row);
        inside->setContentsMargins(14, 10, 14, 10);
        inside->setSpacing(4);
        inside->addWidget(PlainLabel::wrapped(item.displayName(),
                                              AppFonts::text(Metrics::TextSize::body, QFont::DemiBold),
                                              &AppColorsTheme::textPrimary, row));
        inside->addWidget(PlainLabel::wrapped(
            QString::number(item.quantity) + QStringLiteral(" on the bill · ") +
                formatMoney(item.price, currency),
            AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textSecondary, row));
        // A line with a single unit has nothing to divide, so it gets no chips and no entry in
        // m_chipRows; code that looks up that map has to expect null.
        if (item.quantity > 1) {
            auto* chips = new QWidget(row);
            auto* grid = new QGridLayout(chips);
            grid->setContentsMargins(0, 4, 0, 0);
            grid->setSpacing(6);
            for (int n = 1; n <= item.quantity; ++n) {
                // The chip text must stay the bare number, because refresh() converts it back with
                // toInt(). A label such as "All 3" would convert to 0 and would not be marked as
                // chosen.
                auto* chip = new QtyChip(
                    QString::number(n), [this, item, n] { choose(item, n); }, false, chips);
                chip->setObjectName(QStringLiteral("qty_") + item.id + u'_' + QString::number(n));
                // Eight chips to a row: 9 starts the second row at column 0.
                grid->addWidget(chip, (n - 1) / 8, (n - 1) % 8, Qt::AlignLeft);
            }
            inside->addWidget(chips);
            // Chips appear once their dish is selected; refresh() shows and hides them.
            chips->hide();
            m_chipRows.insert(item.id, chips);
        }
        row->passTaps();
        // The item is captured by value, so the handler does not depend on the list it was read
        // from.
        connect(row, &QAbstractButton::clicked, this, [this, item] { toggle(item); });
        rows->addWidget(row);
        m_rows.append(row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    m_footer =
        PlainLabel::wrapped(QStringLiteral("itemPickerFooter"), QString(),
                            AppFonts::text(Metrics::TextSize::body), &AppColorsTheme::textSecondary, this);
    footer->addWidget(m_footer, 1);
    auto* cancel =
        new DialogButton(QStringLiteral("Cancel"), {}, DialogButtonStyle::text, std::nullopt, this);
    cancel->setObjectName(QStringLiteral("itemPickerCancel"));
    auto* next = new DialogButton(QStringLiteral("Next"), {}, DialogButtonStyle::filled, std::nullopt, this);
    next->setObjectName(QStringLiteral("itemPickerNext"));
    m_next = next;
    footer->addWidget(cancel);
    footer->addWidget(next);
    column->addLayout(footer);
    connect(cancel, &QAbstractButton::clicked, this, [this] { dismiss(this); });
    connect(next, &QAbstractButton::clicked, this, [this] {
        // Checks again that something is selected, so the panel does not answer with an empty
        // list.
        if (!m_order.isEmpty())
            finishWith<QList<PickedDish>>(this, picked());
    });
    // Sets the starting state: no row marked, "Nothing selected" in the footer and Next disabled.
    refresh();
}

// Returns the quantity chips of a dish, or an empty list when the id is unknown or the line has a
// single unit and therefore no chips.
QList<QAbstractButton*> ItemPickerPanel::chipsOf(const QString& itemId) const {
    QWidget* chips = m_chipRows.value(itemId);
    return chips ? chips->findChildren<QAbstractButton*>() : QList<QAbstractButton*>{};
}

// Turns the selection into the answer, in the order in which the dishes were selected. A whole
// line is given without a number: of 3 units, choosing 3 yields nullopt and choosing 2 yields 2.
QList<PickedDish> ItemPickerPanel::picked() const {
    QList<PickedDish> dishes;
    for (const QString& id : m_order) {
        int whole = 0;
        for (const SessionItem& item : m_items)
            if (item.id == id)
                whole = item.quantity;
        const int units = m_chosen.value(id);
        dishes.append(PickedDish{id, units == whole ? std::nullopt : std::optional<int>(units)});
    }
    return dishes;
}

// Selects the dish with its full quantity, or drops it. m_chosen and m_order must hold the same
// ids, so both change together. Deselecting forgets a partial number, and selecting again puts the
// dish at the end of the order.
void ItemPickerPanel::toggle(const SessionItem& item) {
    if (m_chosen.contains(item.id)) {
        m_chosen.remove(item.id);
        m_order.removeAll(item.id);
    } else {
        m_chosen.insert(item.id, item.quantity);
        m_order.append(item.id);
    }
    refresh();
}

void ItemPickerPanel::choose(const SessionItem& item, int units) {
    // The check keeps an id from entering m_order twice, which would make picked() return the dish
    // twice. Changing the number of a selected dish therefore leaves its place in the order as it
    // is.
    if (!m_chosen.contains(item.id))
        m_order.append(item.id);
    m_chosen.insert(item.id, units);
    refresh();
}

// Brings the rows, chips, footer and Next button in line with m_chosen and m_order. Call it after
// each change to those two, as nothing else updates the view.
void ItemPickerPanel::refresh() {
    for (int i = 0; i < m_items.size(); ++i) {
        const QString& id = m_items[i].id;
        const bool selected = m_chosen.contains(id);
        static_cast<Tile*>(m_rows[i])->setSelected(selected);
        if (QWidget* chips = m_chipRows.value(id)) {
            chips->setVisible(selected);
            // At most one chip of a dish is marked, the one whose number equals the chosen units.
            // Selecting a line of 3 by its row marks the chip "3". The cast relies on the row
            // holding no buttons other than QtyChip.
            for (QAbstractButton* chip : chips->findChildren<QAbstractButton*>())
                static_cast<QtyChip*>(chip)->setSelected(selected &&
                                                         chip->text().toInt() == m_chosen.value(id));
        }
    }
    // Counts lines, not units: 3 units of one dish read as "1 line selected".
    const int count = int(m_order.size());
    m_footer->setText(count == 0 ? QStringLiteral("Nothing selected")
                                 : QString::number(count) + u' ' +
                                       (count == 1 ? QStringLiteral("line") : QStringLiteral("lines")) +
                                       QStringLiteral(" selected"));
    m_next->setEnabled(count > 0);
}

// ------------------------------------------------------------------------------------------- the asks

QCoro::Task<std::optional<QString>> askReason(QWidget* context, QString title, QString subtitle, QString hint,
                                              QStringList presets, QString confirmLabel,
                                              QString dismissLabel) {
    // Answers with the trimmed reason, at least kMinReasonLength characters long. The texts are
    // taken by value, so they live with the coroutine and not with temporaries of the caller.
    auto* panel =
        new SidePanelShell(560, new ReasonPanel(title, subtitle, hint, presets, confirmLabel, dismissLabel));
    QCoro::Task<std::optional<QString>> asking = showSidePanel<QString>(context, panel);
    std::optional<QString> reason = co_await std::move(asking);
    co_return reason;
}

QCoro::Task<std::optional<QString>> showStatusChoice(QWidget* context, QString title,
                                                     std::optional<QString> subtitle, QStringList options,
                                                     std::optional<QString> current, bool allowCancel,
                                                     bool allowComp, bool compIsUndo) {
    // The two extra words go after the options, so cancel and complimentary are the last tiles.
    // They also count towards the number of columns that StatusChoiceDialog picks.
    QStringList words = options;
    if (allowCancel)
        words.append(QStringLiteral("CANCELLED"));
    if (allowComp)
        words.append(kCompStatus);
    QCoro::Task<std::optional<QString>> asking =
        pushCentred<QString>(context, new StatusChoiceDialog(title, subtitle, words, current, compIsUndo),
                             QStringLiteral("statusChoiceRoute"));
    std::optional<QString> chosen = co_await std::move(asking);
    co_return chosen;
}

QCoro::Task<std::optional<int>> pickQuantity(QWidget* context, QString question, QString title, int max) {
    // An answer lies between 1 and max, and max itself stands for the whole amount.
    QCoro::Task<std::optional<int>> asking =
        pushCentred<int>(context, new QuantityDialog(question, title, max), QStringLiteral("quantityRoute"));
    std::optional<int> chosen = co_await std::move(asking);
    co_return chosen;
}

QCoro::Task<std::optional<QString>> pickTable(QWidget* context, ProviderContainer& container,
                                              std::optional<QString> leaveOut, QString subtitle,
                                              QString title, bool freeOnly) {
    // The answer is the id of the chosen table, not its name.
    auto* panel = new SidePanelShell(
        720, new TablePickerPanel(container, std::move(leaveOut), subtitle, title, freeOnly));
    QCoro::Task<std::optional<QString>> asking = showSidePanel<QString>(context, panel);
    std::optional<QString> chosen = co_await std::move(asking);
    co_return chosen;
}

QCoro::Task<std::optional<QList<PickedDish>>> pickItems(QWidget* context, QString currency,
                                                        TableSession session) {
    // The panel copies the dishes out of session when it is built, so changes to the table made
    // while it is open do not show in it.
    auto* panel = new SidePanelShell(620, new ItemPickerPanel(currency, session));
    QCoro::Task<std::optional<QList<PickedDish>>> asking = showSidePanel<QList<PickedDish>>(context, panel);
    std::optional<QList<PickedDish>> chosen = co_await std::move(asking);
    co_return chosen;
}

QCoro::Task<std::optional<SessionOrder>> pickKot(QWidget* context, QString currency,
                                                 QList<SessionOrder> orders) {
    // Built here without a class of its own: the rows keep no state, and a single tap answers. The
    // widget starts without a parent and is handed to the SidePanelShell below.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("kotPicker"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(8);
    column->addWidget(PlainLabel::wrapped(QStringLiteral("Which KOT moves?"),
                                          AppFonts::text(Metrics::TextSize::title, QFont::Bold),
                                          &AppColorsTheme::textPrimary, content));
    for (const SessionOrder& order : orders) {
        auto* row = new Tile(false, nullptr, content);
        row->setObjectName(QStringLiteral("kotRow_") + order.id);
        row->setText(QStringLiteral("KOT ") + order.orderNumber);
        auto* inside = new QHBoxLayout(row);
        inside->setContentsMargins(14, 10, 14, 10);
        auto* words = new QVBoxLayout;
        words->addWidget(PlainLabel::wrapped(QStringLiteral("KOT ") + order.orderNumber,
                                             AppFonts::text(Metrics::TextSize::body, QFont::Bold),
                                             &AppColorsTheme::textPrimary, row));
        // The count comes from liveCount() and decides between "item" and "items": 1 gives "1
        // item", and 0 gives "0 items".
        const int live = order.liveCount();
        words->addWidget(PlainLabel::wrapped(
            QString::number(live) + u' ' + (live == 1 ? QStringLiteral("item") : QStringLiteral("items")),
            AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textSecondary, row));
        inside->addLayout(words, 1);
        inside->addWidget(PlainLabel::wrapped(formatMoney(order.total(), currency),
                                              AppFonts::text(Metrics::TextSize::body, QFont::Bold),
                                              &AppColorsTheme::textPrimary, row));
        row->passTaps();
        // The order is captured by value and returned whole, so the caller needs no second lookup
        // by id. Naming content as the context ends the connection when content is destroyed.
        QObject::connect(row, &QAbstractButton::clicked, content,
                         [content, order] { finishWith<SessionOrder>(content, order); });
        column->addWidget(row);
    }
    column->addStretch(1);
    QCoro::Task<std::optional<SessionOrder>> asking =
        showSidePanel<SessionOrder>(context, new SidePanelShell(520, content));
    std::optional<SessionOrder> chosen = co_await std::move(asking);
    co_return chosen;
}

// --------------------------------------------------------------------------------- the item status flow

namespace {

// Each part in turn, awaited, so a refusal stops the rest; only the last part reloads the table.
QCoro::Task<void> applyStatus(std::shared_ptr<TableActions> actions, QList<LinePart> parts, QString status,
                              std::optional<QString> reason, QString tableId) {
    // A refusal arrives as an exception out of co_await and leaves the loop. Parts handled before
    // it stay changed, as nothing here takes them back.
    for (int i = 0; i < parts.size(); ++i) {
        const LinePart& part = parts[i];
        const bool last = i == parts.size() - 1;
        // When all units of a part are taken the item itself changes status; otherwise just that
        // number does. Of a part with quantity 3, a take of 3 goes to setItemStatus and a take of
        // 2 to setPartialStatus.
        if (part.take == part.part.quantity) {
            QCoro::Task<void> call = actions->setItemStatus(part.part.id, status, reason, last, tableId);
            co_await std::move(call);
        } else {
            QCoro::Task<void> call =
                actions->setPartialStatus(part.part.id, part.take, status, reason, last, tableId);
            co_await std::move(call);
        }
    }
}

// Works through the parts in the same way as applyStatus, for giving away and for taking it back.
// One call covers both sizes: the quantity is left empty when the whole part is meant and is a
// number when fewer units are.
QCoro::Task<void> applyComplimentary(std::shared_ptr<TableActions> actions, QList<LinePart> parts,
                                     bool complimentary, std::optional<QString> reason, QString tableId) {
    for (int i = 0; i < parts.size(); ++i) {
        const LinePart& part = parts[i];
        const bool last = i == parts.size() - 1;
        const std::optional<int> quantity =
            part.take < part.part.quantity ? std::optional<int>(part.take) : std::nullopt;
        QCoro::Task<void> call =
            actions->setComplimentary(part.part.id, complimentary, quantity, reason, last, tableId);
        co_await std::move(call);
    }
}

} // namespace

// Asks for the new status of a line, then for how many units and why where that applies, and runs
// the change. Leaving any of these dialogs without an answer ends the flow before anything has
// been changed.
QCoro::Task<void> showItemStatusDialog(QWidget* context, ProviderContainer& container, SessionLine line,
                                       QString tableId) {
    // The widget can be destroyed while a dialog is being awaited. The QPointer turns null then,
    // so it has to be tested after each co_await before it is used again.
    const QPointer<QWidget> screen(context);
    // The first item stands for the whole line: its status, name and complimentary flag decide
    // what is offered.
    const SessionItem first = line.first();
    const bool cancelled = first.isCancelled();
    const std::optional<PosSession> session = container.read(sessionProvider);
    // Without a session neither right is granted, so just the plain statuses are offered.
    const bool canCancel = session && session->canCancelItems();
    const bool canComp = session && session->canCompItems();
    // Putting a cancelled line back needs the same right as cancelling it, so without that right
    // there is nothing to offer.
    if (cancelled && !canCancel)
        co_return;

    // A cancelled line is offered the four kitchen statuses alone, and any of them restores it.
    // For other lines the cancel and complimentary tiles are added according to the rights read
    // above.
    QCoro::Task<std::optional<QString>> choosing = showStatusChoice(
        context, first.displayName(),
        cancelled
            ? std::optional<QString>(QStringLiteral("This was cancelled. Choosing a status puts it back on."))
            : std::nullopt,
        {QStringLiteral("PENDING"), QStringLiteral("PREPARING"), QStringLiteral("READY"),
         QStringLiteral("SERVED")},
        first.status, canCancel && !cancelled, canComp && !cancelled, first.isComplimentary);
    const std::optional<QString> chosen = co_await std::move(choosing);
    if (!chosen || !screen)
        co_return;
    const QString status = *chosen;
    // The complimentary word is the same in both directions; the line's present state tells
    // whether it is being given or taken back.
    const bool undoComp = status == kCompStatus && first.isComplimentary;
    const int total = line.quantity();
    int n = total;

    // The number is asked for when there is a choice to make. Restoring a cancelled line and
    // taking back a complimentary one apply to the whole line, so n stays at the total.
    if (n > 1 && !cancelled && !undoComp) {
        const QString question =
            status == kCompStatus ? QStringLiteral("How many are on the house?")
                                  : QStringLiteral("How many are ") + statusLabelFor(status).toLower() + u'?';
        QCoro::Task<std::optional<int>> counting = pickQuantity(screen, question, first.displayName(), n);
        const std::optional<int> count = co_await std::move(counting);
        if (!count || !screen)
            co_return;
        n = *count;
    }
    // Affects the wording of the success message and nothing else; the split itself is carried by
    // the take of each part.
    const bool partly = n < total;
    const std::shared_ptr<TableActions> actions = container.read(tableActionsProvider);
    // A line can consist of several items, so the n units are divided over them here, and the
    // apply functions then make one call per part.
    const QList<LinePart> parts = _spread(line, n);

    if (status == kCompStatus) {
        std::optional<QString> reason;
        // Taking back a complimentary line needs no reason, so reason stays empty in that case.
        if (!undoComp) {
            QCoro::Task<std::optional<QString>> asking = askReason(
                screen, QStringLiteral("Give away ") + first.displayName() + u'?',
                QStringLiteral(
                    "It stays on the bill and is written off in full. The reason is kept for the owner."),
                QStringLiteral("Why is this on the house?"), compReasonPresets,
                QStringLiteral("Make complimentary"));
            reason = co_await std::move(asking);
            if (!reason || !screen)
                co_return;
        }
        const QString success = undoComp ? QStringLiteral("Back on the bill.")
                                : partly ? QString::number(n) + QStringLiteral(" on the house.")
                                         : QStringLiteral("On the house.");
        // Everything is captured by value, because the action runs outside this scope. The lambda
        // only starts the coroutine and passes its arguments on, and that coroutine takes them by
        // value, so it does not depend on the lambda living on while it is suspended.
        FloorAction action = [actions, parts, undoComp, reason, tableId] {
            return applyComplimentary(actions, parts, !undoComp, reason, tableId);
        };
        QCoro::Task<bool> running = runFloorAction(screen, std::move(action), success);
        co_await std::move(running);
        // Ends here so that kCompStatus does not reach the code below, which would pass it on as
        // an ordinary status.
        co_return;
    }

    // Choosing the status the line already has sends nothing.
    if (status == first.status)
        co_return;
    std::optional<QString> reason;
    // Of the remaining choices cancelling is the one that asks for a reason; the others are sent
    // with an empty one.
    if (status == QLatin1String("CANCELLED")) {
        QCoro::Task<std::optional<QString>> asking = askReason(
            screen, QStringLiteral("Cancel this item?"),
            first.displayName() +
                QStringLiteral(" comes off the bill and stops billing. The reason is kept for the owner."),
            QStringLiteral("Why is it being cancelled?"), cancelReasonPresets, QStringLiteral("Cancel item"),
            QStringLiteral("Keep it"));
        reason = co_await std::move(asking);
        if (!reason || !screen)
            co_return;
    }
    // Cancelling 2 of 5 gives "2 cancelled." and all 5 gives "Cancelled.". A restored line reads
    // "Back on the bill.", and any other change reads "Updated.", whether it covers the whole line
    // or part of it.
    const QString success =
        status == QLatin1String("CANCELLED")
            ? (partly ? QString::number(n) + QStringLiteral(" cancelled.") : QStringLiteral("Cancelled."))
        : cancelled ? QStringLiteral("Back on the bill.")
                    : QStringLiteral("Updated.");
    FloorAction action = [actions, parts, status, reason, tableId] {
        return applyStatus(actions, parts, status, reason, tableId);
    };
    // The bool it returns is not needed, since nothing follows that depends on the outcome.
    QCoro::Task<bool> running = runFloorAction(screen, std::move(action), success);
    co_await std::move(running);
}
