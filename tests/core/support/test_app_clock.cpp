// ctest-label: unit
#include "core/support/app_clock.h"

#include <QtTest>
#include "support/test_main.h"

using namespace std::chrono_literals;

// Checks that the application clock can be pinned to a moment, moved on by hand and released
// again. The clock is reached through static calls, so a pinned time would outlast the slot that
// set it; cleanup() therefore resets it after each one. The scoped override has to release the
// clock without that help, which its slot proves by reading the running time once the scope has
// closed.
class TestAppClock : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { AppClock::reset(); }

    void fixedClockMovesOnlyWhenAdvanced() {
        const QDateTime at(QDate(2024, 3, 1), QTime(23, 59, 30), Qt::UTC);
        AppClock::setForTest(at);
        QCOMPARE(AppClock::nowUtc(), at);
        QCOMPARE(AppClock::now(), at.toLocalTime());
        QCOMPARE(AppClock::now().timeSpec(), Qt::LocalTime);
        QCOMPARE(AppClock::nowMs(), at.toMSecsSinceEpoch());

        // 23:59:30 plus 45 seconds crosses midnight, so the date has to roll over to 2 March along
        // with the time, to 00:00:15.
        AppClock::advance(45s);
        QCOMPARE(AppClock::nowUtc(), QDateTime(QDate(2024, 3, 2), QTime(0, 0, 15), Qt::UTC));
    }

    void advancingARunningClockFixesIt() {
        const QDateTime before = QDateTime::currentDateTimeUtc();
        AppClock::advance(10min);
        QVERIFY(AppClock::isFixed());
        QVERIFY(AppClock::nowUtc() >= before.addSecs(600));
        const QDateTime fixed = AppClock::nowUtc();
        QCOMPARE(AppClock::nowUtc(), fixed);
    }

    void overrideEndsWithItsScope() {
        {
            AppClock::TestOverride fixed(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
            QCOMPARE(AppClock::nowUtc().date(), QDate(2020, 1, 1));
        }
        QVERIFY(!AppClock::isFixed());
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const QDateTime now = AppClock::nowUtc();
        QVERIFY(now >= before && now <= QDateTime::currentDateTimeUtc());
    }
};

KELVANE_TEST_GUILESS_MAIN(TestAppClock)
#include "test_app_clock.moc"
