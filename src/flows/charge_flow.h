#pragma once

#include "features/pos/order/model/charge_request.h"

#include <qcoro/qcorotask.h>

class ProviderContainer;
class QWidget;
struct Cart;

// What the bill panel's send button runs. True when an order was sent or a counter sale was paid.
// `context` is the screen that started it: the flow stops touching the screen once it is gone.
// One flow at a time: a start while another runs gives false at once and changes nothing.
QCoro::Task<bool> runChargeFlow(QWidget* context, ProviderContainer& container);

// After a kitchen order went through: takes off the cart what was sent, so that lines added or changed
// while the order was on its way stay on the bill. A line whose quantity only grew keeps the units the
// kitchen has not had. An unchanged cart is simply cleared.
void removeSentLines(ProviderContainer& container, const Cart& sent);
