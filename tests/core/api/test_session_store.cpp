// ctest-label: unit
#include "core/api/session_store.h"
#include "platform/memory_secure_store.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <memory>
#include "support/test_main.h"

using namespace std::chrono_literals;

namespace {

// A store that answers each call only after a turn of the event loop, so that calls overlap as
// they do over the Secret Service.
class SlowSecureStore : public SecureStore {
public:
    // The pause comes before the inner call, so the caller is suspended and a second call can
    // start meanwhile. The key is taken by value because the coroutine still needs it after the
    // pause.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        co_await QCoro::sleepFor(1ms);
        co_return co_await inner.read(key);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        co_await QCoro::sleepFor(1ms);
        // Counted before the inner write, so an attempt that fails counts too.
        ++writes[key];
        co_await inner.write(key, value);
    }
    QCoro::Task<void> remove(QString key) override {
        co_await QCoro::sleepFor(1ms);
        co_await inner.remove(key);
    }
    QString kind() const override { return QStringLiteral("slow memory"); }

    // Open to the tests, which switch failures on here and look at the stored values without the
    // delay.
    MemorySecureStore inner;
    // Write attempts for each key; a key never written reads as 0.
    QHash<QString, int> writes;
};

// Counts the changes asked of it: a write, a remove, or several at once as one.
class CountingSecureStore : public MemorySecureStore {
public:
    // A batch counts as one change. The marker is raised around the base call so that writes and
    // removes made on its behalf are not counted again.
    QCoro::Task<void> apply(SecureChanges changes) override {
        ++changesAsked;
        ++m_applying;
        co_await MemorySecureStore::apply(std::move(changes));
        --m_applying;
    }
    // Counts only when called on its own, outside a batch.
    QCoro::Task<void> write(QString key, QString value) override {
        if (!m_applying)
            ++changesAsked;
        co_await MemorySecureStore::write(std::move(key), std::move(value));
    }
    QCoro::Task<void> remove(QString key) override {
        if (!m_applying)
            ++changesAsked;
        co_await MemorySecureStore::remove(std::move(key));
    }
    // Filling the store for a test counts as well, so a test sets this back to 0 before the step
    // it measures.
    int changesAsked = 0;

private:
    // Above zero while a batch is being carried out.
    int m_applying = 0;
};

// What the previous cashier left, and the machine's own keys beside it.
void leaveAPreviousSession(SessionStore& store) {
    // These values differ from those the sign-in test saves later, so a leftover from the old
    // session cannot pass for a new one.
    QCoro::waitFor(store.save("old-token", QString("old-refresh"), QJsonObject{{"id", "s0"}}, QString("rst-0")));
    QCoro::waitFor(store.savePinHash(QString(64, 'b')));
    QCoro::waitFor(store.savePing(QJsonObject{{"data", QJsonObject{{"id", "s0"}}}}));
    QCoro::waitFor(store.saveUsername("zoe"));
    QCoro::waitFor(store.rememberAccount("Zoe", QString("CASHIER"), "zoe"));
    // Anna is remembered last and so stands in front of Zoe. A later sign-in as zoe therefore has
    // to move an entry, not just find it in place.
    QCoro::waitFor(store.rememberAccount("Anna", QString("CASHIER"), "anna"));
    // Written straight to the store because deviceId() would make a random id, and two stores
    // prepared this way could then never compare equal.
    QCoro::waitFor(store.secureStore().write(SessionStore::kDeviceId, QString(32, 'd')));
}

// QCoro::waitFor never returns when the task throws; tasks under test go through these.
template <typename T> QCoro::Task<std::optional<T>> caught(QCoro::Task<T> task, QString* error) {
    // On a store error the message goes to the caller's string and the result is empty. Other
    // exception types are not caught here.
    try {
        co_return co_await std::move(task);
    } catch (const SecureStoreError& e) {
        *error = e.message();
    }
    co_return std::nullopt;
}

// An empty result means success, so a failure is recognised by its message having some text.
QCoro::Task<QString> caughtVoid(QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (const SecureStoreError& e) {
        co_return e.message();
    }
    co_return QString();
}

// Text that is not a JSON list gives an empty list here, so a broken value shows up as a failed
// comparison.
QJsonArray accountsJson(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).array();
}

// Keeps the order of the list, as the order is part of what the tests check.
QStringList usernames(const QJsonArray& list) {
    QStringList names;
    for (const auto& entry : list)
        names.append(entry.toObject().value(u"username").toString());
    return names;
}

} // namespace

