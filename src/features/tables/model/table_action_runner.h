#pragma once

// Every table change reaches the server through these two: runFloorAction lets one table action run
// at a time across the till, and _reportAction turns an action's outcome into a toast.

#include "core/state/provider.h"

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

// Starts the action's server call when called; it is not called at all when the action is dropped.
using FloorAction = std::function<QCoro::Task<void>()>;

// Runs the action unless another table action is being sent, in which case it is not started: the
// cashier is told why (kFloorActionStillRunning) and it completes with false at once. True when the
// action succeeded. The flag clears on every way out.
QCoro::Task<bool> runFloorAction(QWidget* context, FloorAction action, QString successText);

// What a tap that started nothing is told while a table action is being sent.
extern const QString kFloorActionStillRunning;

// Whether a table action is being sent, for the screens that show it (the current container's copy
// of the flag).
extern const StateProvider<bool> floorActionBusyProvider;

// Awaits the action and shows the success text, or the failure: a refusal in the server's words
// (nothing for a signed-out one), any other error through AppToast::problem. Nothing is shown once the
// context has gone. True on success. The table settle flow calls it outside the one-at-a-time flag.
QCoro::Task<bool> _reportAction(QWidget* context, FloorAction action, QString successText);

// Whether a table action is being sent now.
bool floorActionRunning();
