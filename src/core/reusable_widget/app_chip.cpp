/*
 * Draws and measures two kinds of selectable chip. AppChip keeps its measuring and painting in the
 * static faceSize and paintFace, so that a row can draw chip faces without creating widgets; its
 * own sizeHint and paintEvent only pass its state to them. QtyChip has a fixed height and paints
 * itself, sharing just the frame and the label colours. Setters that can change the size call
 * updateGeometry as well as update, while a change of selection needs a repaint alone.
 */
#include "core/reusable_widget/app_chip.h"

#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/theme/text_size.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr qreal kChipRadius = Metrics::Radius::control;
constexpr qreal kIconGap = 7;
constexpr qreal kIconGrowth = 1.5; // the icon is this much larger than the label
constexpr int kQtyPadding = 16;

// The look both chips share: filled and outlined darker when selected.
void paintChipFrame(QPainter& painter, const QRectF& area, bool selected, const AppColorsTheme& colors) {
    QPainterPath shape;
    // The 1 px outline is centred on its path, so half a pixel of inset keeps it inside the area
    // and on whole pixels: in a box from 0 to 80 the path runs from 0.5 to 79.5 and the strokes
    // cover 0 to 1 and 79 to 80.
    const QRectF inside = area.adjusted(0.5, 0.5, -0.5, -0.5);
    shape.addRoundedRect(inside, kChipRadius, kChipRadius);
    if (selected)
        painter.fillPath(shape, colors.surfaceAlt);
    painter.setPen(QPen(selected ? colors.border : colors.borderLight, 1));
    // The fill is done above, so drawPath must only stroke; a brush left on the painter would fill
    // an unselected chip too.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

QColor labelColor(bool selected, const AppColorsTheme& colors) {
    return selected ? colors.textPrimary : colors.textSecondary;
}

} // namespace

AppChip::AppChip(const QString& label, std::function<void()> onTap, bool selected, Look look, QWidget* parent)
    : PaintedButton(parent), m_selected(selected), m_look(look) {
    setText(label);
    setOnTap(std::move(onTap));
    setFocusPolicy(Qt::NoFocus); // a tap must not take the focus from a keypad or a search field
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A new label can change the width, so the layout has to ask for sizeHint again; the same label
// costs neither a layout pass nor a repaint.
void AppChip::setLabel(const QString& label) {
    if (label == text())
        return;
    setText(label);
    updateGeometry();
    update();
}

// Replaces the name and the colour together: leaving out the colour drops an earlier one, and the
// icon goes back to the label's colour.
void AppChip::setIconName(const QString& iconName, std::optional<ThemeColor> iconColor) {
    m_iconName = iconName;
    m_iconColor = iconColor;
    updateGeometry();
    update();
}

void AppChip::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void AppChip::setLook(Look look) {
    m_look = look;
    updateGeometry();
    update();
}

namespace {

// Measuring and painting both take their fonts from here and from chipIconFont; a font changed in
// only one of the two would cut the label or leave a gap.
QFont chipLabelFont(const AppChipLook& look, const QPaintDevice* device) {
    return fontAtPixels(AppFonts::text(Metrics::TextSize::small, QFont::DemiBold), look.fontSize, device);
}

QFont chipIconFont(const AppChipLook& look, const QPaintDevice* device) {
    return fontAtPixels(AppFonts::icons(Metrics::IconSize::tiny), look.fontSize + kIconGrowth, device);
}

} // namespace

// Adds up the same parts that paintFace lays out, rounding up so that a fraction of a pixel does
// not clip the label. With the default look, a label 40.3 wide and an icon give 40.3 + 14.5 + 7 =
// 61.8, rounded to 62, plus 24 of padding: 86.
QSize AppChip::faceSize(const QString& label, const Look& look, const QPaintDevice* device,
                        const QString& iconName) {
    const QFontMetricsF metrics(chipLabelFont(look, device), device);
    qreal width = metrics.horizontalAdvance(label);
    qreal height = metrics.height();
    if (!iconName.isEmpty()) {
        const qreal iconSize = look.fontSize + kIconGrowth;
        width += iconSize + kIconGap;
        height = std::max(height, iconSize);
    }
    const QMargins& pad = look.padding;
    return QSize(int(std::ceil(width)) + pad.left() + pad.right(),
                 int(std::ceil(height)) + pad.top() + pad.bottom());
}

// Works from its arguments alone and restores the painter at the end, so a caller can paint
// several chips in a row with one painter.
void AppChip::paintFace(QPainter& painter, const QRect& box, const QString& label, bool selected,
                        bool enabled, const Look& look, const AppColorsTheme& colors, const QString& iconName,
                        std::optional<ThemeColor> iconColor) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintChipFrame(painter, box, selected, colors);

    // Being disabled outranks being selected for the text, but the frame still shows the
    // selection.
    const QColor textColor = enabled ? labelColor(selected, colors) : colors.textDisabled;
    const QRectF content = QRectF(box).marginsRemoved(look.padding.toMarginsF());
    qreal x = content.left();
    if (!iconName.isEmpty()) {
        const qreal iconSize = look.fontSize + kIconGrowth;
        const QRectF iconBox(x, content.center().y() - iconSize / 2, iconSize, iconSize);
        painter.setPen(iconColor ? iconColor->resolve(colors) : textColor);
        painter.setFont(chipIconFont(look, painter.device()));
        painter.drawText(iconBox, Qt::AlignCenter, iconName);
        x += iconSize + kIconGap;
    }
    painter.setPen(textColor);
    painter.setFont(chipLabelFont(look, painter.device()));
    // The label gets what is left of the content box after the icon, or the whole box when there
    // is none.
    painter.drawText(QRectF(x, content.top(), content.right() - x, content.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
    painter.restore();
}

QSize AppChip::sizeHint() const {
    return faceSize(text(), m_look, this, m_iconName);
}

void AppChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFace(painter, rect(), text(), m_selected, isEnabled(), m_look, AppColorsContext::colors(this),
              m_iconName, m_iconColor);
}

QtyChip::QtyChip(const QString& label, std::function<void()> onTap, bool selected, QWidget* parent)
    : PaintedButton(parent), m_selected(selected) {
    setText(label);
    setOnTap(std::move(onTap));
    setFocusPolicy(Qt::NoFocus);
    // Minimum lets a layout stretch the chip wider than its hint but not squeeze it below.
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

void QtyChip::setLabel(const QString& label) {
    if (label == text())
        return;
    setText(label);
    updateGeometry();
    update();
}

void QtyChip::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

// Must measure with the font paintEvent uses. A label 18.2 wide needs 19 + 32 = 51 and is raised
// to 56; one 30 wide gets 62.
QSize QtyChip::sizeHint() const {
    const QFontMetricsF metrics(AppFonts::text(Metrics::TextSize::label, QFont::Bold), this);
    const int width = int(std::ceil(metrics.horizontalAdvance(text()))) + 2 * kQtyPadding;
    return QSize(std::max(width, kMinimumSize.width()), kMinimumSize.height());
}

void QtyChip::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintChipFrame(painter, rect(), m_selected, colors);
    painter.setPen(labelColor(m_selected, colors));
    painter.setFont(AppFonts::text(Metrics::TextSize::label, QFont::Bold));
    painter.drawText(QRectF(rect()).adjusted(kQtyPadding, 0, -kQtyPadding, 0), Qt::AlignCenter, text());
}
