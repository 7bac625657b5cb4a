/*
 * The route description, card background and size calculation that centred dialogs have in common.
 * The functions keep no state and do not call each other.
 */
#include "core/reusable_widget/centred_dialog.h"

#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"

#include <QLayout>
#include <QPainter>
#include <QWidget>

#include <algorithm>

RouteSpec centredRouteSpec(QWidget* opener, const QString& name) {
    RouteSpec spec;
    spec.placement = RoutePlacement::centre;
    spec.opener = opener;
    spec.name = name;
    return spec;
}

void paintDialogSurface(QWidget* dialog) {
    const auto& colors = AppColorsContext::colors(dialog);
    QPainter painter(dialog);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.surface);
    painter.drawRoundedRect(QRectF(dialog->rect()), Metrics::Radius::dialog, Metrics::Radius::dialog);
}

// The dialog must already have its layout. The width is settled first because wrapped text grows
// taller as it narrows: a maximum of 460 in a parent 400 wide gives 400, and the height is asked
// for 400.
QSize fittedDialogSize(const QWidget* dialog, int maxWidth) {
    const QWidget* area = dialog->parentWidget();
    const int width = area ? std::min(maxWidth, area->width()) : maxWidth;
    const QLayout* layout = dialog->layout();
    return {width, layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->sizeHint().height()};
}
