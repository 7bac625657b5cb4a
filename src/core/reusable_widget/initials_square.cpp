/*
 * Paints a fixed square tile with centred content. The tone picks the fill and the ink, then the
 * text decides between the initials in the text font and the person glyph in the icon font. A
 * change of initials only needs a repaint, as the size never depends on them.
 */
#include "core/reusable_widget/initials_square.h"

#include "core/theme/app_colors_theme.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr qreal kNeutralRadius =
    Metrics::Radius::small; // the glyph box of a customer row has a tighter corner
} // namespace

InitialsSquare::InitialsSquare(int size, QWidget* parent, Tone tone) : QWidget(parent), m_tone(tone) {
    setFixedSize(size, size);
    // Clicks and hover go to the widget underneath, so a row or button holding the square reacts
    // over its whole face.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void InitialsSquare::setInitials(const QString& initials) {
    if (initials == m_initials)
        return;
    m_initials = initials;
    update();
}

void InitialsSquare::paintEvent(QPaintEvent*) {
    const auto& colors = AppColorsContext::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (m_tone == Tone::neutral) {
        painter.setBrush(colors.hover);
        painter.drawRoundedRect(QRectF(rect()), kNeutralRadius, kNeutralRadius);
        // The pen was off for the fill; it has to be set again here, or the text below would not
        // show.
        painter.setPen(colors.iconSecondary);
    } else {
        QColor fill = colors.primary;
        fill.setAlphaF(0.12f);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), Metrics::Radius::control, Metrics::Radius::control);
        painter.setPen(colors.primary);
    }
    if (m_initials.isEmpty()) {
        // The neutral glyph stays at 20 whatever the tile's size; the accent one grows with it, so
        // a tile of 40 gets 22.
        painter.setFont(AppFonts::icons(m_tone == Tone::neutral ? 20 : height() / 2 + 2));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("person"));
    } else {
        // Two fifths of the height, but not under 11: a tile of 40 gives 16, one of 24 would give
        // 9 and gets 11.
        painter.setFont(AppFonts::text(std::max(11, height() * 2 / 5), QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, m_initials);
    }
}
