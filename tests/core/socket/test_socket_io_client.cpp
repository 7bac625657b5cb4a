// ctest-label: integration
// The Socket.IO client against the real socket.io server of the fake restaurant server: the namespace
// handshake, heartbeats both ways, refusals, drops, server disconnects and restarts with the back-off,
// emits that wait for the connection, and acknowledgements.
#include "core/socket/socket_io_client.h"

#include "socket_test_kit.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>
#include "support/test_main.h"

using namespace std::chrono_literals;
using namespace socket_test;

namespace {

// Upper limit for each wait, not a delay: the QTRY macros poll and go on as soon as the condition
// holds.
constexpr int kSocketIoWaitMs = 15000;

// What the next handshake shows; tests change it between attempts.
struct Credentials {
    QString token;
    QSslConfiguration ssl;
    // Counts the attempts that asked for credentials, so a test can show that a retry asks again
    // instead of reusing the earlier answer.
    int handshakes = 0;
};

// Takes the shared_ptr by value because this is a coroutine: the copy lives in the coroutine
// frame, whereas a reference could dangle after a suspension. The values are read anew on each
// call, so a change a test makes shows in the next attempt.
QCoro::Task<SocketIoHandshake> handshakeFrom(std::shared_ptr<Credentials> credentials) {
    ++credentials->handshakes;
    SocketIoHandshake handshake;
    OrderedJson auth = OrderedJson::object();
    auth.add(u"token", credentials->token);
    handshake.auth = auth;
    handshake.ssl = credentials->ssl;
    co_return handshake;
}

// Options for the /pos namespace with short waits, so a refused or lost connection is retried
// quickly. Tests adjust the returned copy before handing it to the client.
SocketIoOptions optionsFor(const QString& host, std::shared_ptr<Credentials> credentials) {
    SocketIoOptions options;
    options.origin = QUrl("https://" + host);
    options.nsp = "/pos";
    // A plain lambda that calls the coroutine, not a coroutine itself: captures of a coroutine
    // lambda live in the closure and not in the frame. It shares ownership of the credentials with
    // the test.
    options.handshake = [credentials] { return handshakeFrom(credentials); };
    options.reconnection = {20ms, 200ms, 0.5};
    options.connectTimeout = 3s;
    return options;
}

// Counts the client's signals from the moment of construction. Build it right after the client and
// before the event loop runs, or the first signals are missed; the counts in the tests include the
// first connection, so one reconnect makes connected 2.
struct Spies {
    QSignalSpy connected;
    QSignalSpy disconnected;
    QSignalSpy connectError;
    QSignalSpy pinged;
    explicit Spies(SocketIoClient* client)
        : connected(client, &SocketIoClient::connected), disconnected(client, &SocketIoClient::disconnected),
          connectError(client, &SocketIoClient::connectError), pinged(client, &SocketIoClient::pinged) {}
};

// Returns the server's whole records for one event name in the order the server lists them, so
// callers can check the arguments and the withAck flag too.
QJsonArray eventsNamed(FakeServer& server, const QString& name) {
    QJsonArray out;
    for (const QJsonValue& event : server.socketEvents()) {
        if (event.toObject().value("event").toString() == name)
            out.append(event);
    }
    return out;
}

} // namespace

class TestSocketIoClient : public QObject {
    Q_OBJECT

    FakeServer m_server;
    // Signed in once in initTestCase() and used by every test on m_server, so the reset() before
    // each test has to leave this token valid.
    QString m_token;

    std::shared_ptr<Credentials> validCredentials() {
        auto credentials = std::make_shared<Credentials>();
        credentials->token = m_token;
        credentials->ssl = m_server.sslConfiguration();
        return credentials;
    }

private slots:
    void initTestCase() {
        QVERIFY2(startServer(m_server), qPrintable(m_server.errorString()));
        m_token = signIn(m_server);
        QVERIFY(!m_token.isEmpty());
    }

