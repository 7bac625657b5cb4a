// ctest-label: integration
// The run's HTTP client as the providers build it, against the fake server: the server gate, the
// reachability flag (offline only when the server, asked again, does not answer either) and the
// clock skew follow the replies.

#include "core/api/http_client.h"
#include "core/api/http_timers.h"
#include "core/api/server_gate.h"
#include "core/api/server_reachability.h"
#include "core/api/session_store_provider.h"
#include "core/state/timer_source.h"
#include "core/support/app_clock.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"
#include "support/http_outcome.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QTest>

#include "support/test_main.h"
#include <chrono>

using namespace std::chrono_literals;

namespace {

// Upper limit for the polling waits below. They return as soon as their condition holds, so only a
// failing run spends the full 20 seconds.
constexpr int kWaitMs = 20000;

// The message matters as much as the status: the gate test compares it with the detail the gate
// holds.
QJsonObject refusalBody(int status, const QString& message) {
    return {{QStringLiteral("statusCode"), status}, {QStringLiteral("message"), message}};
}

// The C locale keeps day and month names in English on any machine. GMT is quoted text in the
// pattern, so the time has to be converted to UTC first. Noon UTC on 6 May 2024 gives "Mon, 06 May
// 2024 12:00:00 GMT".
QString httpDate(const QDateTime& time) {
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
}

} // namespace

class TestHttpClientProvider : public QObject {
    Q_OBJECT

private:
    // One server serves the whole class; it is started once and reset before each test.
    FakeServer m_server;
    // Shared with the container, so a test can read directly what the providers wrote.
    std::shared_ptr<MemorySecureStore> m_secure;
    std::unique_ptr<ProviderContainer> m_container;

    // The reference is good only while the container keeps the client alive, so don't hold it past
    // cleanup().
    HttpClient& client() { return *m_container->read(httpClientProvider); }
    QString signIn();
    // The questions the till asked the server about itself.
    int pings() {
        // Recorded paths carry the /api/v1 prefix that callers of the client leave out. The count
        // covers everything recorded since the last clearRequests(), so tests clear the list
        // before relying on it.
        int count = 0;
        for (const RecordedRequest& r : m_server.requests())
            count += r.method == QLatin1String("PUT") && r.path == QLatin1String("/api/v1/common-auth/ping");
        return count;
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void oneClientForTheRun();
    void gateFollowsSignedOutRefusals_data();
    void gateFollowsSignedOutRefusals();
    void replacedTokenLeavesTheGateAlone();
    void aServerThatFailsEveryRequestGoesOfflineUntilTheNextReply();
    void oneFailedRequestLeavesTheTillOnline_data();
    void oneFailedRequestLeavesTheTillOnline();
    void skewFollowsDateHeaders_data();
    void skewFollowsDateHeaders();
};

// Signs in through the real client and stores the token itself. Returns an empty string when the
// sign-in fails, so callers check the result before going on.
QString TestHttpClientProvider::signIn() {
    const Outcome outcome =
        awaitOutcome(client().post(QStringLiteral("/common-auth/staff-login"),
                                   QJsonObject{{QStringLiteral("username"), QStringLiteral("cashier")},
                                               {QStringLiteral("pin"), QStringLiteral("1234")}}));
    if (!outcome.reply || outcome.reply->status != 201)
        return {};
    const QString token = outcome.reply->body[QLatin1String("data")][QLatin1String("accessToken")].toString();
    // Waits for the save to finish, so that the next request already finds the token in the
    // session store.
    QCoro::waitFor(m_container->read(sessionStoreProvider)->save(token));
    return token;
}

void TestHttpClientProvider::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
}

// Qt Test runs this before every test function and every data row. A new store and container mean
// that each row starts signed out, with no gate or skew left from the row before.
void TestHttpClientProvider::init() {
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
    m_secure = std::make_shared<MemorySecureStore>();
    m_container = std::make_unique<ProviderContainer>(
        std::vector<Override>{secureStorageProvider.overrideWithValue(m_secure)});
}

