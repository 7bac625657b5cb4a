/*
 * Builds the widgets that drawer panels are put together from and wires them to the route they
 * stand on. A panel typically makes its header, hands it to panelBody for the outer layout, and
 * fills the row it gets back, for a money panel with an amountSide that addKeypadAndSave later
 * completes. Content that loads can start as a spinnerBox and be replaced through swapIn. Colours
 * are kept as theme roles and resolved while painting, so the two painted widgets hold no finished
 * colour.
 */
#include "features/drawer/drawer_parts.h"

#include "core/reusable_widget/close_button.h"
#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/scroll_hints.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/utils/money.h"
#include "core/window/route_host.h"
#include "features/checkout/amount_keypad.h"
#include "features/drawer/model/drawer_rules.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace drawer_parts {

Box::Box(ThemeColor fill, std::optional<ThemeColor> border, QWidget* parent)
    : QWidget(parent), m_fill(fill), m_border(border) {}

// The opacity from setFillOpacity is left as it was, so a box that was tinted stays tinted under
// its new fill.
void Box::setLook(ThemeColor fill, std::optional<ThemeColor> border) {
    m_fill = fill;
    m_border = border;
    update();
}

void Box::setFillOpacity(qreal opacity) {
    m_opacity = opacity;
    update();
}

void Box::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QColor fill = m_fill.resolve(colors);
    // The opacity multiplies the role's own alpha: a role at 0.8 with opacity 0.5 is painted at
    // 0.4. The colour is resolved afresh for each paint, so the factor does not build up over
    // repaints, and the border is not affected.
    fill.setAlphaF(fill.alphaF() * m_opacity);
    painter.setBrush(fill);
    if (m_border)
        painter.setPen(QPen(m_border->resolve(colors), 1));
    else
        painter.setPen(Qt::NoPen);
    // A 1 px pen is centred on its path, so half of it would fall outside the widget and be
    // clipped. Pulled in by 0.5, a box 100 wide has its path from 0.5 to 99.5 and the whole stroke
    // shows.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Metrics::Radius::card,
                            Metrics::Radius::card);
}

TapRow::TapRow(QWidget* parent) : PaintedButton(parent), m_column(new QVBoxLayout(this)) {
    m_column->setContentsMargins(14, 10, 14, 10);
    m_column->setSpacing(4);
    // With a fixed vertical policy the row's height is exactly what sizeHint gives, so it follows
    // the content and does not stretch when the list around it has room to spare.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TapRow::setLook(ThemeColor fill, ThemeColor border, qreal borderWidth) {
    m_fill = fill;
    m_border = border;
    m_borderWidth = borderWidth;
    update();
}

void TapRow::passTaps() {
    // findChildren searches nested widgets too, so labels inside an inner box are covered. A child
    // added afterwards would take the clicks itself, so this is called once the row is filled.
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The size comes from the column's layout, margins included, because the content is made of child
// widgets rather than a button text.
QSize TapRow::sizeHint() const {
    return m_column->sizeHint();
}

QSize TapRow::minimumSizeHint() const {
    return m_column->minimumSize();
}

void TapRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QColor fill = m_fill.resolve(colors);
    // Hover and press share one colour, which replaces the row's own fill. A disabled row keeps
    // its fill under the pointer, so it doesn't look as if it would respond.
    if (isEnabled() && (isHovered() || isDown()))
        fill = colors.hover;
    painter.setBrush(fill);
    painter.setPen(QPen(m_border.resolve(colors), m_borderWidth));
    // Half the border width keeps the stroke inside the widget at any thickness: a 2 px border
    // moves the path in by 1 px.
    const qreal inset = m_borderWidth / 2;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.drawRoundedRect(box, Metrics::Radius::card, Metrics::Radius::card);
    // Painted last so that the ring lies over the fill and the border.
    if (hasKeyboardFocus())
        paintFocusRing(painter, box, Metrics::Radius::card);
}

