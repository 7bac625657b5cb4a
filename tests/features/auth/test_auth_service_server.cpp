// ctest-label: integration
// Sign-in, restore and the PIN check against the fake restaurant server over TLS.
#include "core/api/http_client.h"
#include "core/api/session_store.h"
#include "core/api/session_store_provider.h"
#include "features/auth/model/auth_service.h"
#include "platform/memory_secure_store.h"
#include "platform/secure_file_store.h"
#include "support/failing_disk.h"
#include "support/fake_server.h"

#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include "support/test_main.h"

using namespace std::chrono_literals;

namespace {

// What came out of one awaited AuthService call. When all three parts are empty the call finished
// normally but gave no session, as restore() does with nothing stored and verifyPin() does when
// the stored digest settles the matter.
struct ServerOutcome {
    std::optional<PosSession> session;
    std::optional<LoginFailure> failure;
    QString otherError;
};

// Turns a task that may throw into a plain value, so a test can check a refusal without its own
// try block. It works for tasks giving a session and for those giving an optional one, since both
// assign to the optional field. The task is taken by value so the coroutine frame owns it across
// the suspension.
template <class T> QCoro::Task<ServerOutcome> captureServerOutcome(QCoro::Task<T> task) {
    ServerOutcome outcome;
    try {
        // A task that ends with an empty optional leaves the session empty here without touching
        // the other two fields, so "no session" stays distinct from "threw".
        outcome.session = co_await std::move(task);
    } catch (const LoginFailure& failure) {
        // Kept whole, because the tests compare both its reason and its message. Other exceptions
        // are reduced to their text below.
        outcome.failure = failure;
    } catch (const std::exception& error) {
        outcome.otherError = QString::fromUtf8(error.what());
    }
    co_return outcome;
}

// Blocks the test while an event loop runs, which lets the network replies arrive. A service made
// inside the argument, as in outcomeOf(service()->signIn(...)), lives to the end of that full
// expression and so outlasts the wait.
template <class T> ServerOutcome outcomeOf(QCoro::Task<T> task) {
    return QCoro::waitFor(captureServerOutcome(std::move(task)));
}

// Builds the error body the tests hand to setReply(). The message is any JSON value and not just a
// string, so rows can also send null or a number in its place.
QJsonObject refusal(int status, const QJsonValue& message) {
    return {{"statusCode", status}, {"message", message}};
}

// Gives an address where a connection finds no listener: the system picks a free port, and the
// probe lets go of it before the address is used.
QString deadServerBaseUrl() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    // Read before close(), since a server that is not listening reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("https://127.0.0.1:%1/api/v1/").arg(port);
}

// A client that does not trust the fake server's certificate.
HttpClientOptions untrusting() {
    HttpClientOptions options;
    // The configuration has to be put in place first; the two lines below write through it.
    options.ssl = QSslConfiguration();
    options.ssl->setPeerVerifyMode(QSslSocket::VerifyPeer);
    // With peer verification on and no authorities at all, no certificate chain can be accepted,
    // so the handshake fails before a request is sent.
    options.ssl->setCaCertificates({});
    return options;
}

const QStringList kSessionKeys{SessionStore::kAccessToken, SessionStore::kRefreshToken,
                               SessionStore::kStaff,       SessionStore::kRestaurantId,
                               SessionStore::kPinHash,     SessionStore::kLastPing};

} // namespace

// One fake server serves the whole run, while the stores and counters are made anew for each test
// function and each data row. Qt Test finds the private slots by name: initTestCase() runs once,
// init() before every test or row, and a slot ending in _data supplies the rows for the test it is
// named after.
class TestAuthServiceServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void cashierSignsIn();
    void signInRefusals_data();
    void signInRefusals();
    void failedSwitchKeepsTheStoreAsItWas_data();
    void failedSwitchKeepsTheStoreAsItWas();
    void clockOffWhenTheSecureConnectionFails();

    void restore_data();
    void restore();
    void pingPastItsLimit();
    void pinCheckOnline();

    void signInRestartRestoreAndOfflinePin();
    void aFullDiskAtTheNextStartKeepsTheStoredSession();

