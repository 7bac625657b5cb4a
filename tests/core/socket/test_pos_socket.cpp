// ctest-label: integration
// PosSocket against the real socket.io server of the fake restaurant server: what the handshake shows
// and when it is read, the operations with their acknowledgements, time-outs and defaults, the
// incoming streams, and the log.
#include "core/socket/pos_socket.h"

#include "core/api/session_store.h"
#include "core/file_log/file_log.h"
#include "core/socket/socket_io_client.h"
#include "socket_test_kit.h"

#include "support/test_main.h"
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using namespace socket_test;

namespace {

// Each test builds one or two tills with a key store it can edit or make fail, and looks at both
// ends of the link: what the socket returned, streamed or logged, and what the server says it
// received. The server runs for the whole suite; before each test init() resets it, silences its
// print answers and marks where the log ends. Coroutines are run to completion with
// QCoro::waitFor, while changes that arrive on their own are polled for with the QTRY macros, up
// to this limit.
constexpr int kWaitMs = 15000;
const QString kRestaurant = QStringLiteral("rst-saffron-lane");

// A JSON document holds only an array or an object at its top, so the value is put into an array
// and the two brackets are cut off: ["hub"] becomes "hub" with its quotes. Object keys come out
// sorted, because QJsonObject keeps them that way.
QString json(const QJsonValue& value) {
    const QString wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// Short back-off, and one argument for both answer waits. The default gives 6 s, and 8 s for
// creating tickets; any other value applies to both, so 300ms makes each of them 300 ms.
PosSocketTimings fastTimings(std::chrono::milliseconds ack = 6s) {
    PosSocketTimings timings;
    timings.ack = ack;
    timings.ticketCreate = ack == 6s ? 8s : ack;
    timings.reconnection = {20ms, 200ms, 0.5};
    timings.connectTimeout = 3s;
    return timings;
}

// One till: its secure store, session store and live socket.
struct Till {
    // Kept within reach so that a test can change a stored value, or make a key fail, while the
    // socket is in use. It must stay declared before the session store, whose initialiser uses it.
    std::shared_ptr<PartlyFailingStore> secure = std::make_shared<PartlyFailingStore>();
    std::shared_ptr<SessionStore> store = std::make_shared<SessionStore>(secure);
    std::shared_ptr<PosSocket> socket;

    explicit Till(const QString& token, PosSocketTimings timings = fastTimings()) {
        // A null token means no entry at all, while an empty one is stored as an empty text. The
        // two cases take different paths through the store.
        if (!token.isNull())
            secure->values.insert(SessionStore::kAccessToken, token);
        socket = std::make_shared<PosSocket>(store, timings);
    }
    // True says that an attempt has begun, not that the link is up, so callers wait for
    // isConnected() afterwards.
    bool connect() { return QCoro::waitFor(socket->connect(kRestaurant)); }
};

// The event table of the incoming print streams.
using StreamGetter = BroadcastStream<QJsonObject> (PosSocket::*)() const;
// Pairs an event name with the member function that returns its stream, so that one loop can
// subscribe to all of them.
struct PrintStream {
    const char* event;
    StreamGetter getter;
};
// A further incoming print stream needs a row here to be covered by the routing and the dispose
// test.
const PrintStream kPrintStreams[] = {
    {"print:hub:status", &PosSocket::hubStatus},
    {"print:hub:replaced", &PosSocket::hubReplaced},
    {"print:ticket", &PosSocket::tickets},
    {"print:ticket:cancel", &PosSocket::ticketCancels},
    {"print:ledger:changed", &PosSocket::ledgerChanged},
    {"print:hub:probe-result", &PosSocket::probeResults},
    {"print:queue:status", &PosSocket::printQueue},
    {"print:job:received", &PosSocket::printReceived},
    {"print:result", &PosSocket::printResult},
    {"print:job:fallback", &PosSocket::printFallback},
    {"print:job", &PosSocket::printJobs},
    {"print:hub:probe-printer", &PosSocket::probeRequests},
};

// Each operation that waits for an answer, run with fixed arguments; its result as text.
const QMap<QString, QString> kEventOf{
    {"submitPrintJob", "print:submit"},
    {"createTickets", "print:ticket:create"},
    {"ledgerSummary", "print:ledger:summary"},
    {"requestProbeViaHub", "print:hub:probe-printer"},
    {"queryHub", "print:hub:query"},
    {"setActiveHub", "print:hub:set-active"},
    {"registerHub", "print:hub:register"},
    {"reportTicket", "print:ticket:report"},
    {"ackPrintJob", "print:ack"},
};

// The job id is enough for tests that look at the answer and not at the payload.
OrderedJson printJobNamed(const char* id) {
    OrderedJson job = OrderedJson::object();
    job.add(u"jobId", QString::fromLatin1(id));
    return job;
}

// One ledger ticket with only its key.
OrderedJson oneTicket() {
    OrderedJson tickets = OrderedJson::array();
    tickets.append(OrderedJson::object().add(u"key", "k1"));
    return tickets;
}

// Turns results of different types into text, so that one table column can hold the expected value
// of any operation. An absent result reads "none".
QString runOperation(PosSocket& socket, const QString& op) {
    if (op == "submitPrintJob")
        return QCoro::waitFor(socket.submitPrintJob(printJobNamed("j1")));
    if (op == "createTickets") {
        const TicketCreation created = QCoro::waitFor(socket.createTickets(oneTicket(), QString("Asha")));
        // An absent list is kept apart from an empty one, which would read "[]".
        if (!created.tickets)
            return "none";
        QJsonArray list;
        for (const QJsonObject& ticket : *created.tickets)
            list.append(ticket);
        return json(list);
    }
    if (op == "ledgerSummary") {
        const auto summary = QCoro::waitFor(socket.ledgerSummary());
        return summary ? json(*summary) : "none";
    }
    if (op == "requestProbeViaHub")
        return QCoro::waitFor(socket.requestProbeViaHub("192.168.1.50", 9100, "p1", "probe-1")) ? "true"
                                                                                                : "false";
    if (op == "queryHub")
        return json(QCoro::waitFor(socket.queryHub()));
    if (op == "setActiveHub")
        return QCoro::waitFor(socket.setActiveHub("h1")) ? "true" : "false";
    if (op == "registerHub") {
        const HubRegistration r =
            QCoro::waitFor(socket.registerHub("h1", "192.168.1.20", "Counter", "windows"));
        return QString("ok=%1 error=%2").arg(r.ok ? "true" : "false", r.error.value_or("none"));
    }
    // There is no result to show, so "none" here means that the call came to its end without
    // throwing, even when nobody answered.
    if (op == "reportTicket") {
        QCoro::waitFor(socket.reportTicket("t1"));
        return "none";
    }
    if (op == "ackPrintJob") {
        QCoro::waitFor(socket.ackPrintJob("j1", true));
        return "none";
    }
    // A misspelt operation in a table stops the run instead of passing as some default.
    qFatal("no operation %s", qPrintable(op));
}

// What queryHub() falls back to without a usable answer. The keys are in sorted order because
// json() prints them so.
const QString kOffline = R"({"hubs":[],"online":false})";

} // namespace

class TestPosSocket : public QObject {
    Q_OBJECT

