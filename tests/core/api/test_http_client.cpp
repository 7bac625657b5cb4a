// ctest-label: integration
// The HTTP client against the fake restaurant server over real TLS, and against loopback peers that
// stall at each stage of a request.

#include "core/api/http_client.h"

#include "core/api/api_constants.h"
#include "core/api/http_timers.h"
#include "core/api/session_store.h"
#include "platform/memory_secure_store.h"
#include "platform/platform.h"
#include "support/fake_server.h"
#include "support/http_outcome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "support/test_main.h"
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

using namespace std::chrono_literals;

// Makes the enum known to Qt's meta-type system, through which QTest stores the values of a data
// column; transportFailures_data has a column of this type.
Q_DECLARE_METATYPE(HttpFailureKind)

namespace {

using TextMap = QMap<QString, QString>;

// What one request gave: the reply handed back, or the client's error.

// What the client reported through its three callbacks.
struct Reports {
    // Each list keeps its reports in the order they came, so a test can check the sequence as well
    // as the number: reachable holding false and then true is an outage followed by a recovery.
    QList<ClockSkew> skews;
    QList<bool> reachable;
    QList<ServerRefusal> signedOut;
};

// A TLS peer with the fake server's certificate that completes the handshake and then stops reading.
class DeafTlsPeer : public QSslServer {
public:
    // Reads the certificate and key that the fake server keeps in its state folder, so a client
    // that trusts that server also completes the handshake with this peer. The key is read as an
    // elliptic-curve key; one of another type would not load. Gives false when either file cannot
    // be opened or the port cannot be listened on.
    bool start(const QString& stateDir) {
        QFile certFile(QDir(stateDir).filePath(QStringLiteral("cert.pem")));
        QFile keyFile(QDir(stateDir).filePath(QStringLiteral("key.pem")));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return false;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(certFile.readAll(), QSsl::Pem));
        config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        setSslConfiguration(config);
        connect(this, &QTcpServer::pendingConnectionAvailable, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpServer::hasPendingConnections()) {
                QTcpSocket* socket = nextPendingConnection();
                // With room for one byte the socket stops reading, the kernel's buffers on both
                // sides fill, and the sender's writes come to a halt. A size of 0 would mean no
                // limit and undo this.
                socket->setReadBufferSize(1); // the rest of the body waits in the kernel's buffers
                socket->setParent(this);
            }
        });
        return listen(QHostAddress::LocalHost);
    }
};

// Notes, at its first paint once watching, how much of a request's body Qt had read.
// Passes loopback connections on to a port, counting them and the bytes the far side sends back.
class CountingRelay : public QTcpServer {
public:
    // Listens as soon as it is built, on a port the system picks. A failure to listen shows only
    // through isListening, which the user of the relay has to check.
    explicit CountingRelay(quint16 to) : m_to(to) { listen(QHostAddress::LocalHost); }
    int connections = 0;
    qint64 bytesBack = 0;

protected:
    void incomingConnection(qintptr descriptor) override {
        ++connections;
        auto* near = new QTcpSocket(this);
        near->setSocketDescriptor(descriptor);
        auto* far = new QTcpSocket(this);
        far->connectToHost(QHostAddress::LocalHost, m_to);
        connect(near, &QTcpSocket::readyRead, far, [near, far] { far->write(near->readAll()); });
        // Takes over what the near side still holds when the far side comes up. With nothing
        // waiting an empty array is written, which sends nothing.
        connect(far, &QTcpSocket::connected, far, [near, far] { far->write(near->readAll()); });
        connect(far, &QTcpSocket::readyRead, near, [this, near, far] {
            const QByteArray bytes = far->readAll();
            // Only bytes from the far side are counted. The server's half of a TLS handshake is
            // enough to move this above zero, before any request has been made.
            bytesBack += bytes.size();
            near->write(bytes);
        });
        // Closing one side closes the other. disconnectFromHost first sends what is still waiting
        // to be written, so the last bytes of an answer are not lost with the connection.
        connect(near, &QTcpSocket::disconnected, far, &QTcpSocket::disconnectFromHost);
        connect(far, &QTcpSocket::disconnected, near, &QTcpSocket::disconnectFromHost);
    }

private:
    quint16 m_to;
};

// Records the state of a request at one moment, the first paint after watching is switched on. The
// test fills in the body and hooks up the sent signal before it sets watching, so an earlier paint
// leaves no record.
class BodyWatchWindow : public QWidget {
public:
    // A QPointer turns null when the device is deleted, which lets the paint tell a body that has
    // gone from one that has not been read.
    QPointer<QIODevice> body;
    bool watching = false;
    bool written = false; // Qt said the request went out
    // At the first paint while watching: how much of the body Qt had taken (none when the reply and
    // its body had gone already), and whether it had said the request went out.
    std::optional<std::optional<qint64>> takenAtPaint;
    bool writtenAtPaint = false;

protected:
    void paintEvent(QPaintEvent*) override {
        // Later paints are ignored, since by then the request may have finished and would look
        // fine whatever the first paint saw. A recorded position of 0 would mean that the paint
        // came before Qt had read any of the body.
        if (watching && !takenAtPaint) {
            takenAtPaint = body ? std::optional<qint64>(body->pos()) : std::nullopt;
            writtenAtPaint = written;
        }
    }
};

} // namespace

// The tests share one fake server, while the stores, the client and the reports are made anew for
// each row. A test scripts the server's next answers, sends through the client, and then compares
// three things: the outcome, the requests the server recorded, and what the callbacks put into the
// reports.
class TestHttpClient : public QObject {
    Q_OBJECT

private:
    FakeServer m_server;
    std::shared_ptr<MemorySecureStore> m_secure;
    // Shared with the client, so a test can save another token while a request is out, and a
    // second client built on it finds the same session.
    std::shared_ptr<SessionStore> m_store;
    Reports m_reports;
    std::unique_ptr<HttpClient> m_client;
    std::unique_ptr<ScopedPlatform> m_platform;

    std::unique_ptr<HttpClient> makeClient(HttpClientOptions options = {});
    QString signIn();
    RecordedRequest lastRequest(const QString& server = QStringLiteral("https"));
    bool sendBehindAHeldUi(const QByteArray& body, std::optional<Outcome>& outcome,
                           std::optional<QCoro::Task<>>& running);

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addressesJoinOnTheWire_data();
    void addressesJoinOnTheWire();
    void dotSegmentsAreNeverSent_data();
    void dotSegmentsAreNeverSent();
    void headersOfEveryRequest_data();
    void headersOfEveryRequest();
    void redirects_data();
    void redirects();
    void deviceIdIsKeptOnceRead();
    void unreadableStoreSendsWithoutSecrets();

    void repliesBelow500AreHandedBack_data();
    void repliesBelow500AreHandedBack();
    void signedOutWatch_data();
    void signedOutWatch();
    void refusalOfAReplacedTokenIsIgnored();
    void serverErrorRaisesAndNextReplyIsOnline();

    void transportFailures_data();
    void transportFailures();
    void aCutPostIsSentOnce_data();
    void aCutPostIsSentOnce();
    void aPostsBodyIsTakenBeforeTheScreenRepaints();
    void cancelledRequest_data();
    void cancelledRequest();
    void aQueuedRequestWaitsItsTurn();
    void skewFromReplies();
    void tlsSettingsAreMadeAtTheFirstRequest();
    void theConnectionOpenedAheadCarriesTheFirstRequest();
    void aRequestOutlivesTheTimersItStartedOn();

    void downloads_data();
    void downloads();
    void repliesCutShortFail_data();
    void repliesCutShortFail();
    void tooLargeRepliesAreRefused_data();
    void tooLargeRepliesAreRefused();
    void bigRepliesArriveWhole();
    void bigRepliesLetTheLoopTurn();
    void aClientGoneWhileABigReplyIsTakenEndsItsRequest();
    void replyLimitsByEndpoint_data();
    void replyLimitsByEndpoint();
};

