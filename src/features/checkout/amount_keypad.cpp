/*
 * Turns taps and keyboard input into an amount or a discount. The pad and the key capture feed the
 * same _key method of a dialog, which passes the typed text through AmountEntry and redraws; that
 * text is the source of the value, so what is shown and what is returned come from one place. The
 * amount dialog hands its number back through the route it was pushed on, while the discount
 * dialog writes to the checkout notifier and merely dismisses its route. In both, m_done is set by
 * the first closing action and blocks later keys and closings.
 */
#include "features/checkout/amount_keypad.h"

#include "core/reusable_widget/key_capture.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/side_panel.h"
#include "core/state/provider_container.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/utils/money.h"
#include "core/window/guarded_part.h"
#include "core/window/route_host.h"
#include "features/checkout/checkout_parts.h"
#include "features/checkout/model/amount_entry.h"
#include "features/checkout/model/checkout_notifier.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

using namespace checkout_parts;

namespace {

// Both dialogs report this width from sizeHint and leave the height to their layout.
constexpr int kDialogWidth = 460;

// Builds one pad key. The key string is what onKey receives, whatever the button displays: "<" is
// drawn with the icon font under the icon name "backspace" but still sends "<".
QPushButton* keyButton(const QString& key, std::function<void(const QString&)> onKey, bool fill,
                       QWidget* parent) {
    const bool backspace = key == QLatin1String("<");
    auto* button = new QPushButton(backspace ? QStringLiteral("backspace") : key, parent);
    // The symbols get words in the object name: "." gives padKey_point, "<" padKey_back and "C"
    // padKey_clear, while "7" simply gives padKey_7.
    button->setObjectName(QStringLiteral("padKey_") + (key == QLatin1String(".")   ? QStringLiteral("point")
                                                       : backspace                 ? QStringLiteral("back")
                                                       : key == QLatin1String("C") ? QStringLiteral("clear")
                                                                                   : key));
    button->setAccessibleName(backspace ? QStringLiteral("Backspace") : key);
    button->setFocusPolicy(Qt::NoFocus); // the keyboard goes to the key capture
    button->setFont(backspace ? AppFonts::icons(Metrics::IconSize::large)
                              : AppFonts::text(key.size() == 1 ? 24 : 16, QFont::DemiBold));
    setButtonVariant(button, ButtonVariant::tonal);
    // In an expanding pad the key grows with its grid cell; otherwise it keeps the fixed height of
    // 68.
    if (fill)
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    else
        button->setFixedHeight(AmountPad::kKeyHeight);
    // The button is also the connection's context, and the lambda holds its own copies of onKey
    // and key, so nothing here depends on the pad's members.
    QObject::connect(button, &QPushButton::clicked, button,
                     [button, onKey, key] { runInPart(button, "tap", [&] { onKey(key); }); });
    return button;
}

// Ends the route the widget sits in: with a number the route finishes with it, without one it is
// dismissed. A widget outside any route is left as it is. The type given to finish has to match
// the one used in push, which is double for the amount dialog; the discount route is pushed as
// bool and is only dismissed from here.
void closeRoute(QWidget* widget, std::optional<double> result) {
    if (Route* route = Route::of(widget)) {
        if (result)
            route->finish<double>(*result);
        else
            route->dismiss();
    }
}

QPushButton* dialogButton(const QString& label, const QString& name, ButtonVariant variant, QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setObjectName(name);
    button->setFixedHeight(48);
    setButtonVariant(button, variant);
    return button;
}

// Puts the dialog's content inside a key capture that fills the dialog: digits, Enter and Escape
// reach the keypad wherever the focus is.
void fillWithKeyCapture(QWidget* dialog, QWidget* inner, std::function<void(const QString&)> onKey,
                        std::function<void()> onEnter, std::function<void()> onEscape) {
    KeyCapture::Actions actions;
    actions.onKey = std::move(onKey);
    actions.onEnter = std::move(onEnter);
    actions.onEscape = std::move(onEscape);
    // The capture wraps the content and, with no margins around it, covers the whole dialog.
    auto* capture = new KeyCapture(std::move(actions), inner, dialog);
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(capture);
}

} // namespace

