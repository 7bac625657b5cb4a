/*
 * Supplies the starting values: not busy, and a charge flow that finishes at once with false and
 * ignores its arguments.
 */
#include "features/pos/order/model/charge_request.h"

const StateProvider<bool> chargeBusyProvider =
    StateProvider<bool>([](Ref&) { return false; }).named("chargeBusyProvider");

namespace {

QCoro::Task<bool> noChargeFlow(QWidget*, ProviderContainer&) {
    co_return false;
}

} // namespace

const Provider<ChargeFlow> chargeFlowProvider =
    Provider<ChargeFlow>([](Ref&) -> ChargeFlow { return noChargeFlow; }).named("chargeFlowProvider");