namespace {

// Limits short enough that a stall ends soon; which limit ran out is what the failure tests look at.
HttpClientOptions shortLimits(HttpClientOptions options = {}) {
    // Only the three limits are replaced; a base address or TLS settings already in the options
    // stay. The limits are equal, so how long a failure took does not say which one ran out and
    // the tests go by its kind.
    options.connectTimeout = 2s;
    options.sendTimeout = 2s;
    options.receiveTimeout = 2s;
    return options;
}

} // namespace

std::unique_ptr<HttpClient> TestHttpClient::makeClient(HttpClientOptions options) {
    // The callbacks write into this object's reports, whichever client calls them, so a client
    // made in the middle of a test adds to the same lists. The client shares the store held at the
    // time of the call, which is why init fills that first.
    HttpClientCallbacks callbacks;
    callbacks.onSkew = [this](ClockSkew skew) { m_reports.skews << skew; };
    callbacks.onReachable = [this](bool reachable, const QString&) { m_reports.reachable << reachable; };
    callbacks.onSignedOut = [this](const ServerRefusal& refusal) { m_reports.signedOut << refusal; };
    return std::make_unique<HttpClient>(m_store, callbacks, options);
}

// Signs in through the current client and puts the token in the store, from where later requests
// take it. Anything but a 201 gives an empty string and leaves the store as it was, so a test that
// depends on being signed in can check the result.
QString TestHttpClient::signIn() {
    const Outcome outcome =
        awaitOutcome(m_client->post(QStringLiteral("/common-auth/staff-login"),
                                    QJsonObject{{QStringLiteral("username"), QStringLiteral("cashier")},
                                                {QStringLiteral("pin"), QStringLiteral("1234")}}));
    if (!outcome.reply || outcome.reply->status != 201)
        return {};
    const QString token = outcome.reply->body[QLatin1String("data")][QLatin1String("accessToken")].toString();
    QCoro::waitFor(m_store->save(token));
    // The sign-in itself reported the server as reachable. Clearing that here lets a test compare
    // the lists with what its own requests caused.
    m_reports = {};
    return token;
}

// The server keeps one record for its https and http sides, so the newest entry of the side asked
// for is looked up from the end. When there is none, an empty request comes back, and the
// comparisons that follow fail on its missing path or headers.
RecordedRequest TestHttpClient::lastRequest(const QString& server) {
    const QList<RecordedRequest> all = m_server.requests();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (it->server == server)
            return *it;
    }
    return {};
}

// When a check fails here QTest runs none of the test functions, so the others can count on a
// running server and on the environment that leads the clients to it.
void TestHttpClient::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
}

// The order matters: the stores have to exist before makeClient passes them on, and the platform
// with its fixed host name is in place before a client that may ask for it. The name makes the
// device header predictable.
void TestHttpClient::init() {
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
    Platform bundle;
    bundle.hostName = [] { return QStringLiteral("till-7"); };
    m_platform = std::make_unique<ScopedPlatform>(std::move(bundle));
    m_secure = std::make_shared<MemorySecureStore>();
    m_store = std::make_shared<SessionStore>(m_secure);
    m_reports = {};
    m_client = makeClient();
}

void TestHttpClient::cleanup() {
    // The client goes before the platform it was built under, so whatever it does while ending
    // still finds the same host name.
    m_client.reset();
    m_platform.reset();
}

void TestHttpClient::addressesJoinOnTheWire_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<HttpQuery>("query");
    QTest::addColumn<QString>("receivedPath");
    QTest::addColumn<TextMap>("receivedQuery");

    using Query = TextMap;
    QTest::newRow("one slash after /api/v1")
        << "/pos-tables/all" << HttpQuery() << "/api/v1/pos-tables/all" << Query();
    QTest::newRow("doubled slashes collapse")
        << "//pos-tables//all" << HttpQuery() << "/api/v1/pos-tables/all" << Query();
    // The server's record holds the decoded values. Sent as it stands, "Ann & Bo=1+2 é" would end
    // at the & and turn its plus sign into a space, so getting the same text back shows that each
    // of these was escaped.
    QTest::newRow("query is encoded on the way")
        << "/pos-customers/search" << HttpQuery{{"q", "Ann & Bo=1+2 é"}, {"page", "2"}}
        << "/api/v1/pos-customers/search" << Query{{"q", "Ann & Bo=1+2 é"}, {"page", "2"}};
    QTest::newRow("three dots are an id like any other")
        << ApiConstants::tableSession("...") << HttpQuery() << "/api/v1/pos-tables/session/..." << Query();
    // The type comes from the path and the status from the query argument. Both must arrive in one
    // query, and neither may stay in the recorded path.
    QTest::newRow("query joins one already in the path")
        << "/pos-overview/orders?type=TAKEAWAY" << HttpQuery{{"status", "READY"}}
        << "/api/v1/pos-overview/orders" << Query{{"type", "TAKEAWAY"}, {"status", "READY"}};
}

void TestHttpClient::addressesJoinOnTheWire() {
    QFETCH(QString, path);
    QFETCH(HttpQuery, query);
    QFETCH(QString, receivedPath);
    QFETCH(TextMap, receivedQuery);

    const Outcome outcome = awaitOutcome(m_client->get(path, query));
    QVERIFY(outcome.reply);
    const RecordedRequest received = lastRequest();
    QCOMPARE(received.path, receivedPath);
    QCOMPARE(received.query, receivedQuery);
}

void TestHttpClient::dotSegmentsAreNeverSent_data() {
    QTest::addColumn<QString>("path");
    // By the rules for addresses, ".." removes the segment before it: /pos-tables/session/..
    // becomes /pos-tables/. An id made of dots would so reach another endpoint than the one meant.
    QTest::newRow("an id of two dots") << ApiConstants::tableSession("..");
    QTest::newRow("an id of one dot") << ApiConstants::tableSession(".");
    // %2e and %2E both stand for a dot, and address normalising treats them as one, so the check
    // has to see through the escapes in either case and also when only one dot is escaped.
    QTest::newRow("lower-case escapes") << "/pos-tables/session/%2e%2E";
    QTest::newRow("half escaped") << "/pos-tables/session/.%2E/x";
    QTest::newRow("a dot inside the path") << "/pos-tables/./all";
}

void TestHttpClient::dotSegmentsAreNeverSent() {
    QFETCH(QString, path);
    const qsizetype before = m_server.requests().size();
    const Outcome outcome = awaitOutcome(m_client->get(path));
    QVERIFY(!outcome.reply);
    QVERIFY(outcome.failure);
    QVERIFY2(outcome.failure->message().contains(QStringLiteral("was not sent")),
             qPrintable(outcome.failure->message()));
    // The unchanged count shows that the refusal came from the client and that nothing reached the
    // server.
    QCOMPARE(m_server.requests().size(), before);
}

void TestHttpClient::headersOfEveryRequest_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("address"); // API, OTHER and CLOCK stand for the fake server's hosts
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<bool>("secrets"); // the token (when signed in) and the device id

    // No token exists yet, but the device id goes out all the same, because secrets covers both
    // and only the token depends on being signed in.
    QTest::newRow("before sign-in") << false << "/pos-core/initial-data"
                                    << "https"
                                    << "till-7" << true;
    QTest::newRow("after sign-in") << true << "/pos-core/initial-data"
                                   << "https"
                                   << "till-7" << true;
    // An empty host name makes the client fall back on "Windows POS" in the device header.
    QTest::newRow("host name unreadable") << true << "/pos-core/initial-data"
                                          << "https"
                                          << "" << true;
    QTest::newRow("full address of the API server") << true << "https://API/api/v1/pos-core/initial-data"
                                                    << "https"
                                                    << "till-7" << true;
    // The same fake server on the same port, but under the name localhost. The host written in the
    // address decides, not the machine it leads to, so the token and the device id stay behind.
    QTest::newRow("another host over https") << true << "https://OTHER/api/v1/pos-core/initial-data"
                                             << "https"
                                             << "till-7" << false;
    QTest::newRow("plain http") << true << "http://CLOCK/"
                                << "http"
                                << "till-7" << false;
}

