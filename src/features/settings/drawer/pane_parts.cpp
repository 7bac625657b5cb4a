/*
 * Supplies the building blocks of the settings panes: a scrolling list, a title, two kinds of
 * rounded block and the buttons. Pane, Card and Note arrange their children with ordinary layouts,
 * while Card, Note and TonalButton paint their own faces. Theme colours are looked up at paint
 * time, so a repaint is enough to pick up changed ones. The button setters follow the same
 * pattern: they store state and ask for a repaint.
 */
#include "features/settings/drawer/pane_parts.h"

#include "core/reusable_widget/plain_label.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/theme/theme_color.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace settings_pane {

namespace {

constexpr int kMargin = 28;
constexpr int kGap = 14;

// Shared by Card and Note; a null border means fill only.
void fillRounded(QWidget* widget, const QColor& fill, const QColor* border) {
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset centres the one-pixel border on whole pixels and keeps it inside the
    // widget. A widget of 100 by 40 gets a shape of 99 by 39 starting at 0.5.
    const QRectF area = QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    shape.addRoundedRect(area, Metrics::Radius::card, Metrics::Radius::card);
    p.fillPath(shape, fill);
    if (border) {
        p.setPen(QPen(*border, 1));
        p.drawPath(shape);
    }
}

} // namespace

// ------------------------------------------------------------------------------------------------ Pane

Pane::Pane(const QString& objectName, QWidget* parent) : QScrollArea(parent) {
    setObjectName(objectName);
    setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the viewport, which matters because the horizontal
    // scroll bar is switched off.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(objectName + QStringLiteral("Body"));
    content->setAutoFillBackground(false);
    m_body = new QVBoxLayout(content);
    m_body->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    m_body->setSpacing(kGap);
    setWidget(content);
    // Neither the viewport nor the content fills its background, so what lies behind the pane
    // shows between the blocks.
    viewport()->setAutoFillBackground(false);
}

void Pane::finish() {
    // The stretch takes up the spare height, so a short list stays at the top instead of spreading
    // out. Call it after the last block has been added.
    m_body->addStretch(1);
}

// ------------------------------------------------------------------------------------------ paneTitle

QWidget* paneTitle(const QString& title, const QString& subtitle, QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("paneTitle"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(3);
    auto* heading = new PlainLabel(QStringLiteral("paneTitleText"), title,
                                   AppFonts::text(Metrics::TextSize::large, QFont::Bold),
                                   &AppColorsTheme::textPrimary, block);
    column->addWidget(heading);
    // Without a subtitle no label is created, so no empty line or spacing is left under the
    // heading.
    if (!subtitle.isEmpty()) {
        auto* line =
            new PlainLabel(QStringLiteral("paneSubtitle"), subtitle, AppFonts::text(Metrics::TextSize::small),
                           &AppColorsTheme::textTertiary, block);
        line->setWordWrap(true);
        column->addWidget(line);
    }
    return block;
}

// ------------------------------------------------------------------------------------------------ Card

Card::Card(QWidget* child, int padding, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    // A null child leaves the card empty, for a caller that adds its content through layout(), as
    // ThisMachineCard does.
    if (child)
        layout->addWidget(child);
}

void Card::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    fillRounded(this, colors.surface, &colors.borderLight);
}

// ------------------------------------------------------------------------------------------------ Note