Header header(const QString& name, const QString& icon, const QString& title, const QString& subtitle,
              QWidget* panel, ThemeColor iconRole) {
    Header made;
    made.widget = new QWidget(panel);
    auto* row = new QHBoxLayout(made.widget);
    row->setContentsMargins(20, 18, 16, 14);
    row->setSpacing(12);
    // With an empty icon no label is made, so the title starts at the left margin without a 12 px
    // gap before it.
    if (!icon.isEmpty()) {
        auto* glyph =
            new PlainLabel(QString(), icon, AppFonts::icons(Metrics::IconSize::title), iconRole, made.widget);
        row->addWidget(glyph, 0, Qt::AlignTop);
    }
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    made.title = new PlainLabel(name + QStringLiteral("Title"), title,
                                AppFonts::text(Metrics::TextSize::title, QFont::Bold),
                                &AppColorsTheme::textPrimary, made.widget);
    made.subtitle = PlainLabel::wrapped(name + QStringLiteral("Subtitle"), subtitle,
                                        AppFonts::text(Metrics::TextSize::small),
                                        &AppColorsTheme::textTertiary, made.widget);
    names->addWidget(made.title);
    names->addWidget(made.subtitle);
    // The names take all the spare width, which pushes the close button to the right edge and
    // gives the subtitle room before it wraps.
    row->addLayout(names, 1);
    QToolButton* close =
        closeGlyphButton(name + QStringLiteral("Close"), Metrics::TextSize::icon, made.widget);
    // The panel is the connection's context object, so the connection ends with the panel and the
    // captured pointer is not used after that.
    QObject::connect(close, &QToolButton::clicked, panel, [panel] { closePanel(panel); });
    row->addWidget(close, 0, Qt::AlignTop);
    made.close = close;
    return made;
}

QHBoxLayout* panelBody(QWidget* panel, const Header& top) {
    // The layout is installed on the panel itself, so the panel must not have one yet: Qt refuses
    // a second layout on the same widget.
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(top.widget);
    column->addWidget(new Divider(Qt::Horizontal, panel));
    auto* body = new QHBoxLayout;
    body->setContentsMargins(20, 16, 20, 20);
    body->setSpacing(20);
    // The stretch gives the body the height that the header and the divider leave.
    column->addLayout(body, 1);
    return body;
}

AmountDisplay amountDisplay(const QString& name, ThemeColor amountRole, QWidget* parent) {
    AmountDisplay made;
    made.box = new Box(&AppColorsTheme::surfaceAlt, std::nullopt, parent);
    auto* row = new QHBoxLayout(made.box);
    row->setContentsMargins(16, 12, 16, 12);
    made.label = new PlainLabel(name, QString(), AppFonts::text(Metrics::TextSize::amount, QFont::Bold),
                                amountRole, made.box);
    made.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(made.label);
    return made;
}

AmountSide amountSide(const QString& displayName, ThemeColor amountRole, QWidget* panel) {
    AmountSide made;
    made.widget = new QWidget(panel);
    // The width is fixed, so whatever stands beside this side in the panel body takes up the
    // change when the panel is wider or narrower.
    made.widget->setFixedWidth(380);
    made.column = new QVBoxLayout(made.widget);
    made.column->setContentsMargins(0, 0, 0, 0);
    made.column->setSpacing(12);
    const AmountDisplay display = amountDisplay(displayName, amountRole, made.widget);
    made.display = display.label;
    made.column->addWidget(display.box);
    return made;
}

// Call this after the panel has added its own widgets to the column, since the keypad is appended
// below them. It also fills side.save, which is null until then.
void addKeypadAndSave(AmountSide& side, std::function<void(const QString&)> onKey, const QString& saveText,
                      const QString& saveName) {
    side.column->addWidget(new AmountPad(std::move(onKey), false, side.widget));
    // The stretch takes the spare height, so the save button sits at the bottom edge however tall
    // the panel is.
    side.column->addStretch(1);
    side.save = new BusyButton(saveText, side.widget);
    side.save->setObjectName(saveName);
    side.save->setFixedHeight(54);
    setButtonVariant(side.save, ButtonVariant::filled);
    side.column->addWidget(side.save);
}

