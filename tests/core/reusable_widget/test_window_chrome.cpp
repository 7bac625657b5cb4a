// ctest-label: widget
#include "core/reusable_widget/window_chrome.h"
#include "support/fake_window_control.h"

#include "support/test_main.h"
#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

namespace {

// Drives the caption buttons and the drag area of a window with mouse events and checks which
// calls they make on a fake window control. A test first puts the fake into its starting state and
// then builds the widget on it. Where the calls matter, it empties the fake's log after the
// set-up, so that only what the mouse caused is compared. Slots ending in _data supply the rows
// which Qt Test feeds to the slot of the same name, one run for each row.
QAbstractButton* button(QWidget* buttons, const char* name) {
    return buttons->findChild<QAbstractButton*>(QString::fromLatin1(name));
}

// A press of the left button held down while the pointer moves by `by`.
void dragBy(QWidget* on, QPoint from, QPoint by) {
    QTest::mousePress(on, Qt::LeftButton, {}, from);
    const QPoint to = from + by;
    // Built by hand so that it says what a drag needs: no button changed with this event, but the
    // left one is held.
    QMouseEvent move(QEvent::MouseMove, to, on->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    // sendEvent() delivers before it returns, so the move is handled between the press and the
    // release.
    QApplication::sendEvent(on, &move);
    QTest::mouseRelease(on, Qt::LeftButton, {}, to);
}

} // namespace

class TestWindowChrome : public QObject {
    Q_OBJECT

private slots:
    void buttonsFollowTheWindow_data();
    void buttonsFollowTheWindow();
    void buttonsAct_data();
    void buttonsAct();
    void fullScreenHidesTheButtons();
    void buttonsTakeTheirHeight_data();
    void buttonsTakeTheirHeight();
    void dragMovesTheWindow_data();
    void dragMovesTheWindow();
    void doubleClickTogglesMaximise();
    void controlsOnTheDragAreaStillWork();
};

// The rows cross the state before the buttons exist with the state afterwards. Glyph and tooltip
// follow the later state alone.
void TestWindowChrome::buttonsFollowTheWindow_data() {
    QTest::addColumn<bool>("maximisedAtStart");
    QTest::addColumn<bool>("maximiseLater");
    QTest::addColumn<QString>("glyph");
    QTest::addColumn<QString>("tooltip");

    QTest::newRow("normal") << false << false << "crop_square"
                            << "Maximise";
    QTest::newRow("maximised before the buttons were made") << true << true << "filter_none"
                                                            << "Restore";
    QTest::newRow("maximised by the system later") << false << true << "filter_none"
                                                   << "Restore";
    QTest::newRow("restored by the system later") << true << false << "crop_square"
                                                  << "Maximise";
}

void TestWindowChrome::buttonsFollowTheWindow() {
    QFETCH(bool, maximisedAtStart);
    QFETCH(bool, maximiseLater);
    QFETCH(QString, glyph);
    QFETCH(QString, tooltip);

    // Declared before the buttons, so it is destroyed after them.
    FakeWindowControl window;
    if (maximisedAtStart)
        window.maximise();
    WindowButtons buttons(window, 32);
    // Nothing has changed since the buttons were built, so they must have read the state
    // themselves and not waited for a change.
    QCOMPARE(buttons.showsMaximised(), maximisedAtStart);
    // Where both flags agree this repeats the state the window is already in, which must leave the
    // buttons right too.
    if (maximiseLater)
        window.maximise(); // as a double click on the taskbar would
    else
        window.unmaximise();

    QAbstractButton* maximise = button(&buttons, "maximiseButton");
    QVERIFY(maximise);
    QCOMPARE(maximise->text(), glyph);
    QCOMPARE(maximise->toolTip(), tooltip);
    QCOMPARE(button(&buttons, "minimiseButton")->toolTip(), QString("Minimise"));
    QCOMPARE(button(&buttons, "closeButton")->toolTip(), QString("Close"));
}

void TestWindowChrome::buttonsAct_data() {
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<bool>("maximised");
    QTest::addColumn<bool>("preventClose");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("closeRequests");

    QTest::newRow("minimise") << "minimiseButton" << false << false << QStringList{"minimise"} << false << 0;
    QTest::newRow("maximise") << "maximiseButton" << false << false << QStringList{"maximise"} << false << 0;
    QTest::newRow("restore") << "maximiseButton" << true << false << QStringList{"unmaximise"} << false << 0;
    QTest::newRow("close without a guard")
        << "closeButton" << false << false << QStringList{"close"} << true << 0;
    // The press still reaches the window as a close, but the window stays open and asks once
    // through closeRequested.
    QTest::newRow("close under a guard")
        << "closeButton" << false << true << QStringList{"close"} << false << 1;
}

void TestWindowChrome::buttonsAct() {
    QFETCH(QString, pressed);
    QFETCH(bool, maximised);
    QFETCH(bool, preventClose);
    QFETCH(QStringList, log);
    QFETCH(bool, closed);
    QFETCH(int, closeRequests);

    FakeWindowControl window;
    if (maximised)
        window.maximise();
    window.setPreventClose(preventClose);
    QSignalSpy requests(&window, &WindowControl::closeRequested);
    WindowButtons buttons(window, 32);
    buttons.show();
    // The restore row maximises the window during set-up, and that call must not count as one the
    // press made.
    window.log.clear();

    QTest::mouseClick(button(&buttons, qPrintable(pressed)), Qt::LeftButton);

    QCOMPARE(window.log, log);
    QCOMPARE(window.closed, closed);
    QCOMPARE(requests.size(), closeRequests);
}

void TestWindowChrome::fullScreenHidesTheButtons() {
    FakeWindowControl window;
    WindowButtons buttons(window, 66);
    // A child of a hidden widget is never visible, so without this the last loop would fail.
    buttons.show();
    const QSize normal = buttons.sizeHint();
    // Three buttons of 46 side by side are 138 wide.
    QCOMPARE(normal, QSize(3 * 46, 66));

    window.setFullScreen(true);
    // No event loop runs since the call, so the buttons must follow the window at once.
    QVERIFY(buttons.showsFullScreen());
    // An empty size hint lets a layout give the space of the hidden buttons away.
    QCOMPARE(buttons.sizeHint(), QSize(0, 0));
    for (const char* name : {"minimiseButton", "maximiseButton", "closeButton"})
        QVERIFY2(!button(&buttons, name)->isVisible(), name);

    window.setFullScreen(false);
    QCOMPARE(buttons.sizeHint(), normal);
    for (const char* name : {"minimiseButton", "maximiseButton", "closeButton"})
        QVERIFY2(button(&buttons, name)->isVisible(), name);
}

void TestWindowChrome::buttonsTakeTheirHeight_data() {
    QTest::addColumn<int>("height");
    QTest::newRow("sign-in corner") << 32;
    QTest::newRow("top bar") << 66;
}

void TestWindowChrome::buttonsTakeTheirHeight() {
    QFETCH(int, height);
    FakeWindowControl window;
    WindowButtons buttons(window, height);
    for (const char* name : {"minimiseButton", "maximiseButton", "closeButton"}) {
        QAbstractButton* caption = button(&buttons, name);
        // Read without showing the widget, so the size has to be settled when the buttons are
        // built.
        QCOMPARE(caption->size(), QSize(46, height));
        // Without focus, a click on a caption button leaves the keyboard where it was.
        QCOMPARE(caption->focusPolicy(), Qt::NoFocus);
        QCOMPARE(caption->cursor().shape(), Qt::PointingHandCursor);
    }
}

void TestWindowChrome::dragMovesTheWindow_data() {
    QTest::addColumn<bool>("maximised");
    QTest::addColumn<QPoint>("by");
    QTest::addColumn<QStringList>("log");

    // Just beyond the distance at which Qt counts a move as a drag: with a distance of 10 it is
    // 14.
    const int far = QApplication::startDragDistance() + 4;
    QTest::newRow("normal window") << false << QPoint(far, 0) << QStringList{"startDragging"};
    QTest::newRow("maximised window restores first")
        << true << QPoint(0, far) << QStringList{"unmaximise", "startDragging"};
    // One pixel stays under the drag distance, so the window must not even be restored.
    QTest::newRow("a wobble is no drag") << true << QPoint(1, 0) << QStringList{};
}

void TestWindowChrome::dragMovesTheWindow() {
    QFETCH(bool, maximised);
    QFETCH(QPoint, by);
    QFETCH(QStringList, log);

    FakeWindowControl window;
    if (maximised)
        window.maximise();
    auto* title = new QLabel("Kelvane POS");
    WindowDragArea area(window, title);
    area.resize(600, 66);
    area.show();
    // Once the window is exposed the label has its place, and the positions sent to it are real
    // ones.
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    window.log.clear();

    // The label lets the press through to the area behind it.
    dragBy(title, QPoint(20, 20), by);

    QCOMPARE(window.log, log);
}

void TestWindowChrome::doubleClickTogglesMaximise() {
    FakeWindowControl window;
    WindowDragArea area(window);
    area.resize(600, 44);
    area.show();

    QTest::mouseDClick(&area, Qt::LeftButton, {}, QPoint(100, 20));
    QVERIFY(window.isMaximised());
    QTest::mouseDClick(&area, Qt::LeftButton, {}, QPoint(100, 20));
    QVERIFY(!window.isMaximised());
    // The log also holds the maximise calls, so it is filtered for drags. The presses within a
    // double click must not start one.
    QCOMPARE(window.log.filter("startDragging"), QStringList());
}

void TestWindowChrome::controlsOnTheDragAreaStillWork() {
    FakeWindowControl window;
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    auto* search = new QPushButton("Search");
    row->addWidget(search);
    row->addStretch(1);
    WindowDragArea area(window, bar);
    area.resize(800, 66);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QSignalSpy clicks(search, &QPushButton::clicked);
    window.log.clear();

    QTest::mouseClick(search, Qt::LeftButton);
    QTest::mouseDClick(search, Qt::LeftButton);
    // With a drag distance of 10 the pointer goes from x 5 to x 25, far enough to move the window
    // had the press begun on bare area.
    dragBy(search, QPoint(5, 5), QPoint(QApplication::startDragDistance() + 10, 0));

    // At least one, since it is left open how many clicks the double click and the drag add.
    QVERIFY(clicks.size() >= 1);
    QCOMPARE(window.log, QStringList());
}

KELVANE_TEST_MAIN(TestWindowChrome)
#include "test_window_chrome.moc"
