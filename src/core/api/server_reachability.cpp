#include "core/api/server_reachability.h"

#include "core/api/http_client.h"
#include "core/api/network_failure.h"
#include "core/state/provider_container.h"
#include "core/support/async_runner.h"

const QString ServerReachability::kPingPath = QStringLiteral("/common-auth/ping");

ServerReachability::ServerReachability(std::function<bool()> online, std::function<void(bool)> publish)
    : m_online(std::move(online)), m_publish(std::move(publish)) {}

void ServerReachability::attach(std::weak_ptr<HttpClient> client) {
    m_client = std::move(client);
}

void ServerReachability::replied() {
    ++m_replies;
    m_publish(true);
}

void ServerReachability::failed(const QString& path) {
    // A ping is that question already: unanswered, the server is not there. The question asked
    // here waits for its own answer below.
    if (path == kPingPath) {
        if (!m_asking)
            m_publish(false);
        return;
    }
    confirm();
}

void ServerReachability::confirm() {
    if (m_asking || !m_online())
        return;
    m_asking = true;
    runDetached(ask(), QStringLiteral("server reachability"));
}

QCoro::Task<> ServerReachability::ask() {
    const std::weak_ptr<ServerReachability> life = weak_from_this();
    const quint64 repliesBefore = m_replies;
    std::shared_ptr<HttpClient> client = m_client.lock();
    bool unreachable = false;
    if (client) {
        try {
            QCoro::Task<HttpReply> asking = client->put(kPingPath);
            co_await std::move(asking);
        } catch (const HttpFailure& failure) {
            unreachable = isUnreachableFailure(failure);
        } catch (...) {
        }
    }
    client.reset();
    if (life.expired())
        co_return;
    m_asking = false;
    // Its own failure came through failed() while it asked and was left to this answer; another
    // request's answer meanwhile outweighs it.
    if (unreachable && m_replies == repliesBefore)
        m_publish(false);
}

const Provider<std::shared_ptr<ServerReachability>> serverReachabilityProvider =
    Provider<std::shared_ptr<ServerReachability>>([](Ref& ref) {
        // The judge may outlive its container by a question still out: then it publishes nothing.
        const ContainerHandle container = ref.handle();
        return std::make_shared<ServerReachability>(
            [container] { return container && container->read(serverOnlineProvider); },
            [container](bool online) {
                if (container && container->read(serverOnlineProvider) != online)
                    container->set(serverOnlineProvider, online);
            });
    }).named("serverReachabilityProvider");
