/*
 * Draws the update panel's two flat button kinds by hand, without child widgets. The owner of the
 * big one describes its look through setLook, which stores it and asks for a new layout and a
 * repaint; painting then combines that look with the live enabled, hover and press state. Size
 * hints and painting rest on the same margins and icon widths, so a change to one must be made in
 * the other.
 */
#include "features/update/update_button.h"

#include "core/reusable_widget/busy_button.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

namespace {

constexpr int kHeight = 54;
constexpr int kIcon = 20;
constexpr int kGap = 8;

QFont labelFont() {
    return AppFonts::text(Metrics::TextSize::label, QFont::DemiBold);
}

QFont linkFont() {
    return AppFonts::text(Metrics::TextSize::small, QFont::DemiBold);
}

} // namespace

UpdateButton::UpdateButton(QWidget* parent) : PaintedButton(parent), m_turn(turningAnimation(this, 900)) {
    // Tab reaches the button but a click does not give it the focus.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void UpdateButton::setLook(const QString& icon, const QString& label, bool tonal, bool spinner) {
    m_icon = icon;
    m_tonal = tonal;
    m_spinner = spinner;
    setText(label);
    setAccessibleName(label);
    // Setting the same look again does no harm: Qt ignores a start while the animation runs, so
    // the ring does not jump back.
    if (spinner)
        m_turn->start();
    else
        m_turn->stop();
    // A new icon changes the width hint even when the label stays the same.
    updateGeometry();
    update();
}

QSize UpdateButton::sizeHint() const {
    const int label = QFontMetrics(labelFont()).horizontalAdvance(text());
    // 16 on each side, then icon and gap: a label 90 wide with an icon gives 32 + 28 + 90 = 150.
    // paintEvent takes the same 60 off again, so at this width the label fits uncut.
    return {32 + (m_icon.isEmpty() ? 0 : kIcon + kGap) + label, kHeight};
}

QSize UpdateButton::minimumSizeHint() const {
    return {120, kHeight};
}

void UpdateButton::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    shape.addRoundedRect(area, Metrics::Radius::card, Metrics::Radius::card);
    QColor face = m_tonal ? colors.surfaceAlt : colors.primary;
    QColor ink = m_tonal ? colors.textPrimary : colors.onPrimary;
    // Disabled goes before pressed and hovered. The primary look then fades its face alone, while
    // the tonal one changes its ink too.
    if (!isEnabled()) {
        face.setAlphaF(face.alphaF() * 0.55);
        if (m_tonal)
            ink = colors.textDisabled;
    } else if (isDown() || isHovered()) {
        face = m_tonal ? colors.hover : face.darker(isDown() ? 120 : 108);
    }
    p.fillPath(shape, face);
    if (hasKeyboardFocus())
        paintFocusRing(p, area, Metrics::Radius::card);

    if (m_spinner) {
        p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap));
        drawTurningArc(p, QRectF(width() / 2.0 - 10, height() / 2.0 - 10, 20, 20), m_turn);
        // The label is left out of the painting only; text() still returns it.
        return;
    }
    const QFontMetrics metrics(labelFont());
    const int iconPart = m_icon.isEmpty() ? 0 : kIcon + kGap;
    const int room = std::max(0, width() - 32 - iconPart);
    const int advance = metrics.horizontalAdvance(text());
    // Cut only what does not fit: eliding at the exact advance can drop the last letters.
    const QString shown = advance > room ? metrics.elidedText(text(), Qt::ElideRight, room) : text();
    const int labelWidth = std::min(advance, room);
    // Icon and label are centred as one block: at width 200 with a label of 80, x is (200 - 28 -
    // 80) / 2 = 46 and the label starts at 74.
    int x = (width() - iconPart - labelWidth) / 2;
    p.setPen(ink);
    if (!m_icon.isEmpty()) {
        p.setFont(AppFonts::icons(kIcon));
        p.drawText(QRect(x, 0, kIcon, height()), Qt::AlignCenter, m_icon);
        x += iconPart;
    }
    p.setFont(labelFont());
    // The 8 spare pixels keep the rectangle from clipping a last letter that reaches past its
    // advance.
    p.drawText(QRect(x, 0, labelWidth + 8, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

// ----------------------------------------------------------------------------------------- UpdateLink

UpdateLink::UpdateLink(const QString& label, const QString& icon, QWidget* parent)
    : PaintedButton(parent), m_icon(icon) {
    setText(label);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize UpdateLink::sizeHint() const {
    // Icon box and gap make the 24 that paintEvent moves on by; the 20 is a margin of 10 on each
    // side.
    const int iconWidth = m_icon.isEmpty() ? 0 : 18 + 6;
    return {iconWidth + QFontMetrics(linkFont()).horizontalAdvance(text()) + 20, 32};
}

void UpdateLink::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isEnabled() && (isHovered() || isDown() || hasKeyboardFocus())) {
        p.setPen(Qt::NoPen);
        p.setBrush(colors.hover);
        p.drawRoundedRect(QRectF(rect()), Metrics::Radius::control, Metrics::Radius::control);
    }
    p.setPen(isEnabled() ? colors.primary : colors.textDisabled);
    int x = 10;
    if (!m_icon.isEmpty()) {
        p.setFont(AppFonts::icons(Metrics::IconSize::medium));
        p.drawText(QRect(x, 0, 18, height()), Qt::AlignCenter, m_icon);
        x += 24;
    }
    p.setFont(linkFont());
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}
