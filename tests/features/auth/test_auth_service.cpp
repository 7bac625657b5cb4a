// ctest-label: unit
// The authentication service's own rules, without a server: the digest, the role words, the message
// clean-up, the offline PIN check and the restore's limits.
#include "core/api/http_client.h"
#include "core/api/session_store.h"
#include "core/support/one_shot.h"
#include "features/auth/model/auth_service.h"
#include "platform/memory_secure_store.h"

#include <QTcpServer>
#include <QTest>

#include <chrono>
#include <memory>
#include "support/test_main.h"

using namespace std::chrono_literals;

namespace {

// What a finished task left behind. An empty session alone does not mean failure, since a task may
// end normally with nullopt; failure and otherError tell the cases apart.
struct Outcome {
    std::optional<PosSession> session;
    std::optional<LoginFailure> failure;
    QString otherError;
};

// Turns exceptions into values, so a test can compare a refusal like any other result. The
// LoginFailure handler comes first to keep the reason and the message; other standard exceptions
// are reduced to their text. The task is taken by value because it has to live as long as this
// coroutine.
QCoro::Task<Outcome> capture(QCoro::Task<std::optional<PosSession>> task) {
    Outcome outcome;
    try {
        outcome.session = co_await std::move(task);
    } catch (const LoginFailure& failure) {
        outcome.failure = failure;
    } catch (const std::exception& error) {
        outcome.otherError = QString::fromUtf8(error.what());
    }
    co_return outcome;
}

// A secure store whose reads do not answer until released, to stand for a keyring that hangs.
class HangingSecureStore : public MemorySecureStore {
public:
    // The key is a value and not a reference, so it is still there when the read goes on after the
    // wait. Reads alone are held up: a test can still put entries in through values().
    QCoro::Task<std::optional<QString>> read(QString key) override {
        const OneShot<> held = m_held;
        // Every read stops here until release() is called, then answers from memory like the base
        // class.
        co_await held;
        co_return co_await MemorySecureStore::read(key);
    }
    // Lets the hung reads end, so that they do not outlive the test.
    void release() { m_held.fulfil(); }

private:
    OneShot<> m_held;
};

// An address where nothing listens: any request fails with a connection error.
QString deadBaseUrl() {
    QTcpServer probe;
    // With no port given, the system picks a free one. It has to be read before close(), since
    // serverPort() is 0 on a server that does not listen.
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("https://127.0.0.1:%1/api/v1/").arg(port);
}

// The smallest session that counts as a cashier allowed to settle; all other fields keep their
// defaults.
PosSession cashierSession(const QString& username) {
    PosSession session;
    session.username = username;
    session.roleKind = QStringLiteral("CASHIER");
    session.permissions = {QStringLiteral("MANAGE_CHECKOUT")};
    return session;
}

} // namespace

// The service runs against a store in memory and an address that refuses connections. A result
// other than a network failure must therefore come from local data or from the rule under test.
// The digest, role and message tests call the service's static functions and need neither.
class TestAuthService : public QObject {
    Q_OBJECT

private slots:
    void init();

    void pinDigest_data();
    void pinDigest();
    void roleLabel_data();
    void roleLabel();
    void once_data();
    void once();

    void pinChecksOfflineAgainstTheDigest_data();
    void pinChecksOfflineAgainstTheDigest();
    void pinCheckWithoutDigestGoesOnline();
    void restoreWithoutTokenAsksNothing_data();
    void restoreWithoutTokenAsksNothing();
    void restoreStopsWaitingForAHangingStore();
    void signOutKeepsTheMachine();

private:
    // Builds a service and, as a side effect, sets m_store to the session store behind it.
    std::shared_ptr<AuthService> service(std::shared_ptr<SecureStore> secure, AuthLimits limits = {});

    std::shared_ptr<MemorySecureStore> m_secure;
    // Filled by service(), not by init(), so a test has to call service() before it saves anything
    // through this pointer.
    std::shared_ptr<SessionStore> m_store;
    int m_offlineCalls = 0;
};

// Qt Test runs this before each test function and again before each data row, so nothing stored by
// one row is seen by the next.
void TestAuthService::init() {
    m_secure = std::make_shared<MemorySecureStore>();
    m_offlineCalls = 0;
}

std::shared_ptr<AuthService> TestAuthService::service(std::shared_ptr<SecureStore> secure,
                                                      AuthLimits limits) {
    m_store = std::make_shared<SessionStore>(std::move(secure));
    HttpClientOptions options;
    options.baseUrl = deadBaseUrl();
    options.connectTimeout = 2s;
    auto http = std::make_shared<HttpClient>(m_store, HttpClientCallbacks{}, options);
    // The third argument counts its calls in m_offlineCalls, so a test can tell whether the
    // service reported going offline.
    return std::make_shared<AuthService>(
        http, m_store, [this] { ++m_offlineCalls; }, nullptr, limits);
}

