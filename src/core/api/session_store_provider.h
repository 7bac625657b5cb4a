#pragma once

#include "core/api/session_store.h"
#include "core/state/provider.h"

#include <memory>

// The secure store of this computer (the platform's, or the one a test put in place).
extern const Provider<std::shared_ptr<SecureStore>> secureStorageProvider;

// The session's secrets over that store, one instance for the run so that its device id is made once.
extern const Provider<std::shared_ptr<SessionStore>> sessionStoreProvider;
