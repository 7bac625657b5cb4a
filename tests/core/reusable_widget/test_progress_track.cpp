// ctest-label: widget
#include "core/reusable_widget/progress_track.h"
#include "core/theme/app_theme_scope.h"

#include "support/test_main.h"
#include <QTest>

// Paints a 200 px wide track at a given fraction or sweep position and samples single pixels along
// it. Each row lists the x positions expected in the filled colour and those expected in the track
// colour, and the test checks both lists against the theme set on the window.
class TestProgressTrack : public QObject {
    Q_OBJECT

private slots:
    void paintsTheShownPart_data();
    void paintsTheShownPart();
};

void TestProgressTrack::paintsTheShownPart_data() {
    QTest::addColumn<bool>("sweep");
    QTest::addColumn<double>("value");
    QTest::addColumn<QList<int>>("primaryAt"); // x positions in primary
    QTest::addColumn<QList<int>>("trackAt");   // x positions in surfaceMuted
    QTest::newRow("empty") << false << 0.0 << QList<int>{} << QList<int>{10, 100, 190};
    // Half of 200 px puts the edge at x = 100, and the samples at 90 and 110 keep clear of it.
    QTest::newRow("half") << false << 0.5 << QList<int>{10, 90} << QList<int>{110, 190};
    QTest::newRow("over the end holds at full") << false << 1.7 << QList<int>{10, 100, 190} << QList<int>{};
    // The moving segment is 70 px wide here. Halfway it covers about 65 to 135, which takes in 100
    // but neither 10 nor 190.
    QTest::newRow("sweep before the start") << true << 0.0 << QList<int>{} << QList<int>{10, 100, 190};
    // The segment is 35 % wide and crosses from just before the start to just past the end.
    QTest::newRow("sweep in the middle") << true << 0.5 << QList<int>{100} << QList<int>{10, 190};
    QTest::newRow("sweep past the end") << true << 1.0 << QList<int>{} << QList<int>{10, 100, 190};
}

void TestProgressTrack::paintsTheShownPart() {
    QFETCH(bool, sweep);
    QFETCH(double, value);
    QFETCH(QList<int>, primaryAt);
    QFETCH(QList<int>, trackAt);
    QWidget window;
    auto* scope = new AppThemeScope(&window);
    const AppThemeData& theme =
        AppTheme::fromScheme(resolvedScheme("teal", Brightness::light), Brightness::light);
    scope->setTheme(theme, AppThemeScope::Change::immediate);
    auto* track = new ProgressTrack(&window);
    track->setGeometry(0, 0, 200, 8);
    if (sweep)
        track->showSweep(value);
    else
        track->showFraction(value);
    // grab() renders a widget that was not shown, so no window has to appear.
    const QImage shot = track->grab().toImage();
    // Row 4 lies in the middle of the 8 px height.
    for (int x : primaryAt)
        QCOMPARE(shot.pixelColor(x, 4), theme.colors.primary);
    for (int x : trackAt)
        QCOMPARE(shot.pixelColor(x, 4), theme.colors.surfaceMuted);
}

KELVANE_TEST_MAIN(TestProgressTrack)
#include "test_progress_track.moc"