void TestHttpClient::headersOfEveryRequest() {
    QFETCH(bool, signedIn);
    QFETCH(QString, address);
    QFETCH(QString, server);
    QFETCH(QString, hostName);
    QFETCH(bool, secrets);

    Platform bundle;
    bundle.hostName = [hostName] { return hostName; };
    // Lies over the platform from init until this function returns. The client is then built anew,
    // so it cannot have kept the host name of the earlier one.
    ScopedPlatform platform(std::move(bundle));
    m_client = makeClient();

    const QString token = signedIn ? signIn() : QString();
    // Also stops a row whose sign-in failed: its token would be empty, and the header checks below
    // would fail for a misleading reason.
    QCOMPARE(token.isEmpty(), !signedIn);
    // The ports are known only at run time, so the rows carry placeholders. The replacement minds
    // upper and lower case, which leaves the "api" in /api/v1 alone.
    address.replace(QLatin1String("API"), m_server.apiHost())
        .replace(QLatin1String("OTHER"), QStringLiteral("localhost:%1").arg(m_server.httpsPort()))
        .replace(QLatin1String("CLOCK"), m_server.clockHost());
    QVERIFY(awaitOutcome(m_client->get(address)).reply);

    const RecordedRequest received = lastRequest(server);
    QCOMPARE(received.header("content-type"), QStringLiteral("application/json"));
    QCOMPARE(received.header("x-device-name"), hostName.isEmpty() ? QStringLiteral("Windows POS") : hostName);
    QCOMPARE(received.header("x-device-platform"), QStringLiteral("Windows"));
    QCOMPARE(received.header("x-app-version"), QStringLiteral("1.0.23"));
    QCOMPARE(received.header("x-print-ledger"), QStringLiteral("1"));
    QCOMPARE(received.headers.contains("authorization"), secrets && signedIn);
    QCOMPARE(received.headers.contains("x-device-id"), secrets);
    if (secrets && signedIn)
        QCOMPARE(received.header("authorization"), QStringLiteral("Bearer ") + token);
    if (secrets) {
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))
                    .match(received.header("x-device-id"))
                    .hasMatch());
        // The header must equal the stored value: an id made up for one request and not saved
        // would pass the pattern above, yet change with the next client.
        QCOMPARE(received.header("x-device-id"), m_secure->values().value(SessionStore::kDeviceId));
    }
}

void TestHttpClient::redirects_data() {
    QTest::addColumn<QString>("location"); // API and OTHER stand for the fake server's hosts
    QTest::addColumn<bool>("followed");

    QTest::newRow("to the API server: followed with the token")
        << "https://API/api/v1/pos-core/menu-version" << true;
    QTest::newRow("elsewhere: handed back, the token stays home")
        << "https://OTHER/api/v1/pos-core/menu-version" << false;
}

void TestHttpClient::redirects() {
    QFETCH(QString, location);
    QFETCH(bool, followed);

    const QString token = signIn();
    location.replace(QLatin1String("API"), m_server.apiHost())
        .replace(QLatin1String("OTHER"), QStringLiteral("localhost:%1").arg(m_server.httpsPort()));
    // The 302 is scripted for one path only, so when the client follows it, the menu version
    // answers with the usual 200. A redirect that is not followed is handed back as it came,
    // status 302.
    QVERIFY(m_server.setReply(QStringLiteral("GET"), QStringLiteral("/pos-tables/all"), 302, QJsonObject(),
                              {{QStringLiteral("Location"), location}}));

    const Outcome outcome = awaitOutcome(m_client->get(QStringLiteral("/pos-tables/all")));
    QVERIFY(outcome.reply);
    QCOMPARE(outcome.reply->status, followed ? 200 : 302);
    // Both hosts are the same fake server, so a redirect wrongly followed to the other one would
    // show up here as the last request, with the menu version's path. The token is expected either
    // way, on the followed request or on the only one.
    const RecordedRequest last = lastRequest();
    QCOMPARE(last.path, followed ? QStringLiteral("/api/v1/pos-core/menu-version")
                                 : QStringLiteral("/api/v1/pos-tables/all"));
    QCOMPARE(last.header("authorization"), QStringLiteral("Bearer ") + token);
}

void TestHttpClient::aQueuedRequestWaitsItsTurn() {
    // Qt sends six requests to one server at once; the seventh waits in its queue longer than the
    // connect time-out, and that wait is no failure to connect.
    signIn();
    // The time-outs on hand-moved timers: only the queue's wait counts, however slowly the six connect.
    ManualTimerSource timers;
    const HttpTimers::TestOverride onTimers(timers);
    HttpClientOptions options;
    // The clock is later moved by 1 s, well past these 400 ms. A limit that had begun to count
    // while the request was still queued would run out then.
    options.connectTimeout = 400ms;
    m_client = makeClient(options);
    // Each slow answer is held back for 1200 ms of real time, so the six connections are still
    // taken when the clock is moved.
    QVERIFY(m_server.setReply(QStringLiteral("GET"), QStringLiteral("/pos-tables/all"), 200, QJsonObject(),
                              {}, 1200));
    QVERIFY(m_server.clearRequests());
    // A QCoro task starts running when it is made, so these six requests reach Qt before the
    // seventh. The tasks are kept because their results are collected at the end.
    std::vector<QCoro::Task<Outcome>> slow;
    for (int i = 0; i < 6; ++i)
        slow.push_back(captureOutcome(m_client->get(QStringLiteral("/pos-tables/all"))));
    QCoro::Task<Outcome> queued = captureOutcome(m_client->get(QStringLiteral("/pos-core/menu-version")));
    // The six are on the wire and the seventh waits its turn past the connect time-out.
    const auto slowOnes = [this] {
        const QList<RecordedRequest> seen = m_server.requests();
        return std::count_if(seen.begin(), seen.end(),
                             [](const RecordedRequest& r) { return r.path.endsWith(u"/pos-tables/all"); });
    };
    QTRY_COMPARE(slowOnes(), 6);
    // Only now may the clock move. Before the six had reached the server, the same step would run
    // out their own connect limits.
    timers.advance(1s);

    const Outcome seventh = QCoro::waitFor(std::move(queued));
    QVERIFY2(seventh.reply, seventh.failure ? qPrintable(seventh.failure->message()) : "");
    QCOMPARE(seventh.reply->status, 200);
    for (QCoro::Task<Outcome>& task : slow)
        QVERIFY(QCoro::waitFor(std::move(task)).reply);
    // A connect time-out would have reported the server as unreachable, even if a later request
    // had gone well.
    QVERIFY(!m_reports.reachable.contains(false));
}

// The first request reads the id from the store and the client keeps it. The second runs with a
// store that fails every read and must still carry the same id, so one device does not appear as
// two.
void TestHttpClient::deviceIdIsKeptOnceRead() {
    QVERIFY(awaitOutcome(m_client->get(QStringLiteral("/pos-core/menu-version"))).reply);
    const QString first = lastRequest().header("x-device-id");
    QVERIFY(!first.isEmpty());

    // The store failing afterwards changes nothing: the id is the client's now.
    m_secure->setFailing(true);
    QVERIFY(awaitOutcome(m_client->get(QStringLiteral("/pos-core/menu-version"))).reply);
    QCOMPARE(lastRequest().header("x-device-id"), first);
}

void TestHttpClient::unreadableStoreSendsWithoutSecrets() {
    signIn();
    // The client that signed in has already read the device id and would go on sending it, so the
    // failing store could only be seen with a new one.
    m_client = makeClient(); // has not read the device id yet
    m_secure->setFailing(true);
    const Outcome outcome = awaitOutcome(m_client->get(QStringLiteral("/pos-core/menu-version")));
    QVERIFY(outcome.reply);
    QCOMPARE(outcome.reply->status, 401);
    const RecordedRequest received = lastRequest();
    QVERIFY(!received.headers.contains("authorization"));
    QVERIFY(!received.headers.contains("x-device-id"));
    QCOMPARE(received.header("x-print-ledger"), QStringLiteral("1"));
    // The 401 answers a request that carried no token, so it says nothing about the session, and
    // the cashier is not signed out because the store could not be read.
    QVERIFY(m_reports.signedOut.isEmpty());

    // The next request tries the store again.
    m_secure->setFailing(false);
    QVERIFY(awaitOutcome(m_client->get(QStringLiteral("/pos-core/menu-version"))).reply);
    QVERIFY(lastRequest().headers.contains("x-device-id"));
    QVERIFY(lastRequest().headers.contains("authorization"));
}

