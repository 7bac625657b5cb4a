#pragma once

// Whether the API server answers, as serverOnlineProvider shows it. Any reply says yes at once. A
// request that could not reach the server (a time-out, a cut connection, a 5xx) says no only when the
// server, asked once more at once, does not answer either and nothing else got an answer meanwhile:
// one request that went wrong does not make the till offline, a server that is gone does. A ping
// that goes unanswered is that question asked already.

#include "core/state/provider.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class HttpClient;

class ServerReachability : public std::enable_shared_from_this<ServerReachability> {
public:
    // `online` reads what is shown now, `publish` changes it.
    ServerReachability(std::function<bool()> online, std::function<void(bool)> publish);

    // The client it asks through; the judge does not keep it alive.
    void attach(std::weak_ptr<HttpClient> client);

    // Each answer of the API server, whatever its status below 500, and each failure that still
    // came from it (a refused certificate, a body too large).
    void replied();
    // Each request that could not reach the server (isUnreachableFailure), by its path.
    void failed(const QString& path);
    // Asks the server now unless a question is already out: a request failed, or the live link
    // dropped. Nothing to ask while the till already shows it offline (the offline chip pings).
    void confirm();

    bool isAsking() const { return m_asking; }

    static const QString kPingPath;

private:
    QCoro::Task<> ask();

    std::function<bool()> m_online;
    std::function<void(bool)> m_publish;
    std::weak_ptr<HttpClient> m_client;
    quint64 m_replies = 0;
    bool m_asking = false;
};

// The run's judge, which httpClientProvider reports to and serverOnlineProvider follows.
extern const Provider<std::shared_ptr<ServerReachability>> serverReachabilityProvider;