void TestAuthService::pinDigest_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("digest");
    QTest::newRow("plain") << "anna"
                           << "1234"
                           << "9fac9f437630ef8560f082c0fcad1bddd212d6252ee13ea0a43192f9b214d387";
    // Shares its digest with the row above: blanks around the user name are removed first. The PIN
    // is treated differently and goes in with its blanks, as the next row shows.
    QTest::newRow("name trimmed") << "  anna\t"
                                  << "1234"
                                  << "9fac9f437630ef8560f082c0fcad1bddd212d6252ee13ea0a43192f9b214d387";
    QTest::newRow("pin as given") << "cashier"
                                  << " 1234 "
                                  << "101edc026730e291392bcc357eeff3068385478d7e25177aa9bb4759e75d7194";
}

void TestAuthService::pinDigest() {
    QFETCH(QString, username);
    QFETCH(QString, pin);
    QFETCH(QString, digest);
    // Written-out values hold the digest's exact form in place. If the way it is built changed, a
    // digest already saved on a till would no longer match the right PIN.
    QCOMPARE(AuthService::_pinDigest(username, pin), digest);
}

void TestAuthService::roleLabel_data() {
    QTest::addColumn<QVariant>("roleKind");
    QTest::addColumn<QString>("label");
    QTest::newRow("waiter") << QVariant("WAITER") << "Waiter";
    QTest::newRow("waiter lower case") << QVariant("waiter") << "Waiter";
    QTest::newRow("kitchen") << QVariant("KITCHEN_STAFF") << "Kitchen";
    QTest::newRow("manager") << QVariant("GENERAL_MANAGER") << "Manager";
    // The whole word decides. Matching on the ending MANAGER would label this one "Manager".
    QTest::newRow("inventory") << QVariant("INVENTORY_MANAGER") << "Inventory";
    QTest::newRow("unknown") << QVariant("DRIVER") << "Other";
    // An invalid QVariant stands for no role at all, and the test turns it into nullopt before the
    // call.
    QTest::newRow("none") << QVariant() << "Other";
}

void TestAuthService::roleLabel() {
    QFETCH(QVariant, roleKind);
    QFETCH(QString, label);
    const std::optional<QString> kind =
        roleKind.isValid() ? std::optional(roleKind.toString()) : std::nullopt;
    QCOMPARE(AuthService::_roleLabel(kind), label);
}

void TestAuthService::once_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("nothing repeated") << "Invalid username or PIN."
                                      << "Invalid username or PIN.";
    // The message is cut at " or " and the pieces are compared without regard to case. The first
    // spelling is the one kept, so "Invalid credentials" stays and "invalid Credentials" goes.
    QTest::newRow("same alternative twice") << "Invalid credentials or invalid Credentials"
                                            << "Invalid credentials";
    // A line break separates alternatives too, and the remaining pieces are joined with " or ".
    QTest::newRow("two lines") << "Wrong PIN\nAccount locked"
                               << "Wrong PIN or Account locked";
    // Three pieces that are equal once trimmed and compared without case, so one is left.
    QTest::newRow("repeated lines") << "Wrong PIN\n  wrong pin \nWrong PIN"
                                    << "Wrong PIN";
    // If OR were a separator, "A" and "a" would count as a repeat and the result would be "A".
    QTest::newRow("upper-case OR does not split") << "A OR a"
                                                  << "A OR a";
    // "Sorry" and "door" both contain the letters, but without blanks around them they do not
    // separate anything.
    QTest::newRow("or inside a word") << "Sorry, the door is shut"
                                      << "Sorry, the door is shut";
    // Trimming leaves no piece to show, and the message then comes back untouched, not empty.
    QTest::newRow("only blanks") << "  \n "
                                 << "  \n ";
    QTest::newRow("blanks around or") << "x\t or \n x"
                                      << "x";
}

void TestAuthService::once() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(AuthService::_once(message), shown);
}

void TestAuthService::pinChecksOfflineAgainstTheDigest_data() {
    QTest::addColumn<QString>("typedAtSignIn"); // the name the digest and the last user name hold
    QTest::addColumn<QString>("serverName");    // the session's user name
    QTest::addColumn<QString>("pin");
    QTest::addColumn<bool>("matches");

    QTest::newRow("same name") << "cashier"
                               << "cashier"
                               << "1234" << true;
    // The digest was made from "Cashier" while the session says "cashier". The right PIN must be
    // accepted all the same, and the wrong one two rows down must still be refused.
    QTest::newRow("typed in another case") << "Cashier"
                                           << "cashier"
                                           << "1234" << true;
    QTest::newRow("wrong pin") << "cashier"
                               << "cashier"
                               << "4321" << false;
    QTest::newRow("wrong pin, other case") << "Cashier"
                                           << "cashier"
                                           << "4321" << false;
    // A trailing blank makes it a different PIN, in line with pinDigest_data().
    QTest::newRow("pin not trimmed") << "cashier"
                                     << "cashier"
                                     << "1234 " << false;
}

