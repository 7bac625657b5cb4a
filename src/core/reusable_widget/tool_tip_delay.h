#pragma once

class QWidget;

// Shows a widget's tool tip after `ms` of hovering instead of the platform's own delay, and hides it
// when the pointer leaves or presses. The tip text is read when it shows, so it may change meanwhile.
void setToolTipDelay(QWidget* widget, int ms);
// The delay set on a widget, or -1 when it has the platform's own.
int toolTipDelayOf(const QWidget* widget);
