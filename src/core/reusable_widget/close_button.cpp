/*
 * Builds the close button for headers, either bare for the caller to connect or already wired to
 * dismiss a route.
 */
#include "core/reusable_widget/close_button.h"

#include "core/theme/app_fonts.h"
#include "core/window/route_host.h"

QToolButton* closeGlyphButton(const QString& objectName, int iconSize, QWidget* parent) {
    auto* close = new QToolButton(parent);
    close->setObjectName(objectName);
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setFont(AppFonts::icons(iconSize));
    close->setText(QStringLiteral("close"));
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::TabFocus);
    return close;
}

QToolButton* routeCloseButton(const QString& objectName, int iconSize, QWidget* inside, QWidget* parent) {
    QToolButton* close = closeGlyphButton(objectName, iconSize, parent);
    // The route is looked up at the click, so `inside` may be placed in one after the button is
    // made. As the connection's context, `inside` also ends it when destroyed.
    QObject::connect(close, &QToolButton::clicked, inside, [inside] {
        if (Route* route = Route::of(inside))
            route->dismiss();
    });
    return close;
}
