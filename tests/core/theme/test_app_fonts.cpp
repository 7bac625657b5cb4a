// ctest-label: widget
#include "core/theme/app_fonts.h"

#include "support/busy_pool.h"
#include "support/test_main.h"
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTest>

// Its own process: the fonts are registered once per run, and this run starts them ahead.
class TestAppFonts : public QObject {
    Q_OBJECT

private slots:
    void startedAheadTheyAreAllThereOnceLoadReturns();
};

// The start-up's order: registering begins on another thread, the UI thread does other work, then
// waits in load() before the first text. Every family is there by then, and a font looked up then is
// ours, not a stand-in kept for the rest of the run. Here every pool thread is busy, as on a loaded
// computer, so the registering has not even begun when load() is called.
void TestAppFonts::startedAheadTheyAreAllThereOnceLoadReturns() {
    const kelvane_test::BusyPool pool;

    AppFonts::loadAhead();
    AppFonts::loadAhead(); // a second call starts nothing more
    AppFonts::load();

    // Our copies, not the system's: this computer has both families installed too. In a fresh run
    // the application's fonts are numbered from 0.
    QStringList bundled;
    for (int id = 0; id < 6; ++id)
        bundled += QFontDatabase::applicationFontFamilies(id);
    QCOMPARE(bundled.count(AppFonts::kTextFamily), 5);
    QCOMPARE(bundled.count(AppFonts::kIconFamily), 1);
    for (const QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold, QFont::ExtraBold}) {
        const QFont font = AppFonts::text(14, weight);
        QCOMPARE(QFontInfo(font).family(), AppFonts::kTextFamily);
        QCOMPARE(QFontInfo(font).weight(), int(weight));
    }
    QCOMPARE(QFontInfo(AppFonts::icons(24)).family(), AppFonts::kIconFamily);
    // One glyph for an icon's name: the ligatures of the icon font itself.
    QVERIFY(QFontMetrics(AppFonts::icons(24)).horizontalAdvance(QStringLiteral("print")) <= 24);

    AppFonts::load(); // and again: nothing more to register
    QVERIFY(QFontDatabase::applicationFontFamilies(6).isEmpty());
}

KELVANE_TEST_MAIN(TestAppFonts)
#include "test_app_fonts.moc"