// Runs SessionStore over a store in memory and looks at the results from both sides: through its
// own getters and directly at the keys beginning with "pos.". waitFor turns the event loop until a
// task is done, so most tests read as plain steps. The tests about overlapping calls use the slow
// store and start several tasks before waiting.
class TestSessionStore : public QObject {
    Q_OBJECT

private slots:
    void init();

    void savesTheSessionInOrder();
    void lastPingReadsOnlyObjects_data();
    void lastPingReadsOnlyObjects();
    void usernameIsTrimmed();

    void remembersNewestFirstAndAtMostEight();
    void remembersTrimmedAndApartByCase();
    void remembersWithoutRoleKind();
    void ignoresABlankUsername();
    void corruptAccountsReadAsNone_data();
    void corruptAccountsReadAsNone();
    void forgetsOneAccount();

    void deviceIdIsMadeOnce();
    void overlappingFirstReadsShareOneId();
    void deviceIdKeepsAStoredId();
    void deviceIdFailureReachesEveryWaiter();

    void clearKeepsTheMachineAndTheAccounts();
    void signInIsOneChange_data();
    void signInIsOneChange();
    void storeFailuresReachTheCaller();

private:
    // Shared with the session store, so a test can inspect or spoil the stored values and open a
    // second SessionStore over the same data.
    std::shared_ptr<MemorySecureStore> m_secure;
    std::unique_ptr<SessionStore> m_store;
};

// Runs before each test and each data row, so no key carries over from one to the next.
void TestSessionStore::init() {
    m_secure = std::make_shared<MemorySecureStore>();
    m_store = std::make_unique<SessionStore>(m_secure);
}

void TestSessionStore::savesTheSessionInOrder() {
    QCoro::waitFor(m_store->save("token-1"));
    // The token is the only key present, so parts of the session that were not given are not
    // written as empty values.
    QCOMPARE(m_secure->values().keys(), QStringList{"pos.accessToken"});
    QCOMPARE(QCoro::waitFor(m_store->accessToken()), QString("token-1"));

    const QJsonObject staff{{"id", "s1"}, {"name", "Anna Berg"}};
    QCoro::waitFor(m_store->save("token-2", QString("refresh"), staff, QString("rst-1")));
    QCOMPARE(m_secure->values().value("pos.accessToken"), QString("token-2"));
    QCOMPARE(m_secure->values().value("pos.refreshToken"), QString("refresh"));
    // Compared as parsed objects, because the spacing and key order of the JSON text do not
    // matter.
    QCOMPARE(QJsonDocument::fromJson(m_secure->values().value("pos.staff").toUtf8()).object(), staff);
    QCOMPARE(m_secure->values().value("pos.restaurantId"), QString("rst-1"));
}

void TestSessionStore::lastPingReadsOnlyObjects_data() {
    QTest::addColumn<QVariant>("stored"); // none: the key is missing
    QTest::addColumn<bool>("readable");

    QTest::newRow("missing") << QVariant() << false;
    QTest::newRow("object") << QVariant(R"({"data":{"name":"Anna"}})") << true;
    // Valid JSON is not enough; the last ping must be an object.
    QTest::newRow("list") << QVariant("[1,2]") << false;
    QTest::newRow("not json") << QVariant("{name") << false;
    QTest::newRow("empty") << QVariant("") << false;
}

void TestSessionStore::lastPingReadsOnlyObjects() {
    QFETCH(QVariant, stored);
    QFETCH(bool, readable);
    // An invalid variant leaves the key out altogether, which is a different case from the row
    // that stores an empty text.
    if (stored.isValid())
        m_secure->values().insert("pos.lastPing", stored.toString());

    const auto ping = QCoro::waitFor(m_store->lastPing());
    QCOMPARE(ping.has_value(), readable);
    if (readable)
        QCOMPARE(ping->value("data").toObject().value("name").toString(), QString("Anna"));
}

void TestSessionStore::usernameIsTrimmed() {
    QCoro::waitFor(m_store->saveUsername("  anna \t"));
    QCOMPARE(QCoro::waitFor(m_store->lastUsername()), QString("anna"));
}