void TestHttpClient::repliesBelow500AreHandedBack_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("raw"); // empty: a JSON body
    QTest::addColumn<bool>("json");
    QTest::addColumn<bool>("decode"); // HttpRequest::decodeBody

    QTest::newRow("200") << 200 << QByteArray() << true << true;
    QTest::newRow("403") << 403 << QByteArray() << true << true;
    QTest::newRow("404") << 404 << QByteArray() << true << true;
    QTest::newRow("429") << 429 << QByteArray() << true << true;
    QTest::newRow("200 that is not JSON") << 200 << QByteArray("<html>oops</html>") << false << true;
    QTest::newRow("422 that is not JSON") << 422 << QByteArray("bad input") << false << true;
    // A double ends near 1.8e308, so 1e999 has no value. The text counts as no JSON at all instead
    // of giving a total of infinity.
    QTest::newRow("200 with a number beyond any range")
        << 200 << QByteArray(R"({"total": 1e999})") << false << true;
    // JSON allows white space around the value, so the padded text still decodes, while two values
    // side by side in the next row do not.
    QTest::newRow("200 padded with spaces") << 200 << QByteArray(" \r\n {\"a\": [1]} \n") << true << true;
    QTest::newRow("200 with two lists") << 200 << QByteArray("[1],[2]") << false << true;
    // Left to the caller to decode: the bytes as they came, nothing decoded.
    QTest::newRow("200 kept as bytes")
        << 200 << QByteArray(R"({"data": {"products": []}})") << false << false;
    // A refusal is read all the same, for its message.
    QTest::newRow("404 decoded all the same") << 404 << QByteArray() << true << false;
}

void TestHttpClient::repliesBelow500AreHandedBack() {
    QFETCH(int, status);
    QFETCH(QByteArray, raw);
    QFETCH(bool, json);
    QFETCH(bool, decode);

    signIn();
    const QString path = QStringLiteral("/pos-tables/all");
    if (raw.isEmpty()) {
        QVERIFY(m_server.setReply(QStringLiteral("GET"), path, status,
                                  QJsonObject{{QStringLiteral("statusCode"), status},
                                              {QStringLiteral("message"), QStringLiteral("no")}}));
    } else {
        QVERIFY(m_server.setRawReply(QStringLiteral("GET"), path, status, raw));
    }

    HttpRequest request;
    request.path = path;
    request.decodeBody = decode;
    const Outcome outcome = awaitOutcome(m_client->send(std::move(request)));
    QVERIFY(outcome.reply);
    QCOMPARE(outcome.reply->status, status);
    QCOMPARE(outcome.reply->body.isObject(), json);
    if (!json && !decode)
        QVERIFY(outcome.reply->body.isUndefined());
    if (!raw.isEmpty())
        QCOMPARE(outcome.reply->bytes, raw);
    // One report, and it says reachable in every row: a refusal or a body that cannot be decoded
    // still proves that the server answered.
    QCOMPARE(m_reports.reachable, QList<bool>{true});
    QVERIFY(m_reports.signedOut.isEmpty());
}

void TestHttpClient::signedOutWatch_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<bool>("reported");

    const QJsonObject wrongPin{{QStringLiteral("username"), QStringLiteral("cashier")},
                               {QStringLiteral("pin"), QStringLiteral("9999")}};
    // A 401 here means a wrong PIN for the person signing in. Reporting it would end a session
    // that has nothing to do with it, so the sign-in address is left out of the watch, as is the
    // ping in the next row.
    QTest::newRow("sign-in refused") << true << "POST"
                                     << "/common-auth/staff-login" << wrongPin << false;
    QTest::newRow("ping of an ended session") << true << "PUT"
                                              << "/common-auth/ping" << QJsonObject() << false;
    QTest::newRow("authorised request of an ended session")
        << true << "GET"
        << "/pos-core/initial-data" << QJsonObject() << true;
    // Without a token on the request there is no session to lose, so the same 401 as in the row
    // above goes unreported.
    QTest::newRow("request sent while signed out") << false << "GET"
                                                   << "/pos-core/initial-data" << QJsonObject() << false;
}

void TestHttpClient::signedOutWatch() {
    QFETCH(bool, signedIn);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    QFETCH(bool, reported);

    if (signedIn)
        QVERIFY(!signIn().isEmpty());
    // The sessions end on the server only. The client's store keeps its token, so the next request
    // carries one that the server no longer accepts.
    QVERIFY(m_server.revokeSessions());

    HttpRequest request;
    request.method = method.toLatin1();
    request.path = path;
    // An empty object in a row means no body: the field is left unset and the request goes out
    // without one.
    if (!body.isEmpty())
        request.body = body;
    const Outcome outcome = awaitOutcome(m_client->send(request));
    QVERIFY(outcome.reply);
    QCOMPARE(outcome.reply->status, 401);
    QCOMPARE(m_reports.signedOut.size(), reported ? 1 : 0);
    if (reported) {
        QCOMPARE(m_reports.signedOut.first().kind(), RefusalKind::signedOut);
        QCOMPARE(m_reports.signedOut.first().detail(), QStringLiteral("Unauthorized"));
        QCOMPARE(m_reports.signedOut.first().status(), 401);
    }
}

void TestHttpClient::refusalOfAReplacedTokenIsIgnored() {
    QVERIFY(!signIn().isEmpty());
    const QString path = QStringLiteral("/pos-core/initial-data");
    // The answer is held back for 400 ms, which leaves time to replace the token while the first
    // request is out.
    QVERIFY(m_server.setReply(QStringLiteral("GET"), path, 401,
                              QJsonObject{{QStringLiteral("statusCode"), 401},
                                          {QStringLiteral("message"), QStringLiteral("Unauthorized")}},
                              {}, 400));

    // The previous cashier's request is still out when the next one signs in.
    auto pending = captureOutcome(m_client->get(path));
    // From here the store holds another token than the request went out with. The refusal belongs
    // to the old one, and acting on it would sign out a cashier whose session is good.
    QCoro::waitFor(m_store->save(QStringLiteral("token-of-the-next-cashier")));
    const Outcome outcome = QCoro::waitFor(std::move(pending));
    QVERIFY(outcome.reply);
    QCOMPARE(outcome.reply->status, 401);
    QVERIFY(m_reports.signedOut.isEmpty());

    // The same refusal for the token in use is reported.
    QVERIFY(awaitOutcome(m_client->get(path)).reply);
    QCOMPARE(m_reports.signedOut.size(), 1);
}

void TestHttpClient::serverErrorRaisesAndNextReplyIsOnline() {
    signIn();
    const QString path = QStringLiteral("/pos-core/initial-data");
    // Only one request fails, so the next one to the same path shows the recovery.
    QVERIFY(m_server.failNext(path, 1, 503));

    const Outcome failed = awaitOutcome(m_client->get(path));
    QVERIFY(failed.failure);
    // From 500 up a status is raised as a failure instead of handed back. It keeps its number,
    // counts as not reachable, and still reads as a server error rather than as being offline.
    QCOMPARE(failed.failure->kind(), HttpFailureKind::badStatus);
    QCOMPARE(failed.failure->status(), 503);
    QCOMPARE(describeNetworkFailure(*failed.failure),
             QStringLiteral("The server had a problem (error 503). Try again in a moment."));
    QCOMPARE(ServerRefusal::from(*failed.failure).kind(), RefusalKind::serverError);
    QCOMPARE(m_reports.reachable, QList<bool>{false});

    const Outcome next = awaitOutcome(m_client->get(path));
    QVERIFY(next.reply);
    QCOMPARE(next.reply->status, 200);
    QCOMPARE(m_reports.reachable, (QList<bool>{false, true}));
    QVERIFY(m_reports.signedOut.isEmpty());
}

