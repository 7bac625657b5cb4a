/*
 * Paints the rounded box the checkout dialogs use as a background and looks up the currency text
 * for their amounts.
 */
#include "features/checkout/checkout_parts.h"

#include "core/state/provider_container.h"
#include "core/theme/app_theme_scope.h"
#include "features/auth/model/session_provider.h"

#include <QPainter>

namespace checkout_parts {

Card::Card(ThemeColor fill, int radius, QWidget* parent) : QWidget(parent), m_fill(fill), m_radius(radius) {}

void Card::setFill(ThemeColor fill) {
    m_fill = fill;
    update();
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The role is turned into a colour at each paint, so a repaint is enough to pick up other
    // theme colours.
    painter.setBrush(m_fill.resolve(AppColorsContext::colors(this)));
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

QString currencyOf(ProviderContainer& container) {
    const std::optional<PosSession>& session = container.read(sessionProvider);
    return session ? session->currency : QString();
}

} // namespace checkout_parts
