// ctest-label: unit
#include "platform/secret_service_store.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <qcoro/qcorotask.h>
#include "support/test_main.h"

namespace {

// Every path here sits below kRoot, so registering the fake there with SubPath brings calls on the
// collection, its items, the prompt and the sessions to one handler. The other two constants are
// built from kRoot and must stay after it.
const QString kRoot = QStringLiteral("/org/freedesktop/secrets");
const QString kCollection = kRoot + "/collection/login";
const QString kPrompt = kRoot + "/prompt/1";

using Attributes = QMap<QString, QString>;

// A Secret Service that keeps its items in memory, enough of the protocol for the store: sessions,
// search, the default alias, create with replace, get, delete, and unlock through a prompt.
class FakeSecretService : public QDBusVirtualObject {
public:
    struct Item {
        Attributes attributes;
        QByteArray secret;
        QString label;
        bool locked = false;
    };

    explicit FakeSecretService(QDBusConnection bus) : m_bus(std::move(bus)) {}

    // Tests read and change this map directly, to lock items or count them, without going over the
    // bus.
    QMap<QString, Item> items; // by path
    bool hasDefaultCollection = true;
    bool dismissPrompt = false;
    // Records the member name of each incoming message, including rejected ones, so a test can
    // check which steps the store took.
    QStringList calls;

    QString introspect(const QString&) const override { return QString(); }