void TestHttpClientProvider::cleanup() {
    m_container.reset();
    // The clock is static and does not go away with the container, so it needs a reset of its own.
    AppClock::reset();
}

void TestHttpClientProvider::oneClientForTheRun() {
    const std::shared_ptr<HttpClient> first = m_container->read(httpClientProvider);
    // A real request between the two reads shows that using the client does not make the provider
    // build another.
    QVERIFY(awaitOutcome(first->get(QStringLiteral("/pos-core/menu-version"))).reply);
    QCOMPARE(m_container->read(httpClientProvider), first);
    QCOMPARE(first->urlFor(QStringLiteral("/pos-tables/all")),
             QUrl(QStringLiteral("https://%1/api/v1/pos-tables/all").arg(m_server.apiHost())));
    // The device id sent to the server must be the one kept in the secure store, read here without
    // going through the client.
    QCOMPARE(m_server.requests().last().header("x-device-id"),
             m_secure->values().value(SessionStore::kDeviceId));
}

void TestHttpClientProvider::gateFollowsSignedOutRefusals_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<int>>("statuses"); // replies in a row, each with the message "no <n>"
    QTest::addColumn<QString>("latched");     // the detail the gate holds; empty: none

    // This row and the next are signed in, so it is the path, not a missing token, that keeps
    // their 401 from latching the gate.
    QTest::newRow("sign-in refused") << true << "POST"
                                     << "/common-auth/staff-login" << QList<int>{401} << "";
    QTest::newRow("ping refused") << true << "PUT"
                                  << "/common-auth/ping" << QList<int>{401} << "";
    QTest::newRow("authorised request refused") << true << "GET"
                                                << "/pos-core/initial-data" << QList<int>{401} << "no 1";
    // The replies say "no 1" and then "no 2"; the gate must still hold "no 1".
    QTest::newRow("a second 401 keeps the first")
        << true << "GET"
        << "/pos-core/initial-data" << QList<int>{401, 401} << "no 1";
    // The same request and status as the latching row, but with no token stored.
    QTest::newRow("request sent while signed out") << false << "GET"
                                                   << "/pos-core/initial-data" << QList<int>{401} << "";
    QTest::newRow("403 is the caller's") << true << "GET"
                                         << "/pos-tables/all" << QList<int>{403} << "";
    QTest::newRow("404 is the caller's") << true << "GET"
                                         << "/pos-tables/all" << QList<int>{404} << "";
    QTest::newRow("429 is the caller's") << true << "POST"
                                         << "/pos-orders/create" << QList<int>{429} << "";
}

void TestHttpClientProvider::gateFollowsSignedOutRefusals() {
    QFETCH(bool, signedIn);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QList<int>, statuses);
    QFETCH(QString, latched);

    // Signing in has to come before the replies are set: the first row makes the sign-in path
    // itself answer 401.
    if (signedIn)
        QVERIFY(!signIn().isEmpty());
    for (int i = 0; i < statuses.size(); ++i) {
        const int status = statuses[i];
        QVERIFY(
            m_server.setReply(method, path, status, refusalBody(status, QStringLiteral("no %1").arg(i + 1))));
        HttpRequest request;
        request.method = method.toLatin1();
        request.path = path;
        const Outcome outcome = awaitOutcome(client().send(request));
        QVERIFY(outcome.reply); // every one of these is handed back
        QCOMPARE(outcome.reply->status, status);
    }

    const std::optional<ServerRefusal>& gate = m_container->read(serverGateProvider);
    QCOMPARE(gate.has_value(), !latched.isEmpty());
    if (gate) {
        QCOMPARE(gate->kind(), RefusalKind::signedOut);
        QCOMPARE(gate->title(), QStringLiteral("Signed out."));
        QCOMPARE(gate->detail(), latched);
    }
    // A refusal is still an answer, so none of these statuses may turn the till offline.
    QCOMPARE(m_container->read(serverOnlineProvider), true);
}

