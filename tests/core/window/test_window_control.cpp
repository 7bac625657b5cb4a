// ctest-label: widget
#include "core/window/window_control.h"
#include "platform/heap.h"
#include "support/fake_window_control.h"

#include <QBackingStore>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include "support/test_main.h"

// Drives a real QWidget through QtWindowControl and reads the outcome back from the widget's own
// flags, geometry, state and title, then checks FakeWindowControl by its log, fields and signals.
// Each test builds its own window and control, so no state passes between tests. The window is
// declared before the control, which is therefore destroyed first, except where a test deletes the
// window on purpose. Tests that depend on a mapped window wait for its exposure before they look
// at it. Qt Test feeds the rows of closePrevention_data to closePrevention.
class TestWindowControl : public QObject {
    Q_OBJECT

private slots:
    void bootShapeThenMainWindow();
    void sizeWhileNotResizableStaysFixed();
    void centresOnTheScreen();
    void hideShowAndTitleBar();
    void firstFrameMadeAheadShowsTheSame();
    void stateChangesAreReported();
    void closePrevention_data();
    void closePrevention();
    void goneWindowIsIgnored();
    void fakeRecordsAndReports();
};

// One window plays two parts in turn: a small fixed frameless one, then a large resizable one.
// Everything asked for while it is hidden has to hold at the next show.
void TestWindowControl::bootShapeThenMainWindow() {
    QWidget window;
    QtWindowControl control(&window);

    control.setTitleBarHidden(true);
    control.setSize({460, 300});
    control.centre();
    control.setTitle("Kelvane POS");
    control.setResizable(false);
    control.show();
    control.focus();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(window.size(), QSize(460, 300));
    // Not resizable means that minimum and maximum both equal the size, here 460x300.
    QCOMPARE(window.minimumSize(), QSize(460, 300));
    QCOMPARE(window.maximumSize(), QSize(460, 300));
    QCOMPARE(window.windowTitle(), QString("Kelvane POS"));

    control.hide();
    control.setResizable(true);
    control.setMinimumSize({1100, 700});
    control.setSize({1440, 900});
    control.centre();
    // Maximising a hidden window must only set the state; the checks below fail if it also brings
    // the window up.
    control.maximise();
    control.setTitle("Trattoria - Kelvane v1.0.23");
    QVERIFY(!window.isVisible());
    QCOMPARE(window.minimumSize(), QSize(1100, 700));
    // QWIDGETSIZE_MAX is Qt's value for no maximum, so this shows that the 460x300 limit was
    // lifted.
    QCOMPARE(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QVERIFY(control.isMaximised());
    control.show();
    QVERIFY(window.isVisible());
    QVERIFY(window.windowState().testFlag(Qt::WindowMaximized));
    // Nothing set the title bar again since the first part, so the flag must have survived the
    // hide and the show.
    QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(window.windowTitle(), QString("Trattoria - Kelvane v1.0.23"));
}

void TestWindowControl::sizeWhileNotResizableStaysFixed() {
    QWidget window;
    QtWindowControl control(&window);
    control.setMinimumSize({300, 200});
    control.setResizable(false);
    // QWidget clamps a resize to its limits, so the control has to move both limits along with the
    // size. With the old ones left in place the window could not become 500x400.
    control.setSize({500, 400});
    QCOMPARE(window.minimumSize(), QSize(500, 400));
    QCOMPARE(window.maximumSize(), QSize(500, 400));
    // The minimum asked for while fixed takes effect once resizable again.
    control.setMinimumSize({320, 240});
    QCOMPARE(window.minimumSize(), QSize(500, 400));
    control.setResizable(true);
    QCOMPARE(window.minimumSize(), QSize(320, 240));
    // Releasing the limits must not resize the window: 500x400 already satisfies the minimum of
    // 320x240.
    QCOMPARE(window.size(), QSize(500, 400));
}

void TestWindowControl::centresOnTheScreen() {
    QWidget window;
    QtWindowControl control(&window);
    control.setTitleBarHidden(true);
    control.setSize({460, 300});
    control.centre();
    control.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The available geometry leaves out space such as task bars, and the frame geometry below
    // includes any decoration, so the visible whole is what must be centred.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint offset = window.frameGeometry().center() - available.center();
    // The length is |x| + |y|, which leaves room for integer rounding of the two centres: an
    // offset of 1,-1 gives 2 and passes, 2,1 gives 3 and fails.
    QVERIFY2(offset.manhattanLength() <= 2,
             qPrintable(QString("off by %1,%2").arg(offset.x()).arg(offset.y())));
}

void TestWindowControl::hideShowAndTitleBar() {
    QWidget window;
    QtWindowControl control(&window);
    control.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Changing the title bar of a shown window keeps it shown.
    control.setTitleBarHidden(true);
    // Qt hides a widget when its window flags change, so the control has to show it again itself.
    QVERIFY(window.isVisible());
    QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    control.setTitleBarHidden(false);
    QVERIFY(!window.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(window.isVisible());
    control.hide();
    QVERIFY(!window.isVisible());
    control.show();
    QVERIFY(window.isVisible());
}

namespace {

// A window with something to show: a colour and a line of text.
void fillWith(QWidget& window) {
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0x20, 0x60, 0x90));
    window.setPalette(palette);
    // The window owns the label as its parent. Added before the first show, the label becomes
    // visible together with the window.
    auto* label = new QLabel(QStringLiteral("Sign in"), &window);
    label->move(20, 20);
}

} // namespace

