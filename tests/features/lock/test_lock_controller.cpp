// ctest-label: unit
#include "lock_fixture.h"

#include <QtTest>
#include "support/test_main.h"

using namespace std::chrono_literals;
using namespace lock_test;

// Drives the lock's state without widgets, through sign-in, idle minutes, touch(), lock() and
// unlock(). The timer ticks every 10 s and a tick locks once the time since the last activity
// reaches the limit, so an idle lock comes at a tick, not at the exact end of the limit. Signing
// in, unlocking and changing the minutes while unlocked each start the count afresh.
class TestLockController : public QObject {
    Q_OBJECT

private slots:
    void locksAtTheSixthTickAfterOneIdleMinute();
    void activityPostponesTheLock();
    void minutesBelowOneNeverLockByThemselves_data();
    void minutesBelowOneNeverLockByThemselves();
    void signedOutNeverLocks();
    void signingOutWhileLockedUnlocks();
    void unlockRestartsTheIdleCount();
    void changingMinutesWhileLockedKeepsTheLock();
    void changingMinutesRunsTheFullLimitAgain();
};

void TestLockController::locksAtTheSixthTickAfterOneIdleMinute() {
    LockFixture f;
    f.signIn(1);
    const QDateTime armed = AppClock::now();
    for (int tick = 1; tick <= 5; ++tick) {
        f.advance(10s);
        QVERIFY2(!f.state().locked, qPrintable(QString("locked at tick %1").arg(tick)));
    }
    f.advance(10s);
    QVERIFY(f.state().locked);
    // The clock starts at 14:07:00, so the lock is stamped 14:08:00, the moment of the sixth tick.
    QCOMPARE(f.state().lockedAt, std::optional<QDateTime>(armed.addSecs(60)));
}

void TestLockController::activityPostponesTheLock() {
    LockFixture f;
    f.signIn(1);
    f.advance(55s);
    f.controller().touch(); // last activity at 55 s: the limit is reached at 115 s, the tick at 120 s
    f.advance(60s);
    QVERIFY(!f.state().locked);
    f.advance(5s);
    QVERIFY(f.state().locked);
    QCOMPARE(f.state().lockedAt, std::optional<QDateTime>(AppClock::now()));
}

void TestLockController::minutesBelowOneNeverLockByThemselves_data() {
    QTest::addColumn<int>("minutes");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -3;
}

void TestLockController::minutesBelowOneNeverLockByThemselves() {
    // The fetched int hides the provider of the same name from here on, so signIn() gets the row's
    // value.
    QFETCH(int, minutes);
    LockFixture f;
    f.signIn(minutes);
    QCOMPARE(f.timers.pendingCount(), 0);
    f.advance(2h);
    QVERIFY(!f.state().locked);
    f.controller().lock(); // the Lock button still works
    QVERIFY(f.state().locked);
    QCOMPARE(f.state().lockedAt, std::optional<QDateTime>(AppClock::now()));
}

void TestLockController::signedOutNeverLocks() {
    LockFixture f;
    f.controller().lock();
    QVERIFY(!f.state().locked);
    QCOMPARE(f.timers.pendingCount(), 0);
    f.advance(10min);
    QVERIFY(!f.state().locked);
}

void TestLockController::signingOutWhileLockedUnlocks() {
    LockFixture f;
    f.signIn(1);
    f.controller().lock();
    QVERIFY(f.state().locked);
    f.signOut();
    QCOMPARE(f.state(), LockState{});
    QCOMPARE(f.timers.pendingCount(), 0);
}

void TestLockController::unlockRestartsTheIdleCount() {
    LockFixture f;
    f.signIn(1);
    f.advance(60s);
    QVERIFY(f.state().locked);
    f.advance(5min); // locked ticks do nothing, and the timer keeps running
    f.controller().unlock();
    QCOMPARE(f.state(), LockState{});
    // The unlock came at 360 s, so the new limit ends at 420 s; counted from sign-in, the tick at
    // 370 s would have locked again.
    f.advance(50s);
    QVERIFY(!f.state().locked);
    f.advance(10s);
    QVERIFY(f.state().locked);
}

void TestLockController::changingMinutesWhileLockedKeepsTheLock() {
    LockFixture f;
    f.signIn(1);
    f.controller().lock();
    // A copy, since state() hands out a reference. The 3 s that follow would expose a renewed time
    // stamp: lockedAt has to stay 14:07:00 and not become 14:07:03.
    const LockState locked = f.state();
    f.advance(3s);
    f.container.set(minutes, 10);
    QCOMPARE(f.state(), locked);
}

void TestLockController::changingMinutesRunsTheFullLimitAgain() {
    LockFixture f;
    f.signIn(2);
    f.advance(110s);
    f.container.set(minutes, 1); // arming counts as activity
    // The change came at 110 s, so the lock is due at 170 s. Measured from sign-in, 110 s would
    // already exceed the new limit and the next tick would lock.
    f.advance(50s);
    QVERIFY(!f.state().locked);
    f.advance(10s);
    QVERIFY(f.state().locked);
}

KELVANE_TEST_GUILESS_MAIN(TestLockController)
#include "test_lock_controller.moc"