    FakeServer m_server;
    // Fetched once from the real sign-in and used by all tests; it stays usable after the server's
    // reset.
    QString m_token;
    QTemporaryDir m_logFolder;
    // Size of the log file when the current test began.
    qint64 m_logStart = 0;

    // Flushes first, so that lines still waiting to be written are seen. Without a readable log
    // file the result is empty, and a search for a line in it fails.
    QString logSinceInit() {
        FileLog::flush();
        QFile file(FileLog::path().value_or(QString()));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Skips what earlier tests logged, which could otherwise satisfy or break a check of this
        // one.
        file.seek(m_logStart);
        return QString::fromUtf8(file.readAll());
    }
    // Lines read "<time>  socket  <message>".
    bool logHas(const QString& message) { return logSinceInit().contains("  socket  " + message); }
    // Gives an empty object unless exactly one till is connected, so a check fails rather than
    // reading the wrong socket.
    QJsonObject onlySocket() {
        const QJsonArray sockets = m_server.sockets();
        return sockets.size() == 1 ? sockets.at(0).toObject() : QJsonObject();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_logFolder.isValid());
        // Set before anything is logged to a file, so that the log goes to the temporary folder.
        // The resolver refers to this object and is taken away again in cleanupTestCase().
        FileLog::setFolderResolver([this] { return m_logFolder.path(); });
        QVERIFY2(startServer(m_server), qPrintable(m_server.errorString()));
        m_server.applyToEnvironment();
        m_token = signIn(m_server);
        QVERIFY(!m_token.isEmpty());
    }
    void cleanupTestCase() { FileLog::setFolderResolver({}); }

    // The print vocabulary of the fake server: how it acknowledges ("normal", "late", "missing",
    // "malformed"), and each payload as the JSON text it arrived as.
    bool setPrintAcks(const QString& mode, const QString& event = "*", int delayMs = 0) {
        // Starts as false, so that only a control call that reports success counts as done.
        bool ok = false;
        m_server.control("POST", "/printing/ack", {{"event", event}, {"mode", mode}, {"delayMs", delayMs}},
                         &ok);
        return ok;
    }
    // Uses the text the server received, not parsed JSON, because parsing into a QJsonObject would
    // lose the order of the keys. Each entry is the event name, a space and the payload.
    QStringList payloadTexts() {
        QStringList texts;
        for (const QJsonValue& sent : m_server.control("GET", "/printing/payloads")["payloads"].toArray())
            texts << sent["event"].toString() + " " + sent["text"].toString();
        return texts;
    }

    void init() {
        QVERIFY(m_server.reset());
        // Silent unless a test sets an answer.
        QVERIFY(setPrintAcks("missing"));
        // Applied again for each test, because one of them points the API host at a relay.
        m_server.applyToEnvironment();
        // What the previous test logged must be in the file before its size is taken, or it would
        // land after the mark. Without a file the size is 0 and reading starts at its beginning.
        FileLog::flush();
        m_logStart = QFileInfo(FileLog::path().value_or(QString())).size();
    }

    // A missing and an empty token are treated alike. A store that cannot be read gets a line of
    // its own, with the store's message, although a token lies in it.
    void connectWithoutUsableToken_data() {
        QTest::addColumn<QString>("token"); // null: none stored
        QTest::addColumn<bool>("storeFails");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("none stored") << QString() << false << "no sign-in token yet; not connecting";
        QTest::newRow("empty") << "" << false << "no sign-in token yet; not connecting";
        QTest::newRow("store unreadable")
            << "tok" << true << "could not read the sign-in token: the keyring is locked (pos.accessToken)";
    }
    void connectWithoutUsableToken() {
        QFETCH(QString, token);
        QFETCH(bool, storeFails);
        QFETCH(QString, logLine);
        Till till(m_token);
        QVERIFY(till.connect());
        QTRY_VERIFY_WITH_TIMEOUT(till.socket->isConnected(), kWaitMs);
        // Remembered so that it can be shown below that the failed connect neither replaced nor
        // dropped it.
        SocketIoClient* earlier = till.socket->socket();

        // Changes the store beneath the session store, so the second connect has to read it afresh
        // to notice.
        till.secure->values.remove(SessionStore::kAccessToken);
        if (!token.isNull())
            till.secure->values.insert(SessionStore::kAccessToken, token);
        if (storeFails)
            till.secure->failingKeys.insert(SessionStore::kAccessToken);
        QVERIFY(!till.connect());
        QVERIFY(logHas(logLine));
        // The socket that was there is left as it is.
        QCOMPARE(till.socket->socket(), earlier);
        QVERIFY(till.socket->isConnected());

        // The same cases for a till that never had a socket: none may be created.
        Till fresh(token);
        if (storeFails)
            fresh.secure->failingKeys.insert(SessionStore::kAccessToken);
        QVERIFY(!fresh.connect());
        QVERIFY(!fresh.socket->socket());
    }

    void handshakeShowsTokenDeviceAndRestaurant() {
        Till till(m_token);
        QVERIFY(till.connect());
        QTRY_VERIFY_WITH_TIMEOUT(till.socket->isConnected(), kWaitMs);
        // The till began with nothing but a token, so this id was made and stored on the way to
        // connecting.
        const QString deviceId = till.secure->values.value(SessionStore::kDeviceId);
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(deviceId).hasMatch());

        const QJsonObject socket = onlySocket();
        QCOMPARE(
            socket.value("auth").toObject(),
            (QJsonObject{
                {"token", m_token}, {"deviceId", deviceId}, {"ledger", "1"}, {"restaurantId", kRestaurant}}));
        // Comparing two JSON objects ignores the order of their keys, so the order is checked by
        // itself.
        QCOMPARE(socket.value("authKeys").toArray(),
                 (QJsonArray{"token", "deviceId", "ledger", "restaurantId"}));
        const QJsonObject headers = socket.value("headers").toObject();
        QCOMPARE(headers.value("authorization").toString(), "Bearer " + m_token);
        QCOMPARE(headers.value("x-device-id").toString(), deviceId);
        QCOMPARE(headers.value("x-print-ledger").toString(), QString("1"));
        QCOMPARE(headers.value("restaurantid").toString(), kRestaurant);
        QCOMPARE(socket.value("rooms").toArray().size(), 3); // its own, the restaurant's, the device's

