// ctest-label: integration
// The sync listener with the run's real live socket against the socket.io server of the fake
// restaurant server: the link follows the session, and what the server sends reloads what it names.

#include "features/sync/sync_listener.h"

#include "features/sync/sync_link.h"

#include "core/api/http_client.h"
#include "core/api/server_gate.h"
#include "core/api/session_store_provider.h"
#include "core/file_log/file_log.h"
#include "core/socket/sync_bus.h"
#include "core/state/provider.h"
#include "core/state/timer_source.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/menu/model/menu_provider.h"
#include "features/pos/order/model/floor_plan.h"
#include "features/pos/order/model/selected_table.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include "support/test_main.h"
#include <QJsonArray>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 20000;
const QString kRestaurant = QStringLiteral("rst-saffron-lane");

// What reached the sync bus.
struct Seen {
    QStringList tables; // the table each change named, "" for none
    int everything = 0;
    int reviews = 0;
};

PosSession sessionOf(const QString& username) {
    PosSession session;
    session.username = username;
    session.roleKind = QStringLiteral("CASHIER");
    session.permissions = {QStringLiteral("MANAGE_CHECKOUT")};
    session.restaurantId = kRestaurant;
    return session;
}

} // namespace

class TestSyncListenerLive : public QObject {
    Q_OBJECT

private:
    FakeServer m_server;
    QTemporaryDir m_logFolder;
    ManualTimerSource m_timers;
    Seen m_seen;
    std::unique_ptr<ProviderContainer> m_container;
    Subscription m_floorWatch;
    std::shared_ptr<void> m_busWatch;
    QPointer<SyncListener> m_listener;

    ProviderContainer& c() { return *m_container; }
    int requestsTo(const QString& path);
    QString signIn(const QString& username, const QString& pin);
    QString onlySocketId();
    // Sends a "reviews" signal and waits until it has been handled: everything the server sent
    // before it has been handled too.
    void roundTrip();

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void signingInOpensTheLinkAndReloads();
    void signalsFromTheServerReloadWhatTheyName();
    void aDroppedLinkComesBackAndReloadsEverything();
    void aDroppedLinkAsksTheServerAtOnce_data();
    void aDroppedLinkAsksTheServerAtOnce();
    void handOverWithinTheRestaurantKeepsTheSocket();
    void signingOutClosesTheSocket();
    void noTokenYetTriesAgainLater();
    void aRefusedTokenSignsOutLikeARefusedRequest();
};

int TestSyncListenerLive::requestsTo(const QString& path) {
    int count = 0;
    for (const RecordedRequest& r : m_server.requests())
        count += r.path == QStringLiteral("/api/v1") + path ? 1 : 0;
    return count;
}

QString TestSyncListenerLive::signIn(const QString& username, const QString& pin) {
    HttpClient& client = *c().read(httpClientProvider);
    HttpReply reply = QCoro::waitFor(client.post(QStringLiteral("/common-auth/staff-login"),
                                                 QJsonObject{{"username", username}, {"pin", pin}}));
    return reply.body[QLatin1String("data")][QLatin1String("accessToken")].toString();
}

QString TestSyncListenerLive::onlySocketId() {
    const QJsonArray sockets = m_server.sockets();
    return sockets.size() == 1 ? sockets.first()[QLatin1String("id")].toString() : QString();
}

void TestSyncListenerLive::roundTrip() {
    const int pulse = m_seen.reviews;
    QCOMPARE(m_server.emitEvent("sync:invalidate", {QJsonObject{{"scopes", QJsonArray{"reviews"}}}}), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_seen.reviews, pulse + 1, kWaitMs);
}

void TestSyncListenerLive::initTestCase() {
    QVERIFY(m_logFolder.isValid());
    FileLog::setFolderResolver([this] { return m_logFolder.path(); });
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
}

void TestSyncListenerLive::init() {
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
    m_seen = {};
    m_container = std::make_unique<ProviderContainer>(
        std::vector<Override>{
            secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>()),
        },
        &m_timers);
    m_busWatch = c().read(syncBusProvider)->subscribe([this](const SyncChange& change) {
        if (change.everything)
            ++m_seen.everything;
        else
            m_seen.tables.append(change.tableId.value_or(QString()));
        if (!change.everything && change.names(u"reviews"))
            ++m_seen.reviews;
    });
    m_floorWatch = c().listen(floorPlanProvider, [](const auto*, const auto&) {});
}

