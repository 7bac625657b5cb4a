// ctest-label: widget
// The drawer chip: who sees it, what it says about the shift, and that its elapsed time moves on.

#include "core/state/provider.h"
#include "core/support/app_clock.h"
#include "features/auth/model/session_provider.h"
#include "features/drawer/model/active_drawer.h"
#include "features/pos/shell/drawer_chip.h"

#include <QTest>

#include "support/network_guard.h"
#include "support/test_main.h"
#include <chrono>
#include <optional>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Checks the two text helpers of the drawer chip against fixed times, then the chip itself in a
// bench with a hand-driven clock and timers. The bench replaces the drawer's loader with one that
// counts its runs and serves whatever testDrawer holds, failing when it holds nothing. The session
// decides whether the chip shows and loads at all. The loader reads testDrawer without watching
// it, so a drawer set after a load appears only once something refreshes.
const QDateTime kNow(QDate(2026, 3, 2), QTime(2, 12, 0));

// The drawer the test serves; none makes the load fail.
inline const auto testDrawer =
    StateProvider<std::optional<DrawerNow>>([](Ref&) { return std::optional<DrawerNow>(); });
// Counts the runs of the replaced loader, failed ones included, since it is raised before the
// drawer is looked up.
inline const auto loads = StateProvider<int>([](Ref&) { return 0; });

// The co_return makes this a coroutine, so the throw is kept in the task and reaches whoever
// awaits it, as a failed request would. It does not leave the call itself.
QCoro::Task<DrawerNow> drawerFrom(std::optional<DrawerNow> drawer) {
    if (!drawer)
        throw std::runtime_error("no drawer");
    co_return *drawer;
}

PosSession cashier(const QStringList& permissions) {
    PosSession s;
    s.name = QStringLiteral("Mara Olsen");
    s.restaurantId = QStringLiteral("r1");
    s.permissions = permissions;
    return s;
}

// Without a name in by, the tooltip has no "by" part.
DrawerNow openSince(const QDateTime& at, std::optional<QString> by) {
    ActiveDrawer shift;
    shift.openedAt = at;
    shift.openedByName = std::move(by);
    return DrawerNow{shift, {}};
}

// The order of the members matters. The clock is fixed before anything reads it, the timers exist
// before the container that is given their address, and the bar comes after the container, so the
// chip is destroyed while the container is still there.
struct ChipBench {
    AppClock::TestOverride clock{kNow};
    ManualTimerSource timers;
    ProviderContainer container{{activeDrawerProvider.overrideWith([](Ref& ref) -> QCoro::Task<DrawerNow> {
                                    ref.container().update(loads, [](int n) { return n + 1; });
                                    return drawerFrom(ref.read(testDrawer)); // only a refresh loads again
                                })},
                                &timers};
    QWidget bar; // the chip hides itself inside the bar, as it does in the top bar
    // Only a reference: the bar is the chip's parent and deletes it.
    DrawerChip& chip = *new DrawerChip(container, &bar);

    void advance(std::chrono::milliseconds by) {
        // The clock moves before the timers fire, so a rebuild they cause sees the new time. The
        // other way round, a step of 59 minutes would rebuild the chip with the time from before
        // the step.
        AppClock::advance(by);
        timers.advance(by);
    }
};

enum class Drawer { none, failed, closed, open };

} // namespace

class TestDrawerChip : public QObject {
    Q_OBJECT

    // It talks to no server: what it sends fails at once and never leaves the machine.
    kelvane_test::NoServerHosts m_noServer;

private slots:
    void elapsedText_data();
    void elapsedText();
    void clockText_data();
    void clockText();
    void chipStates_data();
    void chipStates();
    void elapsedMovesOnEveryThirtySeconds();
    void pressingRefreshesTheDrawer();
};

// Whole minutes are counted and the rest is dropped: 2730 seconds give 45m and 3599 give 59m. Full
// hours leave the minutes out, and hours go on past a day as 24h.
void TestDrawerChip::elapsedText_data() {
    QTest::addColumn<qint64>("secondsAgo");
    QTest::addColumn<QString>("text");
    QTest::newRow("59 s") << qint64(59) << QStringLiteral("just now");
    QTest::newRow("in the future") << qint64(-600) << QStringLiteral("just now");
    QTest::newRow("60 s") << qint64(60) << QStringLiteral("1m");
    QTest::newRow("45 min") << qint64(45 * 60 + 30) << QStringLiteral("45m");
    QTest::newRow("59 min 59 s") << qint64(3599) << QStringLiteral("59m");
    QTest::newRow("60 min") << qint64(3600) << QStringLiteral("1h");
    QTest::newRow("125 min") << qint64(125 * 60) << QStringLiteral("2h 5m");
    QTest::newRow("a day") << qint64(24 * 3600) << QStringLiteral("24h");
}

void TestDrawerChip::elapsedText() {
    QFETCH(qint64, secondsAgo);
    QFETCH(QString, text);
    // A negative secondsAgo puts the opening after now: -600 is ten minutes ahead, which reads
    // "just now" and not a negative time.
    QCOMPARE(drawerElapsedText(kNow.addSecs(-secondsAgo), kNow), text);
}

// Hours 0 and 12 both show as 12, told apart by am and pm. The hour has no leading zero, the
// minutes keep theirs.
void TestDrawerChip::clockText_data() {
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    QTest::newRow("00:07") << QTime(0, 7) << QStringLiteral("12:07am");
    QTest::newRow("midnight") << QTime(0, 0) << QStringLiteral("12:00am");
    QTest::newRow("09:05") << QTime(9, 5) << QStringLiteral("9:05am");
    QTest::newRow("noon") << QTime(12, 30) << QStringLiteral("12:30pm");
    QTest::newRow("23:59") << QTime(23, 59) << QStringLiteral("11:59pm");
}