// Made while hidden, at its size, the frame is the one the first show paints into, and what shows is
// what a window shown without it shows.
void TestWindowControl::firstFrameMadeAheadShowsTheSame() {
    QWidget ahead;
    fillWith(ahead);
    QtWindowControl control(&ahead);
    control.setSize({640, 400});
    control.prepareFirstFrame();
    QVERIFY(!ahead.isVisible());
    if (mapsAheadForWriting()) { // elsewhere the frame is made at the show, as it always was
        // A native window and a backing store before any show prove that the frame was made ahead;
        // a plain hidden widget has neither yet.
        QVERIFY(ahead.windowHandle());
        QVERIFY(ahead.backingStore());
        QCOMPARE(ahead.backingStore()->size(), QSize(640, 400));
    }
    control.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ahead));

    QWidget plain;
    fillWith(plain);
    plain.resize(640, 400);
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));

    // Both grabs are converted to one format without alpha, so that the comparison rests on
    // colours alone.
    const auto onScreen = [](QWidget& window) {
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Exposure does not promise that the painted content has reached the screen, so both windows
    // are grabbed again until they match or the time runs out.
    QTRY_COMPARE(onScreen(ahead), onScreen(plain));
    QCOMPARE(ahead.backingStore()->size(), QSize(640, 400));

    // Once shown, nothing more is made ahead.
    control.prepareFirstFrame();
    QVERIFY(ahead.isVisible());
}

void TestWindowControl::stateChangesAreReported() {
    QWidget window;
    QtWindowControl control(&window);
    control.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The spies start after the first show, so the counts cover only the changes made below.
    QSignalSpy maximised(&control, &WindowControl::maximised);
    QSignalSpy unmaximised(&control, &WindowControl::unmaximised);
    QSignalSpy entered(&control, &WindowControl::enteredFullScreen);
    QSignalSpy left(&control, &WindowControl::leftFullScreen);

    control.maximise();
    QVERIFY(control.isMaximised());
    control.maximise(); // already maximised: no second event
    QCOMPARE(maximised.count(), 1);
    control.setFullScreen(true);
    QVERIFY(control.isFullScreen());
    QCOMPARE(entered.count(), 1);
    control.setFullScreen(false);
    QVERIFY(!control.isFullScreen());
    QCOMPARE(left.count(), 1);
    control.unmaximise();
    QVERIFY(!control.isMaximised());
    // One for the whole trip: going from maximised to full screen and back must not have reported
    // an unmaximise of its own.
    QCOMPARE(unmaximised.count(), 1);

    // A change made by the window manager, not through the control, is reported as well.
    window.setWindowState(Qt::WindowMaximized);
    // Checked without returning to the event loop, so the signal must be emitted before
    // setWindowState returns. The count is 2 with the one from maximise above.
    QCOMPARE(maximised.count(), 2);
    control.minimise();
    // Window states are flags that can be combined, so the test looks for this one and not for
    // equality.
    QVERIFY(window.windowState().testFlag(Qt::WindowMinimized));
}

