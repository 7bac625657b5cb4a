/*
 * Hands the till to a newly signed-in cashier in three ordered steps; the offline flag drops just
 * before the session is set.
 */
#include "features/auth/model/restaurant_change.h"

#include "core/api/server_gate.h"
#include "features/auth/model/session_provider.h"
#include "features/settings/accounts/saved_accounts_notifier.h"

void resetForRestaurantChange(ProviderContainer& container, PosSession session) {
    container.notifier(serverGateProvider).clear();
    publishSignedInSession(container, std::move(session));
    container.invalidate(savedAccountsProvider);
}
