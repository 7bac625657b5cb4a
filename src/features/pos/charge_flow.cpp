#include "features/pos/charge_flow.h"

// Stand-in until the real flow lands.
QCoro::Task<bool> runChargeFlow(QWidget*, ProviderContainer&) {
    co_return false;
}