        const QString address = "https://" + m_server.apiHost() + "/pos";
        // Polled, because the line may be written shortly after the socket counts as connected.
        // The next check needs no wait, since connecting is logged earlier.
        QTRY_VERIFY_WITH_TIMEOUT(logHas("connected to " + address), kWaitMs);
        QVERIFY(logHas("connecting to " + address));
        // Token and device id travel in the handshake's data and headers. In the address they
        // could end up wherever addresses are recorded.
        QVERIFY(!till.socket->socket()->url().toString().contains(m_token));
        QVERIFY(!till.socket->socket()->url().toString().contains(deviceId));
        QVERIFY(!logSinceInit().contains(m_token));
    }

    // Only the token is required. A device id that cannot be read is sent as an empty text, in the
    // handshake data and in the header alike, and the reason is logged.
    void unreadableDeviceIdConnectsWithoutOne() {
        Till till(m_token);
        till.secure->failingKeys.insert(SessionStore::kDeviceId);
        QVERIFY(till.connect());
        QTRY_VERIFY_WITH_TIMEOUT(till.socket->isConnected(), kWaitMs);
        QCOMPARE(onlySocket().value("auth").toObject().value("deviceId"), QJsonValue(""));
        QCOMPARE(onlySocket().value("headers").toObject().value("x-device-id"), QJsonValue(""));
        QVERIFY(
            logHas("device id unavailable (the keyring is locked (pos.deviceId)); connecting without one"));
    }

    void reconnectionReadsTheStoreAgain() {
        Till till(m_token);
        QVERIFY(till.connect());
        QTRY_VERIFY_WITH_TIMEOUT(till.socket->isConnected(), kWaitMs);

        // A renewed token (or another cashier's) is what the next handshake offers.
        const QString renewed = signIn(m_server);
        // With two equal tokens the test could not tell which one the next handshake offered.
        QVERIFY(!renewed.isEmpty() && renewed != m_token);
        QCoro::waitFor(till.store->save(renewed));
        // Cutting the link from the server's side makes the socket reconnect on its own; no
        // connect() is called from here on.
        QCOMPARE(m_server.dropSockets(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(onlySocket().value("auth").toObject().value("token").toString(), renewed,
                                  kWaitMs);
        QCOMPARE(onlySocket().value("headers").toObject().value("authorization").toString(),
                 "Bearer " + renewed);

        // Signed out meanwhile: no attempt shows a stale token; the link comes back once one is stored.
        QCoro::waitFor(till.store->clear());
        QCOMPARE(m_server.dropSockets(), 1);
        // The attempt fails before any handshake and is logged as a connect error, yet further
        // attempts follow.
        QTRY_VERIFY_WITH_TIMEOUT(logHas("connect error: no sign-in token"), kWaitMs);
        QVERIFY(!till.socket->isConnected());
        QCOMPARE(m_server.sockets().size(), 0);
        // Storing the token is all it takes: the next attempt finds it.
        QCoro::waitFor(till.store->save(renewed));
        QTRY_VERIFY_WITH_TIMEOUT(till.socket->isConnected(), kWaitMs);
        QVERIFY(!logSinceInit().contains(renewed));
        QVERIFY(!logSinceInit().contains(m_token));
    }

    void refusalReportsFalseAndKeepsTrying() {
        Till till("forged-token");
        // Listens before connecting, so that no report is missed.
        Recorder<bool> connection(till.socket->connection());
        QVERIFY(till.connect()); // connecting, not connected
        // Two reports show that the socket went on after the first refusal. None of them may be
        // true, since the server accepted nothing.
        QTRY_VERIFY_WITH_TIMEOUT(connection.values.size() >= 2, kWaitMs);
        QVERIFY(!connection.values.contains(true));
        QVERIFY(logHas("connect error: invalid token"));
        QVERIFY(!logSinceInit().contains("forged-token"));

        // Replaced in the store while the socket keeps trying, so that a later attempt succeeds
        // without another connect().
        till.secure->values.insert(SessionStore::kAccessToken, m_token);
        QTRY_VERIFY_WITH_TIMEOUT(connection.values.contains(true), kWaitMs);
    }

    void twoConnectsLeaveOneSocket() {
        Till till(m_token);
        Recorder<bool> connection(till.socket->connection());
        QVERIFY(till.connect());
        QTRY_VERIFY_WITH_TIMEOUT(till.socket->isConnected(), kWaitMs);
        // A QPointer turns null when its object is deleted, which is how the end of the old client
        // is seen below.
        QPointer<SocketIoClient> first = till.socket->socket();

        QVERIFY(till.connect());
        QVERIFY(till.socket->socket() != first.data());
        QTRY_VERIFY_WITH_TIMEOUT(till.socket->isConnected(), kWaitMs);
        // The server may need a moment to notice that the first socket has gone.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.sockets().size(), 1, kWaitMs);
        // The one left on the server is the new socket and not a leftover of the first.
        QCOMPARE(onlySocket().value("id").toString(), till.socket->socket()->sid());
        // The first said goodbye and was dropped before the second was built.
        QTRY_COMPARE_WITH_TIMEOUT(connection.values, (QList<bool>{true, false, false, true}), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), kWaitMs);
    }

    void disconnectDropsTheSocket() {
        Till till(m_token);
        Recorder<bool> connection(till.socket->connection());
        QCoro::waitFor(till.socket->disconnect()); // nothing to drop: nothing reported
        QVERIFY(till.connect());
        QTRY_VERIFY_WITH_TIMEOUT(till.socket->isConnected(), kWaitMs);

        QCoro::waitFor(till.socket->disconnect());
        QVERIFY(!till.socket->socket());
        QVERIFY(!till.socket->isConnected());
        // Dropping a connected socket reports false twice. Had the call before connecting reported
        // anything, the list would begin with a false.
        QTRY_COMPARE_WITH_TIMEOUT(connection.values, (QList<bool>{true, false, false}), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.sockets().size(), 0, kWaitMs);
        QVERIFY(logHas("disconnected"));
    }

    // Each row sets the server's answer and names what the caller gets. A reply of the wrong shape
    // leads to the operation's default and not to an error.
    void answeredOperations_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QJsonValue>("reply"); // undefined: the server stays silent
        QTest::addColumn<QString>("expected");
        const QJsonValue silent(QJsonValue::Undefined);
        const auto obj = [](const char* text) { return QJsonValue(QJsonDocument::fromJson(text).object()); };

        QTest::newRow("submit: routed") << "submitPrintJob" << obj(R"({"routed":"hub"})") << "hub";
        // A number is turned into text, so 3 arrives as "3".
        QTest::newRow("submit: routed as a number") << "submitPrintJob" << obj(R"({"routed":3})") << "3";
        QTest::newRow("submit: no routed") << "submitPrintJob" << obj(R"({"ok":true})") << "none";
        QTest::newRow("submit: routed null") << "submitPrintJob" << obj(R"({"routed":null})") << "none";
        QTest::newRow("submit: not a map") << "submitPrintJob" << QJsonValue("hub") << "none";
        // Silence is told apart from an answer without a route: "timeout" here, "none" in the rows
        // above.
        QTest::newRow("submit: silent") << "submitPrintJob" << silent << "timeout";

        // The entry that is no map is left out, and the two others are kept in their order.
        QTest::newRow("create: two maps and a number")
            << "createTickets" << obj(R"({"ok":true,"tickets":[{"id":"a"},{"id":"b"},5]})")
            << R"([{"id":"a"},{"id":"b"}])";
        QTest::newRow("create: ok false")
            << "createTickets" << obj(R"({"ok":false,"tickets":[{"id":"a"}]})") << "none";
        // Only a real JSON true counts as consent. The text "true" is refused here, and the number
        // 1 in the probe row further down.
        QTest::newRow("create: ok as text")
            << "createTickets" << obj(R"({"ok":"true","tickets":[]})") << "none";
        QTest::newRow("create: tickets not a list")
            << "createTickets" << obj(R"({"ok":true,"tickets":{}})") << "none";
        QTest::newRow("create: silent") << "createTickets" << silent << "none";

        QTest::newRow("summary: map") << "ledgerSummary" << obj(R"({"pending":2})") << R"({"pending":2})";
        QTest::newRow("summary: not a map") << "ledgerSummary" << QJsonValue(QJsonArray{1}) << "none";
        QTest::newRow("summary: silent") << "ledgerSummary" << silent << "none";

        QTest::newRow("probe: taken") << "requestProbeViaHub" << obj(R"({"ok":true})") << "true";
        QTest::newRow("probe: ok 1") << "requestProbeViaHub" << obj(R"({"ok":1})") << "false";
        QTest::newRow("probe: silent") << "requestProbeViaHub" << silent << "false";

        QTest::newRow("query: map") << "queryHub" << obj(R"({"hubs":[{"id":"h1"}],"online":true})")
                                    << R"({"hubs":[{"id":"h1"}],"online":true})";
        QTest::newRow("query: plain text") << "queryHub" << QJsonValue("online") << kOffline;
        QTest::newRow("query: silent") << "queryHub" << silent << kOffline;

        QTest::newRow("set active: taken") << "setActiveHub" << obj(R"({"ok":true})") << "true";
        QTest::newRow("set active: empty") << "setActiveHub" << obj("{}") << "false";
        QTest::newRow("set active: silent") << "setActiveHub" << silent << "false";

        QTest::newRow("register: ok") << "registerHub" << obj(R"({"ok":true})") << "ok=true error=none";
        QTest::newRow("register: refused")
            << "registerHub" << obj(R"({"ok":false,"error":"another hub"})") << "ok=false error=another hub";
        QTest::newRow("register: not a map") << "registerHub" << QJsonValue(true) << "ok=false error=none";
        // Here the caller gets an error text, where a reply that is not a map gives a refusal
        // without one.
        QTest::newRow("register: silent")
            << "registerHub" << silent << "ok=false error=The server did not answer";

        // Neither of these two operations reports anything to its caller, so a missing answer must
        // not surface as an exception.
        QTest::newRow("report: silent, swallowed") << "reportTicket" << silent << "none";
        QTest::newRow("ack: silent, swallowed") << "ackPrintJob" << silent << "none";
    }
    void answeredOperations() {
        QFETCH(QString, op);
        QFETCH(QJsonValue, reply);
        QFETCH(QString, expected);
        // The real waits are 6 s and 8 s; a silent server only needs one that is sure to pass.
        Till till(m_token, fastTimings(reply.isUndefined() ? 300ms : 6s));
        QVERIFY(till.connect());
        QTRY_VERIFY_WITH_TIMEOUT(till.socket->isConnected(), kWaitMs);
        // Set after init() silenced all print events, so this one event gets an answer and a
        // silent row gets none.
        if (!reply.isUndefined())
            QVERIFY(m_server.setAck(kEventOf.value(op), reply));

        QCOMPARE(runOperation(*till.socket, op), expected);
        const QJsonArray events = m_server.socketEvents();
        // One event, so the operation neither repeated its request nor sent anything beside it.
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.at(0).toObject().value("event").toString(), kEventOf.value(op));
        QVERIFY(events.at(0).toObject().value("withAck").toBool());
        // A wait that ran out does not remove the acknowledgement from the client, so a silent
        // server leaves one pending. An answer clears it.
        QCOMPARE(till.socket->socket()->pendingAckCount(), reply.isUndefined() ? 1 : 0);
    }

    // Keys are listed in sorted order because json() prints them so; the order on the wire has a
    // test of its own. Arguments that were not given are missing from the payload instead of being
    // null.
    void payloadsAsSent_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("withAck");
        QTest::newRow("submit") << "submit"
                                << "print:submit"
                                << R"({"area":"Kitchen","bytesB64":"AAE=","jobId":"j1","label":"KOT 12",)"
                                   R"("payloadType":"bytes"})"
                                << true;
        QTest::newRow("create, by name")
            << "create by name"
            << "print:ticket:create"
            << R"({"byName":"Asha","printedLocally":false,"tickets":[{"key":"k1"}]})" << true;
        // Without a name the byName key is left out altogether.
        QTest::newRow("create, no name") << "create"
                                         << "print:ticket:create"
                                         << R"({"printedLocally":false,"tickets":[{"key":"k1"}]})" << true;
        QTest::newRow("summary") << "summary"
                                 << "print:ledger:summary"
                                 << "{}" << true;
        QTest::newRow("probe via hub")
            << "probe"
            << "print:hub:probe-printer"
            << R"({"ip":"192.168.1.50","port":9100,"printerId":"p1","probeId":"q1"})" << true;
        QTest::newRow("query") << "query"
                               << "print:hub:query"
                               << "{}" << true;
        QTest::newRow("set active") << "set active"
                                    << "print:hub:set-active"
                                    << R"({"hubId":"h1"})" << true;
        QTest::newRow("register")
            << "register"
            << "print:hub:register"
            << R"({"id":"h1","ip":"192.168.1.20","label":"Counter","platform":"windows"})" << true;
        // Calling with the id alone reports a ticket as done and not refused, with both area lists
        // present but empty.
        QTest::newRow("report, defaults") << "report"
                                          << "print:ticket:report"
                                          << R"({"done":true,"failedAreas":{},"id":"t1","printedAreas":[],)"
                                             R"("refused":false})"
                                          << true;
        QTest::newRow("report, all given")
            << "report all"
            << "print:ticket:report"
            << R"({"done":false,"failedAreas":{"Bar":"offline"},"id":"t1","printedAreas":["Kitchen"],)"
               R"("refused":true,"via":"hub"})"
            << true;
        QTest::newRow("ack, ok") << "ack"
                                 << "print:ack"
                                 << R"({"jobId":"j1","ok":true})" << true;
        QTest::newRow("ack, failed") << "ack failed"
                                     << "print:ack"
                                     << R"({"error":"paper out","jobId":"j1","ok":false,"phase":"print"})"
                                     << true;
        // The three last rows are sent without asking for an answer, hence the false. Here neither
        // an error nor a latency was given, so both keys are absent.
        QTest::newRow("probe result, unreachable")
            << "probe result"
            << "print:hub:probe-result"
            << R"({"ip":"192.168.1.50","port":9100,"probeId":"q1","reachable":false})" << false;
        QTest::newRow("probe result, all given")
            << "probe result all"
            << "print:hub:probe-result"
            << R"({"error":"refused","ip":"192.168.1.50","latencyMs":12,"port":9100,"probeId":"q1",)"
               R"("reachable":true})"
            << false;
        QTest::newRow("unregister") << "unregister"
                                    << "print:hub:unregister"
                                    << R"({"forget":true})" << false;
    }
    void payloadsAsSent() {
        QFETCH(QString, call);
        QFETCH(QString, event);
        QFETCH(QString, payload);
        QFETCH(bool, withAck);
        Till till(m_token);
        QVERIFY(till.connect());
        QTRY_VERIFY_WITH_TIMEOUT(till.socket->isConnected(), kWaitMs);
        // Without an answer, the calls that wait would each take their full 6 s or 8 s.
        QVERIFY(m_server.setAck(event, QJsonObject{{"ok", true}}));
        PosSocket& s = *till.socket;
        OrderedJson job = OrderedJson::object();
        job.add(u"jobId", QStringLiteral("j1"))
            .add(u"area", QStringLiteral("Kitchen"))
            .add(u"payloadType", QStringLiteral("bytes"))
            .add(u"bytesB64", QStringLiteral("AAE="))
            .add(u"label", QStringLiteral("KOT 12"));
        // A call name that matches no branch sends nothing, and the wait for one event below then
        // fails.
        if (call == "submit")
            QCoro::waitFor(s.submitPrintJob(job));
        else if (call == "create by name")
            QCoro::waitFor(s.createTickets(oneTicket(), QString("Asha")));
        else if (call == "create")
            QCoro::waitFor(s.createTickets(oneTicket()));
        else if (call == "summary")
            QCoro::waitFor(s.ledgerSummary());
        else if (call == "probe")
            QCoro::waitFor(s.requestProbeViaHub("192.168.1.50", 9100, "p1", "q1"));
        else if (call == "query")
            QCoro::waitFor(s.queryHub());
        else if (call == "set active")
            QCoro::waitFor(s.setActiveHub("h1"));
        else if (call == "register")
            QCoro::waitFor(s.registerHub("h1", "192.168.1.20", "Counter", "windows"));
        else if (call == "report")
            QCoro::waitFor(s.reportTicket("t1"));
        else if (call == "report all")
            QCoro::waitFor(
                s.reportTicket("t1", {"Kitchen"}, {{"Bar", "offline"}}, QString("hub"), false, true));
        else if (call == "ack")
            QCoro::waitFor(s.ackPrintJob("j1", true));
        else if (call == "ack failed")
            QCoro::waitFor(s.ackPrintJob("j1", false, QString("paper out"), QString("print")));
        else if (call == "probe result")
            s.sendProbeResult(std::nullopt, "192.168.1.50", std::nullopt, 9100, "q1", false);
        else if (call == "probe result all")
            s.sendProbeResult(QString("refused"), "192.168.1.50", 12, 9100, "q1", true);
        else if (call == "unregister")
            s.unregisterHub(true);

        // The calls that need no answer return before the server has the event, so it is waited
        // for.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.socketEvents().size(), 1, kWaitMs);
        const QJsonObject sent = m_server.socketEvents().at(0).toObject();
        QCOMPARE(sent.value("event").toString(), event);
        QCOMPARE(sent.value("withAck").toBool(), withAck);
        // The whole payload travels as one argument.
        QCOMPARE(sent.value("args").toArray().size(), 1);
        QCOMPARE(json(sent.value("args").toArray().at(0)), payload);
    }

    void notConnectedGivesDefaultsAndSendsNothing_data() {
        QTest::addColumn<bool>("socketExists");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("expected");
        // Registering is the one operation here that says why it failed.
        const QList<std::pair<QString, QString>> defaults{
            {"submitPrintJob", "none"},
            {"createTickets", "none"},
            {"ledgerSummary", "none"},
            {"requestProbeViaHub", "false"},
            {"queryHub", kOffline},
            {"setActiveHub", "false"},
            {"registerHub", "ok=false error=Not connected"},
            {"reportTicket", "none"},
            {"ackPrintJob", "none"},
        };
        // Two situations, no socket at all and one still trying to connect, times nine operations
        // make 18 rows.
        for (const bool exists : {false, true}) {
            for (const auto& [op, expected] : defaults) {
                const QString row = (exists ? "connecting: " : "no socket: ") + op;
                QTest::newRow(qPrintable(row)) << exists << op << expected;
            }
        }
    }
    void notConnectedGivesDefaultsAndSendsNothing() {
        QFETCH(bool, socketExists);
        QFETCH(QString, op);
        QFETCH(QString, expected);
        Till till(m_token);
        if (socketExists) {
            // Keeps the server turning tills away until the call with 0 further down, so that the
            // socket exists but cannot connect.
            QVERIFY(m_server.refuseSockets(60000));
            QVERIFY(till.connect());
            QVERIFY(till.socket->socket() && !till.socket->isConnected());
        }
        QCOMPARE(runOperation(*till.socket, op), expected);
        if (socketExists) {
            // An operation that wants an answer must not be queued. Otherwise a job the caller was
            // told was not sent would still be printed after the link came up.
            QCOMPARE(till.socket->socket()->bufferedCount(), 0);
            QCOMPARE(till.socket->socket()->pendingAckCount(), 0);
            QVERIFY(m_server.refuseSockets(0));
            // Connects after all, since anything queued would be sent now. The last line then
            // finds nothing at the server.
            QTRY_VERIFY_WITH_TIMEOUT(till.socket->isConnected(), kWaitMs);
        }
        QCOMPARE(m_server.socketEvents().size(), 0);
    }

    void fireAndForgetWaitsForTheConnection() {
        Till till(m_token);
        // Before there is a socket nothing is kept: these two calls are lost, and their probe id
        // q0 must not turn up later.
        till.socket->sendProbeResult(std::nullopt, "10.0.0.9", std::nullopt, 9100, "q0", false); // no socket
        till.socket->unregisterHub();
        QVERIFY(m_server.refuseSockets(60000));
        QVERIFY(till.connect());
        till.socket->sendProbeResult(std::nullopt, "10.0.0.9", 4, 9100, "q1", true);
        till.socket->unregisterHub();
        till.socket->socket()->emitEvent("print:job:printed-here", {QJsonObject{{"jobId", "j7"}}});
        // The probe result, the unregistering and the event sent directly on the client; the two
        // calls made without a socket are not among them.
        QCOMPARE(till.socket->socket()->bufferedCount(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(logHas("connect error: "), kWaitMs); // turned away meanwhile

        QVERIFY(m_server.refuseSockets(0));
        // Three events arrive, not five, and below they come in the order in which they were
        // queued.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.socketEvents().size(), 3, kWaitMs);
        QStringList order;
        for (const QJsonValue& event : m_server.socketEvents())
            order << event.toObject().value("event").toString();
        QCOMPARE(order,
                 (QStringList{"print:hub:probe-result", "print:hub:unregister", "print:job:printed-here"}));
        // q1, not q0: the first probe result came from the call made after the socket existed.
        QCOMPARE(m_server.socketEvents().at(0).toObject().value("args").toArray().at(0).toObject().value(
                     "probeId"),
                 QJsonValue("q1"));
    }

    void lateAnswerIsATimeoutAndIgnored() {
        TcpRelay relay(m_server.httpsPort());
        // Must be set before the till connects, so that its link runs through the relay. init()
        // puts the host back for the next test.
        qputenv("KELVANE_API_HOST", relay.host().toUtf8());
        Till till(m_token, fastTimings(1s));
        QVERIFY(till.connect());
        QTRY_VERIFY_WITH_TIMEOUT(till.socket->isConnected(), kWaitMs);
        QVERIFY(m_server.setAck("print:submit", QJsonObject{{"routed", "hub"}}));

        // Held only once the link is up, because the handshake needs the server's replies as well.
        relay.holdReplies();
        QCOMPARE(QCoro::waitFor(till.socket->submitPrintJob(printJobNamed("j1"))), QString("timeout"));
        QTRY_COMPARE_WITH_TIMEOUT(m_server.socketEvents().size(), 1, kWaitMs); // the server did answer
        // The answer to the first job reaches the socket now, after its caller was told "timeout".
        relay.release();                                                       // ... too late

        QVERIFY(m_server.setAck("print:submit", QJsonObject{{"routed", "printer"}}));
        // The second job gets its own answer. Were the late one taken for it, the result would be
        // "hub".
        QCOMPARE(QCoro::waitFor(till.socket->submitPrintJob(printJobNamed("j2"))), QString("printer"));
        // The late answer was dropped without effect on any caller, but it did clear the entry its
        // time-out had left behind.
        QCOMPARE(till.socket->socket()->pendingAckCount(), 0);
        QVERIFY(till.socket->isConnected());
    }

    // Given timers of its own, the socket's acknowledgement waits and its back-off move with them
    // alone: a silent server is a time-out only once they passed the wait, and a dropped link comes
    // back only once they passed the back-off.
    void waitsRunOnTheGivenTimers() {
        // The socket uses it through a plain pointer, so it is declared before the till and
        // destroyed after it.
        ManualTimerSource timers;
        PosSocketTimings timings = fastTimings(1s);
        // Chosen so that the first retry is due after exactly 400 ms, which the steps of 399 and 1
        // below depend on.
        timings.reconnection = {400ms, 400ms, 0};
        timings.timers = &timers;
        Till till(m_token, timings);
        QVERIFY(till.connect());
        QTRY_VERIFY_WITH_TIMEOUT(till.socket->isConnected(), kWaitMs);

        std::optional<QString> routed;
        // Takes what it needs as parameters, which are copied into the coroutine's frame. Captures
        // would live in the lambda object instead and be gone if that went first.
        auto submitting = [](std::shared_ptr<PosSocket> socket, std::optional<QString>* out) -> QCoro::Task<void> {
            auto asking = socket->submitPrintJob(printJobNamed("j1"));
            *out = co_await std::move(asking);
        };
        // Runs beside the test. Waiting for the result here would block, since time passes only
        // when the test advances it.
        runDetached(submitting(till.socket, &routed), QStringLiteral("test"));
        // Once the server has the event, the request is out and its wait of 1 s is running.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.socketEvents().size(), 1, kWaitMs);
        QCoreApplication::processEvents();
        // One millisecond short of the wait, so there must be no result yet; the next step
        // completes it.
        timers.advance(999ms);
        QCoreApplication::processEvents();
        QVERIFY(!routed);
        timers.advance(1ms);
        QTRY_COMPARE_WITH_TIMEOUT(routed, std::optional<QString>("timeout"), kWaitMs);

        QCOMPARE(m_server.dropSockets(), 1);
        // The back-off starts when the socket notices the cut, so time may be advanced only after
        // that.
        QTRY_VERIFY_WITH_TIMEOUT(logHas("disconnected"), kWaitMs);
        timers.advance(399ms);
        QCoreApplication::processEvents();
        // After 399 of 400 ms nobody has come back to the server.
        QCOMPARE(m_server.sockets().size(), 0);
        timers.advance(1ms);
        QTRY_VERIFY_WITH_TIMEOUT(till.socket->isConnected(), kWaitMs);
    }

    void payloadsKeepTheirKeyOrder() {
        Till till(m_token);
        QVERIFY(till.connect());
        QTRY_VERIFY_WITH_TIMEOUT(till.socket->isConnected(), kWaitMs);
        // Answers promptly, so that the six waiting calls below do not run into their time-outs.
        QVERIFY(setPrintAcks("normal"));
        PosSocket& s = *till.socket;
        OrderedJson job = OrderedJson::object();
        job.add(u"jobId", "j1")
            .add(u"area", "Kitchen")
            .add(u"payloadType", "bytes")
            .add(u"bytesB64", "AAE=")
            .add(u"label", "KOT 12");
        OrderedJson ticket = OrderedJson::object();
        ticket.add(u"key", "k1")
            .add(u"kind", "KOT")
            .add(u"label", "KOT 12")
            .add(u"areaName", "")
            .add(u"bytesB64", "AAE=");
        OrderedJson tickets = OrderedJson::array();
        tickets.append(ticket);

        QCoro::waitFor(s.submitPrintJob(job));
        QCoro::waitFor(s.createTickets(tickets, QString("Asha")));
        // The empty map of failed areas is still sent, as {}.
        QCoro::waitFor(s.reportTicket("t1", {"Kitchen@127.0.0.1:9100"}, {}, QString("LAN"), true, false));
        QCoro::waitFor(s.ackPrintJob("j1", false, QString("paper out"), QString("received")));
        QCoro::waitFor(s.registerHub("h1", "192.168.1.20", "Counter", "Windows"));
        QCoro::waitFor(s.requestProbeViaHub("192.168.1.50", 9100, "p1", "q1"));
        s.sendProbeResult(QString("refused"), "192.168.1.50", 12, 9100, "q1", false);
        // Six calls were awaited, but the probe result returns at once, so the seventh text may
        // still be on its way.
        QTRY_COMPARE_WITH_TIMEOUT(payloadTexts().size(), 7, kWaitMs);
        // The order is fixed by each operation and not by its parameters: registering takes the id
        // first but sends it last, and a probe result takes the error first but sends the probe id
        // first.
        QCOMPARE(
            payloadTexts(),
            (QStringList{
                R"(print:submit {"jobId":"j1","area":"Kitchen","payloadType":"bytes","bytesB64":"AAE=","label":"KOT 12"})",
                R"(print:ticket:create {"tickets":[{"key":"k1","kind":"KOT","label":"KOT 12","areaName":"","bytesB64":"AAE="}],"printedLocally":false,"byName":"Asha"})",
                R"(print:ticket:report {"id":"t1","printedAreas":["Kitchen@127.0.0.1:9100"],"failedAreas":{},"via":"LAN","done":true,"refused":false})",
                R"(print:ack {"jobId":"j1","ok":false,"error":"paper out","phase":"received"})",
                R"(print:hub:register {"label":"Counter","ip":"192.168.1.20","platform":"Windows","id":"h1"})",
                R"(print:hub:probe-printer {"probeId":"q1","ip":"192.168.1.50","port":9100,"printerId":"p1"})",
                R"(print:hub:probe-result {"probeId":"q1","reachable":false,"error":"refused","ip":"192.168.1.50","port":9100,"latencyMs":12})",
            }));
    }

    // The fake server's own answers, and what its late, missing and malformed ones give.
    void serverAnswers_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("expected");
        QTest::newRow("submit without a hub") << "normal"
                                              << "submitPrintJob"
                                              << "none";
        QTest::newRow("submit, late") << "late"
                                      << "submitPrintJob"
                                      << "timeout";
        QTest::newRow("submit, malformed") << "malformed"
                                           << "submitPrintJob"
                                           << "none";
        // The keys are sorted by json(), not shown in the order the server wrote them.
        QTest::newRow("create") << "normal"
                                << "createTickets"
                                << R"([{"existed":false,"id":"tkt-1","status":"PENDING"}])";
        QTest::newRow("create, late") << "late"
                                      << "createTickets"
                                      << "none";
        QTest::newRow("summary") << "normal"
                                 << "ledgerSummary"
                                 << R"({"held":0,"late":0,"unprinted":0})";
        QTest::newRow("summary, malformed") << "malformed"
                                            << "ledgerSummary"
                                            << "none";
        // Differs from the local default by the chosenHubId key, which shows that the server's own
        // answer came through.
        QTest::newRow("query without hubs") << "normal"
                                            << "queryHub"
                                            << R"({"chosenHubId":null,"hubs":[],"online":false})";
        QTest::newRow("query, malformed") << "malformed"
                                          << "queryHub" << kOffline;
        QTest::newRow("query, missing") << "missing"
                                        << "queryHub" << kOffline;
        QTest::newRow("register") << "normal"
                                  << "registerHub"
                                  << "ok=true error=none";
        QTest::newRow("register, late") << "late"
                                        << "registerHub"
                                        << "ok=false error=The server did not answer";
        // No hub was registered in this test, so the server refuses the id.
        QTest::newRow("set active, unknown hub") << "normal"
                                                 << "setActiveHub"
                                                 << "false";
        QTest::newRow("probe without a hub") << "normal"
                                             << "requestProbeViaHub"
                                             << "false";
    }
    void serverAnswers() {
        QFETCH(QString, mode);
        QFETCH(QString, op);
        QFETCH(QString, expected);
        // In these modes no answer comes in time, so a short wait keeps the row quick.
        const bool slow = mode == "late" || mode == "missing";
        Till till(m_token, fastTimings(slow ? 300ms : 6s));
        QVERIFY(till.connect());
        QTRY_VERIFY_WITH_TIMEOUT(till.socket->isConnected(), kWaitMs);
        // A late answer comes after 2000 ms, well past the wait of 300 ms. Only the event of the
        // tested operation is changed; the others stay silent.
        QVERIFY(setPrintAcks(mode, kEventOf.value(op), 2000));
        QCOMPARE(runOperation(*till.socket, op), expected);
    }

    void aRegisteredHubIsListedAndGetsTheRelay() {
        // Both use the same token, but each has its own key store and so its own device id.
        Till hub(m_token);
        Till till(m_token);
        QVERIFY(hub.connect() && till.connect());
        QTRY_VERIFY_WITH_TIMEOUT(hub.socket->isConnected() && till.socket->isConnected(), kWaitMs);
        QVERIFY(setPrintAcks("normal"));
        // Listens before any job is sent, because a stream keeps nothing for later listeners.
        Recorder<QJsonObject> jobs(hub.socket->printJobs());
        QCOMPARE(QCoro::waitFor(hub.socket->registerHub("AB12", "10.0.0.4", "Counter PC", "Windows")).ok,
                 true);
        const QJsonObject status = QCoro::waitFor(till.socket->queryHub());
        QCOMPARE(status["online"], QJsonValue(true));
        // The only registered hub is also the chosen one, without a call to setActiveHub().
        QCOMPARE(status["chosenHubId"], QJsonValue("AB12"));
        QCOMPARE(status["hubs"].toArray().at(0)["label"], QJsonValue("Counter PC"));
        // With a hub present the job is routed to it, where the same call without one gives
        // "none".
        QCOMPARE(QCoro::waitFor(till.socket->submitPrintJob(printJobNamed("j9"))), QString("hub"));
        QTRY_COMPARE_WITH_TIMEOUT(jobs.values.size(), 1, kWaitMs);
        QCOMPARE(jobs.values.at(0)["jobId"], QJsonValue("j9"));
    }

    void payloadsThatAreNoObjectAreDroppedAndLogged() {
        Till till(m_token);
        Recorder<QJsonObject> jobs(till.socket->printJobs());
        QVERIFY(till.connect());
        QTRY_VERIFY_WITH_TIMEOUT(till.socket->isConnected(), kWaitMs);
        bool ok = false;
        // The two unusable payloads go first. When the good one arrives they have been dealt with,
        // and no further wait is needed.
        m_server.control("POST", "/printing/push", {{"event", "print:job"}, {"payload", QJsonArray{1}}}, &ok);
        QVERIFY(ok);
        m_server.control("POST", "/printing/push", {{"event", "print:job"}, {"payload", "j1"}}, &ok);
        m_server.control("POST", "/printing/push",
                         {{"event", "print:job"}, {"payload", QJsonObject{{"jobId", "j2"}}}}, &ok);
        QTRY_COMPARE_WITH_TIMEOUT(jobs.values.size(), 1, kWaitMs);
        QCOMPARE(jobs.values.at(0)["jobId"], QJsonValue("j2"));
        // One line for the list and one for the text; the message names the event but not the
        // payload.
        QCOMPARE(logSinceInit().count("  socket  print:job dropped: its payload is not an object\n"), 2);
    }

    void printEventsReachTheirStream_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(kPrintStreams)); ++i)
            QTest::newRow(kPrintStreams[i].event) << i;
    }
    void printEventsReachTheirStream() {
        QFETCH(int, index);
        Till till(m_token);
        // Held by pointer, because a recorder cannot be copied and its callbacks refer to its
        // address, which must not change as the vector grows.
        std::vector<std::unique_ptr<Recorder<QJsonObject>>> recorders;
        for (const PrintStream& stream : kPrintStreams)
            recorders.push_back(
                std::make_unique<Recorder<QJsonObject>>((till.socket.get()->*stream.getter)()));
        QVERIFY(till.connect());
        QTRY_VERIFY_WITH_TIMEOUT(till.socket->isConnected(), kWaitMs);

        const QString event = kPrintStreams[index].event;
        const QJsonObject first{{"jobId", "j1"}, {"bytesB64", "G0A="}, {"nested", QJsonObject{{"a", 1}}}};
        const QJsonObject second{{"jobId", "j2"}};
        QCOMPARE(m_server.emitEvent(event, {first}), 1);
        // Wrapped in a QJsonValue so that the list stays a single argument instead of becoming the
        // list of arguments.
        QCOMPARE(m_server.emitEvent(event, {QJsonValue(QJsonArray{first})}), 1); // not a map: dropped
        QCOMPARE(m_server.emitEvent(event, {QJsonValue("text")}), 1);
        QCOMPARE(m_server.emitEvent(event, {second}), 1);
        // The good event sent last shows that the two before it were passed over and did not stop
        // the stream.
        QTRY_COMPARE_WITH_TIMEOUT(recorders[index]->values.size(), 2, kWaitMs);
        QCOMPARE(recorders[index]->values, (QList<QJsonObject>{first, second}));
        // Event names share beginnings, such as print:job and print:job:received, so each stream
        // must match the whole name.
        for (int i = 0; i < int(recorders.size()); ++i) {
            if (i != index)
                QVERIFY2(recorders[i]->values.isEmpty(), kPrintStreams[i].event);
        }
    }

    void syncSignalsAreReadAndLogged_data() {
        QTest::addColumn<QJsonValue>("payload");
        QTest::addColumn<bool>("published");
        QTest::addColumn<QStringList>("scopes");
        QTest::addColumn<QString>("tableId"); // null: none
        QTest::addColumn<QString>("logLine");
        const auto obj = [](const char* text) { return QJsonValue(QJsonDocument::fromJson(text).object()); };
        QTest::newRow("scopes and table") << obj(R"({"scopes":["tables","kot"],"tableId":"t7","alert":true})")
                                          << true << QStringList{"tables", "kot"} << "t7"
                                          << "sync:invalidate tables,kot";
        // Scopes that are numbers are turned into text, in the same order.
        QTest::newRow("numbers as scopes") << obj(R"({"scopes":[1,2]})") << true << QStringList{"1", "2"}
                                           << QString() << "sync:invalidate 1,2";
        QTest::newRow("case kept, numeric table")
            << obj(R"({"scopes":["Tables"],"tableId":7})") << true << QStringList{"Tables"} << "7"
            << "sync:invalidate Tables";
        // Still published, with no scopes. The log line then ends in the space before the empty
        // list.
        QTest::newRow("scopes not a list")
            << obj(R"({"scopes":"tables"})") << true << QStringList{} << QString() << "sync:invalidate ";
        // A payload that is not an object is not published, and no log line is checked for it.
        QTest::newRow("a text") << QJsonValue("tables") << false << QStringList{} << QString() << "";
        QTest::newRow("a list") << QJsonValue(QJsonArray{"tables"}) << false << QStringList{} << QString()
                                << "";
    }
    void syncSignalsAreReadAndLogged() {
        QFETCH(QJsonValue, payload);
        QFETCH(bool, published);
        QFETCH(QStringList, scopes);
        QFETCH(QString, tableId);
        QFETCH(QString, logLine);
        Till till(m_token);
        // Named with an underscore because Qt defines signals as a macro.
        Recorder<SyncSignal> signals_(till.socket->syncSignals());
        QVERIFY(till.connect());
        QTRY_VERIFY_WITH_TIMEOUT(till.socket->isConnected(), kWaitMs);

        QCOMPARE(m_server.emitEvent("sync:invalidate", {payload}), 1);
        // A marker with a known scope. Events keep their order, so once it arrives the one before
        // it has been published or dropped.
        QCOMPARE(m_server.emitEvent("sync:invalidate", {QJsonObject{{"scopes", QJsonArray{"end"}}}}), 1);
        QTRY_VERIFY_WITH_TIMEOUT(
            !signals_.values.isEmpty() && signals_.values.last().scopes == QStringList{"end"}, kWaitMs);
        // The tested signal and the marker, or the marker alone when the payload was dropped.
        QCOMPARE(signals_.values.size(), published ? 2 : 1);
        if (published) {
            const SyncSignal& signal = signals_.values.first();
            QCOMPARE(signal.scopes, scopes);
            QCOMPARE(signal.tableId, tableId.isNull() ? std::nullopt : std::optional<QString>(tableId));
            // The line break pins the end of the line, so that extra scopes would not pass
            // unnoticed.
            QVERIFY(logSinceInit().contains("  socket  " + logLine + "\n"));
        }
    }

    void disposeEndsEveryStream() {
        Till till(m_token);
        std::vector<std::unique_ptr<Recorder<QJsonObject>>> prints;
        for (const PrintStream& stream : kPrintStreams)
            prints.push_back(std::make_unique<Recorder<QJsonObject>>((till.socket.get()->*stream.getter)()));
        // Subscribed before connecting like the others, so the recorder holds the full history of
        // the link.
        Recorder<bool> connection(till.socket->connection());
        Recorder<SyncSignal> syncs(till.socket->syncSignals());
        QVERIFY(till.connect());
        QTRY_VERIFY_WITH_TIMEOUT(till.socket->isConnected(), kWaitMs);

        // The socket is gone when the call returns, while the ends of the streams come through the
        // event loop.
        till.socket->dispose();
        QVERIFY(!till.socket->socket());
        QTRY_VERIFY_WITH_TIMEOUT(connection.done, kWaitMs);
        // Not waited for: the other streams must have ended by the time the end of the connection
        // stream is seen.
        QVERIFY(syncs.done);
        for (const auto& recorder : prints)
            QVERIFY(recorder->done);
        QCOMPARE(connection.values, (QList<bool>{true, false, false})); // values sent before the end arrive
        QTRY_COMPARE_WITH_TIMEOUT(m_server.sockets().size(), 0, kWaitMs);

        // The token is still good, so it is the disposal alone that rules out another connection.
        QVERIFY(!till.connect());
        QVERIFY(!till.socket->socket());
        // Someone who listens after the end is told of it as well, instead of waiting for ever.
        Recorder<bool> late(till.socket->connection());
        QTRY_VERIFY_WITH_TIMEOUT(late.done, kWaitMs);
    }
};

KELVANE_TEST_GUILESS_MAIN(TestPosSocket)
#include "test_pos_socket.moc"
