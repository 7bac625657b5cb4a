/*
 * Builds the session store on whatever secureStorageProvider yields; watching that provider, not
 * calling secureStore() directly, lets a replaced store reach the session.
 */
#include "core/api/session_store_provider.h"

#include "platform/platform.h"

const Provider<std::shared_ptr<SecureStore>> secureStorageProvider =
    Provider<std::shared_ptr<SecureStore>>([](Ref&) { return secureStore(); }).named("secureStorageProvider");

const Provider<std::shared_ptr<SessionStore>> sessionStoreProvider =
    Provider<std::shared_ptr<SessionStore>>([](Ref& ref) {
        return std::make_shared<SessionStore>(ref.watch(secureStorageProvider));
    }).named("sessionStoreProvider");
