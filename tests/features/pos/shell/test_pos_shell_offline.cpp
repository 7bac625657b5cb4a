// ctest-label: integration
// The offline chip against the fake restaurant server: it shows while the till cannot reach the
// server, pings every 8 s, and goes once a ping gets through.

#include "core/api/http_client.h"
#include "core/api/session_store_provider.h"
#include "features/pos/shell/offline_chip.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include <QTest>

#include <chrono>
#include <memory>
#include "support/test_main.h"

using namespace std::chrono_literals;

namespace {

// Real milliseconds: the HTTP exchange with the fake server takes real time, while the chip's
// timers move only when a test advances them. The QTRY checks return as soon as their condition
// holds, so the full 20 s is spent only on a failure.
constexpr int kOfflineWaitMs = 20000;
const QString kPing = QStringLiteral("/api/v1/common-auth/ping");

// Counts the recorded pings by method and exact path, so other requests to the server do not
// disturb the count. A ping answered with an error counts too, because the request is recorded
// whatever the answer.
int pings(FakeServer& server) {
    int count = 0;
    for (const RecordedRequest& r : server.requests())
        if (r.method == QLatin1String("PUT") && r.path == kPing)
            ++count;
    return count;
}

} // namespace

// Each test gets a fresh timer source, container, bar and chip over one shared server. A test
// flips serverOnlineProvider to offline by hand; coming back online has to come from a ping that
// the server answered.
class TestPosShellOffline : public QObject {
    Q_OBJECT

private:
    FakeServer m_server;
    std::unique_ptr<ManualTimerSource> m_timers;
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<QWidget> m_bar;
    // Owned by m_bar, its parent, so it dangles between cleanup and the next init.
    OfflineChip* m_chip = nullptr;

    ProviderContainer& c() { return *m_container; }

private slots:
    void initTestCase() {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_server.applyToEnvironment();
    }
    void init() {
        QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
        m_timers = std::make_unique<ManualTimerSource>();
        m_container =
            std::make_unique<ProviderContainer>(std::vector<Override>{secureStorageProvider.overrideWithValue(
                                                    std::make_shared<MemorySecureStore>())},
                                                m_timers.get());
        m_bar = std::make_unique<QWidget>(); // the chip hides itself inside the bar, as in the top bar
        m_chip = new OfflineChip(c(), m_bar.get());
        m_bar->show();
        // Last, so that requests made during the setup are not in the counts.
        QVERIFY(m_server.clearRequests());
    }
    // The reverse of init: the chip works on the container, and the container holds a raw pointer
    // to the timer source.
    void cleanup() {
        m_bar.reset();
        m_container.reset();
        m_timers.reset();
    }

    void onlineShowsNothingAndNeverPings() {
        QVERIFY(!m_chip->isVisible());
        m_timers->advance(30s);
        // Being online leaves no timer armed at all, which says more than a ping count of zero
        // after 30 s.
        QCOMPARE(m_timers->pendingCount(), 0);
        QCOMPARE(pings(m_server), 0);
    }

    void aPingThatGetsThroughBringsTheTillBack() {
        c().set(serverOnlineProvider, false);
        QVERIFY(m_chip->isVisible());
        QCOMPARE(m_chip->label(), QStringLiteral("No connection"));
        QCOMPARE(m_chip->toolTip(),
                 QStringLiteral("The till cannot reach the server. Orders and payments will "
                                "not go through until it is back."));
        // 7 s is one second short of the period, and the next second completes the 8 s.
        m_timers->advance(7s);
        QCOMPARE(pings(m_server), 0);
        m_timers->advance(1s);
        QTRY_VERIFY_WITH_TIMEOUT(c().read(serverOnlineProvider), kOfflineWaitMs);
        QCOMPARE(pings(m_server), 1);
        QVERIFY(!m_chip->isVisible());
        QVERIFY(!m_chip->isPinging());
        // Two more periods pass, and the count staying at 1 shows that the pinging ended with the
        // reconnection.
        m_timers->advance(16s);
        QCOMPARE(pings(m_server), 1);
    }

    void aFailedPingKeepsPinging() {
        // Just one ping gets the 503, so the second one, 8 s later, is answered normally and
        // brings the till back.
        QVERIFY(m_server.failNext(QStringLiteral("/common-auth/ping"), 1, 503));
        c().set(serverOnlineProvider, false);
        m_timers->advance(8s);
        QTRY_COMPARE_WITH_TIMEOUT(pings(m_server), 1, kOfflineWaitMs);
        QVERIFY(!c().read(serverOnlineProvider));
        QVERIFY(m_chip->isVisible());
        QVERIFY(m_chip->isPinging());
        m_timers->advance(8s);
        QTRY_VERIFY_WITH_TIMEOUT(c().read(serverOnlineProvider), kOfflineWaitMs);
        QCOMPARE(pings(m_server), 2);
        QVERIFY(!m_chip->isVisible());
    }

    void noPingWhileTheChipIsOffScreen() {
        // Hidden before the till goes offline, so that the chip has no chance to start pinging; 16
        // s would have held two pings.
        m_bar->hide();
        c().set(serverOnlineProvider, false);
        m_timers->advance(16s);
        QCOMPARE(pings(m_server), 0);
        m_bar->show(); // back on screen while still offline: pinging again
        QVERIFY(m_chip->isPinging());
    }
};

KELVANE_TEST_MAIN(TestPosShellOffline)
#include "test_pos_shell_offline.moc"
