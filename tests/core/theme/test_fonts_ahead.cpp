// ctest-label: widget
#include "core/theme/app_fonts.h"

#include "support/test_main.h"
#include <QFontDatabase>
#include <QTest>

// Its own process, as the till's start: a free pool registers the fonts with nobody asking for them,
// and load() then finds them there.
class TestFontsAhead : public QObject {
    Q_OBJECT

private slots:
    void theyRegisterOnAnotherThread();
};

void TestFontsAhead::theyRegisterOnAnotherThread() {
    const auto bundledFamilies = [] {
        QStringList families;
        for (int id = 0; id < 6; ++id) // numbered from 0 in a fresh run
            families += QFontDatabase::applicationFontFamilies(id);
        return families;
    };
    QVERIFY(bundledFamilies().isEmpty());
    AppFonts::loadAhead();
    QTRY_COMPARE(bundledFamilies().count(AppFonts::kIconFamily), 1); // the last one
    AppFonts::load();
    QCOMPARE(bundledFamilies().count(AppFonts::kTextFamily), 5);
    QVERIFY(QFontDatabase::applicationFontFamilies(6).isEmpty()); // not registered twice
}

KELVANE_TEST_MAIN(TestFontsAhead)
#include "test_fonts_ahead.moc"
