// ctest-label: widget
#include "core/reusable_widget/painted_button.h"
#include "core/theme/app_theme_scope.h"

#include "support/test_main.h"
#include <QPainter>
#include <QPointer>
#include <QTest>

namespace {

// A face that shows what the base tells it, as the chips and rows do.
class Probe : public PaintedButton {
public:
    using PaintedButton::PaintedButton;

protected:
    // Nothing but the ring is drawn here, so a pixel in the ring's colour in a grab of this button
    // shows that hasKeyboardFocus() was true. The rectangle is pulled in by 1 px on each side,
    // from 120x48 to 118x46.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (hasKeyboardFocus())
            paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 8);
    }
};

// Two buttons in one shown window: button is the one under test, other is a place to send the
// focus to. The window comes first because members are initialised in order and the pointers below
// it need it as their parent. As their parent it also deletes them.
struct PaintedButtonFixture {
    QWidget window;
    AppThemeScope* scope = new AppThemeScope(&window);
    Probe* button = new Probe(&window);
    Probe* other = new Probe(&window);
    int taps = 0;

    PaintedButtonFixture() {
        scope->setTheme(AppTheme::fromScheme(resolvedScheme("teal", Brightness::light), Brightness::light),
                        AppThemeScope::Change::immediate);
        for (Probe* b : {button, other})
            b->setFocusPolicy(Qt::StrongFocus);
        button->setGeometry(10, 10, 120, 48);
        other->setGeometry(10, 70, 120, 48);
        // The handler holds this, so a fixture has to stay where it was built while its button can
        // still be tapped.
        button->setOnTap([this] { ++taps; });
        window.resize(200, 140);
        window.show();
        // Qt gives a widget the focus only within an active window, so the focus tests depend on
        // this wait.
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
};

} // namespace

// Each test builds a fixture of its own, so focus, hover and the tap count start fresh and the
// tests can run in any order. Keys, clicks and hand-made events go straight to the button, and the
// result is read from the tap count or the button's state.
class TestPaintedButton : public QObject {
    Q_OBJECT

private slots:
    void keysPressAFocusedButton_data();
    void keysPressAFocusedButton();
    void aDisabledButtonTakesNoPress();
    void hoverFollowsThePointer();
    void theRingMarksOnlyKeyboardFocus();
    void tapScaleOnlyWhenAskedFor();
    void aTapMayRemoveItsButton();
};

void TestPaintedButton::keysPressAFocusedButton_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("autoRepeat");
    QTest::addColumn<int>("taps");
    QTest::newRow("Return") << int(Qt::Key_Return) << false << 1;
    QTest::newRow("Enter") << int(Qt::Key_Enter) << false << 1;
    QTest::newRow("Space") << int(Qt::Key_Space) << false << 1;
    // Only the repeated event is sent, without the first press that would come before it, so the
    // expected count is 0.
    QTest::newRow("a held Enter presses once") << int(Qt::Key_Enter) << true << 0;
    QTest::newRow("a letter") << int(Qt::Key_A) << false << 0;
}

void TestPaintedButton::keysPressAFocusedButton() {
    QFETCH(int, key);
    QFETCH(bool, autoRepeat);
    QFETCH(int, taps);
    PaintedButtonFixture f;
    f.button->setFocus(Qt::TabFocusReason);
    // keyClick has no way to mark a key as repeated, so the held key is built by hand with its
    // last argument true. sendEvent delivers it before returning, so the count can be read at
    // once.
    if (autoRepeat) {
        QKeyEvent held(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(f.button, &held);
    } else {
        QTest::keyClick(f.button, Qt::Key(key));
    }
    QCOMPARE(f.taps, taps);
}

void TestPaintedButton::aDisabledButtonTakesNoPress() {
    PaintedButtonFixture f;
    f.button->setFocus(Qt::TabFocusReason);
    // Qt takes the focus from a widget when it is disabled. Both inputs below name the button as
    // their target, so they do not depend on where the focus went.
    f.button->setEnabled(false);
    QTest::keyClick(f.button, Qt::Key_Return);
    QTest::mouseClick(f.button, Qt::LeftButton);
    QCOMPARE(f.taps, 0);
}

void TestPaintedButton::hoverFollowsThePointer() {
    PaintedButtonFixture f;
    QVERIFY(!f.button->isHovered());
    // The points are the local, scene and global position: (5, 5) inside a button placed at (10,
    // 10) is (15, 15) in the window. Sending the event by hand keeps the test independent of the
    // real cursor.
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QCoreApplication::sendEvent(f.button, &enter);
    QVERIFY(f.button->isHovered());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(f.button, &leave);
    QVERIFY(!f.button->isHovered());
}

// A dialog that opens with the focus on a button shows no ring there; Tab to it does.
void TestPaintedButton::theRingMarksOnlyKeyboardFocus() {
    PaintedButtonFixture f;
    const QColor ring = AppColorsContext::colors(f.button).borderFocused;
    // One exact match is enough. Setting the alpha bits lets a pixel be compared with rgb(), which
    // is opaque, and the second test then demands that the pixel itself is opaque, so a blended
    // edge does not count.
    auto showsRing = [&] {
        const QImage shot = f.button->grab().toImage();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if ((shot.pixel(x, y) | 0xFF000000u) == ring.rgb() && qAlpha(shot.pixel(x, y)) == 255)
                    return true;
        return false;
    };
    f.button->setFocus(Qt::OtherFocusReason);
    QVERIFY(f.button->hasFocus());
    QVERIFY(!f.button->hasKeyboardFocus());
    QVERIFY(!showsRing());

    // The focus has to leave first: setFocus on a widget that already has it sends no new focus
    // event, and the Tab reason would be lost.
    f.other->setFocus(Qt::OtherFocusReason);
    f.button->setFocus(Qt::TabFocusReason);
    QVERIFY(f.button->hasKeyboardFocus());
    QVERIFY(showsRing());

    f.other->setFocus(Qt::MouseFocusReason);
    QVERIFY(!f.button->hasKeyboardFocus());
    f.button->setFocus(Qt::MouseFocusReason);
    QVERIFY(!f.button->hasKeyboardFocus());
}

void TestPaintedButton::tapScaleOnlyWhenAskedFor() {
    PaintedButtonFixture f;
    // The tap count shows that this click arrived, so a missing layer cannot be put down to a
    // missed click.
    QTest::mouseClick(f.button, Qt::LeftButton);
    QCOMPARE(f.taps, 1);
    QVERIFY(!f.button->hasScaleLayer());
    QVERIFY(!f.button->graphicsEffect());

    f.button->setTapScale(true);
    QTest::mouseClick(f.button, Qt::LeftButton);
    QCOMPARE(f.taps, 2);
    QVERIFY(f.button->hasScaleLayer());
}

void TestPaintedButton::aTapMayRemoveItsButton() {
    PaintedButtonFixture f;
    // A QPointer turns null when its object is destroyed, which is how the last check sees the
    // deletion.
    QPointer<Probe> button = f.button;
    button->setTapScale(true);
    // This replaces the counting handler and destroys the button while its own click is still
    // being handled. The base must therefore not touch the button after the handler returns, also
    // with the tap scale switched on.
    button->setOnTap([&] { delete button.data(); });
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button);
}

KELVANE_TEST_MAIN(TestPaintedButton)
#include "test_painted_button.moc"
