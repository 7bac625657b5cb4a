/*
 * Forwards the sync link's calls to a shared PosSocket, and defines the provider of that link and
 * the failing flag, which starts false.
 */
#include "features/sync/sync_link.h"

#include "core/socket/pos_socket_provider.h"

PosSocketLink::PosSocketLink(std::shared_ptr<PosSocket> socket) : m_socket(std::move(socket)) {}

QCoro::Task<bool> PosSocketLink::connect(QString restaurantId) {
    // The coroutine holds its own reference, so the socket survives the wait even if this link is
    // destroyed meanwhile.
    const std::shared_ptr<PosSocket> socket = m_socket;
    co_return co_await socket->connect(std::move(restaurantId));
}

QCoro::Task<void> PosSocketLink::disconnect() {
    const std::shared_ptr<PosSocket> socket = m_socket;
    co_await socket->disconnect();
}

BroadcastStream<SyncSignal> PosSocketLink::syncSignals() const {
    return m_socket->syncSignals();
}

BroadcastStream<bool> PosSocketLink::connection() const {
    return m_socket->connection();
}

BroadcastStream<QString> PosSocketLink::refusals() const {
    return m_socket->refusals();
}

const StateProvider<bool> liveLinkFailingProvider =
    StateProvider<bool>([](Ref&) { return false; }).named("liveLinkFailingProvider");

const Provider<std::shared_ptr<SyncLink>> syncLinkProvider =
    Provider<std::shared_ptr<SyncLink>>([](Ref& ref) -> std::shared_ptr<SyncLink> {
        // Watched rather than read, so a change of socket builds a new link around it.
        return std::make_shared<PosSocketLink>(ref.watch(posSocketProvider));
    }).named("syncLinkProvider");