// Each key gets its own copy of the callback. With expand set, the four key rows share the spare
// height equally.
AmountPad::AmountPad(std::function<void(const QString&)> onKey, bool expand, QWidget* parent, bool withClear)
    : QWidget(parent), m_onKey(std::move(onKey)) {
    setObjectName(QStringLiteral("amountPad"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(kGap);
    static const char* const kRows[4][3] = {
        {"7", "8", "9"}, {"4", "5", "6"}, {"1", "2", "3"}, {".", "0", "<"}};
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 3; ++col)
            grid->addWidget(keyButton(QString::fromLatin1(kRows[row][col]), m_onKey, expand, this), row, col);
        if (expand)
            grid->setRowStretch(row, 1);
    }
    if (withClear) {
        // Created with the key "C" and relabelled afterwards: only the text and the accessible
        // name change, so a tap still sends "C" and the object name stays padKey_clear. It never
        // expands, even in an expanding pad.
        QPushButton* clear = keyButton(QStringLiteral("C"), m_onKey, false, this);
        clear->setText(QStringLiteral("Clear"));
        clear->setAccessibleName(QStringLiteral("Clear"));
        clear->setFont(AppFonts::text(Metrics::TextSize::large, QFont::DemiBold));
        clear->setFixedHeight(kClearHeight);
        // Row 4 lies below the key rows 0 to 3, and the key spans all three columns.
        grid->addWidget(clear, 4, 0, 1, 3);
    }
}

// ---- the amount dialog ----

AmountKeypadDialog::AmountKeypadDialog(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)),
      m_typed(AmountEntry::startingText(m_options.startAmount)) {
    // m_typed is initialised from m_options, not from the parameter, which has been moved from by
    // then. That relies on m_options being declared before m_typed in the class.
    setObjectName(QStringLiteral("amountDialog"));
    auto* inner = new QWidget;
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(14);

    PlainLabel* title = new PlainLabel(QStringLiteral("amountTitle"), m_options.title,
                                       AppFonts::text(Metrics::TextSize::title, QFont::Bold), inner);
    layout->addWidget(title);
    if (m_options.subtitle) {
        PlainLabel* subtitle = new PlainLabel(QStringLiteral("amountSubtitle"), *m_options.subtitle,
                                              AppFonts::text(Metrics::TextSize::small), inner);
        subtitle->setRole(&AppColorsTheme::textSecondary);
        subtitle->setWordWrap(true);
        layout->addWidget(subtitle);
    }

    auto* box = new Card(&AppColorsTheme::surfaceAlt, Metrics::Radius::card, inner);
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(16, 12, 16, 12);
    m_display = new PlainLabel(QStringLiteral("amountDisplay"), QString(),
                               AppFonts::text(Metrics::TextSize::amount, QFont::Bold), box);
    m_display->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    boxLayout->addWidget(m_display);
    layout->addWidget(box);

    // The shortcut appears only for an amount above zero. Without a label of its own it reads
    // "Exact", a space and the formatted amount.
    if (isMoneyAboveZero(m_options.quickAmount)) {
        auto* quick = new QPushButton(m_options.quickLabel.value_or(QStringLiteral("Exact")) + u' ' +
                                          formatMoney(m_options.quickAmount, m_options.currency),
                                      inner);
        quick->setObjectName(QStringLiteral("amountQuick"));
        quick->setFixedHeight(44);
        quick->setFocusPolicy(Qt::NoFocus);
        setButtonVariant(quick, ButtonVariant::outlined);
        // Replaces whatever was typed but does not confirm, so the cashier can still edit the
        // amount or cancel.
        connect(quick, &QPushButton::clicked, this, [this] {
            m_typed = AmountEntry::fixedText(m_options.quickAmount);
            show_();
        });
        layout->addWidget(quick);
    }

    layout->addWidget(new AmountPad([this](const QString& key) { _key(key); }, false, inner));

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* cancelButton =
        dialogButton(QStringLiteral("Cancel"), QStringLiteral("amountCancel"), ButtonVariant::text, inner);
    connect(cancelButton, &QPushButton::clicked, this, &AmountKeypadDialog::cancel);
    row->addWidget(cancelButton);
    QPushButton* confirmButton =
        dialogButton(m_options.confirmLabel, QStringLiteral("amountConfirm"), ButtonVariant::filled, inner);
    // Labels shorter than nine characters get the narrow button: "Set", with three, is 130 wide,
    // and a label of nine or more is 180.
    confirmButton->setFixedWidth(m_options.confirmLabel.size() < 9 ? 130 : 180);
    connect(confirmButton, &QPushButton::clicked, this, &AmountKeypadDialog::confirm);
    row->addWidget(confirmButton);
    layout->addLayout(row);

    // Keyboard keys go to the same three methods as the buttons, so both obey the same m_done
    // check.
    fillWithKeyCapture(
        this, inner, [this](const QString& key) { _key(key); }, [this] { confirm(); }, [this] { cancel(); });
    // The display was created empty; this fills it from the starting text.
    show_();
}

