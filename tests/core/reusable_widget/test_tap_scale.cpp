// ctest-label: widget
#include "core/reusable_widget/tap_scale.h"

#include <QLabel>
#include <QTest>
#include <QVariantAnimation>
#include "support/test_main.h"

namespace {

struct TapScaleFixture {
    QWidget window;
    TapScale* tile;
    int taps = 0;

    TapScaleFixture() {
        tile = new TapScale(
            new QLabel(QStringLiteral("Masala dosa")), [this] { ++taps; }, &AppColorsTheme::surface,
            TapScale::kDefaultRadius, &window);
        tile->setGeometry(10, 10, 176, 146);
        window.resize(200, 170);
        window.show();
    }

    QVariantAnimation* pulse() const { return tile->findChild<QVariantAnimation*>(); }
};

} // namespace

class TestTapScale : public QObject {
    Q_OBJECT

private slots:
    void untouchedTileHasNoScaleLayer();
    void tapPulsesThenCallsTheAction();
    void secondTapRestartsThePulse();
    void pressThatLeavesIsNoTap();
};

void TestTapScale::untouchedTileHasNoScaleLayer() {
    TapScaleFixture fixture;
    QVERIFY(!fixture.tile->hasScaleLayer());
    QVERIFY(!fixture.tile->graphicsEffect());
    QVERIFY(!fixture.pulse());
}

void TestTapScale::tapPulsesThenCallsTheAction() {
    TapScaleFixture fixture;
    bool pulsingWhenCalled = false;
    fixture.tile->setOnTap([&] {
        ++fixture.taps;
        pulsingWhenCalled = fixture.tile->isPulsing();
    });
    QTest::mouseClick(fixture.tile, Qt::LeftButton, {}, QPoint(80, 70));
    QCOMPARE(fixture.taps, 1);
    QVERIFY(pulsingWhenCalled);
    QVERIFY(fixture.tile->hasScaleLayer());
    QCOMPARE(fixture.pulse()->duration(), 220);

    // Down to 95 % at the middle of the pulse, back to full size at its end.
    fixture.pulse()->pause();
    fixture.pulse()->setCurrentTime(110);
    QVERIFY(qAbs(fixture.tile->scale() - 0.95) < 1e-6);
    fixture.pulse()->setCurrentTime(55);
    QVERIFY(fixture.tile->scale() < 1.0 && fixture.tile->scale() > 0.95);
    fixture.pulse()->resume();
    QTRY_VERIFY(!fixture.tile->isPulsing());
    QCOMPARE(fixture.tile->scale(), 1.0);
}

void TestTapScale::secondTapRestartsThePulse() {
    TapScaleFixture fixture;
    QTest::mouseClick(fixture.tile, Qt::LeftButton, {}, QPoint(80, 70));
    fixture.pulse()->pause();
    fixture.pulse()->setCurrentTime(110);
    QVERIFY(fixture.tile->scale() < 0.96);

    QTest::mouseClick(fixture.tile, Qt::LeftButton, {}, QPoint(80, 70));
    QCOMPARE(fixture.taps, 2);
    QVERIFY(fixture.tile->isPulsing());
    QVERIFY(fixture.pulse()->currentTime() < 110);
    QVERIFY(fixture.tile->scale() > 0.96);
    QCOMPARE(fixture.tile->findChildren<QVariantAnimation*>().size(), 1); // the same controller
}

void TestTapScale::pressThatLeavesIsNoTap() {
    TapScaleFixture fixture;
    QTest::mousePress(fixture.tile, Qt::LeftButton, {}, QPoint(80, 70));
    QTest::mouseRelease(fixture.tile, Qt::LeftButton, {}, QPoint(400, 70));
    QCOMPARE(fixture.taps, 0);
    QVERIFY(!fixture.tile->hasScaleLayer());
}

KELVANE_TEST_MAIN(TestTapScale)
#include "test_tap_scale.moc"