private:
    std::shared_ptr<AuthService> service(HttpClientOptions options = {}, AuthLimits limits = {});
    QStringList storedSessionKeys() const;
    void signInDirectly(const QString& username, const QString& pin);

    FakeServer m_server;
    // Held beside the store built on it, so tests can read and edit the saved values directly,
    // without going through SessionStore.
    std::shared_ptr<MemorySecureStore> m_secure;
    // service() reads this at the moment it is called. A test that swaps the store, as the full
    // disk test does, must do so before asking for a service.
    std::shared_ptr<SessionStore> m_store;
    // Counts the calls of the first callback given to AuthService; restore() is expected to make
    // exactly one when it ends up offline.
    int m_offlineCalls = 0;
    // Each report from the clock callback, in order. An entry can be empty, so check it before
    // reading the skew.
    QList<std::optional<ClockSkew>> m_skews;
};

// The environment is set only once the server has started, because a failed QVERIFY2 returns from
// the function at once.
void TestAuthServiceServer::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
}

// Resets the server and drops the stores together, so that neither side remembers a session, a
// prepared reply or a recorded request from the row before.
void TestAuthServiceServer::init() {
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
    m_secure = std::make_shared<MemorySecureStore>();
    m_store = std::make_shared<SessionStore>(m_secure);
    m_offlineCalls = 0;
    m_skews.clear();
}

// Builds a new client and service over the current m_store, with nothing shared between calls
// except that store. The callbacks capture this fixture and write to its counters, so a service
// must not outlive it.
std::shared_ptr<AuthService> TestAuthServiceServer::service(HttpClientOptions options, AuthLimits limits) {
    // Overrides whatever the caller passed, which keeps a test against an unreachable server
    // short. The options are a copy, so the caller's own are unchanged.
    options.connectTimeout = 3s;
    auto http = std::make_shared<HttpClient>(m_store, HttpClientCallbacks{}, options);
    return std::make_shared<AuthService>(
        http, m_store, [this] { ++m_offlineCalls; },
        [this](std::optional<ClockSkew> skew) { m_skews << skew; }, limits);
}

QStringList TestAuthServiceServer::storedSessionKeys() const {
    QStringList keys;
    for (const QString& key : kSessionKeys) {
        if (m_secure->values().contains(key))
            keys << key;
    }
    return keys;
}

// Sets up a signed-in store for tests about what happens next, using the real sign-in path. A
// failed check returns from this helper only: the calling test is marked as failed but still
// carries on.
void TestAuthServiceServer::signInDirectly(const QString& username, const QString& pin) {
    const ServerOutcome outcome = outcomeOf(service()->signIn(username, pin));
    QVERIFY2(outcome.session, qPrintable(outcome.failure ? outcome.failure->message : outcome.otherError));
}

void TestAuthServiceServer::cashierSignsIn() {
    // An account already on the list, so the checks at the end can tell that a sign-in adds to the
    // list and puts the newcomer first.
    QCoro::waitFor(m_store->rememberAccount("Someone", QString("CASHIER"), "someone"));
    // The spaces around the name must be gone by the time it is sent and stored; the request body
    // and the saved values below are compared with the trimmed name.
    const ServerOutcome outcome = outcomeOf(service()->signIn("  cashier ", "1234"));
    QVERIFY2(outcome.session, qPrintable(outcome.failure ? outcome.failure->message : outcome.otherError));
    const PosSession& session = *outcome.session;
    QCOMPARE(session.username, QString("cashier"));
    QCOMPARE(session.restaurantId, QString("rst-saffron-lane"));
    QVERIFY(session.mayUseTill());

    const QList<RecordedRequest> requests = m_server.requests();
    // A sign-in is exactly two requests: the login that yields the tokens, then the ping that says
    // who the account is. An extra call in the client fails here.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].path, QString("/api/v1/common-auth/staff-login"));
    // Compares the whole object, so an added field fails as surely as a changed one.
    QCOMPARE(requests[0].body.toObject(), (QJsonObject{{"username", "cashier"}, {"pin", "1234"}}));
    QCOMPARE(requests[1].method, QString("PUT"));
    QCOMPARE(requests[1].path, QString("/api/v1/common-auth/ping"));
    QVERIFY(requests[1].header("authorization").startsWith("Bearer "));

    const auto& values = m_secure->values();
    // The ping already carried the token that ends up in the store, so the new token was in use
    // for that request.
    QCOMPARE("Bearer " + values.value(SessionStore::kAccessToken), requests[1].header("authorization"));
    QVERIFY(!values.value(SessionStore::kRefreshToken).isEmpty());
    QCOMPARE(QJsonDocument::fromJson(values.value(SessionStore::kStaff).toUtf8())["username"].toString(),
             QString("cashier"));
    QCOMPARE(values.value(SessionStore::kRestaurantId), QString("rst-saffron-lane"));
    // What is kept for the later PIN check is a digest over username and PIN together, which is
    // why verifyPin() needs the session's username.
    QCOMPARE(values.value(SessionStore::kPinHash), AuthService::_pinDigest("cashier", "1234"));
    // The ping reply is stored as JSON and read back through fromPing(). It must give an equal
    // session, because an offline restore() has only this text to build one from.
    QCOMPARE(PosSession::fromPing(
                 QJsonDocument::fromJson(values.value(SessionStore::kLastPing).toUtf8()).object()),
             session);
    QCOMPARE(values.value(SessionStore::kLastUsername), QString("cashier"));
    const QJsonArray accounts = QCoro::waitFor(m_store->accounts());
    QCOMPARE(accounts.size(), 2);
    QCOMPARE(accounts[0].toObject(),
             (QJsonObject{{"username", "cashier"}, {"name", session.name}, {"roleKind", "CASHIER"}}));
}