void TestDrawerChip::clockText() {
    QFETCH(QTime, time);
    QFETCH(QString, text);
    QCOMPARE(drawerClockText(QDateTime(QDate(2026, 3, 2), time)), text);
}

// The open rows start the shift at 00:07 while the clock stands at 02:12, which is 125 minutes and
// so "2h 5m".
void TestDrawerChip::chipStates_data() {
    QTest::addColumn<QStringList>("permissions");
    QTest::addColumn<Drawer>("drawer");
    QTest::addColumn<std::optional<QString>>("openedBy");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("tooltip");
    const QString closedTip = QStringLiteral("No shift is open. Press to open the drawer.");
    const QStringList reader{QStringLiteral("READ_CASH_DRAWER")};
    QTest::newRow("no permission") << QStringList{QStringLiteral("MANAGE_ORDERS")} << Drawer::open
                                   << std::optional<QString>() << false << QString() << QString()
                                   << QString();
    QTest::newRow("no shift") << reader << Drawer::closed << std::optional<QString>() << true
                              << QStringLiteral("Drawer closed") << QString() << closedTip;
    // A failed load looks just like a closed drawer, tooltip included.
    QTest::newRow("load failed") << reader << Drawer::failed << std::optional<QString>() << true
                                 << QStringLiteral("Drawer closed") << QString() << closedTip;
    QTest::newRow("open, with opener")
        << QStringList{QStringLiteral("*")} << Drawer::open << std::optional<QString>(QStringLiteral("Ines"))
        << true << QStringLiteral("Drawer open") << QStringLiteral("2h 5m")
        << QStringLiteral("Opened 12:07am by Ines");
    QTest::newRow("open, no opener") << QStringList{QStringLiteral("MANAGE_FINANCE")} << Drawer::open
                                     << std::optional<QString>() << true << QStringLiteral("Drawer open")
                                     << QStringLiteral("2h 5m") << QStringLiteral("Opened 12:07am");
}

void TestDrawerChip::chipStates() {
    QFETCH(QStringList, permissions);
    QFETCH(Drawer, drawer);
    QFETCH(std::optional<QString>, openedBy);
    QFETCH(bool, shown);
    QFETCH(QString, label);
    QFETCH(QString, extra);
    QFETCH(QString, tooltip);
    ChipBench bench;
    // The failed case needs no branch: testDrawer keeps its empty default and the loader throws.
    if (drawer == Drawer::open)
        bench.container.set(testDrawer, openSince(QDateTime(QDate(2026, 3, 2), QTime(0, 7)), openedBy));
    else if (drawer == Drawer::closed)
        bench.container.set(testDrawer, DrawerNow{});
    bench.container.set(sessionProvider, cashier(permissions));
    bench.bar.show();
    // For a hidden chip this is true at once and the provider is not read. Reading it here would
    // start a load and spoil the count of zero checked below.
    QTRY_VERIFY(!shown || !bench.container.read(activeDrawerProvider).isLoading());
    QCOMPARE(bench.chip.isVisible(), shown);
    if (!shown) {
        QCOMPARE(bench.container.read(loads), 0); // nobody asks the server for a drawer it may not see
        return;
    }
    QCOMPARE(bench.chip.label(), label);
    QCOMPARE(bench.chip.extra(), extra);
    QCOMPARE(bench.chip.toolTip(), tooltip);

    bench.container.set(sessionProvider, std::nullopt); // signed out: no chip
    // Not polled: the chip has to hide as soon as the session is gone.
    QVERIFY(!bench.chip.isVisible());
}

// The shift is 35 seconds old when the chip is built. After 25 seconds it is 60 old, yet the text
// waits for the 30 second tick; at 65 it says 1m, and 59 minutes later, at 3605, it says 1h.
void TestDrawerChip::elapsedMovesOnEveryThirtySeconds() {
    ChipBench bench;
    bench.container.set(testDrawer, openSince(kNow.addSecs(-35), std::nullopt));
    bench.container.set(sessionProvider, cashier({QStringLiteral("*")}));
    bench.bar.show();
    QTRY_COMPARE(bench.chip.extra(), QStringLiteral("just now"));
    bench.advance(25s); // 60 s open, but the chip has not rebuilt yet
    QCOMPARE(bench.chip.extra(), QStringLiteral("just now"));
    bench.advance(5s);
    QCOMPARE(bench.chip.extra(), QStringLiteral("1m"));
    bench.advance(59min);
    QCOMPARE(bench.chip.extra(), QStringLiteral("1h"));
}

void TestDrawerChip::pressingRefreshesTheDrawer() {
    ChipBench bench;
    // No drawer has been set, so the load that this session allows fails.
    bench.container.set(sessionProvider, cashier({QStringLiteral("READ_FINANCE")}));
    bench.bar.show();
    QTRY_VERIFY(!bench.container.read(activeDrawerProvider).isLoading());
    QCOMPARE(bench.chip.label(), QStringLiteral("Drawer closed")); // the first load failed
    // Later compared as "more than", so the test does not depend on how many loads came first.
    const int before = bench.container.read(loads);
    // This alone changes nothing on the chip; the click below has to cause the load that picks it
    // up.
    bench.container.set(testDrawer, openSince(kNow.addSecs(-600), std::nullopt));
    QTest::mouseClick(&bench.chip, Qt::LeftButton);
    QTRY_COMPARE(bench.chip.label(), QStringLiteral("Drawer open"));
    QVERIFY(bench.container.read(loads) > before);
    QCOMPARE(bench.chip.extra(), QStringLiteral("10m"));
}

KELVANE_TEST_MAIN(TestDrawerChip)
#include "test_drawer_chip.moc"