void addCentredSpinner(QVBoxLayout* column, QWidget* owner, int size, qreal thickness, Spinner::Tone tone) {
    // Equal stretches above and below centre the spinner. They stay in the column as items of
    // their own, so a spinner that will be replaced is better made with spinnerBox, which goes as
    // one widget.
    column->addStretch(1);
    column->addWidget(new Spinner(size, thickness, tone, owner), 0, Qt::AlignCenter);
    column->addStretch(1);
}

// The box has no parent yet; it gets one when the caller adds it to a layout, for example through
// swapIn.
QWidget* spinnerBox(int size, qreal thickness) {
    auto* box = new QWidget;
    addCentredSpinner(new QVBoxLayout(box), box, size, thickness, Spinner::Tone::quiet);
    return box;
}

void addCentredError(QVBoxLayout* column, const QString& name, const QString& detail, QWidget* owner) {
    auto* label = new PlainLabel(name, detail, AppFonts::text(Metrics::TextSize::small),
                                 &AppColorsTheme::textSecondary, owner);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    column->addStretch(1);
    column->addWidget(label);
    column->addStretch(1);
}

void swapIn(QBoxLayout* holder, QWidget*& current, QWidget* next, int stretch) {
    if (current) {
        // Hiding takes the old widget out of the layout at once, while deleteLater keeps it alive
        // until control is back in the event loop. The call may come from a signal of a button
        // inside that very widget, where a direct delete would destroy the sender in mid-signal.
        current->hide();
        current->deleteLater();
    }
    // The caller's pointer is moved on here, so it does not keep pointing at the widget about to
    // be deleted. It may be null on the first call.
    current = next;
    holder->addWidget(next, stretch);
}

QWidget* scrolling(QWidget* content, QScrollArea** area) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so text wraps to fit and no horizontal bar is
    // needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns this property on for the content, so it has to be switched off
    // after that call for the panel's background to show through.
    content->setAutoFillBackground(false);
    if (area)
        *area = scroll;
    return new ScrollHints(scroll, ScrollHints::kDefaultStep);
}

int panelWidth(QWidget* context, qreal share, int minimum, int maximum) {
    RouteHost* host = side_panel_detail::hostFor(context);
    const int window = host ? host->width() : 0;
    // With bounds 420 and 560 and a share of 0.4, a window of 1280 gives 512, while one of 800
    // gives 320 and is raised to 420. Without a host the window counts as 0, which ends at a
    // positive minimum. The minimum must not exceed the maximum, as std::clamp requires.
    return std::clamp(int(std::lround(window * share)), minimum, maximum);
}

void closePanel(QWidget* inside) {
    // A widget that stands on no route is left alone.
    if (Route* route = Route::of(inside))
        route->dismiss();
}

// The word carries the direction, so a short amount is shown without its minus sign: a variance of
// -12.5 judged short is formatted as 12.5 after "Short ". The thresholds are countOutcomeOf's, and
// a balanced count shows no amount, even when a small difference remains.
OutcomeText shiftOutcome(double variance, const QString& currency, const QString& balancedWord) {
    switch (countOutcomeOf(variance)) {
    case CountOutcome::shortCount:
        return {QStringLiteral("Short ") + formatMoney(std::abs(variance), currency), &AppColorsTheme::error};
    case CountOutcome::over:
        return {QStringLiteral("Over ") + formatMoney(variance, currency), &AppColorsTheme::warning};
    case CountOutcome::balanced:
        break;
    }
    return {balancedWord, &AppColorsTheme::success};
}

} // namespace drawer_parts
