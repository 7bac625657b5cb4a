// ctest-label: widget
#include "core/reusable_widget/tap_scale.h"

#include "support/test_main.h"
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

namespace {

// Taps a TapScale tile with synthetic mouse events and checks its pulse: when it starts, how far
// it shrinks the tile and when it ends. The tests reach the inner QVariantAnimation through
// pulse(), pause it and set its time by hand, so the scale is read at exact moments and not by
// waiting. The last test does the same with a bare TapPulse that has no layer.
struct TapScaleFixture {
    QWidget window;
    TapScale* tile;
    int taps = 0;

    TapScaleFixture() {
        // The window is the tile's parent and deletes it. The action captures this, so a fixture
        // has to stay at the address where it was built.
        tile = new TapScale(
            new QLabel(QStringLiteral("Masala dosa")), [this] { ++taps; }, &AppColorsTheme::surface,
            TapScale::kDefaultRadius, &window);
        tile->setGeometry(10, 10, 176, 146);
        window.resize(200, 170);
        window.show();
    }

    // Null until the first tap, since the animation does not exist before it.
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
    void pulseWithoutALayerOnlyKeepsTheScale();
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
        // Read inside the action, this shows that the pulse is already running when the action is
        // called.
        pulsingWhenCalled = fixture.tile->isPulsing();
    });
    QTest::mouseClick(fixture.tile, Qt::LeftButton, {}, QPoint(80, 70));
    QCOMPARE(fixture.taps, 1);
    QVERIFY(pulsingWhenCalled);
    QVERIFY(fixture.tile->hasScaleLayer());
    QCOMPARE(fixture.pulse()->duration(), 220);

    // Down to 95 % at the middle of the pulse, back to full size at its end.
    fixture.pulse()->pause();
    // 110 of 220 ms is the turning point. The animation is paused, so the clock cannot move it
    // between setting the time and reading the scale.
    fixture.pulse()->setCurrentTime(110);
    QVERIFY(qAbs(fixture.tile->scale() - 0.95) < 1e-6);
    fixture.pulse()->setCurrentTime(55);
    QVERIFY(fixture.tile->scale() < 1.0 && fixture.tile->scale() > 0.95);
    // Goes on from 55 ms, so some 165 ms remain; the next line runs the event loop until they have
    // passed.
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
    // The first pulse was held at 110, so a smaller time means the second tap began again from the
    // start.
    QVERIFY(fixture.pulse()->currentTime() < 110);
    QVERIFY(fixture.tile->scale() > 0.96);
    QCOMPARE(fixture.tile->findChildren<QVariantAnimation*>().size(), 1); // the same controller
}

void TestTapScale::pressThatLeavesIsNoTap() {
    TapScaleFixture fixture;
    QTest::mousePress(fixture.tile, Qt::LeftButton, {}, QPoint(80, 70));
    // x = 400 lies outside the 176 pixel wide tile, so the release calls no action and starts no
    // pulse.
    QTest::mouseRelease(fixture.tile, Qt::LeftButton, {}, QPoint(400, 70));
    QCOMPARE(fixture.taps, 0);
    QVERIFY(!fixture.tile->hasScaleLayer());
}

// A view draws the tapped cell itself: the pulse keeps the scale and says when it moves, and no layer
// is put on the view.
void TestTapScale::pulseWithoutALayerOnlyKeepsTheScale() {
    QWidget view;
    auto* pulse = new TapPulse(&view, TapPulse::Layer::none);
    QSignalSpy moves(pulse, &TapPulse::scaleChanged);
    pulse->play();
    // The pulse is a child of the view and findChild() searches all levels, so the animation is
    // found from the view.
    auto* animation = view.findChild<QVariantAnimation*>();
    QVERIFY(animation);
    QCOMPARE(animation->duration(), 220);
    animation->pause();
    animation->setCurrentTime(110);
    QVERIFY(qAbs(pulse->scale() - 0.95) < 1e-6);
    QVERIFY(!moves.isEmpty());
    QVERIFY(!pulse->hasLayer());
    QVERIFY(!view.graphicsEffect());
    animation->setCurrentTime(220);
    QCOMPARE(pulse->scale(), 1.0);
}

KELVANE_TEST_MAIN(TestTapScale)
#include "test_tap_scale.moc"
