// ctest-label: widget
#include "features/lock/model/idle_watcher.h"
#include "lock_fixture.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest>
#include "support/test_main.h"

using namespace std::chrono_literals;
using namespace lock_test;

namespace {

// Checks which input restarts the idle limit of a signed-in till and which does not. The timed
// cases attach an IdleWatcher to a fixture, sign in with a limit of one minute, then mix events
// with advance() and read the lock state. Time stands still between advances, so the second at
// which the lock comes shows which event counted last. The watcher is declared after the container
// and the hook it is given, so it is destroyed before them.
enum class Input { press, wheel, hover, dragMove, release };

// sendEvent() delivers synchronously, so the events can live on the stack and their handlers have
// run when send() returns. Hover and drag differ only in the buttons argument: none held, or the
// left one.
void send(QWidget* target, Input input) {
    const QPointF at(20, 20);
    const QPointF global = target->mapToGlobal(at);
    switch (input) {
    case Input::press: {
        QMouseEvent e(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
        break;
    }
    case Input::release: {
        QMouseEvent e(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
        break;
    }
    case Input::hover: {
        QMouseEvent e(QEvent::MouseMove, at, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
        break;
    }
    case Input::dragMove: {
        QMouseEvent e(QEvent::MouseMove, at, global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
        break;
    }
    case Input::wheel: {
        QWheelEvent e(at, global, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
        QApplication::sendEvent(target, &e);
        break;
    }
    }
}

} // namespace

class TestIdleWatcher : public QObject {
    Q_OBJECT

private slots:
    void pointerInputCounts_data();
    void pointerInputCounts();
    void aHeldKeyCountsOnce();
    void aMouseMovingEverySecondKeepsTheTillUnlocked();
    void keysGoOnToOtherHandlers();
};

void TestIdleWatcher::pointerInputCounts_data() {
    QTest::addColumn<int>("input");
    QTest::addColumn<bool>("counts");
    QTest::newRow("press") << int(Input::press) << true;
    QTest::newRow("wheel step") << int(Input::wheel) << true;
    QTest::newRow("hover") << int(Input::hover) << true;
    QTest::newRow("move with a button held") << int(Input::dragMove) << false;
    QTest::newRow("release") << int(Input::release) << false;
}

// An input at 30 s that counts moves the lock from 60 s to 90 s; one that does not leaves it at 60
// s. The last check holds for both kinds: input postpones the lock but does not switch it off.
void TestIdleWatcher::pointerInputCounts() {
    QFETCH(int, input);
    QFETCH(bool, counts);
    LockFixture f;
    KeyHook keys;
    IdleWatcher watcher(f.container, keys);
    QWidget screen;
    screen.resize(200, 200);
    f.signIn(1);
    f.advance(30s);
    send(&screen, Input(input));
    f.advance(30s); // 60 s after arming
    QCOMPARE(f.state().locked, !counts);
    f.advance(30s);
    QVERIFY(f.state().locked);
}

void TestIdleWatcher::aHeldKeyCountsOnce() {
    LockFixture f;
    KeyHook keys;
    IdleWatcher watcher(f.container, keys);
    QWidget screen;
    screen.resize(200, 200);
    f.signIn(1);
    f.advance(20s);
    QTest::keyPress(&screen, Qt::Key_A); // counts: idle from 20 s
    f.advance(20s);
    for (int i = 0; i < 3; ++i) { // repeats, then the release: none counts
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), true);
        QApplication::sendEvent(&screen, &repeat);
    }
    QTest::keyRelease(&screen, Qt::Key_A);
    f.advance(30s); // 70 s after arming, 50 s after the key went down
    // Had the first press not counted, the lock would have come at 60 s; had the repeats or the
    // release at 40 s counted, it would come only at 100 s.
    QVERIFY(!f.state().locked);
    f.advance(10s);
    QVERIFY(f.state().locked);
}

void TestIdleWatcher::aMouseMovingEverySecondKeepsTheTillUnlocked() {
    LockFixture f;
    KeyHook keys;
    IdleWatcher watcher(f.container, keys);
    QWidget screen;
    screen.resize(200, 200);
    f.signIn(1);
    for (int second = 0; second < 300; ++second) {
        send(&screen, Input::hover);
        f.advance(1s);
    }
    QVERIFY(!f.state().locked);
    // The last hover came at 299 s, so the limit is reached at 359 s and the tick at 360 s locks.
    f.advance(60s); // held still
    QVERIFY(f.state().locked);
}

void TestIdleWatcher::keysGoOnToOtherHandlers() {
    LockFixture f;
    KeyHook keys;
    IdleWatcher watcher(f.container, keys);
    int seen = 0;
    keys.add([&seen](QKeyEvent* e) {
        // keyClick() sends a press and a release; the phase test keeps the count at one.
        if (keyPhase(e) == KeyPhase::press)
            ++seen;
        return true;
    });
    QWidget screen;
    QTest::keyClick(&screen, Qt::Key_5);
    QCOMPARE(seen, 1);
}

KELVANE_TEST_MAIN(TestIdleWatcher)
#include "test_idle_watcher.moc"