// Each row gives the credentials, an optional prepared reply and the expected refusal. The values
// must be streamed in the order of the columns. POST replaces the login's answer and PUT the
// ping's; with neither, the server answers by its own accounts.
void TestAuthServiceServer::signInRefusals_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("replyMethod"); // a reply set for "/common-auth/staff-login" or the ping
    QTest::addColumn<int>("replyStatus");
    QTest::addColumn<QJsonValue>("replyBody");
    QTest::addColumn<LoginRefusal>("reason");
    QTest::addColumn<QString>("message");

    // Fills the body column in rows that have no body to send.
    const QJsonValue none(QJsonValue::Undefined);
    const auto bad = LoginRefusal::badCredentials;
    QTest::newRow("wrong pin") << "cashier"
                               << "9999"
                               << "" << 0 << none << bad << "Invalid username or PIN.";
    QTest::newRow("unknown user") << "nobody"
                                  << "1234"
                                  << "" << 0 << none << bad << "Invalid username or PIN.";
    QTest::newRow("missing pin is a list") << "cashier"
                                           << ""
                                           << "" << 0 << none << bad << "[pin must be a text]";
    // The two alternatives around "or" differ only in case, so they collapse into the first
    // spelling, "Wrong PIN".
    QTest::newRow("repeated alternative")
        << "cashier"
        << "1234"
        << "POST" << 401 << QJsonValue(refusal(401, "Wrong PIN or wrong pin")) << bad << "Wrong PIN";
    // Different lines are both kept and joined with "or", so the message fits on one line.
    QTest::newRow("two lines") << "cashier"
                               << "1234"
                               << "POST" << 401 << QJsonValue(refusal(401, "Wrong PIN\nTry again later"))
                               << bad << "Wrong PIN or Try again later";
    QTest::newRow("no message") << "cashier"
                                << "1234"
                                << "POST" << 400 << QJsonValue(QJsonObject{}) << bad
                                << "That username or PIN is not right.";
    // A null message counts as none and gets the standard wording, the same as a body without the
    // field.
    QTest::newRow("null message") << "cashier"
                                  << "1234"
                                  << "POST" << 401 << QJsonValue(refusal(401, QJsonValue::Null)) << bad
                                  << "That username or PIN is not right.";
    // A number is shown as its text, 42 becoming "42". The row also fixes that a 429 at login is
    // reported under the same reason as a 401.
    QTest::newRow("number message") << "cashier"
                                    << "1234"
                                    << "POST" << 429 << QJsonValue(refusal(429, 42)) << bad << "42";
    QTest::newRow("not json") << "cashier"
                              << "1234"
                              << "POST" << 403 << QJsonValue("denied") << bad
                              << "That username or PIN is not right.";
    // A success status is not enough: 201 with only a refresh token is still refused, since
    // without an access token there is no session to use.
    QTest::newRow("no token") << "cashier"
                              << "1234"
                              << "POST" << 201
                              << QJsonValue(QJsonObject{{"data", QJsonObject{{"refreshToken", "r"}}}}) << bad
                              << "The server did not return a session.";
    QTest::newRow("empty token") << "cashier"
                                 << "1234"
                                 << "POST" << 200
                                 << QJsonValue(QJsonObject{{"data", QJsonObject{{"accessToken", ""}}}}) << bad
                                 << "The server did not return a session.";
    // A 5xx is reported as a network problem, not as wrong credentials, so the cashier is told to
    // try again and not to doubt the PIN.
    QTest::newRow("server error") << "cashier"
                                  << "1234"
                                  << "POST" << 503 << none << LoginRefusal::network
                                  << "The server had a problem (error 503). Try again in a moment.";
    QTest::newRow("waiter") << "waiter"
                            << "2222"
                            << "" << 0 << none << LoginRefusal::notCashier
                            << "This app is for cashiers. Waiter accounts sign in on the phone app.";
    // The role is accepted but the permission to take payments is not there, which has its own
    // reason, apart from notCashier.
    QTest::newRow("cannot settle")
        << "trainee"
        << "3333"
        << "" << 0 << none << LoginRefusal::cannotSettle
        << "This account cannot take payments. Ask a manager to grant Manage checkout, then sign in again.";
    // Without a role kind the account is not assumed to be a cashier, and the message speaks of
    // "other accounts" where a waiter's names the role.
    QTest::newRow("no role kind") << "cashier"
                                  << "1234"
                                  << "PUT" << 200
                                  << QJsonValue(QJsonObject{{"data", QJsonObject{{"username", "cashier"}}}})
                                  << LoginRefusal::notCashier
                                  << "This app is for cashiers. Other accounts sign in on the phone app.";
    // From here on the login succeeds and the ping is refused. A 4xx at this step gives
    // notCashier, where the same status at login gives badCredentials; the server's own message is
    // used if there is one.
    QTest::newRow("ping refused plainly")
        << "cashier"
        << "1234"
        << "PUT" << 404 << QJsonValue(QJsonObject{}) << LoginRefusal::notCashier
        << "Signed in, but the server would not say who you are.";
    QTest::newRow("ping not allowed") << "cashier"
                                      << "1234"
                                      << "PUT" << 403 << QJsonValue(refusal(403, "Staff account disabled."))
                                      << LoginRefusal::notCashier << "Staff account disabled.";
    QTest::newRow("ping signed out") << "cashier"
                                     << "1234"
                                     << "PUT" << 401 << QJsonValue(QJsonObject{}) << LoginRefusal::notCashier
                                     << "This session has ended. Sign in again.";
}

