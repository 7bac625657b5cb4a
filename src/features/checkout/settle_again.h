#pragma once

// The question before a sale whose last settle ended in doubt is posted again.

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class ProviderContainer;

// True when the sale `key` may be posted: its last settle was answered, or the cashier confirmed
// charging it again after checking the day book. A closed question, or no screen to ask on, answers
// false.
QCoro::Task<bool> confirmSettleAgain(QWidget* context, ProviderContainer& container, QString key);
