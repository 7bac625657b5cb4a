#include "features/drawer/cash_drawer.h"

#include "core/state/provider.h"
#include "features/drawer/model/active_drawer.h"

QCoro::Task<> showCashDrawer(QWidget*, ProviderContainer& container) {
    container.invalidate(activeDrawerProvider);
    co_return;
}
