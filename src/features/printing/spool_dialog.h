#pragma once

#include <qcoro/qcorotask.h>

class ProviderContainer;
class QWidget;

// The print queue: every waiting ticket here and on the restaurant's ledger with its reason, and the
// actions on them. A discard asks first, naming how many tickets will never print; the other actions
// act at once; those on the restaurant's queue are off while one of them runs. The watched values
// show the result. Completes when it closes.
QCoro::Task<void> showSpool(QWidget* context, ProviderContainer& container);