void TestWindowControl::closePrevention_data() {
    QTest::addColumn<bool>("prevent");
    QTest::addColumn<bool>("fromSystem");
    QTest::newRow("prevented, close button") << true << false;
    QTest::newRow("prevented, system close") << true << true;
    QTest::newRow("allowed, close button") << false << false;
    QTest::newRow("allowed, system close") << false << true;
}

void TestWindowControl::closePrevention() {
    QFETCH(bool, prevent);
    QFETCH(bool, fromSystem);
    QWidget window;
    QtWindowControl control(&window);
    control.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy requested(&control, &WindowControl::closeRequested);
    control.setPreventClose(prevent);
    QCOMPARE(control.isPreventClose(), prevent);

    if (fromSystem) {
        QCloseEvent event;
        QCoreApplication::sendEvent(&window, &event);
        // A close event starts out accepted, and ignoring it is how a window refuses. sendEvent
        // delivers directly, so the answer can be read at once.
        QCOMPARE(event.isAccepted(), !prevent);
        if (!prevent)
            window.hide(); // what the system does with an accepted close
    } else {
        control.close();
    }
    QCOMPARE(window.isVisible(), prevent);
    // A request is reported only for a close that was held back; one that goes through reports
    // none.
    QCOMPARE(requested.count(), prevent ? 1 : 0);

    // Turning prevention off lets the next close through.
    control.setPreventClose(false);
    // In the allowed rows the window is hidden by now, so it is shown again to give the next close
    // something to do.
    control.show();
    control.close();
    QVERIFY(!window.isVisible());
    QCOMPARE(requested.count(), prevent ? 1 : 0);
}

// The control outlives its window here. Calls on it must then do nothing, and the queries must
// answer false instead of reaching the deleted widget.
void TestWindowControl::goneWindowIsIgnored() {
    auto* window = new QWidget;
    QtWindowControl control(window);
    delete window;
    control.setSize({10, 10});
    control.maximise();
    control.show();
    control.close();
    QVERIFY(!control.isMaximised());
    QVERIFY(!control.startDragging());
}

void TestWindowControl::fakeRecordsAndReports() {
    FakeWindowControl fake;
    QSignalSpy maximised(&fake, &WindowControl::maximised);
    QSignalSpy unmaximised(&fake, &WindowControl::unmaximised);
    QSignalSpy entered(&fake, &WindowControl::enteredFullScreen);
    QSignalSpy requested(&fake, &WindowControl::closeRequested);

    fake.setTitleBarHidden(true);
    fake.setSize({460, 300});
    fake.centre();
    fake.setTitle("Kelvane POS");
    fake.setResizable(false);
    fake.maximise();
    fake.setFullScreen(true);
    fake.unmaximise();
    fake.setPreventClose(true);
    fake.close();
    fake.requestCloseFromSystem();
    // The whole log is compared, so the order of the calls counts, as does the text each one
    // leaves.
    QCOMPARE(fake.log,
             QStringList({"setTitleBarHidden on", "setSize 460x300", "centre", "setTitle Kelvane POS",
                          "setResizable off", "maximise", "setFullScreen on", "unmaximise",
                          "setPreventClose on", "close", "system close"}));
    QCOMPARE(maximised.count(), 1);
    QCOMPARE(unmaximised.count(), 1);
    QCOMPARE(entered.count(), 1);
    // Both the close by the program and the one from the system were held back, each with its own
    // request.
    QCOMPARE(requested.count(), 2);
    QVERIFY(!fake.closed);

    fake.setPreventClose(false);
    fake.show();
    fake.close();
    QVERIFY(fake.closed);
    QVERIFY(!fake.visible);
    // Still 2: as with the real control, an allowed close adds no request.
    QCOMPARE(requested.count(), 2);
}

// The class has Q_OBJECT inside a source file, so the generated moc code must be included here,
// after the class it describes.
KELVANE_TEST_MAIN(TestWindowControl)
#include "test_window_control.moc"