// Worked out from the text on each call instead of being stored, so it cannot fall behind an edit.
double AmountKeypadDialog::value() const {
    return AmountEntry::valueOf(m_typed);
}

void AmountKeypadDialog::_key(const QString& key) {
    if (m_done)
        return;
    // AmountEntry decides what a key does to the text; the dialog only stores the result. The
    // pad's "C" and "<" take this path like any digit.
    m_typed = AmountEntry::amountKey(m_typed, key);
    show_();
}

void AmountKeypadDialog::confirm() {
    // Once: an Enter that bounces or is held must not confirm a second time, nor reach what lies below.
    if (m_done)
        return;
    m_done = true;
    // m_done is already set here, so a further key or Enter that arrives while the route closes is
    // dropped.
    closeRoute(this, value());
}

void AmountKeypadDialog::cancel() {
    if (m_done)
        return;
    m_done = true;
    // No number is passed, which lets the caller tell a cancel from a confirmed 0.
    closeRoute(this, std::nullopt);
}

// Shows the formatted amount, not the raw text, so the display matches what confirm would return.
void AmountKeypadDialog::show_() {
    m_display->setText(formatMoney(value(), m_options.currency));
}

QSize AmountKeypadDialog::sizeHint() const {
    return {kDialogWidth, QWidget::sizeHint().height()};
}

// The dialog draws its own background: a rounded rectangle in the surface colour, with no pen and
// therefore no outline.
void AmountKeypadDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColorsContext::colors(this).surface);
    painter.drawRoundedRect(QRectF(rect()), Metrics::Radius::dialog, Metrics::Radius::dialog);
}

// ---- the discount dialog ----

