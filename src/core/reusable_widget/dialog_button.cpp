/*
 * Sizes and paints a push button for dialogs. Hover, press and keyboard focus are tracked by
 * PaintedButton; paintEvent reads them together with the style and takes its colours from the
 * theme around the widget at that moment, so a repaint is enough to follow any of them. The size
 * comes from the label's width in the button's own font and from the stored height, and the fixed
 * size policy makes layouts keep to it.
 */
#include "core/reusable_widget/dialog_button.h"

#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"

#include <QPainter>

#include <algorithm>

namespace {

// Kept free on each side of the label: a label 100 wide gives a button of 136, while one of 60
// gives 96 and is raised to the minimum of 108.
constexpr int kLabelPadding = 18;

} // namespace

DialogButton::DialogButton(const QString& label, std::function<void()> onTap, DialogButtonStyle style,
                           std::optional<ThemeColor> textColor, QWidget* parent)
    : PaintedButton(parent), m_style(style), m_textColor(std::move(textColor)) {
    setText(label);
    setOnTap(std::move(onTap));
    setFont(AppFonts::text(Metrics::TextSize::label, QFont::DemiBold));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DialogButton::setButtonHeight(int height) {
    m_height = height;
    // Layouts take the height from sizeHint, so they have to be told to ask again; otherwise the
    // old height would stay.
    updateGeometry();
}

QSize DialogButton::sizeHint() const {
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
    return QSize(std::max(kMinimumWidth, textWidth + 2 * kLabelPadding), m_height);
}

void DialogButton::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the 1 px outline on pixel centres, so it stays sharp and
    // is not cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = Metrics::Radius::card;
    QColor label;
    if (isFilled()) {
        QColor fill = m_style == DialogButtonStyle::danger ? colors.error : colors.primary;
        // Disabled is tested first, so a disabled button under the pointer shows no hover; pressed
        // comes before hovered because a button held down with the mouse is usually both.
        if (!isEnabled())
            fill = colors.surfaceAlt;
        else if (isDown())
            fill = fill.darker(115);
        else if (isHovered())
            fill = fill.darker(107);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, radius, radius);
        label = m_style == DialogButtonStyle::danger ? QColor(Qt::white) : colors.onPrimary;
    } else {
        if (isEnabled() && (isHovered() || isDown())) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colors.hover);
            painter.drawRoundedRect(box, radius, radius);
        }
        if (m_style == DialogButtonStyle::outlined) {
            painter.setPen(QPen(isEnabled() ? colors.border : colors.borderLight, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box, radius, radius);
        }
        // The caller's text colour counts in this branch only; filled and danger buttons keep the
        // label colour that suits their fill.
        const QColor fallback = m_style == DialogButtonStyle::outlined ? colors.primary : colors.textPrimary;
        label = m_textColor ? m_textColor->resolve(colors) : fallback;
    }
    if (!isEnabled())
        label = colors.textDisabled;
    // Drawn one pixel further in than the outline, with a tighter corner, so both stay visible.
    if (hasKeyboardFocus())
        paintFocusRing(painter, box.adjusted(1, 1, -1, -1), Metrics::Radius::cardInset);
    painter.setPen(label);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}
