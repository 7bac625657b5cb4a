// ctest-label: unit
// The floor's tiles on one shared timer: a busy tile's age ticks every second under a minute, every
// 20 s under an hour and every 5 minutes after; a hidden floor keeps its schedule but redraws
// nothing; a new plan keeps the schedule of a position whose table did not change; a change of
// selection redraws only the two tiles concerned.

#include "features/tables/model/floor_tiles_model.h"

#include "core/support/app_clock.h"

#include "support/test_main.h"
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QDateTime kNow(QDate(2026, 3, 2), QTime(12, 0));

PosTable busyTable(const QString& id, std::optional<qint64> secondsAgo) {
    PosTable t;
    t.id = id;
    t.tableName = id.toUpper();
    t.busy = true;
    if (secondsAgo)
        t.lastUpdated = kNow.addSecs(-*secondsAgo);
    return t;
}

PosTable freeTable(const QString& id) {
    PosTable t;
    t.id = id;
    t.tableName = id.toUpper();
    t.tableCapacity = 2;
    return t;
}

// The app clock and the timers move together, as they do on a running till: in steps of 100 ms, so
// that a timer fires with the clock at its moment.
struct Time {
    ManualTimerSource timers;
    AppClock::TestOverride clock{kNow};
    void advance(std::chrono::milliseconds by) {
        for (std::chrono::milliseconds left = by; left > 0ms; left -= 100ms) {
            const std::chrono::milliseconds step = std::min(left, std::chrono::milliseconds(100));
            AppClock::advance(step);
            timers.advance(step);
        }
    }
};

} // namespace

class TestFloorTilesModel : public QObject {
    Q_OBJECT

private slots:
    void ticksEverySecondThenEveryTwentySeconds();
    void oldTablesTickEveryFiveMinutes();
    void freeAndUndatedTilesDoNotTick();
    void oneTimerForTheWholeFloor();
    void hiddenFloorRedrawsNothing();
    void unchangedPositionKeepsItsSchedule();
    void changedPositionReschedules();
    void selectionRedrawsOnlyTheTwoTiles();
};

void TestFloorTilesModel::ticksEverySecondThenEveryTwentySeconds() {
    Time time;
    FloorTilesModel model(time.timers);
    model.setTables({busyTable("t1", 30)});
    QCOMPARE(model.faceAt(0).age, QStringLiteral("30s"));
    QCOMPARE(model.nextTickIn(), std::optional(std::chrono::milliseconds(1s)));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    time.advance(1s);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(model.faceAt(0).age, QStringLiteral("31s"));

    time.advance(29s);
    QCOMPARE(changed.size(), 30);
    QCOMPARE(model.faceAt(0).age, QStringLiteral("1m"));
    // From a minute on it waits 20 s.
    QCOMPARE(model.tickIn(0), std::optional(std::chrono::milliseconds(20s)));
    time.advance(19s);
    QCOMPARE(changed.size(), 30);
    time.advance(1s);
    QCOMPARE(changed.size(), 31);
}

void TestFloorTilesModel::oldTablesTickEveryFiveMinutes() {
    Time time;
    FloorTilesModel model(time.timers);
    model.setTables({busyTable("t1", 2 * 3600)});
    QCOMPARE(model.faceAt(0).age, QStringLiteral("2h"));
    QCOMPARE(model.tickIn(0), std::optional(std::chrono::milliseconds(300s)));
}

void TestFloorTilesModel::freeAndUndatedTilesDoNotTick() {
    Time time;
    FloorTilesModel model(time.timers);
    model.setTables({freeTable("t1"), busyTable("t2", std::nullopt)});
    QVERIFY(!model.nextTickIn());
    QCOMPARE(time.timers.pendingCount(), 0);
    QCOMPARE(model.faceAt(0).seats, QStringLiteral("Seats 2"));
    QCOMPARE(model.faceAt(1).age, QString());
}

void TestFloorTilesModel::oneTimerForTheWholeFloor() {
    Time time;
    FloorTilesModel model(time.timers);
    QList<PosTable> floor;
    for (int i = 0; i < 200; ++i)
        floor.append(busyTable(QString::number(i), i % 2 ? 10 : 600));
    model.setTables(floor);
    QCOMPARE(time.timers.pendingCount(), 1);
    QSignalSpy ticked(&model, &FloorTilesModel::ticked);
    time.advance(1s);
    QCOMPARE(ticked.size(), 1);
    QCOMPARE(ticked.at(0).at(0).toInt(), 100); // only those under a minute
    QCOMPARE(time.timers.pendingCount(), 1);
}

void TestFloorTilesModel::hiddenFloorRedrawsNothing() {
    Time time;
    FloorTilesModel model(time.timers);
    model.setTables({busyTable("t1", 30)});
    model.setTicking(false);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    time.advance(50s);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(model.faceAt(0).age, QStringLiteral("30s"));
    // It kept rescheduling: past a minute the tile waits 20 s, and shown again it redraws on that tick.
    QCOMPARE(model.tickIn(0), std::optional(std::chrono::milliseconds(20s)));
    model.setTicking(true);
    time.advance(20s);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(model.faceAt(0).age, QStringLiteral("1m"));
}

void TestFloorTilesModel::unchangedPositionKeepsItsSchedule() {
    Time time;
    FloorTilesModel model(time.timers);
    model.setTables({busyTable("t1", 120)}); // ticks every 20 s
    time.advance(15s);
    PosTable same = busyTable("t1", 120);
    same.pending = 3;
    model.setTables({same});
    QCOMPARE(model.tickIn(0), std::optional(std::chrono::milliseconds(5s)));
    QCOMPARE(model.faceAt(0).table.pending, 3);
}

void TestFloorTilesModel::changedPositionReschedules() {
    Time time;
    FloorTilesModel model(time.timers);
    model.setTables({busyTable("t1", 120), busyTable("t2", 120)});
    time.advance(15s);
    // The first position now holds a table changed 5 s ago; the second lost its table.
    model.setTables({busyTable("t3", 5)});
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.tickIn(0), std::optional(std::chrono::milliseconds(1s)));
    model.setTables({});
    QVERIFY(!model.nextTickIn());
    QCOMPARE(time.timers.pendingCount(), 0);
}

void TestFloorTilesModel::selectionRedrawsOnlyTheTwoTiles() {
    Time time;
    FloorTilesModel model(time.timers);
    model.setTables({freeTable("a"), freeTable("b"), freeTable("c"), freeTable("d")});
    model.setSelectedId(QStringLiteral("b"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setSelectedId(QStringLiteral("d"));
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
    QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 3);
    QVERIFY(!model.faceAt(1).selected);
    QVERIFY(model.faceAt(3).selected);
    model.setSelectedId(std::nullopt);
    QCOMPARE(changed.size(), 3);
}

KELVANE_TEST_GUILESS_MAIN(TestFloorTilesModel)
#include "test_floor_tiles_model.moc"