DiscountDialog::DiscountDialog(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_initial(container.read(checkoutProvider)) {
    setObjectName(QStringLiteral("discountDialog"));
    // A discount already on the bill is opened for editing with its value and unit. Otherwise the
    // entry starts empty and m_percent keeps its default, true. m_initial is a copy taken when the
    // dialog was built, so later changes to the checkout do not reach the preview.
    if (m_initial.discountValue > 0) {
        m_typed = AmountEntry::trimNumber(m_initial.discountValue);
        m_percent = m_initial.isPercentage;
    }
    const QString currency = currencyOf(container);

    auto* inner = new QWidget;
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(14);
    layout->addWidget(new PlainLabel(QStringLiteral("discountTitle"), QStringLiteral("Discount"),
                                     AppFonts::text(Metrics::TextSize::title, QFont::Bold), inner));

    auto* top = new QHBoxLayout;
    auto* box = new Card(&AppColorsTheme::surfaceAlt, Metrics::Radius::card, inner);
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(16, 8, 16, 8);
    m_display =
        new PlainLabel(QStringLiteral("discountDisplay"), QString(), AppFonts::text(28, QFont::Bold), box);
    m_display->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    boxLayout->addWidget(m_display);
    top->addWidget(box, 1);
    auto* unit = new Card(&AppColorsTheme::surfaceMuted, Metrics::Radius::control, inner);
    unit->setObjectName(QStringLiteral("discountUnit"));
    auto* unitLayout = new QHBoxLayout(unit);
    unitLayout->setContentsMargins(2, 2, 2, 2);
    unitLayout->setSpacing(0);
    // Makes one half of the unit switch. The outer lambda may capture by reference because it runs
    // only inside this constructor; the click handler outlives it and so copies percent.
    const auto segment = [&](const QString& label, const QString& name, bool percent) {
        auto* button = new QPushButton(label, unit);
        button->setObjectName(name);
        button->setFixedSize(62, 52);
        // The two buttons are not in an exclusive group. A tap on the one already checked would
        // uncheck it, but setPercent calls show_, which sets both checks again from m_percent.
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, [this, percent] { setPercent(percent); });
        unitLayout->addWidget(button);
        return button;
    };
    // With no currency to show, the amount half reads "Amt".
    m_amountUnit = segment(currency.isEmpty() ? QStringLiteral("Amt") : currency,
                           QStringLiteral("discountUnitAmount"), false);
    m_percentUnit = segment(QStringLiteral("%"), QStringLiteral("discountUnitPercent"), true);
    top->addWidget(unit);
    layout->addLayout(top);

    m_preview = new PlainLabel(QStringLiteral("discountPreview"), QString(),
                               AppFonts::text(Metrics::TextSize::body), inner);
    m_preview->setRole(&AppColorsTheme::textSecondary);
    layout->addWidget(m_preview);

    layout->addWidget(new AmountPad([this](const QString& key) { _key(key); }, false, inner, false));

    auto* row = new QHBoxLayout;
    // Depends on the discount found at opening, not on what is typed, so the button neither
    // appears nor disappears while the dialog is open.
    if (m_initial.discountValue > 0) {
        QPushButton* removeButton = dialogButton(QStringLiteral("Remove"), QStringLiteral("discountRemove"),
                                                 ButtonVariant::danger, inner);
        connect(removeButton, &QPushButton::clicked, this, &DiscountDialog::remove);
        row->addWidget(removeButton);
    }
    row->addStretch(1);
    QPushButton* cancelButton =
        dialogButton(QStringLiteral("Cancel"), QStringLiteral("discountCancel"), ButtonVariant::text, inner);
    connect(cancelButton, &QPushButton::clicked, this, &DiscountDialog::cancel);
    row->addWidget(cancelButton);
    QPushButton* applyButton =
        dialogButton(QStringLiteral("Apply"), QStringLiteral("discountApply"), ButtonVariant::filled, inner);
    applyButton->setFixedWidth(130);
    connect(applyButton, &QPushButton::clicked, this, &DiscountDialog::apply);
    row->addWidget(applyButton);
    layout->addLayout(row);

    // Enter applies and Escape cancels, just as the buttons do.
    fillWithKeyCapture(
        this, inner, [this](const QString& key) { _key(key); }, [this] { apply(); }, [this] { cancel(); });
    show_();
}

double DiscountDialog::value() const {
    return AmountEntry::valueOf(m_typed);
}

void DiscountDialog::_key(const QString& key) {
    if (m_done)
        return;
    // Uses the discount rules of AmountEntry, not those of the amount dialog.
    m_typed = AmountEntry::discountKey(m_typed, key);
    show_();
}

// Keeps the typed text and changes only its meaning: "10" entered as 10 percent becomes an amount
// of 10, and the preview is worked out anew.
void DiscountDialog::setPercent(bool percent) {
    m_percent = percent;
    show_();
}

void DiscountDialog::apply() {
    if (m_done)
        return;
    m_done = true;
    // The value and its unit are passed together, since the number means nothing without
    // m_percent. This is the first time the dialog touches the checkout; typing changes only its
    // own members.
    m_container.notifier(checkoutProvider).setDiscount(value(), m_percent);
    // The route carries no result, because the outcome is already in the checkout.
    closeRoute(this, std::nullopt);
}

void DiscountDialog::remove() {
    if (m_done)
        return;
    m_done = true;
    // Ignores whatever is typed and takes the existing discount off the checkout.
    m_container.notifier(checkoutProvider).clearDiscount();
    closeRoute(this, std::nullopt);
}

