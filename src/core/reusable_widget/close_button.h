#pragma once

#include <QString>
#include <QToolButton>

// The "close" glyph at the top right of a side panel's or a route's header, in the icon font at
// `iconSize`. It says "Close" to a pointer and to a screen reader and is reached with Tab; the caller
// connects what a click does.
QToolButton* closeGlyphButton(const QString& objectName, int iconSize, QWidget* parent);

// A close glyph that dismisses the route holding `inside`.
QToolButton* routeCloseButton(const QString& objectName, int iconSize, QWidget* inside, QWidget* parent);