void TestSessionStore::remembersNewestFirstAndAtMostEight() {
    // Nine accounts are one more than the list keeps, so c1, the oldest, drops out.
    for (int i = 1; i <= 9; ++i)
        QCoro::waitFor(m_store->rememberAccount(QString("Cashier %1").arg(i), QString("CASHIER"),
                                                QString("c%1").arg(i)));
    QCOMPARE(usernames(QCoro::waitFor(m_store->accounts())),
             (QStringList{"c9", "c8", "c7", "c6", "c5", "c4", "c3", "c2"}));

    // A known cashier moves to the front, once, with the newer name.
    QCoro::waitFor(m_store->rememberAccount("Renamed", QString("CASHIER"), "c5"));
    // c5 was fifth and is now first. The other seven keep their order and the list stays at eight,
    // so nobody is pushed out by a known name.
    const QJsonArray list = QCoro::waitFor(m_store->accounts());
    QCOMPARE(usernames(list), (QStringList{"c5", "c9", "c8", "c7", "c6", "c4", "c3", "c2"}));
    QCOMPARE(list.first().toObject().value("name").toString(), QString("Renamed"));
}

// Spaces are trimmed before names are compared, but case is kept. The third call therefore updates
// "Anna" and moves it back in front of "anna", leaving two entries and not three.
void TestSessionStore::remembersTrimmedAndApartByCase() {
    QCoro::waitFor(m_store->rememberAccount("Anna One", QString("CASHIER"), "Anna"));
    QCoro::waitFor(m_store->rememberAccount("Anna Two", QString("CASHIER"), "  anna  "));
    QCoro::waitFor(m_store->rememberAccount("Anna One", QString("CASHIER"), " Anna"));
    QCOMPARE(usernames(accountsJson(m_secure->values().value("pos.accounts"))),
             (QStringList{"Anna", "anna"}));
}

void TestSessionStore::remembersWithoutRoleKind() {
    QCoro::waitFor(m_store->rememberAccount("Boss", std::nullopt, "boss"));
    // Without a role kind the field is left out of the entry altogether, not stored as null or as
    // an empty text.
    const QJsonObject entry = accountsJson(m_secure->values().value("pos.accounts")).first().toObject();
    QCOMPARE(entry, (QJsonObject{{"username", "boss"}, {"name", "Boss"}}));
}

void TestSessionStore::ignoresABlankUsername() {
    QCoro::waitFor(m_store->rememberAccount("Nobody", QString("CASHIER"), "   "));
    // Nothing is written for a blank name, not even an empty list.
    QVERIFY(!m_secure->values().contains("pos.accounts"));
}

void TestSessionStore::corruptAccountsReadAsNone_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("not json") << "[{\"username\":";
    QTest::newRow("an object") << R"({"username":"anna"})";
    // One entry of the wrong type makes the whole list unreadable; the good entry beside it is not
    // rescued.
    QTest::newRow("a list with a text") << R"([{"username":"anna"},"bob"])";
    QTest::newRow("a number") << "8";
}

void TestSessionStore::corruptAccountsReadAsNone() {
    QFETCH(QString, stored);
    m_secure->values().insert("pos.accounts", stored);
    QCOMPARE(QCoro::waitFor(m_store->accounts()), QJsonArray());

    // A broken value must not block later sign-ins: remembering an account replaces it with a new
    // list of one.
    QCoro::waitFor(m_store->rememberAccount("Anna", QString("CASHIER"), "anna"));
    QCOMPARE(usernames(accountsJson(m_secure->values().value("pos.accounts"))), QStringList{"anna"});
}

void TestSessionStore::forgetsOneAccount() {
    for (const char* name : {"a", "b", "c"})
        QCoro::waitFor(m_store->rememberAccount(name, QString("CASHIER"), name));
    // The name is trimmed here too, so " b " removes b. The next call with "B" matches nothing and
    // leaves the list alone, as case counts.
    QCoro::waitFor(m_store->forgetAccount(" b "));
    QCoro::waitFor(m_store->forgetAccount("B"));
    QCOMPARE(usernames(QCoro::waitFor(m_store->accounts())), (QStringList{"c", "a"}));
}

void TestSessionStore::deviceIdIsMadeOnce() {
    const QString id = QCoro::waitFor(m_store->deviceId());
    // The id is 32 lowercase hex digits.
    QVERIFY2(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch(), qPrintable(id));
    QCOMPARE(QCoro::waitFor(m_store->deviceId()), id);

    // A new run over the same secure store, after a sign-out.
    QCoro::waitFor(m_store->clear());
    // This object has no id in memory, so getting the same one proves that it was stored and that
    // it outlived the sign-out.
    SessionStore nextRun(m_secure);
    QCOMPARE(QCoro::waitFor(nextRun.deviceId()), id);
    // Each newly made id is different, so the equal ids above cannot come from a fixed value.
    QVERIFY(SessionStore::makeDeviceId() != id);
}

