#pragma once

#include "core/socket/pos_socket.h"
#include "core/state/provider.h"

#include <memory>
#include <stdexcept>

class SessionStore;

// The session store behind the live socket. Stands in for the session's own store provider until that
// one exists; the app and the tests override it.
inline const auto posSocketSessionStoreProvider =
    Provider<std::shared_ptr<SessionStore>>([](Ref&) -> std::shared_ptr<SessionStore> {
        throw std::logic_error("posSocketSessionStoreProvider has no session store");
    }).named("posSocketSessionStoreProvider");

// The one live socket of the run, built on first read. The sync listener alone connects and
// disconnects it. A new store (which a normal run never makes) ends the old socket and its streams.
inline const auto posSocketProvider =
    Provider<std::shared_ptr<PosSocket>>([](Ref& ref) {
        auto socket = std::make_shared<PosSocket>(ref.watch(posSocketSessionStoreProvider));
        ref.onDispose([socket] { socket->dispose(); });
        return socket;
    }).named("posSocketProvider");