void TestHttpClientProvider::replacedTokenLeavesTheGateAlone() {
    QVERIFY(!signIn().isEmpty());
    const QString path = QStringLiteral("/pos-core/initial-data");
    // The refusal must arrive after the save below. If it came sooner, the stored token would
    // still be the one sent and the gate would latch.
    QVERIFY(m_server.setReply(QStringLiteral("GET"), path, 401,
                              refusalBody(401, QStringLiteral("Unauthorized")), {}, 400));

    // The request goes out with the first cashier's token; the next cashier's sign-in stores another
    // before the refusal comes back.
    auto pending = captureOutcome(client().get(path));
    QCoro::waitFor(
        m_container->read(sessionStoreProvider)->save(QStringLiteral("token-of-the-next-cashier")));
    const Outcome outcome = QCoro::waitFor(std::move(pending));
    QVERIFY(outcome.reply);
    QCOMPARE(outcome.reply->status, 401);
    // The caller still gets its 401, but it concerns a token no longer in use, so the next cashier
    // is not signed out.
    QVERIFY(!m_container->read(serverGateProvider).has_value());
}

void TestHttpClientProvider::aServerThatFailsEveryRequestGoesOfflineUntilTheNextReply() {
    QVERIFY(!signIn().isEmpty());
    QList<bool> heard;
    // Declared after the list its callback writes to, so it is destroyed first.
    const Subscription subscription =
        m_container->listen(serverOnlineProvider, [&](const bool*, const bool& online) { heard << online; });

    // The request, the question it raises at once, and one more request while it is down.
    const QString path = QStringLiteral("/pos-core/initial-data");
    // Set after the sign-in, which would otherwise use up one of the failures. The first request
    // takes one, the ping the second and the repeated request the third, so the fourth call is
    // answered.
    QVERIFY(m_server.failNext(QString(), 3, 503));
    QVERIFY(m_server.clearRequests());
    const Outcome first = awaitOutcome(client().get(path));
    QVERIFY(first.failure);
    QCOMPARE(first.failure->status(), 503);
    // The flag is polled because the ping may still be under way when the first request has
    // already failed.
    QTRY_COMPARE_WITH_TIMEOUT(m_container->read(serverOnlineProvider), false, kWaitMs);
    QCOMPARE(pings(), 1);
    QVERIFY(awaitOutcome(client().get(path)).failure); // still down: no second change, no second question
    QCOMPARE(pings(), 1);

    const Outcome next = awaitOutcome(client().get(path));
    QVERIFY(next.reply);
    QCOMPARE(next.reply->status, 200);
    QCOMPARE(m_container->read(serverOnlineProvider), true);
    // Exactly two changes: the second failure while offline is not announced again.
    QCOMPARE(heard, (QList<bool>{false, true}));
    QVERIFY(!m_container->read(serverGateProvider).has_value());
}

void TestHttpClientProvider::oneFailedRequestLeavesTheTillOnline_data() {
    QTest::addColumn<FakeServer::FailMode>("mode");
    QTest::newRow("a server error") << FakeServer::FailMode::status;
    QTest::newRow("the connection cut before the answer") << FakeServer::FailMode::cut;
    QTest::newRow("no answer within the time-out") << FakeServer::FailMode::stall;
}

