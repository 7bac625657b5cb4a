#pragma once

#include "core/state/provider.h"

#include <qcoro/qcorotask.h>

class ProviderContainer;
class QWidget;

// True while a charge flow runs; the bill panel disables its send button meanwhile.
inline const auto chargeBusyProvider =
    StateProvider<bool>([](Ref&) { return false; }).named("chargeBusyProvider");

// What the bill panel's send button runs. True when an order was sent or a counter sale was paid.
// `context` is the screen that started it: the flow stops touching the screen once it is gone.
QCoro::Task<bool> runChargeFlow(QWidget* context, ProviderContainer& container);
