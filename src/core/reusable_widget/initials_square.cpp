#include "features/auth/auth_widgets.h"

#include "core/theme/app_colors_theme.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"

#include <QPainter>

InitialsSquare::InitialsSquare(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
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
    QColor fill = colors.primary;
    fill.setAlphaF(0.12f);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), Metrics::Radius::control, Metrics::Radius::control);
    painter.setPen(colors.primary);
    if (m_initials.isEmpty()) {
        painter.setFont(AppFonts::icons(height() / 2 + 2));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("person"));
    } else {
        painter.setFont(AppFonts::text(std::max(11, height() * 2 / 5), QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, m_initials);
    }
}