// The server answers everything else: one request gone wrong is not the till offline.
void TestHttpClientProvider::oneFailedRequestLeavesTheTillOnline() {
    QFETCH(FakeServer::FailMode, mode);
    ManualTimerSource timers;
    // Installed before signIn() first reads the client. From here on, time-outs move only when the
    // test advances the timers.
    const HttpTimers::TestOverride httpTimers(timers);
    QVERIFY(!signIn().isEmpty());
    QList<bool> heard;
    const Subscription subscription =
        m_container->listen(serverOnlineProvider, [&](const bool*, const bool& online) { heard << online; });
    FakeServer::Failure failure;
    // Tied to one path, so the ping that follows the failure gets its answer.
    failure.path = QStringLiteral("/pos-checkout/quick-bill");
    failure.mode = mode;
    QVERIFY(m_server.failNext(failure));
    QVERIFY(m_server.clearRequests());

    // Not awaited yet: in the stall row the time-out can only fire once the test has advanced the
    // timers.
    QCoro::Task<HttpReply> posting = client().post(failure.path, QJsonObject{{"items", QJsonArray{}}});
    if (mode == FakeServer::FailMode::stall) {
        // The request must have reached the server before time moves on, so that the time-out hits
        // a request already waiting for its answer.
        QTRY_VERIFY_WITH_TIMEOUT(!m_server.requests().isEmpty(), kWaitMs);
        timers.advance(26s);
    }
    const Outcome failed = awaitOutcome(std::move(posting));
    QVERIFY(failed.failure);
    QTRY_COMPARE_WITH_TIMEOUT(pings(), 1, kWaitMs);
    // The server records the ping before the client has dealt with the answer. Without this wait,
    // the checks below could pass before the question is settled.
    QTRY_VERIFY_WITH_TIMEOUT(!m_container->read(serverReachabilityProvider)->isAsking(), kWaitMs);
    QCOMPARE(m_container->read(serverOnlineProvider), true);
    // The flag being true at the end would not reveal a short spell offline; the empty list does.
    QVERIFY(heard.isEmpty());
}

void TestHttpClientProvider::skewFollowsDateHeaders_data() {
    // Each reply dates itself this many seconds before this computer's clock; 0 with "none": no header.
    QTest::addColumn<QStringList>("dates");
    QTest::addColumn<std::optional<ClockSkew>>("stored");

    // A positive skew means this computer is ahead: with the clock at 12:00:00, a reply dated
    // 11:59:00 gives 60 s.
    QTest::newRow("first reading is stored") << QStringList{"60"} << std::optional<ClockSkew>(60s);
    QTest::newRow("10 s apart keeps the first") << QStringList{"60", "70"} << std::optional<ClockSkew>(60s);
    // The distance is taken from the stored reading, not the latest one: 91 is 31 from the stored
    // 60 but only 21 from the 70 that was passed over.
    QTest::newRow("31 s apart replaces it") << QStringList{"60", "70", "91"} << std::optional<ClockSkew>(91s);
    // The second reply is dated 12:02:00, which puts this computer 120 s behind and 180 s away
    // from the stored reading.
    QTest::newRow("behind as well as ahead") << QStringList{"60", "-120"} << std::optional<ClockSkew>(-120s);
    QTest::newRow("no date header changes nothing")
        << QStringList{"60", "none"} << std::optional<ClockSkew>(60s);
    QTest::newRow("no date header at all") << QStringList{"none"} << std::optional<ClockSkew>();
    QTest::newRow("unreadable date changes nothing")
        << QStringList{"60", "bad"} << std::optional<ClockSkew>(60s);
}

void TestHttpClientProvider::skewFollowsDateHeaders() {
    QFETCH(QStringList, dates);
    QFETCH(std::optional<ClockSkew>, stored);

    const QDateTime now(QDate(2024, 5, 6), QTime(12, 0, 0), Qt::UTC);
    // Holds the clock still, so the skews come out as exact seconds however long the requests
    // take.
    AppClock::TestOverride clock(now);
    const QString path = QStringLiteral("/pos-core/menu-version");
    for (const QString& date : dates) {
        QString header;
        if (date == QLatin1String("bad"))
            header = QStringLiteral("tomorrow-ish");
        else if (date != QLatin1String("none"))
            header = httpDate(now.addSecs(-date.toInt()));
        QVERIFY(m_server.setReply(QStringLiteral("GET"), path, 200, QJsonObject(),
                                  {{QStringLiteral("Date"), header}}));
        // Each reply is awaited before the next is set up, so the readings arrive in the order of
        // the row.
        QVERIFY(awaitOutcome(client().get(path)).reply);
    }
    QCOMPARE(m_container->read(clockSkewProvider), stored);
}

// The moc file is included below because the Q_OBJECT class is declared in this source file, not
// in a header.
KELVANE_TEST_GUILESS_MAIN(TestHttpClientProvider)
#include "test_http_client_provider.moc"
