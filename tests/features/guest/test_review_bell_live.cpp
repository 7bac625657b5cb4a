// ctest-label: integration
// A guest's order and a waiter call pushed by the fake restaurant server over the live socket reach
// the bell in the top bar: the count rises and the bell shakes; connecting loads the lists without a ring.

#include "features/guest/review_bell.h"

#include "core/api/http_client.h"
#include "core/api/session_store.h"
#include "core/api/session_store_provider.h"
#include "core/file_log/file_log.h"
#include "core/state/provider_container.h"
#include "core/state/timer_source.h"
#include "features/auth/model/session_provider.h"
#include "features/guest/model/guest_requests.h"
#include "features/sync/sync_listener.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include <QJsonArray>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>

#include "support/test_main.h"

namespace {

// An upper limit only: the QTRY macros return as soon as their condition holds, so the full 20 s
// is spent only on a failing run.
constexpr int kWaitMs = 20000;

} // namespace

class TestReviewBellLive : public QObject {
    Q_OBJECT

    FakeServer m_server;
    // The log folder resolver captures this object to read the path, which is why
    // cleanupTestCase() clears the resolver before the object goes away.
    QTemporaryDir m_logFolder;
    std::unique_ptr<ManualTimerSource> m_timers;
    std::unique_ptr<ProviderContainer> m_container;
    // The listener is created with plain new and deleted in cleanup(). If the test stops before
    // creating it, the pointer is null and the delete does nothing.
    QPointer<SyncListener> m_listener;
    std::unique_ptr<ReviewBell> m_bell;

    void settle() {
        if (m_bell->isShaking())
            m_bell->shake()->setCurrentTime(int(ReviewBell::kShake.count()));
    }

private slots:
    void initTestCase() {
        QVERIFY(m_logFolder.isValid());
        FileLog::setFolderResolver([this] { return m_logFolder.path(); });
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_server.applyToEnvironment();
    }
    void init() {
        QVERIFY(m_server.reset());
        m_timers = std::make_unique<ManualTimerSource>();
        m_container =
            std::make_unique<ProviderContainer>(std::vector<Override>{secureStorageProvider.overrideWithValue(
                                                    std::make_shared<MemorySecureStore>())},
                                                m_timers.get());
    }
    void cleanup() {
        // The bell and the listener were both built on the container, so they go first; the
        // container in turn goes before its timer source.
        m_bell.reset();
        delete m_listener.data();
        m_container.reset();
        m_timers.reset();
    }
    void cleanupTestCase() { FileLog::setFolderResolver({}); }

    void aPushedOrderRingsTheBell() {
        HttpClient& client = *m_container->read(httpClientProvider);
        const HttpReply login =
            QCoro::waitFor(client.post(QStringLiteral("/common-auth/staff-login"),
                                       QJsonObject{{"username", "cashier"}, {"pin", "1234"}}));
        // The token is stored before the session is set and the listener is created, so that a
        // signed-in client is in place when they start.
        QCoro::waitFor(
            m_container->read(sessionStoreProvider)->save(login.body["data"]["accessToken"].toString()));
        PosSession session;
        session.username = QStringLiteral("cashier");
        session.restaurantId = QStringLiteral("rst-saffron-lane");
        session.permissions = {QStringLiteral("*")};
        m_container->set(sessionProvider, session);
        // The bell exists before the listener connects, so a ring caused by the first load would
        // show up in shakes().
        m_bell = std::make_unique<ReviewBell>(*m_container);
        m_bell->show();
        m_listener = new SyncListener(*m_container);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.sockets().size(), 1, kWaitMs);
        // Waiting for the list to hold a value gives the two zero checks below their meaning:
        // before the load they would pass whatever the bell did.
        QTRY_VERIFY_WITH_TIMEOUT(m_container->read(pendingReviewsProvider).hasValue(), kWaitMs);
        QCOMPARE(m_bell->shakes(), 0);
        QCOMPARE(m_container->read(reviewPulseProvider), 0); // the first connection rings nothing

        // A guest orders from T3's code.
        const QJsonObject pushed = m_server.control("POST", "/guest/order").toObject();
        QCOMPARE(pushed.value("sockets").toInt(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_bell->count(), 1, kWaitMs);
        // A lower bound, because the risen count and the pulse can each ask for a shake, and
        // whether the second one counts depends on the first still running. The pulse itself is
        // exact: one per push.
        QVERIFY(m_bell->shakes() >= 1);
        QCOMPARE(m_container->read(reviewPulseProvider), 1);
        QCOMPARE(m_bell->toolTip(), QStringLiteral("1 to review - customer orders and waiter calls"));

        // A waiter call rings it again.
        settle();
        // Read after settle(), since a shake still under way would swallow the one the call should
        // cause.
        const int before = m_bell->shakes();
        m_server.control("POST", "/guest/call");
        QTRY_COMPARE_WITH_TIMEOUT(m_bell->count(), 2, kWaitMs);
        QVERIFY(m_bell->shakes() > before);
        QCOMPARE(m_container->read(reviewPulseProvider), 2);
    }
};

KELVANE_TEST_MAIN(TestReviewBellLive)
#include "test_review_bell_live.moc"
