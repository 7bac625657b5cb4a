// ctest-label: unit
// The look of the kitchen statuses and the compact age text beside items, tiles and history.

#include "features/tables/model/item_status.h"

#include "core/support/app_clock.h"

#include "support/test_main.h"
#include <QTest>

// Both tests are driven by rows: one maps a status word to its label, icon and colour role, the
// other maps an age to its short text. The age test needs the app clock fixed, the look test does
// not.
class TestItemStatus : public QObject {
    Q_OBJECT

private slots:
    void look_data();
    void look();
    void shortAge_data();
    void shortAge();
};

// The match is on the exact upper-case word. Other text is kept unchanged as the label and takes
// the icon and colour of a pending item, so a status unknown to the table still shows. The role
// numbers must stay in step with the array in look().
void TestItemStatus::look_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<int>("role"); // index into the roles below

    QTest::newRow("pending") << "PENDING"
                             << "Pending"
                             << "schedule" << 0;
    QTest::newRow("preparing") << "PREPARING"
                               << "Preparing"
                               << "local_fire_department" << 1;
    QTest::newRow("ready") << "READY"
                           << "Ready"
                           << "room_service" << 2;
    QTest::newRow("served") << "SERVED"
                            << "Served"
                            << "done_all" << 3;
    QTest::newRow("cancelled") << "CANCELLED"
                               << "Cancelled"
                               << "block" << 4;
    // The label stays "pending" rather than "Pending", which tells the fallback apart from the
    // real status although icon and colour are the same.
    QTest::newRow("lower case is another word") << "pending"
                                                << "pending"
                                                << "schedule" << 0;
    QTest::newRow("not trimmed") << " READY"
                                 << " READY"
                                 << "schedule" << 0;
    QTest::newRow("empty") << ""
                           << ""
                           << "schedule" << 0;
    QTest::newRow("unknown") << "ON_HOLD"
                             << "ON_HOLD"
                             << "schedule" << 0;
}

void TestItemStatus::look() {
    QFETCH(QString, status);
    QFETCH(QString, label);
    QFETCH(QString, icon);
    QFETCH(int, role);

    // These are pointers to members, so the check compares which theme field is chosen, not a
    // colour that two fields might share.
    QColor AppColorsTheme::*const roles[] = {&AppColorsTheme::textSecondary, &AppColorsTheme::warning,
                                             &AppColorsTheme::success, &AppColorsTheme::primary,
                                             &AppColorsTheme::error};
    QCOMPARE(statusLabelFor(status), label);
    QCOMPARE(statusIconFor(status), icon);
    QVERIFY(statusColorRoleFor(status) == roles[role]);
    // The colour comes from the theme at hand, light or dark.
    AppColorsTheme colors;
    // Just the expected field gets this colour. A lookup that used a fixed palette or another
    // field would return something else.
    colors.*roles[role] = QColor(0x12, 0x34, 0x56);
    QCOMPARE(statusColorFor(colors, status), QColor(0x12, 0x34, 0x56));
}

// Ages are cut down, not rounded: 2900 ms is still "now", 59 900 ms is "59s", 3599 s is "59m", and
// 49 h is "2d" with one hour dropped. Each larger unit starts exactly at its limit, so 60 s is
// "1m". A time 90 s ahead reads "now" instead of a negative age.
void TestItemStatus::shortAge_data() {
    QTest::addColumn<qint64>("agoMs");
    QTest::addColumn<QString>("text");

    QTest::newRow("just now") << qint64(0) << "now";
    QTest::newRow("2.9 s") << qint64(2900) << "now";
    QTest::newRow("3.0 s") << qint64(3000) << "3s";
    QTest::newRow("59.9 s") << qint64(59900) << "59s";
    QTest::newRow("60 s") << qint64(60000) << "1m";
    QTest::newRow("3599 s") << qint64(3599000) << "59m";
    QTest::newRow("3600 s") << qint64(3600000) << "1h";
    QTest::newRow("23 h 59 min") << qint64((23 * 60 + 59) * 60000LL) << "23h";
    QTest::newRow("24 h") << qint64(24 * 3600000LL) << "1d";
    QTest::newRow("49 h") << qint64(49 * 3600000LL) << "2d";
    QTest::newRow("in the future") << qint64(-90000) << "now";
}

void TestItemStatus::shortAge() {
    QFETCH(qint64, agoMs);
    QFETCH(QString, text);

    const QDateTime now(QDate(2026, 3, 2), QTime(12, 0));
    // shortAge takes just the moment and reads the present from the app clock, so the override
    // must be in place before the call and live until it returns.
    AppClock::TestOverride clock(now);
    // The leading :: is needed because inside the class the test slot of the same name hides the
    // function under test.
    QCOMPARE(::shortAge(now.addMSecs(-agoMs)), text);
}

KELVANE_TEST_GUILESS_MAIN(TestItemStatus)
#include "test_item_status.moc"
