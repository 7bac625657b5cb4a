#include "features/settings/model/cashier_switch.h"

#include "core/state/provider.h"
#include "features/auth/model/restaurant_change.h"
#include "features/auth/model/session_provider.h"
#include "features/lock/model/lock_seams.h"
#include "features/pos/order/model/cart.h"

void completeCashierSwitch(ProviderContainer& container, PosSession session, int pinLength) {
    container.notifier(cartProvider).clear();
    container.set(signedInPinLengthProvider, pinLength);
    resetForRestaurantChange(container, std::move(session));
}

QString signedInAsText(const PosSession& session) {
    return QStringLiteral("Signed in as ") + session.name + QStringLiteral(".");
}

QString accountRoleText(const std::optional<QString>& roleKind) {
    const QString given = roleKind.value_or(QString());
    const QString kind = given.toUpper();
    if (kind == u"CASHIER")
        return QStringLiteral("Cashier");
    if (kind == u"WAITER")
        return QStringLiteral("Waiter");
    if (kind == u"KITCHEN_STAFF")
        return QStringLiteral("Kitchen");
    if (kind == u"GENERAL_MANAGER")
        return QStringLiteral("Manager");
    if (kind == u"INVENTORY_MANAGER")
        return QStringLiteral("Inventory");
    if (kind.isEmpty())
        return QStringLiteral("Staff");
    return given;
}
