/*
 * Hands out one shared socket built on the watched session store; the dispose callback's own
 * pointer keeps it alive until disposed.
 */
#include "core/socket/pos_socket_provider.h"

#include "core/api/session_store_provider.h"

const Provider<std::shared_ptr<PosSocket>> posSocketProvider =
    Provider<std::shared_ptr<PosSocket>>([](Ref& ref) {
        auto socket = std::make_shared<PosSocket>(ref.watch(sessionStoreProvider));
        ref.onDispose([socket] { socket->dispose(); });
        return socket;
    }).named("posSocketProvider");
