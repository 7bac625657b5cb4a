/*
 * Works out how wide a pill of the top bar must be and paints it. Each setter stores a text with
 * its theme role, then asks for a new layout and a repaint, because a changed text changes the
 * width too. sizeHint and paintEvent walk icon, label and extra in the same order with the same
 * gaps, so a change to one has to be made in the other. Roles are resolved to colours while
 * painting.
 */
#include "features/pos/shell/top_bar_chip.h"

#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kHeight = 34;
constexpr int kChipPadding = 12;
constexpr int kChipIconSize = 18;
constexpr int kChipGap = 6;

QFont chipLabelFont() {
    return AppFonts::text(Metrics::TextSize::small, QFont::DemiBold);
}
QFont chipExtraFont() {
    return AppFonts::text(Metrics::TextSize::caption);
}

} // namespace

// Pressing a chip leaves the keyboard focus where it was, and the fixed policy keeps a layout from
// stretching it past sizeHint.
TopBarChip::TopBarChip(QWidget* parent) : PaintedButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TopBarChip::setIcon(const QString& name, ThemeColor color) {
    m_icon = name;
    m_iconColor = color;
    updateGeometry();
    update();
}

// The label is kept as the button's own text, which sizeHint and paintEvent read back through
// text().
void TopBarChip::setLabel(const QString& label, ThemeColor color) {
    setText(label);
    m_labelColor = color;
    updateGeometry();
    update();
}

void TopBarChip::setExtra(const QString& extra, ThemeColor color) {
    m_extra = extra;
    m_extraColor = color;
    updateGeometry();
    update();
}

// An empty part adds no width: an icon with a 50 px label gives 24 + 18 + 6 + 50 = 98, the label
// alone 24 + 50 = 74.
QSize TopBarChip::sizeHint() const {
    int width = kChipPadding * 2;
    if (!m_icon.isEmpty())
        width += kChipIconSize;
    if (!text().isEmpty())
        width += (m_icon.isEmpty() ? 0 : kChipGap) + QFontMetrics(chipLabelFont()).horizontalAdvance(text());
    if (!m_extra.isEmpty())
        width += kChipGap + QFontMetrics(chipExtraFont()).horizontalAdvance(m_extra);
    return {width, kHeight};
}

void TopBarChip::paintFace(QPainter& p, const PaintedButton* pill) {
    const AppColorsTheme& colors = AppColorsContext::colors(pill);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel in on each side puts the 1 px border on whole pixels. A 34 px pill leaves 33
    // px, so its round ends have a radius of 16.5.
    const QRectF area = QRectF(pill->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    shape.addRoundedRect(area, area.height() / 2, area.height() / 2);
    p.fillPath(shape, pill->isHovered() ? colors.hover : colors.surfaceAlt);
    p.setPen(QPen(colors.borderLight, 1));
    p.drawPath(shape);
}

void TopBarChip::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter p(this);
    paintFace(p, this);

    int x = kChipPadding;
    if (!m_icon.isEmpty()) {
        p.setFont(AppFonts::icons(kChipIconSize));
        p.setPen(m_iconColor.resolve(colors));
        p.drawText(QRect(x, 0, kChipIconSize, height()), Qt::AlignCenter, m_icon);
        x += kChipIconSize + kChipGap;
    }
    if (!text().isEmpty()) {
        p.setFont(chipLabelFont());
        p.setPen(m_labelColor.resolve(colors));
        const int w = QFontMetrics(chipLabelFont()).horizontalAdvance(text());
        p.drawText(QRect(x, 0, w, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        x += w + kChipGap;
    }
    if (!m_extra.isEmpty()) {
        p.setFont(chipExtraFont());
        p.setPen(m_extraColor.resolve(colors));
        p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, m_extra);
    }
}
