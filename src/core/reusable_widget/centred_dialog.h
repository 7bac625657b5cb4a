#pragma once

// What the dialogs that a route centres over the window share.

#include "core/window/route_host.h"

#include <QSize>
#include <QString>

class QWidget;

// A route in the middle of the window, opened from `opener` and named `name`.
RouteSpec centredRouteSpec(QWidget* opener, const QString& name);

// Paints the widget as a dialog card: the theme's surface with the dialog's rounded corners.
void paintDialogSurface(QWidget* dialog);

// At most `maxWidth` wide and no wider than the area it stands in, as tall as its layout wants at that
// width.
QSize fittedDialogSize(const QWidget* dialog, int maxWidth);
