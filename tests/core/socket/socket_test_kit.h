#pragma once

// Shared by the socket tests (header only: each test file is its own executable).
//  - startServer: the real fake server, optionally with quick heartbeats or doubled acknowledgements;
//  - TcpRelay: a loopback pipe in front of it that can hold back what the server sends, be pointed at
//    a restarted server on another port, and cut every link;
//  - signIn: a real access token from the server; startSignedIn: both at the start of a suite;
//  - answerPrintEvents: the server acknowledging what the till's printing sends;
//  - signedInSocket, connectLive, liveSocket: a till's live socket on the server, signed in, connected;
//  - tillPlatform: a till's host name and preferences;
//  - LiveTillSuite: what a suite of a till on the server's live socket holds;
//  - Recorder: collects what a broadcast stream delivers.

#include "core/api/session_store.h"
#include "core/socket/broadcast_channel.h"
#include "core/socket/pos_socket.h"
#include "core/state/provider_container.h"
#include "platform/memory_secure_store.h"
#include "platform/platform.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "support/fake_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace socket_test {

struct ServerTweaks {
    int pingIntervalMs = 0; // 0: the server's own
    int pingTimeoutMs = 0;
    bool ackTwice = false;
};

inline QString tweaksScript() {
    return QDir::cleanPath(QStringLiteral(KELVANE_FAKE_SERVER_DIR "/../core/socket/fake_server_tweaks.js"));
}

inline bool startServer(FakeServer& server, const ServerTweaks& tweaks = {},
                        const FakeServer::Options& options = {}) {
    const bool tweaked = tweaks.pingIntervalMs > 0 || tweaks.pingTimeoutMs > 0 || tweaks.ackTwice;
    if (tweaked) {
        qputenv("NODE_OPTIONS", "--require=" + QFile::encodeName(tweaksScript()));
        qputenv("KELVANE_TEST_PING_INTERVAL_MS", QByteArray::number(tweaks.pingIntervalMs));
        qputenv("KELVANE_TEST_PING_TIMEOUT_MS", QByteArray::number(tweaks.pingTimeoutMs));
        qputenv("KELVANE_TEST_ACK_TWICE", tweaks.ackTwice ? "1" : "0");
    }
    const bool started = server.start(options);
    for (const char* name : {"NODE_OPTIONS", "KELVANE_TEST_PING_INTERVAL_MS", "KELVANE_TEST_PING_TIMEOUT_MS",
                             "KELVANE_TEST_ACK_TWICE"})
        qunsetenv(name);
    return started;
}

// A fresh access token of the demo cashier, or empty with a warning.
inline QString signIn(const FakeServer& server, const QString& username = QStringLiteral("cashier"),
                      const QString& pin = QStringLiteral("1234")) {
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(server.apiUrl(QStringLiteral("/common-auth/staff-login")));
    request.setSslConfiguration(server.sslConfiguration());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QByteArray body = QJsonDocument(QJsonObject{{"username", username}, {"pin", pin}}).toJson();
    std::unique_ptr<QNetworkReply> reply(network.post(request, body));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!reply->isFinished() && !finished.wait(15000)) {
        qWarning("sign-in did not finish");
        return {};
    }
    const QJsonObject json = QJsonDocument::fromJson(reply->readAll()).object();
    const QString token = json.value("data").toObject().value("accessToken").toString();
    if (token.isEmpty())
        qWarning("sign-in failed: %s", qPrintable(reply->errorString()));
    return token;
}

// Before a suite: the server started, the till's settings pointed at it and the demo cashier signed
// in. The cashier's token, or empty with a warning.
inline QString startSignedIn(FakeServer& server, const FakeServer::Options& options = {}) {
    if (!startServer(server, {}, options)) {
        qWarning("the fake server did not start: %s", qPrintable(server.errorString()));
        return {};
    }
    server.applyToEnvironment();
    return signIn(server);
}

// The fake server leaves print events unanswered unless asked to answer them.
inline void answerPrintEvents(FakeServer& server) {
    server.control("POST", "/printing/ack", {{"event", "*"}, {"mode", "normal"}, {"delayMs", 0}});
}

// A till's live socket, signed in with the token and reconnecting quickly; not connected yet.
inline std::shared_ptr<PosSocket> signedInSocket(const QString& token) {
    using namespace std::chrono_literals;
    auto secure = std::make_shared<MemorySecureStore>();
    QCoro::waitFor(secure->write(SessionStore::kAccessToken, token));
    PosSocketTimings timings;
    timings.reconnection = {20ms, 200ms, 0.5};
    return std::make_shared<PosSocket>(std::make_shared<SessionStore>(secure), timings);
}

// Connects the socket for the restaurant; false when it was not connected within 15 s.
inline bool connectLive(PosSocket& socket, const QString& restaurantId) {
    return QCoro::waitFor(socket.connect(restaurantId)) &&
           QTest::qWaitFor([&socket] { return socket.isConnected(); }, 15000);
}

// The live socket of a till of the restaurant, signed in with the token and connected, reconnecting
// quickly; null when it did not connect within 15 s.
inline std::shared_ptr<PosSocket> liveSocket(const QString& token, const QString& restaurantId) {
    std::shared_ptr<PosSocket> socket = signedInSocket(token);
    return connectLive(*socket, restaurantId) ? socket : nullptr;
}

