#pragma once

#include "core/state/provider.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// The label of the device that has just taken over as print hub, waiting to be shown; none at start.
// Hub mode sets it when the server says another device replaced this one; the root screen sets it
// back to none and then shows showHubReplacedDialog with the label.
extern const StateProvider<std::optional<QString>> hubReplacedNoticeProvider;

// Tells the cashier that another device took over as print hub, with the label of that device.
// Completes when the dialog is closed and never fails.
QCoro::Task<> showHubReplacedDialog(QWidget* context, QString label);
