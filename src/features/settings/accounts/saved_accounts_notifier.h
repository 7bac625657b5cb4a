#pragma once

#include "core/state/provider.h"
#include "features/settings/accounts/saved_account.h"

#include <QCoro/QCoroTask>
#include <QList>

// The cashiers this till remembers, newest first, as the session store keeps them. Read when first
// watched and again after every invalidation (a forget, another cashier signed in).
class SavedAccountsNotifier : public AsyncNotifier<QList<SavedAccount>> {
public:
    // Drops the account from the store, then reads the list again.
    QCoro::Task<void> forget(QString username);

protected:
    QCoro::Task<QList<SavedAccount>> build() override;
};

extern const AsyncNotifierProvider<SavedAccountsNotifier> savedAccountsProvider;