void TestHttpClient::transportFailures_data() {
    QTest::addColumn<QString>("peer");
    QTest::addColumn<HttpFailureKind>("kind");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QList<bool>>("reachable");

    const QString slow = QStringLiteral("The server is taking too long to answer. The network here is slow "
                                        "or dropping - try again in a moment.");
    // The peer is a plain TCP listener. The system accepts the connection, but no TLS answer
    // follows, so the connect limit has to cover the handshake too.
    QTest::newRow("connect time-out: the handshake never comes")
        << "silent" << HttpFailureKind::connectTimeout << slow << QList<bool>{false};
    QTest::newRow("send time-out: the body stops going out")
        << "deaf" << HttpFailureKind::sendTimeout << slow << QList<bool>{false};
    QTest::newRow("receive time-out: the answer never comes")
        << "stall" << HttpFailureKind::receiveTimeout << slow << QList<bool>{false};
    // The first request succeeds and leaves its connection open, hence true before false. On a
    // kept connection there is nothing to connect, so the receive limit has to start without that
    // step.
    QTest::newRow("receive time-out on a kept connection")
        << "stall-again" << HttpFailureKind::receiveTimeout << slow << QList<bool>{true, false};
    QTest::newRow("receive time-out of a body sent on a kept connection")
        << "stall-again-post" << HttpFailureKind::receiveTimeout << slow << QList<bool>{true, false};
    QTest::newRow("receive time-out of a post without a body on a kept connection")
        << "stall-again-bare-post" << HttpFailureKind::receiveTimeout << slow << QList<bool>{true, false};
    QTest::newRow("connection refused")
        << "closed" << HttpFailureKind::connection << "Cannot reach the server. Check this machine is online."
        << QList<bool>{false};
    // A refused certificate came from something that answered, so the server counts as reachable,
    // although the person at the till gets the same title as for the other failures.
    QTest::newRow("certificate refused") << "untrusted" << HttpFailureKind::tls
                                         << "The secure connection failed. Check this machine's date and "
                                            "time are correct in Windows, then try again."
                                         << QList<bool>{true};
    QTest::newRow("connection cut before the answer")
        << "reset" << HttpFailureKind::unknown
        << "Could not talk to the server. Try again, and if it keeps happening check this machine's internet "
           "connection."
        << QList<bool>{false};
}

void TestHttpClient::transportFailures() {
    QFETCH(QString, peer);
    QFETCH(HttpFailureKind, kind);
    QFETCH(QString, detail);
    QFETCH(QList<bool>, reachable);

    const QString path = QStringLiteral("/pos-core/initial-data");
    QTcpServer silent;
    DeafTlsPeer deaf;
    HttpClientOptions options;
    QJsonValue body(QJsonValue::Undefined);
    if (peer == QLatin1String("silent")) {
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        options.baseUrl = QStringLiteral("https://127.0.0.1:%1/api/v1/").arg(silent.serverPort());
    } else if (peer == QLatin1String("deaf")) {
        QVERIFY(deaf.start(m_server.stateDir()));
        options.baseUrl = QStringLiteral("https://127.0.0.1:%1/api/v1/").arg(deaf.serverPort());
        // 32 MB is more than the kernel's buffers take in, so the sending stalls part way. A small
        // body would vanish into them and the failure would be a missing answer instead.
        body = QJsonObject{{QStringLiteral("blob"), QString(32 * 1024 * 1024, u'x')}};
    } else if (peer == QLatin1String("closed")) {
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        options.baseUrl = QStringLiteral("https://127.0.0.1:%1/api/v1/").arg(silent.serverPort());
        silent.close(); // nothing listens there any more
    } else if (peer == QLatin1String("untrusted")) {
        options.ssl = QSslConfiguration(); // the fake server's certificate is not among the trusted
        options.ssl->setPeerVerifyMode(QSslSocket::VerifyPeer);
        // With peer checking on and no certificate trusted, no chain can be accepted and the
        // handshake fails on this side.
        options.ssl->setCaCertificates({});
    } else if (peer == QLatin1String("stall")) {
        QVERIFY(m_server.failNext({path, QString(), 1, FakeServer::FailMode::stall}));
    } else if (peer.startsWith(QLatin1String("stall-again"))) {
        // The client is built here, ahead of the first request, so that the stalled request finds
        // the connection that one left open. The general makeClient below is skipped for these
        // peers, as a new client would start without a connection.
        m_client = makeClient(shortLimits(options));
        QVERIFY(awaitOutcome(m_client->get(path)).reply);
        QVERIFY(m_server.failNext({path, QString(), 1, FakeServer::FailMode::stall}));
        // "stall-again-bare-post" ends in "-post" as well, so it has to be ruled out by name;
        // otherwise it would be given a body.
        if (peer.endsWith(QLatin1String("-post")) && !peer.endsWith(QLatin1String("bare-post")))
            body = QJsonObject{{QStringLiteral("note"), QStringLiteral("no onions")}};
    } else if (peer == QLatin1String("reset")) {
        // Qt sends a request again after a reset, so every attempt is cut.
        QVERIFY(m_server.failNext({path, QString(), 20, FakeServer::FailMode::reset}));
    }
    if (!peer.startsWith(QLatin1String("stall-again")))
        m_client = makeClient(shortLimits(options));

    HttpRequest request;
    // No body means a GET, except for the bare post. So "stall-again" gives a GET,
    // "stall-again-post" has a body and gives a POST, and "stall-again-bare-post" gives a POST
    // without one.
    request.method = body.isUndefined() && !peer.endsWith(QLatin1String("bare-post")) ? "GET" : "POST";
    request.path = path;
    request.body = body;
    const Outcome outcome = awaitOutcome(m_client->send(request));
    // Takes away failures that were not used up, such as what is left of the twenty resets, so
    // they do not meet a later request.
    m_server.clearFailures();
    QVERIFY(outcome.failure);
    QVERIFY2(outcome.failure->kind() == kind, qPrintable(outcome.failure->message()));
    QVERIFY(!outcome.failure->reply());

    const ServerRefusal refusal = ServerRefusal::from(*outcome.failure);
    // Every row ends as offline with the same title and status 0; only the detail text and the TLS
    // check tell the causes apart.
    QCOMPARE(refusal.kind(), RefusalKind::offline);
    QCOMPARE(refusal.title(), QStringLiteral("Cannot reach the server."));
    QCOMPARE(refusal.detail(), detail);
    QCOMPARE(refusal.status(), 0);
    QCOMPARE(looksLikeTls(*outcome.failure), kind == HttpFailureKind::tls);
    QCOMPARE(m_reports.reachable, reachable);
}

void TestHttpClient::aCutPostIsSentOnce_data() {
    QTest::addColumn<bool>("withBody");
    QTest::newRow("an order") << true;
    QTest::newRow("an approval without a body") << false;
}

// Qt sends a request again when its connection closes before the answer. An order, a payment or an
// approval the server may already have taken must not go twice: the POST fails, and the caller
// treats it as one that may have arrived.
void TestHttpClient::aCutPostIsSentOnce() {
    QFETCH(bool, withBody);
    signIn();
    const QString path = QStringLiteral("/pos-orders/create");
    const QJsonValue body =
        withBody ? QJsonValue(QJsonObject{{QStringLiteral("note"), QStringLiteral("no onions")}})
                 : QJsonValue(QJsonValue::Undefined);
    // Just one request is cut. If Qt sent the POST again, the second try would succeed, so the
    // failure together with a count of exactly one more shows that it was not repeated.
    QVERIFY(m_server.failNext({path, QString(), 1, FakeServer::FailMode::reset}));
    const qsizetype before = m_server.requests().size();
    const Outcome outcome = awaitOutcome(m_client->post(path, body));
    QVERIFY(outcome.failure);
    QCOMPARE(outcome.failure->kind(), HttpFailureKind::unknown);
    QCOMPARE(m_server.requests().size(), before + 1);

    // The next POST goes out on a new connection as usual.
    const Outcome next = awaitOutcome(m_client->post(path, body));
    QVERIFY(next.reply);
    QCOMPARE(m_server.requests().size(), before + 2);
}

