// ctest-label: integration
// The current drawer loaded from the fake restaurant server through the run's HTTP client.

#include "core/api/http_client.h"
#include "core/api/server_refusal.h"
#include "core/api/session_store_provider.h"
#include "features/auth/model/session_provider.h"
#include "features/drawer/model/active_drawer.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include <QJsonObject>
#include <QTest>

#include <memory>
#include "support/test_main.h"

namespace {

// Only an upper limit: the wait ends as soon as loading does.
constexpr int kWaitMs = 20000;
// Given without the "/api/v1" prefix, which does appear in the path of the recorded request.
const QString kPath = QStringLiteral("/finance-drawer/active");

} // namespace

// One server serves the whole run, while each test gets its own container.
class TestActiveDrawerLoad : public QObject {
    Q_OBJECT

private:
    FakeServer m_server;
    std::unique_ptr<ProviderContainer> m_container;

    ProviderContainer& c() { return *m_container; }
    // The first read starts the load, so a test must set the server's reply before calling this.
    // The wait sits in a lambda because the QTRY macro leaves with a bare return, which does not
    // fit a function that returns a reference. After a timeout the state may still be loading.
    const AsyncValue<DrawerNow>& settled() {
        c().read(activeDrawerProvider);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!c().read(activeDrawerProvider).isLoading(), kWaitMs); }();
        return c().read(activeDrawerProvider);
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_server.applyToEnvironment();
    }
    // The session is set before a test first reads the drawer, since without a restaurant nothing
    // is requested. Requests are cleared last, so the count in a test starts from zero.
    void init() {
        QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
        m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
            secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>())});
        PosSession session;
        session.restaurantId = QStringLiteral("r-77");
        c().set(sessionProvider, session);
        QVERIFY(m_server.clearRequests());
    }
    // Dropping the container makes the next test load afresh instead of seeing an earlier result.
    void cleanup() { m_container.reset(); }

    void asksForTheSignedInRestaurant() {
        QVERIFY(m_server.setReply(
            QStringLiteral("GET"), kPath, 200,
            QJsonObject{{"data", QJsonObject{{"active", QJsonObject{{"openedByName", "Ines"}}},
                                             {"suggestedFloat", 50}}}}));
        const AsyncValue<DrawerNow>& state = settled();
        QVERIFY2(state.hasValue(), qPrintable(state.errorMessage()));
        QVERIFY(state.value().isOpen());
        QCOMPARE(state.value().active->openedByName, std::optional<QString>(QStringLiteral("Ines")));
        QCOMPARE(state.value().suggested.amount, 50.0);
        const QList<RecordedRequest> requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QStringLiteral("GET"));
        QCOMPARE(requests[0].path, QStringLiteral("/api/v1/finance-drawer/active"));
        QCOMPARE(requests[0].query.value(QStringLiteral("restaurantId")), QStringLiteral("r-77"));
    }

    // A closed drawer would be a value without a shift, so the test wants an error and no value at
    // all. The 403 becomes notAllowed, and the body's message becomes the detail.
    void aRefusalIsAnErrorNotAClosedDrawer() {
        QVERIFY(m_server.setReply(QStringLiteral("GET"), kPath, 403, QJsonObject{{"message", "Not yours"}}));
        const AsyncValue<DrawerNow>& state = settled();
        QVERIFY(state.hasError());
        QVERIFY(!state.hasValue());
        const ServerRefusal refusal = ServerRefusal::from(state.error());
        QCOMPARE(refusal.kind(), RefusalKind::notAllowed);
        QCOMPARE(refusal.detail(), QStringLiteral("Not yours"));
    }
};

KELVANE_TEST_GUILESS_MAIN(TestActiveDrawerLoad)
#include "test_active_drawer_load.moc"
