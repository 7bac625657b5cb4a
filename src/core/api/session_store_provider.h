#pragma once

#include "core/api/session_store.h"
#include "core/state/provider.h"
#include "platform/platform.h"

#include <memory>

// The secure store of this computer (the platform's, or the one a test put in place).
inline const auto secureStorageProvider =
    Provider<std::shared_ptr<SecureStore>>([](Ref&) { return secureStore(); }).named("secureStorageProvider");

// The session's secrets over that store, one instance for the run so that its device id is made once.
inline const auto sessionStoreProvider =
    Provider<std::shared_ptr<SessionStore>>([](Ref& ref) {
        return std::make_shared<SessionStore>(ref.watch(secureStorageProvider));
    }).named("sessionStoreProvider");