    // Answers one call by its member name, plus the path where an item or collection is addressed.
    // Branches fill in the reply and fall through to the single send at the end, except Prompt,
    // which sends its own. It returns true even for unknown calls, because those have been
    // answered with an error.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        const QString member = message.member();
        const QString path = message.path();
        const auto args = message.arguments();
        calls << member;
        QDBusMessage reply = message.createReply();
        if (member == "OpenSession") {
            reply << QVariant::fromValue(QDBusVariant(QString())) << QVariant::fromValue(sessionPath());
        } else if (member == "SearchItems") {
            // An empty attribute map matches every item. The reply has two lists, unlocked paths
            // first, and the store needs both to notice that an item has to be unlocked.
            const auto wanted = qdbus_cast<Attributes>(args.value(0));
            QList<QDBusObjectPath> unlocked, locked;
            for (auto it = items.begin(); it != items.end(); ++it) {
                if (!matches(it->attributes, wanted))
                    continue;
                (it->locked ? locked : unlocked) << QDBusObjectPath(it.key());
            }
            reply << QVariant::fromValue(unlocked) << QVariant::fromValue(locked);
        } else if (member == "Unlock") {
            const auto objects = qdbus_cast<QList<QDBusObjectPath>>(args.value(0));
            // One locked item sends the whole request through the prompt, and the list of objects
            // unlocked at once is then empty. The contains check comes first because operator[]
            // would insert an empty item for an unknown path.
            bool anyLocked = false;
            for (const auto& object : objects)
                anyLocked = anyLocked || (items.contains(object.path()) && items[object.path()].locked);
            if (anyLocked) {
                reply << QVariant::fromValue(QList<QDBusObjectPath>())
                      << QVariant::fromValue(QDBusObjectPath(kPrompt));
            } else {
                // The path "/" is how the protocol says that no prompt is needed.
                reply << QVariant::fromValue(objects) << QVariant::fromValue(QDBusObjectPath("/"));
            }
        } else if (member == "Prompt") {
            // The reply goes out before the Completed signal, so the caller sees its Prompt call
            // return before the outcome arrives. The early return below keeps the shared send from
            // answering a second time.
            m_bus.send(reply);
            // The prompt does not remember which objects were asked for, so accepting it unlocks
            // every item. Dismissing it leaves the locks as they were.
            if (!dismissPrompt)
                for (auto& item : items)
                    item.locked = false;
            auto completed =
                QDBusMessage::createSignal(kPrompt, "org.freedesktop.Secret.Prompt", "Completed");
            completed << dismissPrompt << QVariant::fromValue(QDBusVariant(QString()));
            m_bus.send(completed);
            return true;
        } else if (member == "ReadAlias") {
            // "/" stands for an alias with no collection behind it. The alias name in the request
            // is not examined.
            reply << QVariant::fromValue(QDBusObjectPath(hasDefaultCollection ? kCollection : "/"));
        } else if (member == "CreateItem" && path == kCollection) {
            const auto properties = qdbus_cast<QVariantMap>(args.value(0));
            Item item;
            item.label = properties.value("org.freedesktop.Secret.Item.Label").toString();
            // The attributes are a map nested inside a variant, so they are still marshalled after
            // the outer cast and need a qdbus_cast of their own.
            item.attributes =
                qdbus_cast<Attributes>(properties.value("org.freedesktop.Secret.Item.Attributes"));
            const auto secret = args.value(1).value<QDBusArgument>();
            QDBusObjectPath session;
            QByteArray parameters;
            QString contentType;
            secret.beginStructure();
            // Fields must be extracted in wire order: session, parameters, value, content type.
            // Only the value is kept, but the others have to be read to reach it and to finish the
            // structure.
            secret >> session >> parameters >> item.secret >> contentType;
            secret.endStructure();
            // With the replace flag set, an item whose attributes are exactly equal gives up its
            // path to the new one. Otherwise a new number is used: the first item becomes /1, a
            // replacing write with the same attributes stays at /1, and different attributes get
            // /2.
            QString itemPath;
            for (auto it = items.begin(); it != items.end(); ++it)
                if (args.value(2).toBool() && it->attributes == item.attributes)
                    itemPath = it.key();
            if (itemPath.isEmpty())
                itemPath = kCollection + "/" + QString::number(++m_nextItem);
            // This overwrites the whole entry, label and lock state included, so a replaced item
            // is unlocked again.
            items[itemPath] = item;
            reply << QVariant::fromValue(QDBusObjectPath(itemPath))
                  << QVariant::fromValue(QDBusObjectPath("/"));
        } else if (member == "GetSecret" && items.contains(path)) {
            // A locked item is refused, which makes the store finish the unlock before it can read
            // the secret.
            if (items[path].locked) {
                reply = message.createErrorReply("org.freedesktop.Secret.Error.IsLocked", "locked");
            } else {
                QDBusArgument secret;
                secret.beginStructure();
                // Same field order as in CreateItem, with the caller's session path echoed back.
                secret << args.value(0).value<QDBusObjectPath>() << QByteArray() << items[path].secret
                       << QString("text/plain");
                secret.endStructure();
                reply << QVariant::fromValue(secret);
            }
        } else if (member == "Delete" && items.contains(path)) {
            items.remove(path);
            reply << QVariant::fromValue(QDBusObjectPath("/"));
        } else if (member == "Close") {
        } else {
            // Known members also end up here when their path does not fit, such as GetSecret on a
            // deleted item or CreateItem outside kCollection.
            reply = message.createErrorReply("org.freedesktop.DBus.Error.UnknownMethod", member);
        }
        m_bus.send(reply);
        return true;
    }

private:
    // A subset test: the item may have further attributes, but each wanted pair must be present.
    // CreateItem compares for full equality instead, so a search can find items that a write would
    // not replace.
    static bool matches(const Attributes& have, const Attributes& wanted) {
        for (auto it = wanted.begin(); it != wanted.end(); ++it)
            if (have.value(it.key()) != it.value())
                return false;
        return true;
    }
    QDBusObjectPath sessionPath() {
        return QDBusObjectPath(kRoot + "/session/" + QString::number(++m_nextSession));
    }

    QDBusConnection m_bus;
    int m_nextItem = 0;
    int m_nextSession = 0;
};

// Turns a read into plain data for comparison. No value and an empty error means the key was not
// found; a failed read has no value and the exception's message in error.
struct StoreOutcome {
    std::optional<QString> value;
    QString error;
};