// Three calls overlap before any id exists. If each one made its own, the callers would hold
// different ids and the last write would decide which one stayed.
void TestSessionStore::overlappingFirstReadsShareOneId() {
    auto slow = std::make_shared<SlowSecureStore>();
    SessionStore store(slow);
    QStringList ids;
    // The captured list is reached through this lambda while the coroutines are suspended, so both
    // the lambda and the list must outlive the tasks.
    auto collect = [&](QCoro::Task<QString> task) -> QCoro::Task<> { ids.append(co_await std::move(task)); };
    // A QCoro task starts running when it is called, so the three reads are under way together
    // before the event loop turns.
    auto first = collect(store.deviceId());
    auto second = collect(store.deviceId());
    auto third = collect(store.deviceId());
    QTRY_COMPARE(ids.size(), 3);
    QCOMPARE(ids.count(ids.first()), 3);

    // One write for three callers, and what was written is the id they were given.
    QCOMPARE(slow->writes.value("pos.deviceId"), 1);
    QCOMPARE(slow->inner.values().value("pos.deviceId"), ids.first());
}

void TestSessionStore::deviceIdKeepsAStoredId() {
    m_secure->values().insert("pos.deviceId", "0123456789abcdef0123456789abcdef");
    QCOMPARE(QCoro::waitFor(m_store->deviceId()), QString("0123456789abcdef0123456789abcdef"));

    // An empty stored value is no id.
    m_secure->values().insert("pos.deviceId", "");
    // The empty value is replaced, not returned, and the new id is written back under the same
    // key.
    const QString fresh = QCoro::waitFor(m_store->deviceId());
    QCOMPARE(fresh.size(), 32);
    QCOMPARE(m_secure->values().value("pos.deviceId"), fresh);
}

void TestSessionStore::deviceIdFailureReachesEveryWaiter() {
    auto slow = std::make_shared<SlowSecureStore>();
    // The slow store still pauses before failing, so the second call joins while the first is
    // waiting.
    slow->inner.setFailing(true);
    SessionStore store(slow);
    QString firstError, secondError;
    int done = 0;
    // The error is caught before the count goes up, so a failed call is counted as finished as
    // well.
    auto collect = [&](QCoro::Task<QString> task, QString* error) -> QCoro::Task<> {
        co_await caught(std::move(task), error);
        ++done;
    };
    auto first = collect(store.deviceId(), &firstError);
    auto second = collect(store.deviceId(), &secondError);
    QTRY_COMPARE(done, 2);
    QVERIFY(!firstError.isEmpty());
    // The same message reaches both callers; the second is neither left waiting nor handed an
    // empty id.
    QCOMPARE(secondError, firstError);

    // The failure is not kept: once the store answers, an id is made.
    slow->inner.setFailing(false);
    QString error;
    QCOMPARE(QCoro::waitFor(caught(store.deviceId(), &error))->size(), 32);
}

void TestSessionStore::clearKeepsTheMachineAndTheAccounts() {
    QCoro::waitFor(m_store->save("token", QString("refresh"), QJsonObject{{"id", "s1"}}, QString("rst-1")));
    QCoro::waitFor(m_store->savePinHash(QString(64, 'a')));
    QCoro::waitFor(m_store->savePing(QJsonObject{{"data", QJsonObject{}}}));
    QCoro::waitFor(m_store->saveUsername("anna"));
    QCoro::waitFor(m_store->rememberAccount("Anna", QString("CASHIER"), "anna"));
    const QString id = QCoro::waitFor(m_store->deviceId());

    QCoro::waitFor(m_store->clear());
    // What remains is the device id, the last username and the remembered accounts. Tokens, staff,
    // restaurant, PIN hash and last ping are gone.
    QCOMPARE(m_secure->values().keys().size(), 3);
    QCOMPARE(m_secure->values().value("pos.deviceId"), id);
    QCOMPARE(QCoro::waitFor(m_store->lastUsername()), QString("anna"));
    QCOMPARE(usernames(QCoro::waitFor(m_store->accounts())), QStringList{"anna"});
    QCOMPARE(QCoro::waitFor(m_store->accessToken()), std::nullopt);
    QCOMPARE(QCoro::waitFor(m_store->pinHash()), std::nullopt);
    QCOMPARE(QCoro::waitFor(m_store->lastPing()), std::nullopt);
}