void TestAuthServiceServer::signInRefusals() {
    QFETCH(QString, username);
    QFETCH(QString, pin);
    QFETCH(QString, replyMethod);
    QFETCH(int, replyStatus);
    QFETCH(QJsonValue, replyBody);
    QFETCH(LoginRefusal, reason);
    QFETCH(QString, message);
    if (replyMethod == "POST")
        QVERIFY(m_server.setReply("POST", "/common-auth/staff-login", replyStatus, replyBody));
    if (replyMethod == "PUT")
        QVERIFY(m_server.setReply("PUT", "/common-auth/ping", replyStatus, replyBody));
    // For the 503 row, the reply set just above is dropped again and the failure is injected
    // instead, for one login request.
    if (replyStatus >= 500) {
        QVERIFY(m_server.clearReplies());
        QVERIFY(m_server.failNext("/common-auth/staff-login", 1, replyStatus));
    }

    const ServerOutcome outcome = outcomeOf(service()->signIn(username, pin));
    QVERIFY2(outcome.failure, qPrintable(outcome.otherError));
    QCOMPARE(outcome.failure->reason, reason);
    QCOMPARE(outcome.failure->message, message);
    // No refusal may leave a last username behind, including those where the login itself was
    // accepted and only the ping or the role check failed. A key that is absent reads as an empty
    // string.
    QCOMPARE(m_secure->values().value(SessionStore::kLastUsername), QString());
}