// The key is taken by value so that the coroutine keeps its own copy across suspensions. The store
// is only referenced and must outlive the task, which holds here because the tests block in
// waitFor.
QCoro::Task<StoreOutcome> readOutcome(SecureStore& store, QString key) {
    StoreOutcome outcome;
    try {
        outcome.value = co_await store.read(key);
    } catch (const SecureStoreError& error) {
        outcome.error = error.message();
    }
    co_return outcome;
}

// Returns an empty string on success, otherwise the message of the SecureStoreError. Other
// exceptions pass through to the caller.
QCoro::Task<QString> writeOutcome(SecureStore& store, QString key, QString value) {
    try {
        co_await store.write(key, value);
    } catch (const SecureStoreError& error) {
        co_return error.message();
    }
    co_return QString();
}

QCoro::Task<QString> removeOutcome(SecureStore& store, QString key) {
    try {
        co_await store.remove(key);
    } catch (const SecureStoreError& error) {
        co_return error.message();
    }
    co_return QString();
}

} // namespace

// Runs the store against a private bus daemon shared by all tests, with a new fake service and new
// connections for each one, so no items carry over and the user's own keyring is not touched.
class TestSecretServiceStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void availableOnlyWhenTheServiceRuns();
    void roundTripKeepsOneItemPerKey();
    void lockedItemIsUnlockedThroughThePrompt();
    void dismissedPromptFails();
    void noDefaultKeyringFails();

private:
    QProcess m_daemon;
    QString m_address;
    std::unique_ptr<FakeSecretService> m_service;
    // Numbers the connection names, since Qt looks up connections by name and each test should get
    // its own pair.
    int m_round = 0;
    QString m_serviceName;
    QString m_clientName;
};

void TestSecretServiceStore::initTestCase() {
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty())
        QSKIP("dbus-daemon is not installed");
    // With --nofork the daemon stays the direct child of m_daemon, so killing it later reaches the
    // right process. The address is printed to standard output, where it is read below.
    m_daemon.start(daemon, {"--session", "--nofork", "--print-address=1"});
    QVERIFY(m_daemon.waitForStarted());
    // Waits for a complete line, as a partial read would give a cut-off address.
    QTRY_VERIFY(m_daemon.canReadLine());
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());
}

void TestSecretServiceStore::init() {
    ++m_round;
    m_serviceName = QString("service-%1").arg(m_round);
    m_clientName = QString("client-%1").arg(m_round);
    // The service has a separate connection from the client, so calls between them travel through
    // the daemon as they would between two processes.
    auto serviceBus = QDBusConnection::connectToBus(m_address, m_serviceName);
    QVERIFY(serviceBus.isConnected());
    m_service = std::make_unique<FakeSecretService>(serviceBus);
    // The object is registered before the name is claimed, so a client that sees the name can
    // already reach the paths.
    QVERIFY(serviceBus.registerVirtualObject(kRoot, m_service.get(), QDBusConnection::SubPath));
    QVERIFY(serviceBus.registerService("org.freedesktop.secrets"));
}

void TestSecretServiceStore::cleanup() {
    // Both connections are closed before the fake is destroyed, so no message can be delivered to
    // a dead object.
    QDBusConnection::disconnectFromBus(m_clientName);
    QDBusConnection::disconnectFromBus(m_serviceName);
    m_service.reset();
}

void TestSecretServiceStore::cleanupTestCase() {
    // The daemon was never started if the tests were skipped. Waiting after the kill lets the
    // process end before QProcess is destroyed.
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
}

void TestSecretServiceStore::availableOnlyWhenTheServiceRuns() {
    auto client = QDBusConnection::connectToBus(m_address, m_clientName);
    QVERIFY(secretServiceAvailable(client));
    // Looks up the connection opened in init by its name and gives up only the service name; the
    // bus itself keeps running.
    QDBusConnection(m_serviceName).unregisterService("org.freedesktop.secrets");
    QTRY_VERIFY(!secretServiceAvailable(client));
    QVERIFY(!secretServiceAvailable(QDBusConnection(QString("not-connected"))));
}