void TestSessionStore::signInIsOneChange_data() {
    QTest::addColumn<std::optional<QString>>("refreshToken");
    QTest::addColumn<bool>("withStaff");
    QTest::addColumn<QString>("username");

    QTest::newRow("everything") << std::optional<QString>("refresh") << true << QStringLiteral("bea");
    // The old session had a refresh token and staff. When the new one has none, the old values
    // must not survive.
    QTest::newRow("no refresh token, no staff") << std::optional<QString>() << false << QStringLiteral("bea");
    // Zoe is already in the list, so her entry has to move to the front without appearing twice.
    QTest::newRow("an account remembered before") << std::optional<QString>("r") << true << QStringLiteral("zoe");
    QTest::newRow("untrimmed name") << std::optional<QString>() << true << QStringLiteral(" bea ");
    // A blank name adds no account, while the rest of the sign-in is still saved.
    QTest::newRow("blank name") << std::optional<QString>() << false << QStringLiteral("  ");
}

// A sign-in leaves the store as the steps one by one would, in one change of it.
void TestSessionStore::signInIsOneChange() {
    QFETCH(std::optional<QString>, refreshToken);
    QFETCH(bool, withStaff);
    QFETCH(QString, username);
    const std::optional<QJsonObject> staff =
        withStaff ? std::optional<QJsonObject>(QJsonObject{{"id", "s1"}, {"name", "Bea"}}) : std::nullopt;
    const QJsonObject ping{{"data", QJsonObject{{"id", "s1"}, {"restaurantId", "rst-1"}}}};

    // This store takes the separate steps and serves as the expected result for the combined call
    // below.
    auto stepwise = std::make_shared<MemorySecureStore>();
    SessionStore byStep(stepwise);
    leaveAPreviousSession(byStep);
    // Clearing comes first, or it would wipe the new session and not the old one.
    QCoro::waitFor(byStep.clear());
    QCoro::waitFor(byStep.save("new-token", refreshToken, staff, QString("rst-1")));
    QCoro::waitFor(byStep.savePinHash(QString(64, 'c')));
    QCoro::waitFor(byStep.savePing(ping));
    QCoro::waitFor(byStep.saveUsername(username));
    QCoro::waitFor(byStep.rememberAccount("Bea", QString("CASHIER"), username));

    auto together = std::make_shared<CountingSecureStore>();
    SessionStore inOne(together);
    leaveAPreviousSession(inOne);
    // Preparing the old session went through this counter too, so it starts again from 0 here.
    together->changesAsked = 0;
    // Holds the same values as the steps above; a field that differed would make the stores
    // unequal for the wrong reason.
    SignInRecord record;
    record.accessToken = QStringLiteral("new-token");
    record.refreshToken = refreshToken;
    record.staff = staff;
    record.restaurantId = QStringLiteral("rst-1");
    record.pinHash = QString(64, 'c');
    record.ping = ping;
    record.username = username;
    record.name = QStringLiteral("Bea");
    record.roleKind = QStringLiteral("CASHIER");
    QCoro::waitFor(inOne.saveSignIn(record));

    // One change for the whole sign-in means that no half-saved session is left between separate
    // steps.
    QCOMPARE(together->changesAsked, 1);
    QCOMPARE(together->values(), stepwise->values());
    QCOMPARE(together->saved(), stepwise->saved());
}

void TestSessionStore::storeFailuresReachTheCaller() {
    m_secure->setFailing(true);
    QString error;
    QCOMPARE(QCoro::waitFor(caught(m_store->accessToken(), &error)), std::nullopt);
    // The message names the key that could not be read, so a failure can be traced to its value.
    QVERIFY(error.contains("pos.accessToken"));
    QVERIFY(!QCoro::waitFor(caughtVoid(m_store->save("token"))).isEmpty());
    // Remembering an account must pass the store's error on, and not take the failure for an empty
    // list.
    QVERIFY(!QCoro::waitFor(caughtVoid(m_store->rememberAccount("Anna", std::nullopt, "anna"))).isEmpty());
}

KELVANE_TEST_GUILESS_MAIN(TestSessionStore)
#include "test_session_store.moc"
