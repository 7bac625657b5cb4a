#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

// One drawer write, started when called.
using DrawerAction = std::function<QCoro::Task<void>()>;

// Runs the write and tells the cashier how it went: the success text, or the failure in the server's
// words (nothing for a signed-out one). Once the calling screen has gone nothing is shown. True on
// success; never throws.
QCoro::Task<bool> runDrawerAction(QWidget* context, DrawerAction action, QString successText);
