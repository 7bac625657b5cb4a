// ctest-label: widget
#include "core/theme/app_fonts.h"
#include "core/theme/metrics.h"

#include "support/test_main.h"
#include <QTest>
#include <QWidget>
#include <cmath>

class TestTextStyles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppFonts::load(); }

    void sizesKeepTheirHalf_data();
    void sizesKeepTheirHalf();
    void spacingBetweenLetters_data();
    void spacingBetweenLetters();
};

void TestTextStyles::sizesKeepTheirHalf_data() {
    QTest::addColumn<qreal>("px");
    QTest::newRow("12") << 12.0;
    QTest::newRow("12.5") << 12.5;
    QTest::newRow("13.5") << 13.5;
    QTest::newRow("14.5") << 14.5;
}

// A half pixel is asked for, not cut off by a whole pixel size; the font engine of the platform decides
// how finely it renders it.
void TestTextStyles::sizesKeepTheirHalf() {
    QFETCH(qreal, px);
    QWidget on;
    const QFont font = Metrics::font({px, QFont::DemiBold}, &on);
    QCOMPARE(font.family(), AppFonts::kTextFamily);
    QCOMPARE(font.weight(), QFont::DemiBold);
    if (px == std::floor(px)) {
        QCOMPARE(font.pixelSize(), int(px));
    } else {
        QCOMPARE(font.pixelSize(), -1);
        QVERIFY(qAbs(font.pointSizeF() * on.logicalDpiY() / 72.0 - px) < 1e-6);
    }
}

void TestTextStyles::spacingBetweenLetters_data() {
    QTest::addColumn<qreal>("px");
    QTest::addColumn<qreal>("spacing");
    QTest::newRow("whole size") << 11.0 << 0.8;
    QTest::newRow("half size") << 12.5 << 1.2;
}

// A style's spacing is in pixels whatever its size; a style without one keeps the font's own spacing.
void TestTextStyles::spacingBetweenLetters() {
    QFETCH(qreal, px);
    QFETCH(qreal, spacing);
    QWidget on;
    const QFont spaced = Metrics::font({px, QFont::Bold, spacing}, &on);
    QCOMPARE(spaced.letterSpacingType(), QFont::AbsoluteSpacing);
    QVERIFY(qAbs(spaced.letterSpacing() - spacing) <= 1.0 / 64); // kept in 1/64 px
    QCOMPARE(spaced.weight(), QFont::Bold);

    const QFont plain = Metrics::font({px, QFont::Bold}, &on);
    QVERIFY(!(plain.resolveMask() & QFont::LetterSpacingResolved));
    QCOMPARE(spaced.pixelSize(), plain.pixelSize());
    QCOMPARE(spaced.pointSizeF(), plain.pointSizeF());
}

KELVANE_TEST_MAIN(TestTextStyles)
#include "test_text_styles.moc"