// Qt reads a body through the event loop and sends the request's first bytes only with it: the
// repaint that the tap sending an order queued waits until the order's body is on its way, and
// until Qt has written the request, so the paint does not take the network thread's turn.
void TestHttpClient::aPostsBodyIsTakenBeforeTheScreenRepaints() {
    ManualTimerSource timers; // the hold's bound does not run out on a slow machine
    const HttpTimers::TestOverride onTimers(timers);
    BodyWatchWindow window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Works off the paints left over from showing the window, so that the next one is the repaint
    // asked for below.
    QCoreApplication::processEvents();

    // Asked for before the POST, as a tap would do it: the paint is already in the queue when the
    // request is made, and would come first if nothing held it back.
    window.update();
    auto pending =
        captureOutcome(m_client->post(QStringLiteral("/pos-orders/create"),
                                      QJsonObject{{QStringLiteral("note"), QStringLiteral("no onions")}}));
    QNetworkReply* reply = nullptr;
    // The replies are children of the client. A finished one is passed over, which leaves the POST
    // just made.
    for (QNetworkReply* made : m_client->findChildren<QNetworkReply*>())
        reply = made->isFinished() ? reply : made;
    QVERIFY(reply);
    // The body device is a child of the reply. The reply is a QIODevice too, but findChild looks
    // only below the object it is called on.
    window.body = reply->findChild<QIODevice*>();
    QVERIFY(window.body);
    // Nothing has been read yet. Were some of the body already gone, the check at the paint would
    // pass without showing anything.
    QCOMPARE(window.body->pos(), 0);
    connect(reply, &QNetworkReply::requestSent, &window, [&window] { window.written = true; });
    window.watching = true;

    const Outcome outcome = QCoro::waitFor(std::move(pending));
    QVERIFY(outcome.reply);
    QCOMPARE(m_server.requests().last().path, QStringLiteral("/api/v1/pos-orders/create"));
    // The held paint may come after the answer, so the test waits for it instead of expecting it
    // already done.
    QTRY_VERIFY(window.takenAtPaint);
    // Two results are good: the reply had finished and taken its body with it, or Qt had read at
    // least some of it. A position of 0 is the case that must not happen.
    QVERIFY(!*window.takenAtPaint || **window.takenAtPaint > 0);
    QVERIFY(window.writtenAtPaint);
}

void TestHttpClient::cancelledRequest_data() {
    QTest::addColumn<bool>("beforeSending");

    QTest::newRow("while waiting for the answer") << false;
    QTest::newRow("before it was sent") << true;
}

void TestHttpClient::cancelledRequest() {
    QFETCH(bool, beforeSending);

    const QString path = QStringLiteral("/pos-core/initial-data");
    QVERIFY(m_server.failNext({path, QString(), 1, FakeServer::FailMode::stall}));
    CancelToken cancel;
    if (beforeSending)
        cancel.cancel();
    auto pending = captureOutcome(m_client->get(path, {}, cancel));
    // Waits until the server has the request, so the cancel falls in the wait for the answer and
    // not in the sending.
    if (!beforeSending)
        QTRY_COMPARE(m_server.requests().size(), 1);
    // In the row cancelled beforehand this is a second cancel of the same token, and the outcome
    // has to be the same as after one.
    cancel.cancel();
    const Outcome outcome = QCoro::waitFor(std::move(pending));
    m_server.clearFailures();

    QVERIFY(outcome.failure);
    QCOMPARE(outcome.failure->kind(), HttpFailureKind::cancelled);
    QCOMPARE(ServerRefusal::from(*outcome.failure).detail(),
             QStringLiteral("The request was cancelled. Try again."));
    QCOMPARE(m_server.requests().size(), beforeSending ? 0 : 1);
    QVERIFY(m_reports.reachable.isEmpty()); // says nothing about the server
}

void TestHttpClient::tlsSettingsAreMadeAtTheFirstRequest() {
    // The extra certificate is not there yet when the client is built, only when it first sends.
    QTemporaryDir folder;
    const QString laterCa = folder.filePath(QStringLiteral("ca.pem"));
    // The path names a file that does not exist yet. A client that read its certificates while
    // being built would find nothing there and then refuse the fake server.
    qputenv("KELVANE_CA_FILE", QFile::encodeName(laterCa));
    const std::unique_ptr<HttpClient> client = makeClient();
    QVERIFY(QFile::copy(m_server.caFile(), laterCa));
    QVERIFY(m_server.setReply(QStringLiteral("GET"), QStringLiteral("/pos-tables/all"), 200, QJsonObject()));

    const Outcome outcome = awaitOutcome(client->get(QStringLiteral("/pos-tables/all")));
    // Put back before the checks, because a failing check returns at once and would leave the
    // variable pointing into a folder that is about to be deleted.
    m_server.applyToEnvironment();
    QVERIFY2(outcome.reply, outcome.failure ? qPrintable(outcome.failure->message()) : "no reply");
    QCOMPARE(outcome.reply->status, 200);
}

void TestHttpClient::theConnectionOpenedAheadCarriesTheFirstRequest() {
    CountingRelay relay(m_server.httpsPort());
    QVERIFY(relay.isListening());
    // Sends the client through the relay. The relay only passes bytes on, so the TLS session is
    // still between the client and the fake server, and each connection made can be counted from
    // outside.
    qputenv("KELVANE_API_HOST", "127.0.0.1:" + QByteArray::number(relay.serverPort()));
    const auto restore = qScopeGuard([this] { m_server.applyToEnvironment(); });
    const std::unique_ptr<HttpClient> client = makeClient();

    client->connectAhead();
    // The handshake done, and nothing asked.
    QTRY_VERIFY(relay.bytesBack > 0);
    QCOMPARE(relay.connections, 1);
    QVERIFY(m_server.requests().isEmpty());

    QVERIFY(m_server.setReply(QStringLiteral("GET"), QStringLiteral("/pos-tables/all"), 200, QJsonObject()));
    const Outcome outcome = awaitOutcome(client->get(QStringLiteral("/pos-tables/all")));
    QVERIFY2(outcome.reply, outcome.failure ? qPrintable(outcome.failure->message()) : "no reply");
    QCOMPARE(outcome.reply->status, 200);
    // Still one connection after the request, so it went over the one opened ahead. A client that
    // connected again would bring the count to two.
    QCOMPARE(relay.connections, 1);
    QCOMPARE(m_server.requests().size(), 1);
}

// A test's clock can go while a request it started is still on its way (the client stays while its
// requests run): the reply's time-outs are then set on the timers in place, not on the clock that went.
void TestHttpClient::aRequestOutlivesTheTimersItStartedOn() {
    QVERIFY(!signIn().isEmpty());
    const QString path = QStringLiteral("/pos-tables/all");
    QVERIFY(m_server.setReply(QStringLiteral("GET"), path, 200, QJsonObject()));
    FakeServer::Failure held;
    held.path = path;
    held.mode = FakeServer::FailMode::hold;
    // The server keeps the answer back until releaseHeld, which lets the test take the timers away
    // at a moment it chooses.
    QVERIFY(m_server.failNext(held));
    const qsizetype before = m_server.requests().size();

    // The clock's memory is written over once it is gone, as a reused stack frame would be.
    alignas(ManualTimerSource) unsigned char storage[sizeof(ManualTimerSource)];
    auto* timers = new (storage) ManualTimerSource;
    // Optional, because the task is started inside the block below and awaited after it.
    std::optional<QCoro::Task<Outcome>> pending;
    {
        // The override has to end before the timers it points to are destroyed, so it gets a block
        // of its own. The request is with the server by then, and its answer still to come.
        const HttpTimers::TestOverride onTimers(*timers);
        pending.emplace(captureOutcome(m_client->get(path)));
        QTRY_COMPARE(m_server.requests().size(), before + 1);
    }
    timers->~ManualTimerSource();
    // A timer call that still went to the old object would now meet 0xA5 bytes and most likely
    // crash, instead of passing by luck on leftover memory.
    std::memset(storage, 0xA5, sizeof storage);

    QCOMPARE(m_server.releaseHeld(), 1);
    const Outcome outcome = QCoro::waitFor(std::move(*pending));
    QVERIFY2(outcome.reply, outcome.failure ? qPrintable(outcome.failure->message()) : "no reply");
    QCOMPARE(outcome.reply->status, 200);
}

