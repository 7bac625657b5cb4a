#pragma once

// The yes/no question (confirmAction) on top of a route host, as the cashier reads it.

#include "core/window/route_host.h"

#include <QApplication>
#include <QString>
#include <QWidget>

// "title / message" of the question on top of other routes, or "" while none is up.
inline QString askedQuestion(const RouteHost& host) {
    if (host.routeCount() < 2)
        return QString();
    QWidget* card = host.topRoute()->content();
    QWidget* title = card->findChild<QWidget*>(QStringLiteral("dialogTitle"));
    QWidget* message = card->findChild<QWidget*>(QStringLiteral("dialogMessage"));
    return title && message ? title->accessibleName() + QStringLiteral(" / ") + message->accessibleName()
                            : QString();
}

// The object name of what holds the keys, or "" when nothing does.
inline QString focusedName() {
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QString();
}