void TestSecretServiceStore::roundTripKeepsOneItemPerKey() {
    SecretServiceStore store(QDBusConnection::connectToBus(m_address, m_clientName));
    QCOMPARE(QCoro::waitFor(readOutcome(store, "pos.accessToken")).value, std::nullopt);
    QCOMPARE(QCoro::waitFor(writeOutcome(store, "pos.accessToken", "token-1")), QString());
    QCOMPARE(QCoro::waitFor(writeOutcome(store, "pos.accessToken", "token-2 ünï")), QString());
    QCOMPARE(QCoro::waitFor(writeOutcome(store, "pos.deviceId", "0123abcd")), QString());
    // Three writes over two keys must leave two items: the second token replaces the first. The
    // non-ASCII characters in it check that the text encoding survives the round trip.
    QCOMPARE(m_service->items.size(), 2);
    QCOMPARE(QCoro::waitFor(readOutcome(store, "pos.accessToken")).value, QString("token-2 ünï"));
    QCOMPARE(QCoro::waitFor(readOutcome(store, "pos.deviceId")).value, QString("0123abcd"));
    for (const auto& item : std::as_const(m_service->items))
        QCOMPARE(item.attributes.value("application"), QString("kelvane-pos"));

    QCOMPARE(QCoro::waitFor(removeOutcome(store, "pos.accessToken")), QString());
    QCOMPARE(QCoro::waitFor(readOutcome(store, "pos.accessToken")).value, std::nullopt);
    QCOMPARE(QCoro::waitFor(readOutcome(store, "pos.deviceId")).value, QString("0123abcd"));
    // Removing a key that is already gone counts as success.
    QCOMPARE(QCoro::waitFor(removeOutcome(store, "pos.accessToken")), QString());
}

void TestSecretServiceStore::lockedItemIsUnlockedThroughThePrompt() {
    SecretServiceStore store(QDBusConnection::connectToBus(m_address, m_clientName));
    QCOMPARE(QCoro::waitFor(writeOutcome(store, "pos.pinHash", "digest")), QString());
    // Locking comes after the write because newly created items are unlocked. The read then has to
    // go from search through Unlock and Prompt to the Completed signal before it can fetch the
    // secret.
    for (auto& item : m_service->items)
        item.locked = true;
    const auto outcome = QCoro::waitFor(readOutcome(store, "pos.pinHash"));
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.value, QString("digest"));
    QVERIFY(m_service->calls.contains("Prompt"));
}

void TestSecretServiceStore::dismissedPromptFails() {
    SecretServiceStore store(QDBusConnection::connectToBus(m_address, m_clientName));
    QCOMPARE(QCoro::waitFor(writeOutcome(store, "pos.pinHash", "digest")), QString());
    for (auto& item : m_service->items)
        item.locked = true;
    m_service->dismissPrompt = true;
    const auto outcome = QCoro::waitFor(readOutcome(store, "pos.pinHash"));
    QCOMPARE(outcome.value, std::nullopt);
    QVERIFY(outcome.error.contains("dismissed"));
    // The error text must not reveal the stored value.
    QVERIFY(!outcome.error.contains("digest"));
}

void TestSecretServiceStore::noDefaultKeyringFails() {
    SecretServiceStore store(QDBusConnection::connectToBus(m_address, m_clientName));
    // ReadAlias now answers "/", so the write must fail before any item is created.
    m_service->hasDefaultCollection = false;
    const QString error = QCoro::waitFor(writeOutcome(store, "pos.accessToken", "token"));
    QVERIFY(error.contains("no default keyring"));
    QVERIFY(m_service->items.isEmpty());
}

KELVANE_TEST_GUILESS_MAIN(TestSecretServiceStore)
#include "test_secret_service_store.moc"