void TestSyncListenerLive::cleanup() {
    delete m_listener.data();
    m_floorWatch.close();
    m_busWatch.reset();
    m_container.reset();
    QTRY_VERIFY_WITH_TIMEOUT(m_server.sockets().isEmpty(), kWaitMs);
}

void TestSyncListenerLive::cleanupTestCase() {
    FileLog::flush();
    FileLog::setFolderResolver({});
}

void TestSyncListenerLive::signingInOpensTheLinkAndReloads() {
    const QString token = signIn("cashier", "1234");
    QVERIFY(!token.isEmpty());
    QCoro::waitFor(c().read(sessionStoreProvider)->save(token));
    c().set(sessionProvider, sessionOf("cashier"));
    c().set(selectedTableProvider, QStringLiteral("t3"));
    QCoro::waitFor(c().future(menuProvider)); // the start-up's first load
    QVERIFY(m_server.clearRequests());

    m_listener = new SyncListener(c());

    QTRY_VERIFY_WITH_TIMEOUT(!onlySocketId().isEmpty(), kWaitMs);
    QCOMPARE(m_server.sockets().first()[QLatin1String("restaurantId")].toString(), kRestaurant);
    // The first "connected" reloads everything: the floor reloads and the menu asks for its version.
    QTRY_COMPARE_WITH_TIMEOUT(requestsTo("/pos-tables/all"), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(requestsTo("/pos-core/menu-version"), 1, kWaitMs);
    QCOMPARE(m_seen.everything, 1);
    QVERIFY(m_seen.tables.isEmpty());
}

void TestSyncListenerLive::signalsFromTheServerReloadWhatTheyName() {
    signingInOpensTheLinkAndReloads();
    QVERIFY(m_server.clearRequests());
    m_seen = {};

    QCOMPARE(m_server.emitEvent("sync:invalidate",
                                {QJsonObject{{"scopes", QJsonArray{"tables"}}, {"tableId", "t7"}}},
                                kRestaurant),
             1);
    QTRY_COMPARE_WITH_TIMEOUT(requestsTo("/pos-tables/all"), 1, kWaitMs);
    QCOMPARE(m_seen.tables, QStringList{"t7"});

    // Wrong case, an unknown scope, a payload that is not a map: no reload.
    m_server.emitEvent("sync:invalidate", {QJsonObject{{"scopes", QJsonArray{"Tables", "floor"}}}});
    m_server.emitEvent("sync:invalidate", QJsonArray{QJsonValue(QJsonArray{"tables"})});
    roundTrip();
    QCOMPARE(requestsTo("/pos-tables/all"), 1);

    // "inventory" with a new menu version on the server: the menu loads again.
    QVERIFY(m_server.setData("menuVersion", "2"));
    m_server.emitEvent("sync:invalidate", {QJsonObject{{"scopes", QJsonArray{"inventory"}}}});
    QTRY_COMPARE_WITH_TIMEOUT(requestsTo("/pos-core/initial-data"), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(c().notifier(menuProvider).lastVersion(), std::optional<QString>("2"), kWaitMs);
}

void TestSyncListenerLive::aDroppedLinkComesBackAndReloadsEverything() {
    signingInOpensTheLinkAndReloads();
    const QString first = onlySocketId();
    QVERIFY(m_server.clearRequests());

    QCOMPARE(m_server.dropSockets(), 1);

    QTRY_VERIFY_WITH_TIMEOUT(!onlySocketId().isEmpty() && onlySocketId() != first, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(requestsTo("/pos-tables/all"), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(requestsTo("/pos-core/menu-version"), 1, kWaitMs);
    QCOMPARE(m_seen.everything, 2);
}

void TestSyncListenerLive::aDroppedLinkAsksTheServerAtOnce_data() {
    QTest::addColumn<bool>("serverGone");
    QTest::newRow("the server still answers") << false;
    QTest::newRow("the server is gone") << true;
}

// A server that went away takes the live link first: "No connection" shows then, not at the next
// request; a link that only dropped leaves the till online.
void TestSyncListenerLive::aDroppedLinkAsksTheServerAtOnce() {
    QFETCH(bool, serverGone);
    signingInOpensTheLinkAndReloads();
    QVERIFY(c().read(serverOnlineProvider));
    if (serverGone) {
        FakeServer::Failure gone;
        gone.mode = FakeServer::FailMode::reset;
        gone.count = 100;
        QVERIFY(m_server.failNext(gone));
    }
    QVERIFY(m_server.clearRequests());

    QCOMPARE(m_server.dropSockets(serverGone ? 60000 : 0), 1);

    QTRY_COMPARE_WITH_TIMEOUT(requestsTo("/common-auth/ping") > 0, true, kWaitMs);
    if (serverGone) {
        QTRY_COMPARE_WITH_TIMEOUT(c().read(serverOnlineProvider), false, kWaitMs);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!onlySocketId().isEmpty(), kWaitMs);
        QVERIFY(c().read(serverOnlineProvider));
    }
    QVERIFY(m_server.clearFailures());
}

void TestSyncListenerLive::handOverWithinTheRestaurantKeepsTheSocket() {
    signingInOpensTheLinkAndReloads();
    const QString first = onlySocketId();

    const QString token = signIn("trainee", "3333");
    QVERIFY(!token.isEmpty());
    QCoro::waitFor(c().read(sessionStoreProvider)->save(token));
    c().set(sessionProvider, sessionOf("trainee"));

    roundTrip();
    QCOMPARE(onlySocketId(), first);
}

void TestSyncListenerLive::signingOutClosesTheSocket() {
    signingInOpensTheLinkAndReloads();

    c().set(sessionProvider, std::nullopt);

    QTRY_VERIFY_WITH_TIMEOUT(m_server.sockets().isEmpty(), kWaitMs);
    QCOMPARE(m_server.emitEvent("sync:invalidate", {QJsonObject{{"scopes", QJsonArray{"reviews"}}}}), 0);
}

void TestSyncListenerLive::noTokenYetTriesAgainLater() {
    // A session without a stored token, as while sign-in is still storing it.
    c().set(sessionProvider, sessionOf("cashier"));
    const int timersBefore = m_timers.pendingCount();
    m_listener = new SyncListener(c());
    QTRY_COMPARE(m_timers.pendingCount(), timersBefore + 1); // the first attempt failed
    QVERIFY(m_server.sockets().isEmpty());

    const QString token = signIn("cashier", "1234");
    QVERIFY(!token.isEmpty());
    QCoro::waitFor(c().read(sessionStoreProvider)->save(token));
    m_timers.advance(3s);

    QTRY_VERIFY_WITH_TIMEOUT(!onlySocketId().isEmpty(), kWaitMs);
    QCOMPARE(m_timers.pendingCount(), timersBefore);
}

// After a server restart the link is refused for a token the server no longer knows: the till does
// not go on retrying unseen, the chip shows the failing link and the token is tried on an authorised
// request, whose 401 closes the server gate (the root screen then signs out).
void TestSyncListenerLive::aRefusedTokenSignsOutLikeARefusedRequest() {
    signingInOpensTheLinkAndReloads();
    QVERIFY(!c().read(serverGateProvider));
    QVERIFY(m_server.clearRequests());

    QVERIFY(m_server.revokeSessions());
    QCOMPARE(m_server.dropSockets(), 1);

    QTRY_VERIFY_WITH_TIMEOUT(c().read(serverGateProvider).has_value(), kWaitMs);
    QCOMPARE(c().read(serverGateProvider)->kind(), RefusalKind::signedOut);
    QTRY_VERIFY_WITH_TIMEOUT(c().read(liveLinkFailingProvider), kWaitMs);
    QVERIFY(m_server.sockets().isEmpty());
    // The check went with the stored token, outside the sign-in paths.
    bool checked = false;
    for (const RecordedRequest& request : m_server.requests())
        checked = checked || (request.path == QStringLiteral("/api/v1/pos-core/menu-version") &&
                              request.header(QStringLiteral("Authorization")).startsWith(u"Bearer "));
    QVERIFY(checked);

    // The root screen's sign-out ends the link and its failing state.
    c().set(sessionProvider, std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(!c().read(liveLinkFailingProvider), kWaitMs);
}

KELVANE_TEST_GUILESS_MAIN(TestSyncListenerLive)
#include "test_sync_listener_live.moc"