void TestHttpClient::skewFromReplies() {
    const QString path = QStringLiteral("/pos-core/menu-version");
    // The sign is this computer's time less the server's: with the server 3,600,000 ms behind, the
    // skew comes out as plus 3,600,000.
    QVERIFY(m_server.setClockOffset(-3'600'000)); // the server runs an hour behind: this computer is ahead
    QVERIFY(awaitOutcome(m_client->get(path)).reply);
    QCOMPARE(m_reports.skews.size(), 1);
    // The Date header counts whole seconds and the answer takes time to travel, so the value is
    // only checked to within 5 seconds.
    QVERIFY(qAbs(m_reports.skews.first().count() - 3'600'000) < 5'000);

    // No "date" header: nothing is measured.
    QVERIFY(m_server.setReply(QStringLiteral("GET"), path, 200, QJsonObject(),
                              {{QStringLiteral("Date"), QString()}}));
    QVERIFY(awaitOutcome(m_client->get(path)).reply);
    QCOMPARE(m_reports.skews.size(), 1);

    // Nor from a server that is not the API server.
    QVERIFY(awaitOutcome(m_client->get(QStringLiteral("http://%1/").arg(m_server.clockHost()))).reply);
    QCOMPARE(m_reports.skews.size(), 1);
    // Two reports for three requests: the answer of the clock host gives no skew and says nothing
    // about whether the API can be reached.
    QCOMPARE(m_reports.reachable.size(), 2);
}

void TestHttpClient::downloads_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("trouble"); // "stall": the server stops; "unwritable": no such folder
    QTest::addColumn<bool>("fileWritten");

    QTest::newRow("2xx lands complete in the file") << 200 << "" << true;
    QTest::newRow("404 leaves no file") << 404 << "" << false;
    QTest::newRow("stalled download leaves no file") << 200 << "stall" << false;
    QTest::newRow("unwritable target fails without blaming the server") << 200 << "unwritable" << false;
}

void TestHttpClient::downloads() {
    QFETCH(int, status);
    QFETCH(QString, trouble);
    QFETCH(bool, fileWritten);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The folder "gone" is not created, so the file cannot be opened for writing there.
    const QString target =
        folder.filePath(trouble == QLatin1String("unwritable") ? QStringLiteral("gone/kelvanetill.zip")
                                                               : QStringLiteral("kelvanetill.zip"));
    const QString path = QStringLiteral("/updates/pos/kelvanetill.zip");
    // 614,403 bytes, which is enough to come in several pieces. The different ending shows up a
    // file that lost its last one.
    const QByteArray content = QByteArray(600 * 1024, 'k') + "end";
    QVERIFY(m_server.setRawReply(QStringLiteral("GET"), path, status, content));
    if (trouble == QLatin1String("stall")) {
        QVERIFY(m_server.failNext({path, QString(), 1, FakeServer::FailMode::stall}));
        m_client = makeClient(shortLimits());
    }

    qint64 lastReceived = -1;
    qint64 lastTotal = -1;
    bool backwards = false;
    const Outcome outcome = awaitOutcome(m_client->download(path, target, [&](qint64 received, qint64 total) {
        backwards = backwards || received < lastReceived;
        lastReceived = received;
        lastTotal = total;
    }));
    m_server.clearFailures();

    QCOMPARE(QFile::exists(target), fileWritten);
    // Hidden files are counted too, so a partial file left under another name would be found.
    // After a success the target must be alone in the folder.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), fileWritten ? 1 : 0);
    if (trouble == QLatin1String("stall")) {
        QVERIFY(outcome.failure);
        QCOMPARE(outcome.failure->kind(), HttpFailureKind::receiveTimeout);
        QCOMPARE(m_reports.reachable, QList<bool>{false});
        return;
    }
    if (trouble == QLatin1String("unwritable")) {
        QVERIFY(outcome.failure);
        QCOMPARE(outcome.failure->kind(), HttpFailureKind::unknown);
        // The trouble is on this machine's disk, so nothing is reported about the server, neither
        // reachable nor unreachable.
        QVERIFY(m_reports.reachable.isEmpty());
        return;
    }
    QVERIFY(outcome.reply);
    QCOMPARE(outcome.reply->status, status);
    if (fileWritten) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
        // A finished download is in the file alone and is not also held in memory. A refused one
        // below is the other way round: no file, and its body in the reply.
        QVERIFY(outcome.reply->bytes.isEmpty());
        QVERIFY(!backwards);
        QCOMPARE(lastReceived, qint64(content.size()));
        QCOMPARE(lastTotal, qint64(content.size()));
    } else {
        QCOMPARE(outcome.reply->bytes, content);
        QCOMPARE(lastReceived, qint64(-1)); // no progress for a body that is not the file
    }
}

// A body that breaks off before the length its reply announced is no answer: what came is never
// handed on as if it were the whole.
void TestHttpClient::repliesCutShortFail_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");

    QTest::newRow("a menu") << "GET"
                            << "/pos-core/initial-data" << 200;
    QTest::newRow("a refusal") << "GET"
                               << "/pos-tables/all" << 409;
    QTest::newRow("a kitchen order") << "POST"
                                     << "/pos-orders/create" << 201;
    QTest::newRow("a download") << "DOWNLOAD"
                                << "/updates/pos/kelvanetill.zip" << 200;
}

void TestHttpClient::repliesCutShortFail() {
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(int, status);

    signIn();
    FakeServer::Failure cut;
    cut.path = path;
    cut.mode = FakeServer::FailMode::cutShort;
    cut.status = status;
    // The 64 KB field makes sure that a good part of the body has arrived when it breaks off,
    // order number included. That part looks usable, which is why it must not get through.
    cut.body = QJsonObject{{"data", QJsonObject{{"orderNumber", "12"}, {"blob", QString(64 * 1024, u'x')}}}};
    QVERIFY(m_server.failNext(cut));
    m_reports = {};

    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("kelvanetill.zip"));
    Outcome outcome;
    if (method == QLatin1String("DOWNLOAD"))
        outcome = awaitOutcome(m_client->download(path, target));
    else if (method == QLatin1String("POST"))
        outcome = awaitOutcome(m_client->post(path, QJsonObject{{"note", "no onions"}}));
    else
        outcome = awaitOutcome(m_client->get(path));
    m_server.clearFailures();

    QVERIFY(!outcome.reply);
    QVERIFY(outcome.failure);
    QCOMPARE(outcome.failure->kind(), HttpFailureKind::unknown);
    // The kind is the same as for other unnamed failures, so the message is what shows that the
    // cut was noticed.
    QVERIFY2(outcome.failure->message().contains(QStringLiteral("stopped before the end")),
             qPrintable(outcome.failure->message()));
    // For a download this keeps a broken connection apart from a disk that could not be written,
    // which would not count against the server.
    QVERIFY(!outcome.failure->isLocalWrite());
    QCOMPARE(m_reports.reachable, QList<bool>{false});
    QVERIFY(m_reports.signedOut.isEmpty());
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    // The request went out once.
    int sent = 0;
    // The recorded path begins with /api/v1 and the row's does not, hence the comparison of
    // endings. One match means that neither the GET nor the POST was tried again by itself.
    for (const RecordedRequest& request : m_server.requests())
        sent += request.path.endsWith(path) ? 1 : 0;
    QCOMPARE(sent, 1);
}

// A body beyond what the request takes is not read on: the caller gets a clear error at once instead
// of a till busy for minutes with one giant field.
void TestHttpClient::tooLargeRepliesAreRefused_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("limit"); // 0: the endpoint's own
    QTest::addColumn<qsizetype>("fieldSize");

    QTest::newRow("a kitchen order with a 60 MB order number")
        << "/pos-orders/create" << 201 << qint64(0) << qsizetype(60 * 1024 * 1024);
    QTest::newRow("a floor plan with a 60 MB table name")
        << "/pos-tables/all" << 200 << qint64(0) << qsizetype(60 * 1024 * 1024);
    // The limit holds for a refusal as well: a field of 8192 bytes is already twice the 4096
    // allowed.
    QTest::newRow("a refusal beyond a small limit")
        << "/pos-tables/all" << 409 << qint64(4096) << qsizetype(8192);
}