// Covers the ways a sign-in can fail after the login has been accepted: by role, by permission, by
// a ping that fails and by a ping that refuses. The last row starts from a store with no earlier
// session to preserve.
void TestAuthServiceServer::failedSwitchKeepsTheStoreAsItWas_data() {
    QTest::addColumn<bool>("signedInBefore");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<int>("pingStatus"); // 0: the ping answers as the server would
    QTest::newRow("waiter") << true << "waiter"
                            << "2222" << 0;
    QTest::newRow("cashier who cannot take payments") << true << "trainee"
                                                      << "3333" << 0;
    QTest::newRow("ping answers 503") << true << "cashier"
                                      << "1234" << 503;
    QTest::newRow("ping refused") << true << "cashier"
                                  << "1234" << 403;
    QTest::newRow("first sign-in, ping answers 503") << false << "cashier"
                                                     << "1234" << 503;
}

// A sign-in that fails late must not half replace the session already there. The whole store is
// compared before and after, so a single changed, added or removed key fails the test.
void TestAuthServiceServer::failedSwitchKeepsTheStoreAsItWas() {
    QFETCH(bool, signedInBefore);
    QFETCH(QString, username);
    QFETCH(QString, pin);
    QFETCH(int, pingStatus);
    if (signedInBefore)
        signInDirectly("cashier", "1234");
    QCoro::waitFor(m_store->deviceId()); // made once per machine by the first request, not a session's
    // A copy, not a view of the live store, so later writes cannot change what is compared
    // against. It is taken after deviceId(); otherwise the first sign-in row would differ by that
    // key alone.
    const QHash<QString, QString> before = m_secure->values();
    if (pingStatus >= 500)
        QVERIFY(m_server.failNext("/common-auth/ping", 1, pingStatus));
    else if (pingStatus > 0)
        QVERIFY(m_server.setReply("PUT", "/common-auth/ping", pingStatus,
                                  refusal(pingStatus, "Staff account disabled.")));
    // Drops the requests of the preparing sign-in, so index 0 below is the new login and index 1
    // its ping.
    QVERIFY(m_server.clearRequests());

    const ServerOutcome outcome = outcomeOf(service()->signIn(username, pin));
    QVERIFY(!outcome.session);
    QCOMPARE(m_secure->values(), before);
    // The ping asked about the new sign-in with its own token, not with the stored one.
    const QList<RecordedRequest> requests = m_server.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[1].path, QString("/api/v1/common-auth/ping"));
    if (signedInBefore)
        QVERIFY(requests[1].header("authorization") != "Bearer " + before.value(SessionStore::kAccessToken));
    QVERIFY(requests[1].header("authorization").startsWith("Bearer "));
}