// There is nothing to undo, since keys and unit taps never reached the checkout.
void DiscountDialog::cancel() {
    if (m_done)
        return;
    m_done = true;
    closeRoute(this, std::nullopt);
}

void DiscountDialog::show_() {
    // The raw text is shown here, so a half-typed entry stays visible as it was entered; an empty
    // one reads "0".
    m_display->setText(m_typed.isEmpty() ? QStringLiteral("0") : m_typed);
    // The preview is a copy of the opening state with only the discount's value and unit replaced.
    // Its own discountAmount does the sum, so the dialog needs no discount arithmetic and the real
    // bill stays unchanged.
    CheckoutState preview = m_initial.copyWith({.discountValue = value(), .isPercentage = m_percent});
    m_preview->setText(QStringLiteral("Takes ") +
                       formatMoney(preview.discountAmount(), currencyOf(m_container)) +
                       QStringLiteral(" off this bill."));
    // The check, the font weight and the variant all follow m_percent, so exactly one half looks
    // selected: bold and outlined against normal and plain text.
    m_amountUnit->setChecked(!m_percent);
    m_percentUnit->setChecked(m_percent);
    m_amountUnit->setFont(AppFonts::text(Metrics::TextSize::label, m_percent ? QFont::Normal : QFont::Bold));
    m_percentUnit->setFont(AppFonts::text(Metrics::TextSize::label, m_percent ? QFont::Bold : QFont::Normal));
    setButtonVariant(m_amountUnit, m_percent ? ButtonVariant::text : ButtonVariant::outlined);
    setButtonVariant(m_percentUnit, m_percent ? ButtonVariant::outlined : ButtonVariant::text);
}

QSize DiscountDialog::sizeHint() const {
    return {kDialogWidth, QWidget::sizeHint().height()};
}

void DiscountDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColorsContext::colors(this).surface);
    painter.drawRoundedRect(QRectF(rect()), Metrics::Radius::dialog, Metrics::Radius::dialog);
}

// ---- entry points ----

QCoro::Task<std::optional<double>> showAmountKeypad(QWidget* context, QString currency, QString title,
                                                    double quickAmount, double startAmount,
                                                    QString confirmLabel, std::optional<QString> quickLabel,
                                                    std::optional<QString> subtitle) {
    RouteHost* host = side_panel_detail::hostFor(context);
    // With no host to show it on, the caller gets the same answer as for a cancel, and no dialog
    // is created.
    if (!host)
        co_return std::nullopt;
    AmountKeypadDialog::Options options;
    options.currency = std::move(currency);
    options.title = std::move(title);
    options.quickAmount = quickAmount;
    options.startAmount = startAmount;
    options.confirmLabel = std::move(confirmLabel);
    options.quickLabel = std::move(quickLabel);
    options.subtitle = std::move(subtitle);
    RouteSpec spec;
    spec.placement = RoutePlacement::centre;
    spec.opener = context;
    spec.name = QStringLiteral("amountRoute");
    auto* dialog = new AmountKeypadDialog(std::move(options));
    // Pushed as double to match the type closeRoute finishes with. The coroutine then waits until
    // the route closes: a confirmed amount comes back as a number, a dismissal as none.
    QCoro::Task<std::optional<double>> open = host->push<double>(std::move(spec), dialog);
    std::optional<double> result = co_await std::move(open);
    co_return result;
}

// Returns nothing about the outcome: a caller that needs it has to read the checkout. With no host
// it completes at once.
QCoro::Task<void> showDiscountDialog(QWidget* context, ProviderContainer& container) {
    RouteHost* host = side_panel_detail::hostFor(context);
    if (!host)
        co_return;
    RouteSpec spec;
    spec.placement = RoutePlacement::centre;
    spec.opener = context;
    spec.name = QStringLiteral("discountRoute");
    auto* dialog = new DiscountDialog(container);
    // The bool only fills the type push asks for; the dialog never finishes the route with a
    // value, and the result is dropped.
    QCoro::Task<std::optional<bool>> open = host->push<bool>(std::move(spec), dialog);
    co_await std::move(open);
}
