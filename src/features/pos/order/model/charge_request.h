#pragma once

#include "core/state/provider.h"

#include <qcoro/qcorotask.h>

#include <functional>

class ProviderContainer;
class QWidget;

// True while a charge flow runs; the bill panel disables its send button meanwhile.
extern const StateProvider<bool> chargeBusyProvider;

// What the bill panel's send button runs: the charge flow, which spans features and so lives above
// the screens. The app puts it in place; by default the button does nothing. True when an order was
// sent or a counter sale was paid.
using ChargeFlow = std::function<QCoro::Task<bool>(QWidget* context, ProviderContainer& container)>;
extern const Provider<ChargeFlow> chargeFlowProvider;
