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

KELVANE_TEST_MAIN(TestTextStyles)
#include "test_text_styles.moc"