void TestAuthService::pinChecksOfflineAgainstTheDigest() {
    QFETCH(QString, typedAtSignIn);
    QFETCH(QString, serverName);
    QFETCH(QString, pin);
    QFETCH(bool, matches);
    auto auth = service(m_secure);
    // The saved digest is for 1234 in every row, and the pin column is what gets typed later.
    // Digest and last user name are both saved with the spelling used at sign-in.
    QCoro::waitFor(m_store->savePinHash(AuthService::_pinDigest(typedAtSignIn, "1234")));
    QCoro::waitFor(m_store->saveUsername(typedAtSignIn));

    // The server is unreachable: a request would end in a network failure, not in these outcomes.
    const Outcome outcome = QCoro::waitFor(capture(auth->verifyPin(cashierSession(serverName), pin)));
    // Comes first so that an unexpected exception shows its text in the test log.
    QCOMPARE(outcome.otherError, QString());
    if (matches) {
        QVERIFY(!outcome.failure);
        // A match ends without a session: no exception is the sign of success, and nullopt says
        // there is nothing new to take over.
        QCOMPARE(outcome.session, std::nullopt);
    } else {
        QVERIFY(outcome.failure);
        QCOMPARE(outcome.failure->reason, LoginRefusal::badCredentials);
        QCOMPARE(outcome.failure->message, QString("That PIN is not right."));
    }
}

// The same call as in the offline test, but no digest has been saved. The service then has to ask
// the server, and the dead address turns that into a network refusal with its own message, not
// into a wrong PIN.
void TestAuthService::pinCheckWithoutDigestGoesOnline() {
    auto auth = service(m_secure);
    const Outcome outcome = QCoro::waitFor(capture(auth->verifyPin(cashierSession("cashier"), "1234")));
    QVERIFY(outcome.failure);
    QCOMPARE(outcome.failure->reason, LoginRefusal::network);
    QCOMPARE(outcome.failure->message, QString("Could not reach the server to check the PIN. Try again."));
}

void TestAuthService::restoreWithoutTokenAsksNothing_data() {
    QTest::addColumn<QVariant>("token");
    QTest::newRow("none") << QVariant();
    QTest::newRow("empty") << QVariant("");
}

void TestAuthService::restoreWithoutTokenAsksNothing() {
    QFETCH(QVariant, token);
    // For "none" the key is left out altogether, for "empty" it is there with no text. Both must
    // count as having no token.
    if (token.isValid())
        m_secure->values().insert(SessionStore::kAccessToken, token.toString());
    // A stored ping of a cashier must not stand in: without a token there is no session to restore.
    m_secure->values().insert(SessionStore::kLastPing,
                              R"({"data":{"roleKind":"CASHIER","permissions":["MANAGE_CHECKOUT"]}})");
    auto auth = service(m_secure);
    const Outcome outcome = QCoro::waitFor(capture(auth->restore()));
    QCOMPARE(outcome.session, std::nullopt);
    // Having no token is not the same as being offline: the flag stays off and the callback is not
    // called.
    QVERIFY(!auth->offline());
    QCOMPARE(m_offlineCalls, 0);
}

void TestAuthService::restoreStopsWaitingForAHangingStore() {
    auto hanging = std::make_shared<HangingSecureStore>();
    hanging->values().insert(SessionStore::kAccessToken, "token");
    // Short limits keep the test quick. The token is in the store but its read does not answer, so
    // without a limit in restore() the wait below would not end.
    auto auth = service(hanging, AuthLimits{50ms, 50ms});
    const Outcome outcome = QCoro::waitFor(capture(auth->restore()));
    // Must come before the checks: a failed QCOMPARE returns from the function at once and would
    // leave the reads hanging.
    hanging->release();
    QCOMPARE(outcome.session, std::nullopt);
    QCOMPARE(outcome.otherError, QString());
    QVERIFY(!auth->offline());
}

void TestAuthService::signOutKeepsTheMachine() {
    auto auth = service(m_secure);
    QCoro::waitFor(m_store->save("token", QString("refresh"), QJsonObject{{"id", "s1"}}, QString("rst-1")));
    QCoro::waitFor(m_store->savePinHash(AuthService::_pinDigest("cashier", "1234")));
    QCoro::waitFor(m_store->saveUsername("cashier"));
    QCoro::waitFor(m_store->rememberAccount("Cashier", QString("CASHIER"), "cashier"));
    // Asked for before signing out, so there is an id to compare with afterwards.
    const QString id = QCoro::waitFor(m_store->deviceId());

    QCoro::waitFor(auth->signOut());
    // Three keys may remain: the device id, the last user name and the remembered accounts. The
    // exact count proves that the tokens, the saved session and the PIN digest are gone without
    // naming each of them, and it also catches a key added later that sign-out does not clear.
    QCOMPARE(m_secure->values().keys().size(), 3);
    // Comparing the value shows that the old id was kept and not replaced by a new one.
    QCOMPARE(m_secure->values().value(SessionStore::kDeviceId), id);
    QVERIFY(m_secure->values().contains(SessionStore::kLastUsername));
    QVERIFY(m_secure->values().contains(SessionStore::kAccounts));
}

KELVANE_TEST_GUILESS_MAIN(TestAuthService)
#include "test_auth_service.moc"