void TestHttpClient::tooLargeRepliesAreRefused() {
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(qint64, limit);
    QFETCH(qsizetype, fieldSize);

    signIn();
    const bool order = path.contains(u"create");
    const QByteArray body = order ? R"({"data": {"orderNumber": ")" + QByteArray(fieldSize, '7') + R"("}})"
                                  : R"({"data": {"tables": [{"id": "t1", "table_name": ")" +
                                        QByteArray(fieldSize, 'T') + R"("}]}})";
    QVERIFY(m_server.setRawReply(order ? QStringLiteral("POST") : QStringLiteral("GET"), path, status, body));
    m_reports = {};

    HttpRequest request;
    request.method = order ? "POST" : "GET";
    request.path = path;
    if (order)
        request.body = QJsonObject{{"orderType", "DINE_IN"}};
    // A limit of 0 leaves the field unset, so the client works out the limit from the path.
    if (limit > 0)
        request.maxReplyBytes = limit;
    const Outcome outcome = awaitOutcome(m_client->send(request));

    QVERIFY(!outcome.reply);
    QVERIFY(outcome.failure);
    QCOMPARE(outcome.failure->kind(), HttpFailureKind::tooLarge);
    const ServerRefusal refusal = ServerRefusal::from(*outcome.failure);
    // Shown as a fault of the server and not as being offline, since checking the network would
    // not help.
    QCOMPARE(refusal.kind(), RefusalKind::serverError);
    QCOMPARE(refusal.title(), QStringLiteral("The server sent a bad answer."));
    QCOMPARE(refusal.detail(),
             QStringLiteral("The server's answer was far too large, so the till stopped "
                            "reading it. Try again, and tell the manager if it keeps happening."));
    // The server did answer: the till is not offline, and nobody is signed out.
    QCOMPARE(m_reports.reachable, QList<bool>{true});
    QVERIFY(m_reports.signedOut.isEmpty());
}

namespace {

// Adds dishes until the text has reached 6 MB, then drops the last comma and closes the lists. The
// loop runs at least once, so there is always a comma to drop. The running numbers make each
// stretch different, so a lost or swapped slice changes the text.
QByteArray bigMenuBody() {
    QByteArray body = R"({"data": {"products": [)";
    for (int i = 0; body.size() < 6 * 1024 * 1024; ++i)
        body += R"({"id": "itm-)" + QByteArray::number(i) + R"(", "name": "Dish )" + QByteArray::number(i) +
                R"("},)";
    body.chop(1);
    body += "]}}";
    return body;
}

// Lets a test go on while the request runs and look in now and then for the result, instead of
// blocking on it. The optional is written when the request ends, so it has to live at least as
// long as the task.
QCoro::Task<> keepOutcome(QCoro::Task<HttpReply> task, std::optional<Outcome>* into) {
    *into = co_await captureOutcome(std::move(task));
}

} // namespace

// A menu of many megabytes is taken in a slice at a time; what the caller gets is every byte, in order.
void TestHttpClient::bigRepliesArriveWhole() {
    signIn();
    const QByteArray body = bigMenuBody();
    const QString path = QStringLiteral("/pos-core/initial-data");
    QVERIFY(m_server.setRawReply(QStringLiteral("GET"), path, 200, body));

    HttpRequest request;
    request.path = path;
    request.decodeBody = false;
    const Outcome outcome = awaitOutcome(m_client->send(request));

    QVERIFY(outcome.reply);
    QCOMPARE(outcome.reply->status, 200);
    // The size comes first: a wrong one means bytes lost or doubled, while a right one followed by
    // a mismatch means they came out of order.
    QCOMPARE(outcome.reply->bytes.size(), body.size());
    QVERIFY(outcome.reply->bytes == body);
}

// Asks for the menu, answered by `body` a moment after the request came, and holds the UI until all
// of the answer has landed behind it.
bool TestHttpClient::sendBehindAHeldUi(const QByteArray& body, std::optional<Outcome>& outcome,
                                       std::optional<QCoro::Task<>>& running) {
    const QString path = QStringLiteral("/pos-core/initial-data");
    // The delay of 150 ms gives the test time to see the request in the server's record before the
    // answer sets out. The record is cleared because the sign-in is in it and would end that wait
    // at once.
    if (!m_server.setRawReply(QStringLiteral("GET"), path, 200, body, {}, 150) || !m_server.clearRequests())
        return false;
    HttpRequest request;
    request.path = path;
    request.decodeBody = false;
    running.emplace(keepOutcome(m_client->send(request), &outcome));
    if (!QTest::qWaitFor([this] { return !m_server.requests().isEmpty(); }))
        return false;
    // qSleep blocks this thread without running its events, while Qt's network thread goes on
    // receiving. The answer sets out after 150 ms, so most of the 800 ms is left for it to land.
    QTest::qSleep(800);
    return true;
}

// A big answer that came whole while the UI was busy is still taken a slice per turn of the event
// loop, so the window paints and takes input between the slices.
void TestHttpClient::bigRepliesLetTheLoopTurn() {
    signIn();
    const QByteArray body = bigMenuBody();
    // Declared before the task, and so destroyed after it: the task holds a pointer to this
    // optional.
    std::optional<Outcome> outcome;
    std::optional<QCoro::Task<>> running;
    QVERIFY(sendBehindAHeldUi(body, outcome, running));
    int turns = 0;
    QTimer ticker;
    // A timer of 0 ms fires once per turn of the event loop, which makes its count the number of
    // turns.
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, this, [&turns] { ++turns; });
    ticker.start();
    QTRY_VERIFY(outcome.has_value());
    ticker.stop();

    QVERIFY(outcome->reply);
    QVERIFY(outcome->reply->bytes == body);
    // Six slices of a megabyte, with a turn of the loop between each two.
    QVERIFY2(turns >= 5, qPrintable(QString::number(turns)));
}

// The client goes while a big answer is still being taken slice by slice: the request ends as
// cancelled instead of reading a reply that went with the client.
void TestHttpClient::aClientGoneWhileABigReplyIsTakenEndsItsRequest() {
    signIn();
    std::optional<Outcome> outcome;
    std::optional<QCoro::Task<>> running;
    QVERIFY(sendBehindAHeldUi(bigMenuBody(), outcome, running));
    // Two turns in, the reply is finished and its first slices are taken.
    int turns = 0;
    QTimer ticker;
    ticker.setInterval(0);
    // The client is destroyed from within the event loop, between two slices, while the task is
    // suspended. Later ticks only count on, and the reset in cleanup then finds the pointer
    // already empty.
    connect(&ticker, &QTimer::timeout, this, [this, &turns] {
        if (++turns == 2)
            m_client.reset();
    });
    ticker.start();
    QTRY_VERIFY(outcome.has_value());
    ticker.stop();

    QVERIFY(!outcome->reply);
    QVERIFY(outcome->failure);
    // The task must still come to an end; if it stayed suspended for good, the wait above would
    // run out.
    QCOMPARE(outcome->failure->kind(), HttpFailureKind::cancelled);
}

void TestHttpClient::replyLimitsByEndpoint_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("limit");

    QTest::newRow("the menu") << "/pos-core/initial-data" << kMenuReplyLimit;
    // A full address gets the same limit as the short path, so the choice cannot rest on how the
    // path begins.
    QTest::newRow("the menu by its full address")
        << "https://127.0.0.1:8443/api/v1/pos-core/initial-data" << kMenuReplyLimit;
    QTest::newRow("the menu version") << "/pos-core/menu-version" << kReplyLimit;
    QTest::newRow("a kitchen order") << "/pos-orders/create" << kReplyLimit;
    // Only the path counts. A search text that happens to contain the menu's address must not
    // raise the limit.
    QTest::newRow("a query naming the menu")
        << "/pos-customers/search?q=/pos-core/initial-data" << kReplyLimit;
}

void TestHttpClient::replyLimitsByEndpoint() {
    QFETCH(QString, path);
    QFETCH(qint64, limit);
    QCOMPARE(replyLimitFor(path), limit);
    // A menu of 50,000 dishes fits; the rest stays far above any real answer.
    QVERIFY(kMenuReplyLimit >= 50'000 * 1024);
}

KELVANE_TEST_MAIN(TestHttpClient)
#include "test_http_client.moc"
