/*
 * Hands the till to a newly signed-in cashier, emptying the cart before the session changes, and
 * words the account texts.
 */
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
    if (const std::optional<QString> word = roleWord(roleKind))
        return *word;
    // A missing kind and an empty one both end as "Staff"; a kind that roleWord has no word for
    // comes back exactly as given.
    const QString given = roleKind.value_or(QString());
    return given.isEmpty() ? QStringLiteral("Staff") : given;
}