// When the handshake fails, the service compares this computer's clock with the server's and words
// its message by the result. The same service is used for both attempts, so the reports gather in
// m_skews: one after the first, two after the second.
void TestAuthServiceServer::clockOffWhenTheSecureConnectionFails() {
    auto auth = service(untrusting());
    ServerOutcome outcome = outcomeOf(auth->signIn("cashier", "1234"));
    QVERIFY(outcome.failure);
    QCOMPARE(outcome.failure->reason, LoginRefusal::network);
    QCOMPARE(outcome.failure->message, QString("The secure connection failed. Check this machine's date and "
                                               "time are correct in Windows, then try again."));
    QCOMPARE(m_skews.size(), 1);
    // Only checks that a skew was measured at all. With the clocks in step it is too small to
    // blame, so the message stays general.
    QVERIFY(m_skews[0]);

    // The server's clock 10.5 minutes ahead: this computer is behind.
    QVERIFY(m_server.setClockOffset(630'000));
    outcome = outcomeOf(auth->signIn("cashier", "1234"));
    QVERIFY(outcome.failure);
    QCOMPARE(outcome.failure->reason, LoginRefusal::network);
    QCOMPARE(
        outcome.failure->message,
        QString("This computer's clock is 10 minutes behind. Secure connections fail until it is right - "
                "set the date and time in Windows, then try again."));
    QCOMPARE(m_skews.size(), 2);
    // The skew is this computer's time minus the server's, hence negative when the computer is
    // behind. With the server 630,000 ms ahead it is about -10.5 minutes, which is below -10, and
    // the message shows the 10 whole minutes.
    QVERIFY(*m_skews[1] < -10min);
}

// The three flags are independent: whether a session comes back, whether the start counts as
// offline, and whether the access token is still stored afterwards.
void TestAuthServiceServer::restore_data() {
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<bool>("tokenKept");

    QTest::newRow("good token") << "signed in" << true << false << true;
    QTest::newRow("no token") << "nothing" << false << false << false;
    // A refused token gives no session, yet restore() leaves it in the store; the same holds for a
    // refused ping and a lost permission.
    QTest::newRow("token refused") << "revoked" << false << false << true;
    QTest::newRow("ping not allowed") << "ping 403" << false << false << true;
    QTest::newRow("unreachable with a cashier's ping") << "unreachable" << true << true << true;
    // Offline and without a session: the server could not be reached, and no usable ping is stored
    // to stand in for its answer.
    QTest::newRow("unreachable without a ping") << "unreachable, no ping" << false << true << true;
    QTest::newRow("unreachable with a waiter's ping") << "unreachable, waiter ping" << false << true << true;
    // A 503 is treated like an unreachable server, so the stored ping is used.
    QTest::newRow("server error") << "503" << true << true << true;
    // A failed certificate check is not treated as being offline, so the stored ping does not
    // stand in even though it would be good enough.
    QTest::newRow("bad certificate") << "untrusted" << false << false << true;
    QTest::newRow("cannot settle any more") << "trainee" << false << false << true;
}

// Signs in against the working server first, then spoils one thing by the row's name, and only
// then builds the service that restores. The changes must come after the sign-in, or it would fail
// as well.
void TestAuthServiceServer::restore() {
    QFETCH(QString, setUp);
    QFETCH(bool, restored);
    QFETCH(bool, offline);
    QFETCH(bool, tokenKept);

    HttpClientOptions options;
    if (setUp != "nothing")
        signInDirectly("cashier", "1234");
    // Read from the store before anything is altered, as the session an online or offline restore
    // should both give back. In the "nothing" row it is built from an empty object and is not
    // compared.
    const PosSession signedIn = PosSession::fromPing(
        QJsonDocument::fromJson(m_secure->values().value(SessionStore::kLastPing).toUtf8()).object());
    const QString token = m_secure->values().value(SessionStore::kAccessToken);

    if (setUp == "revoked")
        QVERIFY(m_server.revokeSessions());
    if (setUp == "ping 403")
        QVERIFY(m_server.setReply("PUT", "/common-auth/ping", 403, refusal(403, "No.")));
    // Matches all three unreachable rows; two of them then also change the stored ping.
    if (setUp.startsWith("unreachable"))
        options.baseUrl = deadServerBaseUrl();
    if (setUp == "unreachable, no ping")
        m_secure->values().remove(SessionStore::kLastPing);
    // The permission to take payments is included on purpose to leave the role as the only ground
    // for rejecting this ping.
    if (setUp == "unreachable, waiter ping")
        m_secure->values().insert(SessionStore::kLastPing,
                                  R"({"data":{"roleKind":"WAITER","permissions":["MANAGE_CHECKOUT"]}})");
    if (setUp == "503")
        QVERIFY(m_server.failNext("/common-auth/ping", 1, 503));
    if (setUp == "untrusted")
        options = untrusting();
    // Starts from the real ping and changes the permissions alone, so the role still passes. The
    // inner object is a copy and has to be put back into the outer one.
    if (setUp == "trainee") {
        QJsonObject ping =
            QJsonDocument::fromJson(m_secure->values().value(SessionStore::kLastPing).toUtf8()).object();
        QJsonObject data = ping["data"].toObject();
        data["permissions"] = QJsonArray{"READ_TABLES"};
        ping["data"] = data;
        QVERIFY(m_server.setReply("PUT", "/common-auth/ping", 200, ping));
    }
    QVERIFY(m_server.clearRequests());

    auto auth = service(options);
    const ServerOutcome outcome = outcomeOf(auth->restore());
    QCOMPARE(outcome.otherError, QString());
    // A restore that gets nowhere ends with an empty session and does not throw, unlike signIn(),
    // which reports refusals as LoginFailure.
    QVERIFY(!outcome.failure);
    QCOMPARE(outcome.session.has_value(), restored);
    if (restored)
        QCOMPARE(*outcome.session, signedIn);
    QCOMPARE(auth->offline(), offline);
    QCOMPARE(m_offlineCalls, offline ? 1 : 0);
    QCOMPARE(m_secure->values().value(SessionStore::kAccessToken), tokenKept ? token : QString());
    if (setUp == "nothing")
        QCOMPARE(m_server.requests().size(), 0);
}

// A ping slower than its limit must not hold up the start. The reply is delayed by 1500 ms against
// a limit of 200 ms, so restore() falls back to the stored ping and marks itself offline. The
// changed name tells the late reply from the stored one.
void TestAuthServiceServer::pingPastItsLimit() {
    signInDirectly("cashier", "1234");
    QJsonObject late =
        QJsonDocument::fromJson(m_secure->values().value(SessionStore::kLastPing).toUtf8()).object();
    QJsonObject data = late["data"].toObject();
    data["name"] = "Anna Late";
    late["data"] = data;
    QVERIFY(m_server.setReply("PUT", "/common-auth/ping", 200, late, {}, 1500));

    // The service stays in a local variable so that it is still there while the ping it gave up
    // waiting for runs on.
    auto auth = service({}, AuthLimits{5s, 200ms});
    const ServerOutcome outcome = outcomeOf(auth->restore());
    QVERIFY(outcome.session);
    QCOMPARE(outcome.session->name, QString("Asha Rai"));
    QVERIFY(auth->offline());
    QCOMPARE(m_offlineCalls, 1);

    // The abandoned ping runs to its end and still keeps its reply for the next offline start.
    auto storedName = [this] {
        return QJsonDocument::fromJson(
                   m_secure->values().value(SessionStore::kLastPing).toUtf8())["data"]["name"]
            .toString();
    };
    // Evaluates storedName() again on each try and runs the event loop in between, which is what
    // lets the delayed reply arrive and be written.
    QTRY_COMPARE_WITH_TIMEOUT(storedName(), QString("Anna Late"), 20000);
}

// With no digest to compare against, verifyPin() has to ask the server, and a right PIN gives a
// session and stores the digest as a sign-in does.
void TestAuthServiceServer::pinCheckOnline() {
    // No digest stored: the check signs in again and hands back the fresh session.
    auto auth = service();
    PosSession session;
    session.username = QStringLiteral("cashier");
    ServerOutcome outcome = outcomeOf(auth->verifyPin(session, "1234"));
    QVERIFY2(outcome.session, qPrintable(outcome.failure ? outcome.failure->message : outcome.otherError));
    QCOMPARE(outcome.session->restaurantId, QString("rst-saffron-lane"));
    QCOMPARE(m_secure->values().value(SessionStore::kPinHash), AuthService::_pinDigest("cashier", "1234"));

    // The check just passed has stored a digest. Left in place, it would let the next check be
    // settled locally and never reach the server.
    m_secure->values().remove(SessionStore::kPinHash);
    outcome = outcomeOf(auth->verifyPin(session, "0000"));
    QVERIFY(outcome.failure);
    QCOMPARE(outcome.failure->reason, LoginRefusal::badCredentials);
    // For bad credentials verifyPin() words the message itself: the username is already known on
    // this path, so only the PIN is named.
    QCOMPARE(outcome.failure->message, QString("That PIN is not right."));

    // Other refusals pass as they are.
    session.username = QStringLiteral("waiter");
    outcome = outcomeOf(auth->verifyPin(session, "2222"));
    QVERIFY(outcome.failure);
    QCOMPARE(outcome.failure->reason, LoginRefusal::notCashier);
}

// Follows one till through three runs, each a new ProviderContainer over the same m_secure.
// Whatever carries over from one to the next can only have come through that store.
void TestAuthServiceServer::signInRestartRestoreAndOfflinePin() {
    std::optional<PosSession> signedIn;
    {
        ProviderContainer container({secureStorageProvider.overrideWithValue(m_secure)});
        const ServerOutcome outcome =
            outcomeOf(container.read(authServiceProvider)->signIn("cashier", "1234"));
        QVERIFY(outcome.session);
        // Done by hand here: the test puts the session into the provider itself and later reads it
        // back for the lock screen check.
        container.set(sessionProvider, outcome.session);
        signedIn = outcome.session;
    }

    // The till starts again over the same secure store.
    {
        ProviderContainer container({secureStorageProvider.overrideWithValue(m_secure)});
        const auto auth = container.read(authServiceProvider);
        const ServerOutcome outcome = outcomeOf(auth->restore());
        QCOMPARE(outcome.session, signedIn);
        QVERIFY(!auth->offline());
        QCOMPARE(container.read(startedOfflineProvider), false);
        container.set(sessionProvider, outcome.session);

        // The lock screen's check while the server is down asks nothing.
        QVERIFY(m_server.failNext({"", "", 100, FakeServer::FailMode::reset}));
        QVERIFY(m_server.clearRequests());
        // Settled by the digest from the sign-in in the first run. A correct PIN gives neither a
        // failure nor a session, since no new sign-in took place, and the request count confirms
        // it.
        const ServerOutcome pin = outcomeOf(auth->verifyPin(*container.read(sessionProvider), "1234"));
        QVERIFY(!pin.failure && !pin.session);
        QCOMPARE(m_server.requests().size(), 0);
        // The unused failures would otherwise still be waiting for the ping of the next run.
        QVERIFY(m_server.clearFailures());
    }

    // Once more, with the server answering 503: the stored session stands in, marked offline.
    ProviderContainer container({secureStorageProvider.overrideWithValue(m_secure)});
    QVERIFY(m_server.failNext("/common-auth/ping", 1, 503));
    const ServerOutcome outcome = outcomeOf(container.read(authServiceProvider)->restore());
    QCOMPARE(outcome.session, signedIn);
    QCOMPARE(container.read(startedOfflineProvider), true);
}

// The till starts on a disk with no room left: its restore writes the ping reply, and the disk cuts that
// write short. The session goes on for this run, and the next run still finds it.
void TestAuthServiceServer::aFullDiskAtTheNextStartKeepsTheStoredSession() {
    QTemporaryDir folder;
    const QString secureFolder = folder.path() + QStringLiteral("/Kelvane POS/secure");
    // Stands for a restart: a new store over the same folder has nothing in memory, so what it
    // knows must come from disk. It also replaces m_store, which makes service() and
    // signInDirectly() use it.
    const auto runOver = [&] {
        m_store = std::make_shared<SessionStore>(
            std::make_shared<SecureFileStore>(secureFolder, SecureFileStore::plainCodec()));
        return m_store;
    };
    runOver();
    signInDirectly("cashier", "1234");
    // The token and device id are noted while writing still works, to be compared during the full
    // disk run and after it.
    const QString token = QCoro::waitFor(m_store->accessToken()).value_or(QString());
    const QString deviceId = QCoro::waitFor(m_store->deviceId());
    QVERIFY(!token.isEmpty());

    {
        runOver();
        // Set only after the sign-in, whose writes had to reach the disk whole for there to be
        // something to lose.
        kelvane_test::FileSizeLimit full(64);
        // Without this check the test could pass on a system where the limit did not take hold and
        // no write was cut short.
        QVERIFY(full.isSet());
        const ServerOutcome outcome = outcomeOf(service()->restore());
        QVERIFY2(outcome.session, qPrintable(outcome.otherError));
        QCOMPARE(outcome.session->username, QString("cashier"));
        // This run works on: its requests still carry the session and the machine.
        QCOMPARE(QCoro::waitFor(m_store->accessToken()), std::optional<QString>(token));
        QCOMPARE(QCoro::waitFor(m_store->deviceId()), deviceId);
    }

    // The next run, the disk still full or not: everything stored before is there, nothing set aside.
    const std::shared_ptr<SessionStore> nextRun = runOver();
    QCOMPARE(QCoro::waitFor(nextRun->accessToken()), std::optional<QString>(token));
    QCOMPARE(QCoro::waitFor(nextRun->deviceId()), deviceId);
    QCOMPARE(QCoro::waitFor(nextRun->lastUsername()), std::optional<QString>("cashier"));
    QCOMPARE(QCoro::waitFor(nextRun->accounts()).size(), 1);
    QVERIFY(QCoro::waitFor(nextRun->lastPing()).has_value());
    QVERIFY(!QFile::exists(secureFolder + QStringLiteral("/secure-store.json.corrupt")));
}

// Supplies main() for the test class. The .moc include after it is needed because a Q_OBJECT class
// is defined in a source file and not in a header.
KELVANE_TEST_GUILESS_MAIN(TestAuthServiceServer)
#include "test_auth_service_server.moc"
