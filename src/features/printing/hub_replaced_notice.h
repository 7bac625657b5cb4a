#pragma once

#include "core/state/provider.h"
#include "features/printing/model/hub_mode.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// hubReplacedNoticeProvider (features/printing/model/hub_mode.h) names the device to show here.

// Tells the cashier that another device took over as print hub, with the label of that device.
// Completes when the dialog is closed and never fails.
QCoro::Task<> showHubReplacedDialog(QWidget* context, QString label);
