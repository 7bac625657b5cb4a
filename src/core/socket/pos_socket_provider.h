#pragma once

#include "core/api/session_store_provider.h"
#include "core/socket/pos_socket.h"
#include "core/state/provider.h"

#include <memory>

// The one live socket of the run, built on first read. The sync listener alone connects and
// disconnects it. A new store (which a normal run never makes) ends the old socket and its streams.
inline const auto posSocketProvider =
    Provider<std::shared_ptr<PosSocket>>([](Ref& ref) {
        auto socket = std::make_shared<PosSocket>(ref.watch(sessionStoreProvider));
        ref.onDispose([socket] { socket->dispose(); });
        return socket;
    }).named("posSocketProvider");
