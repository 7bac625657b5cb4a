/*
 * Turns the session store's JSON list into account values for watchers, and forgets an account by
 * changing the store first and invalidating afterwards, so the next build reads the shortened
 * list.
 */
#include "features/settings/accounts/saved_accounts_notifier.h"

#include "core/api/session_store.h"
#include "core/api/session_store_provider.h"
#include "core/support/live_guard.h"

#include <QJsonArray>

QCoro::Task<QList<SavedAccount>> SavedAccountsNotifier::build() {
    const std::shared_ptr<SessionStore> store = ref().watch(sessionStoreProvider);
    const QJsonArray stored = co_await store->accounts();
    QList<SavedAccount> accounts;
    accounts.reserve(stored.size());
    for (const QJsonValue entry : stored)
        accounts.append(SavedAccount::fromJson(entry.toObject()));
    co_return accounts;
}

QCoro::Task<void> SavedAccountsNotifier::forget(QString username) {
    const std::shared_ptr<SessionStore> store = ref().read(sessionStoreProvider);
    // The notifier may be gone by the time the store answers, so the guard is taken before the
    // wait and tested after it.
    LiveGuard self(this);
    co_await store->forgetAccount(username);
    if (self)
        self->ref().invalidateSelf();
}

const AsyncNotifierProvider<SavedAccountsNotifier> savedAccountsProvider =
    AsyncNotifierProvider<SavedAccountsNotifier>().named("savedAccountsProvider");