Note::Note(const QString& title, const QString& body, const QString& actionLabel,
           std::function<void()> action, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("paneNote"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(4);
    // The title label is added even when the title is empty; only the button depends on its text
    // being given.
    column->addWidget(new PlainLabel(QStringLiteral("noteTitle"), title,
                                     AppFonts::text(Metrics::TextSize::body, QFont::Bold),
                                     &AppColorsTheme::textPrimary, this));
    auto* text = new PlainLabel(QStringLiteral("noteBody"), body, AppFonts::text(Metrics::TextSize::small),
                                &AppColorsTheme::textSecondary, this);
    text->setWordWrap(true);
    column->addWidget(text);
    if (!actionLabel.isEmpty()) {
        column->addSpacing(8);
        // Aligned left so that the button keeps its own width instead of being placed across the
        // whole column.
        column->addWidget(
            new TonalButton(QStringLiteral("noteAction"), QString(), actionLabel, std::move(action), this), 0,
            Qt::AlignLeft);
    }
}

void Note::paintEvent(QPaintEvent*) {
    fillRounded(this, AppColorsContext::colors(this).surfaceAlt, nullptr);
}

// ----------------------------------------------------------------------------------------- TonalButton

TonalButton::TonalButton(const QString& icon, const QString& label, QWidget* parent)
    : PaintedButton(parent), m_icon(icon) {
    setText(label);
    setAccessibleName(label);
    setFont(AppFonts::text(Metrics::TextSize::body, QFont::DemiBold));
    // The button keeps the size from sizeHint(). A caller that wants it to fill a row sets another
    // policy afterwards.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

TonalButton::TonalButton(const QString& objectName, const QString& icon, const QString& label,
                         std::function<void()> onTap, QWidget* parent)
    : TonalButton(icon, label, parent) {
    setObjectName(objectName);
    setOnTap(std::move(onTap));
}

void TonalButton::setFilled(ThemeColor fill, ThemeColor ink) {
    m_filled = true;
    m_fill = fill;
    m_ink = ink;
    update();
}

void TonalButton::setOutlined() {
    // Clearing the filled flag is needed because paintEvent() tests it before the outline.
    m_outlined = true;
    m_filled = false;
    update();
}

// Adds up the same parts that paintEvent() lays out, so the two must be changed together. The icon
// takes 20 plus a gap of 8. A label 100 wide gives 16 + 28 + 100 + 18 = 162 with an icon and 134
// without.
QSize TonalButton::sizeHint() const {
    const int label = QFontMetrics(font()).horizontalAdvance(text());
    const int icon = m_icon.isEmpty() ? 0 : 20 + 8;
    return {16 + icon + label + 18, 42};
}

// Picks the face and ink for the style, adjusts them for the button's state, then paints face,
// border, focus ring, icon and label in that order, each on top of the one before.
void TonalButton::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    shape.addRoundedRect(area, Metrics::Radius::control, Metrics::Radius::control);
    // Filled comes before outlined, and a button with neither flag gets the tonal face.
    QColor face = m_filled ? m_fill.resolve(colors) : m_outlined ? QColor(Qt::transparent) : colors.surfaceAlt;
    QColor ink = m_filled ? m_ink.resolve(colors) : colors.textPrimary;
    // A fill its label would not read on is taken deeper, keeping its hue.
    if (m_filled)
        face = groundUnder(face, ink, kTextContrast);
    // Disabled is tested first, so such a button shows no hover or pressed face. Halving the alpha
    // leaves a transparent face transparent.
    if (!isEnabled()) {
        face.setAlphaF(face.alphaF() * 0.5);
        ink = colors.textDisabled;
    } else if (isDown() || isHovered()) {
        // On a filled button a press darkens more than a hover, 120 against 108. The other styles
        // use one hover colour for both.
        face = m_filled ? face.darker(isDown() ? 120 : 108) : colors.hover;
    }
    p.fillPath(shape, face);
    if (m_outlined) {
        p.setPen(QPen(isEnabled() ? colors.border : colors.borderLight, 1));
        p.drawPath(shape);
    }
    if (hasKeyboardFocus())
        paintFocusRing(p, area, Metrics::Radius::control);
    int x = 16;
    p.setPen(ink);
    if (!m_icon.isEmpty()) {
        p.setFont(AppFonts::icons(Metrics::IconSize::body));
        p.drawText(QRect(x, 0, 20, height()), Qt::AlignCenter, m_icon);
        // Moves past the icon and its gap, so the label starts at 44 instead of 16.
        x += 28;
    }
    p.setFont(font());
    // The label gets the width left after a margin of 12, which is 6 less than sizeHint() allows
    // on the right. At a width of 162 with an icon that leaves 162 - 44 - 12 = 106 for a label 100
    // wide.
    p.drawText(QRect(x, 0, width() - x - 12, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

ChoiceButton::ChoiceButton(const QString& objectName, const QString& accessibleName, QWidget* parent)
    : PaintedButton(parent) {
    setObjectName(objectName);
    setAccessibleName(accessibleName);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ChoiceButton::setSelected(bool selected) {
    // Setting the same value again does nothing, so it causes no repaint and no call to
    // selectionChanged().
    if (selected == m_selected)
        return;
    // Stored before the call, so that an override of selectionChanged() already sees the new state
    // through isSelected().
    m_selected = selected;
    selectionChanged();
}

void ChoiceButton::selectionChanged() {
    update();
}

} // namespace settings_pane