    // Runs before each test and clears what the previous one left on the shared server; tests rely
    // on it when they compare absolute counts of sockets and events.
    void init() { QVERIFY(m_server.reset()); }

    void connectsToTheNamespaceAndTalks() {
        SocketIoClient client(optionsFor(m_server.apiHost(), validCredentials()));
        QJsonArray received;
        // Registered before the event loop runs, so no event can arrive without its handler. The
        // handler gets the arguments without the event name: here an object and the number 7.
        client.on("print:job", [&](const QJsonArray& args) { received = args; });
        QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), kSocketIoWaitMs);
        QVERIFY(!client.sid().isEmpty());

        const QJsonArray sockets = m_server.sockets();
        QCOMPARE(sockets.size(), 1);
        QCOMPARE(sockets.at(0).toObject().value("auth").toObject().value("token").toString(), m_token);

        // emitEvent() on the server returns how many sockets it reached; 1 shows that the client
        // has joined the namespace.
        QCOMPARE(m_server.emitEvent("print:job", {QJsonObject{{"jobId", "j1"}}, 7}), 1);
        QTRY_COMPARE_WITH_TIMEOUT(received, (QJsonArray{QJsonObject{{"jobId", "j1"}}, 7}), kSocketIoWaitMs);

        // The answer has to be set before the client asks, since the server replies with whatever
        // is registered for that event name.
        QVERIFY(m_server.setAck("print:hub:query", QJsonObject{{"online", true}}));
        QList<QJsonValue> answers;
        client.emitWithAck("print:hub:query", {QJsonObject()}, [&](const QJsonValue& a) { answers << a; });
        client.emitEvent("print:job:printed-here", {QJsonObject{{"jobId", "j1"}}});
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, kSocketIoWaitMs);
        QCOMPARE(answers.first(), QJsonValue(QJsonObject{{"online", true}}));
        // A plain emit has no answer to wait for, so the server's own record is polled to learn
        // that it arrived.
        QTRY_COMPARE_WITH_TIMEOUT(eventsNamed(m_server, "print:job:printed-here").size(), 1, kSocketIoWaitMs);
        const QJsonObject sent = eventsNamed(m_server, "print:job:printed-here").at(0).toObject();
        QCOMPARE(sent.value("args").toArray(), (QJsonArray{QJsonObject{{"jobId", "j1"}}}));
        QCOMPARE(sent.value("withAck").toBool(), false);
        QCOMPARE(client.pendingAckCount(), 0);
    }

    // Uses its own server with a 100 ms ping interval and a 1000 ms ping timeout, so several
    // heartbeats fit into a short test. The unchanged sid and the zero disconnects show that it is
    // one link throughout, not a quick reconnect.
    void answersHeartbeatsAndStaysUp() {
        FakeServer quick;
        QVERIFY2(startServer(quick, {100, 1000, false}), qPrintable(quick.errorString()));
        auto credentials = std::make_shared<Credentials>();
        credentials->token = signIn(quick);
        credentials->ssl = quick.sslConfiguration();
        SocketIoClient client(optionsFor(quick.apiHost(), credentials));
        Spies spies(&client);
        QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), kSocketIoWaitMs);
        const QString sid = client.sid();

        // Without the client's "3" the server would close after one ping and a second.
        QTRY_VERIFY_WITH_TIMEOUT(spies.pinged.count() >= 6, kSocketIoWaitMs);
        QVERIFY(client.isConnected());
        QCOMPARE(client.sid(), sid);
        QCOMPARE(spies.disconnected.count(), 0);
        QCOMPARE(quick.sockets().size(), 1);
    }

    // Loss without a closed link: the client must notice by itself that pings stopped. With an
    // interval of 200 ms and a timeout of 400 ms, about 600 ms of silence counts as lost. The
    // relay sits between client and server so that replies can be held back while the connection
    // stays open.
    void silentServerCountsAsLostAndIsReconnected() {
        FakeServer quick;
        QVERIFY2(startServer(quick, {200, 400, false}), qPrintable(quick.errorString()));
        TcpRelay relay(quick.httpsPort());
        auto credentials = std::make_shared<Credentials>();
        credentials->token = signIn(quick);
        credentials->ssl = quick.sslConfiguration();
        SocketIoOptions options = optionsFor(relay.host(), credentials);
        // Attempts made while the relay still holds replies get no answer; the shorter limit gives
        // them up sooner, so a fresh one follows soon after release().
        options.connectTimeout = 1s;
        SocketIoClient client(std::move(options));
        Spies spies(&client);
        QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), kSocketIoWaitMs);

        relay.holdReplies(); // the link stays open, but no ping reaches the till any more
        QTRY_COMPARE_WITH_TIMEOUT(spies.disconnected.count(), 1, kSocketIoWaitMs);
        QCOMPARE(spies.disconnected.at(0).at(0).toString(), QString("ping timeout"));
        QVERIFY(!client.isConnected());

        relay.release();
        QTRY_COMPARE_WITH_TIMEOUT(spies.connected.count(), 2, kSocketIoWaitMs);
        QVERIFY(client.isConnected());
    }

    // Each row makes the handshake fail at a different stage: the server turns down the token, or
    // TLS fails before any token is sent. The empty token stands for the valid one, which a data
    // row leaves to the test body, and the empty refusal means the error text is not compared.
    void refusedHandshakeIsRetriedWithFreshCredentials_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("trustServer");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("unknown token") << "not-a-token" << true << "invalid token";
        QTest::newRow("server's certificate not trusted") << "" << false << "";
    }
    void refusedHandshakeIsRetriedWithFreshCredentials() {
        QFETCH(QString, token);
        QFETCH(bool, trustServer);
        QFETCH(QString, refusal);
        auto credentials = std::make_shared<Credentials>();
        credentials->token = token.isEmpty() ? m_token : token;
        credentials->ssl =
            trustServer ? m_server.sslConfiguration() : QSslConfiguration::defaultConfiguration();
        SocketIoClient client(optionsFor(m_server.apiHost(), credentials));
        Spies spies(&client);

        QTRY_VERIFY_WITH_TIMEOUT(spies.connectError.count() >= 2,
                                 kSocketIoWaitMs); // refused, and tried again
        QVERIFY(!client.isConnected());
        QCOMPARE(spies.connected.count(), 0);
        // Only the server's own refusal has a fixed wording. The TLS error text depends on the
        // platform, so for that row it just has to be present.
        if (!refusal.isEmpty())
            QCOMPARE(spies.connectError.at(0).at(0).toString(), refusal);
        QVERIFY(!spies.connectError.at(0).at(0).toString().isEmpty());

        // Changed while the client is running: it holds the same Credentials object, so its next
        // attempt succeeds without a new client or a call to open().
        credentials->token = m_token;
        credentials->ssl = m_server.sslConfiguration();
        QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), kSocketIoWaitMs);
        QCOMPARE(m_server.sockets().at(0).toObject().value("auth").toObject().value("token").toString(),
                 m_token);
        // At least two refused attempts and the accepted one, each of which called the handshake
        // function.
        QVERIFY(credentials->handshakes >= 3);
    }

    // The first row closes the link and refuses new ones, so one attempt fails before the next
    // succeeds; the second has the server disconnect the namespace and accept the client again at
    // once. Both must end in a reconnect, with different reasons reported.
    void lostLinkComesBackWithBackoff_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("refusedAWhile");
        QTest::addColumn<QString>("reason");
        QTest::newRow("link closed, then refused a while") << "close" << true << "transport close";
        QTest::newRow("server disconnect") << "disconnect" << false << "io server disconnect";
    }
    void lostLinkComesBackWithBackoff() {
        QFETCH(QString, mode);
        QFETCH(bool, refusedAWhile);
        QFETCH(QString, reason);
        // The back-off waits on this clock alone, so a slow run cannot turn an attempt early or late.
        ManualTimerSource clock;
        const std::chrono::milliseconds longestWait = 300ms; // 200 ms at most, moved by half of it
        SocketIoOptions options = optionsFor(m_server.apiHost(), validCredentials());
        // A raw pointer to a local: clock is declared before the client, so it is destroyed after
        // it and outlives the timers the client puts on it.
        options.backoffTimers = &clock;
        SocketIoClient client(std::move(options));
        Spies spies(&client);
        QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), kSocketIoWaitMs);
        const QString firstSid = client.sid();

        bool ok = false;
        // Refused until told otherwise.
        m_server.control("POST", "/sockets/drop", {{"mode", mode}, {"refuseMs", refusedAWhile ? 600000 : 0}},
                         &ok);
        QVERIFY(ok);
        QTRY_COMPARE_WITH_TIMEOUT(spies.disconnected.count(), 1, kSocketIoWaitMs);
        QCOMPARE(spies.disconnected.at(0).at(0).toString(), reason);
        // Exactly one back-off timer is armed, and it stays pending until the test moves the
        // clock; network traffic still runs in real time.
        QCOMPARE(clock.pendingCount(), 1);
        QCOMPARE(spies.connectError.count(), 0); // no attempt before the back-off ends

        // In the refused row the first advance triggers an attempt that fails and arms the next
        // timer. The refusal is lifted only then, so the attempt started by the advance below is
        // the one that gets through: connectError ends at 1 and connected at 2.
        if (refusedAWhile) {
            clock.advance(longestWait);
            QTRY_COMPARE_WITH_TIMEOUT(spies.connectError.count(), 1, kSocketIoWaitMs);
            QCOMPARE(spies.connected.count(), 1);
            QCOMPARE(clock.pendingCount(), 1); // the next attempt waits its turn
            QVERIFY(m_server.refuseSockets(0));
        }
        clock.advance(longestWait);
        QTRY_COMPARE_WITH_TIMEOUT(spies.connected.count(), 2, kSocketIoWaitMs);
        // A reconnect is a new session with a new sid, so nothing may be keyed to the old one.
        QVERIFY(client.sid() != firstSid);
        QCOMPARE(spies.connectError.count(), refusedAWhile ? 1 : 0);
        // Polled because the server may still list the old socket for a moment after the new one
        // has joined.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.sockets().size(), 1, kSocketIoWaitMs);
    }

    // Replaces the server behind a fixed relay address. The client meets three states in turn:
    // nothing listening, a server that rejects its old token, and a server that accepts the new
    // one.
    void restartedServerIsFoundAgain() {
        auto first = std::make_unique<FakeServer>();
        QVERIFY2(startServer(*first), qPrintable(first->errorString()));
        TcpRelay relay(first->httpsPort()); // the address the till knows stays the same
        auto credentials = std::make_shared<Credentials>();
        credentials->token = signIn(*first);
        credentials->ssl = first->sslConfiguration();
        SocketIoClient client(optionsFor(relay.host(), credentials));
        Spies spies(&client);
        QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), kSocketIoWaitMs);

        first->stop();
        QTRY_COMPARE_WITH_TIMEOUT(spies.disconnected.count(), 1, kSocketIoWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(spies.connectError.count() >= 1,
                                 kSocketIoWaitMs); // nothing behind the address

        FakeServer second;
        QVERIFY2(startServer(second), qPrintable(second.errorString()));
        // The upstream and the TLS configuration belong together: with the first server's
        // configuration the attempts could end in TLS and never reach the token check awaited
        // below.
        relay.setUpstream(second.httpsPort());
        credentials->ssl = second.sslConfiguration();
        // The new server knows none of the old tokens: refused until the till holds a new one.
        const int errorsBefore = spies.connectError.count();
        // The count must have grown as well, so that the refusal is known to come from an attempt
        // made after the switch.
        QTRY_VERIFY_WITH_TIMEOUT(spies.connectError.count() > errorsBefore &&
                                     spies.connectError.last().at(0).toString() == "invalid token",
                                 kSocketIoWaitMs);
        credentials->token = signIn(second);
        QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), kSocketIoWaitMs);
        QCOMPARE(second.sockets().size(), 1);
        QCOMPARE(second.sockets().at(0).toObject().value("auth").toObject().value("token").toString(),
                 credentials->token);
    }

    void emitsWaitForTheConnection() {
        SocketIoOptions options = optionsFor(m_server.apiHost(), validCredentials());
        // Keeps the client offline until open(), so the three emits below are certain to be
        // buffered.
        options.autoConnect = false;
        SocketIoClient client(std::move(options));
        QVERIFY(m_server.setAck("print:hub:query", QJsonObject{{"online", false}}));
        QList<QJsonValue> answers;
        client.emitEvent("print:hub:unregister", {QJsonObject{{"forget", false}}});
        client.emitWithAck("print:hub:query", {QJsonObject()}, [&](const QJsonValue& a) { answers << a; });
        client.emitEvent("print:job:printed-here", {QJsonObject{{"jobId", "j9"}}});
        // Plain emits and emits with an answer share one buffer, which is what keeps their order
        // when it is sent.
        QCOMPARE(client.bufferedCount(), 3);

        client.open();
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, kSocketIoWaitMs);
        QCOMPARE(answers.first(), QJsonValue(QJsonObject{{"online", false}}));
        QCOMPARE(client.bufferedCount(), 0);
        // The answer to the second event says nothing about the third, so the test waits for all
        // three before comparing the order.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.socketEvents().size(), 3, kSocketIoWaitMs);
        QStringList order;
        for (const QJsonValue& event : m_server.socketEvents())
            order << event.toObject().value("event").toString();
        QCOMPARE(order, (QStringList{"print:hub:unregister", "print:hub:query", "print:job:printed-here"}));
    }

    // This server sends each answer twice. A callback is dropped with its first answer, so the
    // repeat finds nothing to call and must neither run it again nor disturb the link.
    void firstAnswerDecides() {
        FakeServer twice;
        QVERIFY2(startServer(twice, {0, 0, true}), qPrintable(twice.errorString()));
        auto credentials = std::make_shared<Credentials>();
        credentials->token = signIn(twice);
        credentials->ssl = twice.sslConfiguration();
        SocketIoClient client(optionsFor(twice.apiHost(), credentials));
        QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), kSocketIoWaitMs);
        QVERIFY(twice.setAck("print:hub:query", QJsonObject{{"online", true}}));

        QList<QJsonValue> first;
        QList<QJsonValue> second;
        client.emitWithAck("print:hub:query", {QJsonObject()}, [&](const QJsonValue& a) { first << a; });
        client.emitWithAck("print:hub:query", {QJsonObject()}, [&](const QJsonValue& a) { second << a; });
        // The repeat of the first answer travels ahead of the second answer.
        QTRY_COMPARE_WITH_TIMEOUT(second.size(), 1, kSocketIoWaitMs);
        // By now the repeat has been handled, so a single entry proves that it was ignored rather
        // than still on its way.
        QCOMPARE(first, (QList<QJsonValue>{QJsonObject{{"online", true}}}));
        QCOMPARE(second, (QList<QJsonValue>{QJsonObject{{"online", true}}}));
        QCOMPARE(client.pendingAckCount(), 0);
        QVERIFY(client.isConnected());
    }

    // A request that was sent but not answered is forgotten when the link drops: its callback is
    // not called, not even with an error, and it is not sent again. A caller that needs to know
    // has to watch disconnected().
    void answersDieWithTheLink() {
        SocketIoClient client(optionsFor(m_server.apiHost(), validCredentials()));
        QSignalSpy disconnected(&client, &SocketIoClient::disconnected);
        QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), kSocketIoWaitMs);
        int answers = 0;
        client.emitWithAck("print:ledger:summary", {QJsonObject()}, [&](const QJsonValue&) { ++answers; });
        // Waiting for the server's record ensures that the request has left the client; one still
        // in the buffer would test something else.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.socketEvents().size(), 1, kSocketIoWaitMs); // sent, never answered
        QCOMPARE(client.pendingAckCount(), 1);

        QCOMPARE(m_server.dropSockets(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, kSocketIoWaitMs);
        QCOMPARE(client.pendingAckCount(), 0);
        QCOMPARE(answers, 0);
    }

    // The server announces its limit per message and drops the link on a bigger one; the client
    // refuses such a message itself, so the link and the messages after it live on.
    void messagesAboveTheServersLimitAreRefused() {
        SocketIoClient client(optionsFor(m_server.apiHost(), validCredentials()));
        Spies spies(&client);
        QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), kSocketIoWaitMs);
        QVERIFY(m_server.setAck("print:ticket:create", QJsonObject{{"ok", true}}));
        // The text alone fills the limit, and the event name and JSON around it push the packet
        // over.
        const QString big(1'000'000, QLatin1Char('x')); // the socket.io server's default limit
        int answers = 0;
        QVERIFY_THROWS_EXCEPTION(
            SocketIoError, client.emitWithAck("print:ticket:create", {QJsonObject{{"bytesB64", big}}},
                                              [&](const QJsonValue&) { ++answers; }));
        OrderedJson payload = OrderedJson::object();
        payload.add(u"bytesB64", big);
        QVERIFY_THROWS_EXCEPTION(SocketIoError, client.emitEvent("print:ticket:create", payload));
        // The throwing emitWithAck() left no callback behind, so a refused message does not count
        // as waiting for an answer.
        QCOMPARE(client.pendingAckCount(), 0);

        // Well under the limit even with its envelope; its answer proves that the link still works
        // after both refusals.
        const QString fits(400'000, QLatin1Char('x'));
        client.emitWithAck("print:ticket:create", {QJsonObject{{"bytesB64", fits}}},
                           [&](const QJsonValue&) { ++answers; });
        QTRY_COMPARE_WITH_TIMEOUT(answers, 1, kSocketIoWaitMs);
        QCOMPARE(eventsNamed(m_server, "print:ticket:create").size(), 1);
        QVERIFY(client.isConnected());
        QCOMPARE(spies.disconnected.count(), 0);
    }

    // Names the client uses for its own lifecycle cannot be emitted, and dispose() is final. The
    // unique_ptr frees the client even when a failed check returns early; dispose() ends the
    // connection but does not delete the object.
    void reservedNamesAndDisposal() {
        auto* client = new SocketIoClient(optionsFor(m_server.apiHost(), validCredentials()));
        std::unique_ptr<SocketIoClient> owner(client);
        Spies spies(client);
        QTRY_VERIFY_WITH_TIMEOUT(client->isConnected(), kSocketIoWaitMs);
        QVERIFY_THROWS_EXCEPTION(SocketIoError, client->emitEvent("connect"));
        QVERIFY_THROWS_EXCEPTION(SocketIoError, client->emitWithAck("disconnect", {}, {}));

        client->dispose();
        // Compared without waiting: dispose() emits disconnected before it returns.
        QCOMPARE(spies.disconnected.count(), 1);
        QCOMPARE(spies.disconnected.at(0).at(0).toString(), QString("io client disconnect"));
        QVERIFY(client->isDisposed());
        // After disposal an emit throws instead of being buffered, since no later connection would
        // send it.
        QVERIFY_THROWS_EXCEPTION(SocketIoError, client->emitEvent("print:hub:unregister"));
        QTRY_COMPARE_WITH_TIMEOUT(m_server.sockets().size(), 0, kSocketIoWaitMs);
        client->dispose(); // a second time changes nothing
        QCOMPARE(spies.disconnected.count(), 1);
        QCOMPARE(spies.connected.count(), 1);
    }
};

KELVANE_TEST_GUILESS_MAIN(TestSocketIoClient)
#include "test_socket_io_client.moc"