// The platform of a till called hostName with these preferences, until the guard goes.
inline std::unique_ptr<ScopedPlatform> tillPlatform(const QString& hostName,
                                                    std::shared_ptr<PreferenceStore> preferences) {
    Platform fake;
    fake.hostName = [hostName] { return hostName; };
    fake.preferenceStore = std::move(preferences);
    return std::make_unique<ScopedPlatform>(std::move(fake));
}

// What a suite of a till on the server's live socket holds: the server and the cashier's token for
// the whole suite, the till of each test. A test class derives from it beside QObject.
struct LiveTillSuite {
    FakeServer m_server;
    QString m_token;
    std::unique_ptr<ScopedPlatform> m_platform;
    std::shared_ptr<PosSocket> m_socket;
    std::unique_ptr<ProviderContainer> m_container;

    // After each test: the till gone, then the server back as it started; false when it did not reset.
    bool endTill() {
        m_container.reset();
        m_socket.reset();
        m_platform.reset();
        return m_server.reset();
    }
};

// A secure store whose named keys fail to read.
class PartlyFailingStore : public SecureStore {
public:
    QSet<QString> failingKeys;
    QHash<QString, QString> values;

    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (failingKeys.contains(key))
            throw SecureStoreError(QStringLiteral("the keyring is locked (%1)").arg(key));
        co_return values.contains(key) ? std::optional<QString>(values.value(key)) : std::nullopt;
    }
    QCoro::Task<void> write(QString key, QString value) override {
        if (failingKeys.contains(key))
            throw SecureStoreError(QStringLiteral("the keyring is locked (%1)").arg(key));
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override {
        values.remove(key);
        co_return;
    }
    QString kind() const override { return QStringLiteral("test"); }
};

template <typename T> struct Recorder {
    QList<T> values;
    bool done = false;
    StreamSubscription subscription;

    explicit Recorder(const BroadcastStream<T>& stream)
        : subscription(
              stream.listen([this](const T& value) { values.append(value); }, [this] { done = true; })) {}
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
};

// A loopback TCP pipe to the server. TLS passes through untouched, so the till still checks the
// server's own certificate.
class TcpRelay {
public:
    explicit TcpRelay(quint16 upstream) : m_upstream(upstream) {
        m_listener.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_listener, &QTcpServer::newConnection, &m_context, [this] {
            while (QTcpSocket* client = m_listener.nextPendingConnection())
                accept(client);
        });
    }
    ~TcpRelay() { dropAll(); }
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    quint16 port() const { return m_listener.serverPort(); }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    void setUpstream(quint16 port) { m_upstream = port; }

    // While held, nothing the server sends reaches the till (heartbeats and answers included).
    void holdReplies() { m_holding = true; }
    void release() {
        m_holding = false;
        for (const auto& pair : m_pairs) {
            if (pair->client && !pair->held.isEmpty())
                pair->client->write(std::exchange(pair->held, {}));
        }
    }

    void dropAll() {
        for (const auto& pair : std::exchange(m_pairs, {})) {
            for (QTcpSocket* socket : {pair->client.data(), pair->server.data()}) {
                if (socket) {
                    socket->disconnect();
                    socket->abort();
                    socket->deleteLater();
                }
            }
        }
    }

private:
    struct Pair {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
        QByteArray early; // from the till before the server side is connected
        QByteArray held;  // from the server while replies are held
    };

    void accept(QTcpSocket* client) {
        auto pair = std::make_shared<Pair>();
        pair->client = client;
        client->setParent(&m_context);
        auto* server = new QTcpSocket(&m_context);
        pair->server = server;
        m_pairs.push_back(pair);
        const std::weak_ptr<Pair> weak = pair;

        QObject::connect(client, &QTcpSocket::readyRead, &m_context, [weak] {
            auto p = weak.lock();
            if (!p || !p->client)
                return;
            const QByteArray bytes = p->client->readAll();
            if (p->server && p->server->state() == QAbstractSocket::ConnectedState)
                p->server->write(bytes);
            else
                p->early += bytes;
        });
        QObject::connect(server, &QTcpSocket::connected, &m_context, [weak] {
            auto p = weak.lock();
            if (p && p->server && !p->early.isEmpty())
                p->server->write(std::exchange(p->early, {}));
        });
        QObject::connect(server, &QTcpSocket::readyRead, &m_context, [this, weak] {
            auto p = weak.lock();
            if (!p || !p->server)
                return;
            const QByteArray bytes = p->server->readAll();
            if (m_holding)
                p->held += bytes;
            else if (p->client)
                p->client->write(bytes);
        });
        const auto closeBoth = [this, weak] {
            auto p = weak.lock();
            if (!p)
                return;
            for (QTcpSocket* socket : {p->client.data(), p->server.data()}) {
                if (socket) {
                    socket->disconnect();
                    socket->disconnectFromHost();
                    socket->deleteLater();
                }
            }
            std::erase(m_pairs, p);
        };
        QObject::connect(client, &QTcpSocket::disconnected, &m_context, closeBoth);
        QObject::connect(server, &QTcpSocket::disconnected, &m_context, closeBoth);
        QObject::connect(server, &QTcpSocket::errorOccurred, &m_context,
                         [closeBoth](QAbstractSocket::SocketError error) {
                             if (error != QAbstractSocket::RemoteHostClosedError)
                                 closeBoth();
                         });
        server->connectToHost(QHostAddress::LocalHost, m_upstream);
    }

    QTcpServer m_listener;
    QObject m_context;
    quint16 m_upstream = 0;
    bool m_holding = false;
    std::vector<std::shared_ptr<Pair>> m_pairs;
};

} // namespace socket_test
