// ctest-label: widget
#include "core/reusable_widget/recent_pulse_dot.h"
#include "core/support/app_clock.h"

#include <QTest>
#include "support/test_main.h"

using namespace std::chrono_literals;

namespace {

// Checks that a change counts as recent for just under 90 seconds, and that a dot pulses while it
// is shown and its change is recent. The app clock is set to this moment before each test and
// reset afterwards, and ago() derives every change time from it, so ages are exact and tests pass
// time by advancing the clock. The rule itself is tested with the time passed in, while the dot is
// tested by showing, hiding and updating it.
const QDateTime kNow(QDate(2024, 5, 17), QTime(12, 0, 0));

// A negative span gives a moment in the future: ago(-1s) is 12:00:01. The result is an optional so
// that it fits the data column beside the empty one.
std::optional<QDateTime> ago(std::chrono::milliseconds by) {
    return kNow.addMSecs(-by.count());
}

} // namespace

class TestRecentPulseDot : public QObject {
    Q_OBJECT

private slots:
    void init() { AppClock::setForTest(kNow); }
    // QTest calls this after a failed test too, so a moved clock does not leak into the next one.
    void cleanup() { AppClock::reset(); }

    void recentMeansUnder90sAgo_data();
    void recentMeansUnder90sAgo();
    void dotFrom89sAgoStopsASecondLater();
    void oldOrMissingMomentNeverPulses_data();
    void oldOrMissingMomentNeverPulses();
    void newMomentRestartsThe90s();
    void hiddenDotRestsAndLooksAgainWhenShown();
};

void TestRecentPulseDot::recentMeansUnder90sAgo_data() {
    QTest::addColumn<std::optional<QDateTime>>("changedAt");
    QTest::addColumn<bool>("recent");
    QTest::newRow("none") << std::optional<QDateTime>() << false;
    QTest::newRow("just now") << ago(0ms) << true;
    QTest::newRow("89 s ago") << ago(89s) << true;
    // The limit itself is excluded: 89 999 ms still counts as recent, 90 000 ms no longer does.
    QTest::newRow("a moment short of 90 s") << ago(89'999ms) << true;
    QTest::newRow("90 s ago") << ago(90s) << false;
    QTest::newRow("an hour ago") << ago(1h) << false;
    QTest::newRow("in the future") << ago(-1s) << false;
}

void TestRecentPulseDot::recentMeansUnder90sAgo() {
    QFETCH(std::optional<QDateTime>, changedAt);
    QFETCH(bool, recent);
    QCOMPARE(RecentPulseDot::isRecent(changedAt, kNow), recent);
}

void TestRecentPulseDot::dotFrom89sAgoStopsASecondLater() {
    RecentPulseDot dot(&AppColorsTheme::error, ago(89s));
    QCOMPARE(dot.size(), QSize(24, 24));
    QVERIFY(!dot.isPulsing()); // nothing before it is shown
    dot.show();
    QVERIFY(dot.recent());
    QVERIFY(dot.isPulsing());
    QVERIFY(dot.expiresIn());
    // 90 - 89 leaves one second. The lower bound grants 100 ms for the time that passes between
    // showing the dot and asking.
    QVERIFY(*dot.expiresIn() <= 1000ms && *dot.expiresIn() > 900ms);

    // 89 s plus 1 s makes 90 s, the first age that is not recent. The clock moves before the wait,
    // so it is already past the limit when the dot looks again, and the wait runs the event loop
    // for it.
    AppClock::advance(1s);
    QTRY_VERIFY(!dot.recent());
    QVERIFY(!dot.isPulsing());
    QVERIFY(!dot.expiresIn());
}

void TestRecentPulseDot::oldOrMissingMomentNeverPulses_data() {
    QTest::addColumn<std::optional<QDateTime>>("changedAt");
    QTest::newRow("90 s ago") << ago(90s);
    QTest::newRow("no moment") << std::optional<QDateTime>();
    QTest::newRow("in the future") << ago(-30s); // and no timer waits for it
}

void TestRecentPulseDot::oldOrMissingMomentNeverPulses() {
    QFETCH(std::optional<QDateTime>, changedAt);
    RecentPulseDot dot(&AppColorsTheme::success, changedAt);
    dot.show();
    QVERIFY(!dot.recent());
    QVERIFY(!dot.isPulsing());
    QVERIFY(!dot.expiresIn());
}

void TestRecentPulseDot::newMomentRestartsThe90s() {
    RecentPulseDot dot(&AppColorsTheme::error, ago(89s));
    dot.show();
    dot.setChangedAt(kNow);
    QVERIFY(dot.isPulsing());
    // A change at the current moment has the full 90 s ahead, and asking for more than 89 s leaves
    // a second of slack.
    QVERIFY(*dot.expiresIn() > 89s);

    dot.setChangedAt(ago(2min)); // an older moment stops it at once
    QVERIFY(!dot.recent());
    QVERIFY(!dot.isPulsing());

    dot.setColor(&AppColorsTheme::success); // colour alone changes nothing else
    QVERIFY(!dot.recent());
}

void TestRecentPulseDot::hiddenDotRestsAndLooksAgainWhenShown() {
    RecentPulseDot dot(&AppColorsTheme::error, ago(10s));
    dot.show();
    QVERIFY(dot.isPulsing());
    dot.hide();
    QVERIFY(!dot.isPulsing());
    dot.show();
    QVERIFY(dot.isPulsing());

    dot.hide();
    // The change is now 10 s + 120 s = 130 s old. The clock moved while the dot was hidden, so
    // show() has to judge the age afresh, and the checks after it do not wait.
    AppClock::advance(2min);
    dot.show();
    QVERIFY(!dot.recent());
    QVERIFY(!dot.isPulsing());
}

KELVANE_TEST_MAIN(TestRecentPulseDot)
#include "test_recent_pulse_dot.moc"
