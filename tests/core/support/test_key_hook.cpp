// ctest-label: widget
#include "core/support/async_runner.h"
#include "core/support/key_hook.h"

#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

#include <memory>
#include <stdexcept>
#include "support/test_main.h"

namespace {

// Takes every key that reaches it, so a test can tell an eaten key from one that went through.
class KeySink : public QWidget {
public:
    QList<int> pressed;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        pressed.append(event->key());
        // Accepting ends the key's journey here; an ignored key would go on to the parent widget.
        event->accept();
    }
};

} // namespace

// The slots send keys to widgets that are never introduced to the hook, so it has to see them
// without being attached. Handlers capture the slot's locals by reference, which is why each slot
// that adds handlers builds its own KeyHook and does not touch the shared one.
class TestKeyHook : public QObject {
    Q_OBJECT

private slots:
    void handlersAskedInOrderUntilOneTakesTheKey_data() {
        QTest::addColumn<int>("taker"); // 0 none, else 1-based
        QTest::addColumn<QString>("seen");
        QTest::addColumn<bool>("reachesWidget");
        QTest::newRow("nobody takes it") << 0 << "123" << true;
        QTest::newRow("first takes it") << 1 << "1" << false;
        QTest::newRow("second takes it") << 2 << "12" << false;
    }
    void handlersAskedInOrderUntilOneTakesTheKey() {
        QFETCH(int, taker);
        QFETCH(QString, seen);
        QFETCH(bool, reachesWidget);
        KeyHook hook;
        KeySink sink;
        QString log;
        for (int i = 1; i <= 3; ++i) {
            hook.add([&log, i, taker](QKeyEvent* event) {
                // keyClick() sends a press and a release, and handlers see both. Without this
                // check the row where nobody takes the key would log "123123".
                if (event->type() == QEvent::KeyPress)
                    log += QString::number(i);
                // With taker 2, handler 1 logs and declines, handler 2 logs and takes the key, and
                // handler 3 is not asked: the log is "12" and the sink gets nothing.
                return i == taker;
            });
        }
        QTest::keyClick(&sink, Qt::Key_B);
        QCOMPARE(log, seen);
        QCOMPARE(sink.pressed.size(), reachesWidget ? 1 : 0);
    }

    void phaseTellsPressRepeatAndRelease_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<int>("phase");
        QTest::newRow("press") << int(QEvent::KeyPress) << false << int(KeyPhase::press);
        QTest::newRow("held down") << int(QEvent::KeyPress) << true << int(KeyPhase::repeat);
        QTest::newRow("release") << int(QEvent::KeyRelease) << false << int(KeyPhase::release);
        // The auto-repeat flag is set here too, yet the phase must be release: the flag makes a
        // difference for presses only.
        QTest::newRow("auto-repeated release") << int(QEvent::KeyRelease) << true << int(KeyPhase::release);
    }
    void phaseTellsPressRepeatAndRelease() {
        QFETCH(int, type);
        QFETCH(bool, autoRepeat);
        QFETCH(int, phase);
        KeyHook hook;
        QWidget target;
        QList<KeyPhase> phases;
        hook.add([&phases](QKeyEvent* event) {
            phases.append(keyPhase(event));
            return false;
        });
        // The event is built by hand so that its auto-repeat flag can follow the row.
        QKeyEvent event(QEvent::Type(type), Qt::Key_4, Qt::NoModifier, QStringLiteral("4"), autoRepeat);
        QCoreApplication::sendEvent(&target, &event);
        // Comparing the whole list also checks that one event leads to exactly one call.
        QCOMPARE(phases, QList<KeyPhase>{KeyPhase(phase)});
    }

    void ignoredKeyClimbingToParentsIsSeenOnce() {
        KeyHook hook;
        KeySink parent;
        auto* child = new QWidget(&parent); // ignores keys: they travel on to the parent
        new QVBoxLayout(&parent);
        parent.layout()->addWidget(child);
        int presses = 0;
        hook.add([&presses](QKeyEvent* event) {
            presses += event->type() == QEvent::KeyPress;
            return false;
        });
        // The child ignores the key, so Qt delivers the same press a second time, to the parent.
        // The handler must still count one.
        QTest::keyClick(child, Qt::Key_A);
        QCOMPARE(parent.pressed, QList<int>{Qt::Key_A});
        QCOMPARE(presses, 1);
        // The same key pressed again is a new press, so whatever keeps the climbing key from
        // counting twice must not drop this one.
        QTest::keyClick(child, Qt::Key_A);
        QCOMPARE(presses, 2);
    }

    void keyFromTheWindowSystemIsSeenOnce() {
        KeyHook hook;
        KeySink window;
        auto* field = new KeySink;
        field->setFocusPolicy(Qt::StrongFocus);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        // The key goes to whichever widget has the focus, so it must not be sent before the field
        // has it.
        QTRY_VERIFY(field->hasFocus());
        int presses = 0;
        hook.add([&presses](QKeyEvent* event) {
            presses += event->type() == QEvent::KeyPress;
            return false;
        });
        // Sent to the window handle, the key passes through the window first and is then handed to
        // the focused field. That is two deliveries of one press, which must count once.
        QTest::keyClick(window.windowHandle(), Qt::Key_7);
        QCOMPARE(presses, 1);
        QCOMPARE(field->pressed, QList<int>{Qt::Key_7});
    }

    void handlerLeavesWithItsOwner() {
        KeyHook hook;
        QWidget target;
        int calls = 0;
        auto owner = std::make_unique<QObject>();
        hook.add(owner.get(), [&calls](QKeyEvent*) {
            ++calls;
            return false;
        });
        QTest::keyPress(&target, Qt::Key_1);
        QCOMPARE(calls, 1);
        owner.reset();
        // Read with no event loop in between: the handler has to be gone as soon as its owner is
        // destroyed.
        QCOMPARE(hook.handlerCount(), 0);
        QTest::keyPress(&target, Qt::Key_1);
        QCOMPARE(calls, 1);
    }

    void tokenRemovesHandler() {
        KeyHook hook;
        QWidget target;
        int calls = 0;
        const KeyHook::Token token = hook.add([&calls](QKeyEvent*) {
            ++calls;
            return false;
        });
        QVERIFY(token != 0);
        hook.remove(token);
        // The token is already spent, so a second removal must do nothing.
        hook.remove(token);
        QTest::keyPress(&target, Qt::Key_1);
        QCOMPARE(calls, 0);
    }

    void handlerGoneDuringTheKeyIsNotAsked() {
        KeyHook hook;
        QWidget target;
        auto* laterOwner = new QObject;
        bool laterAsked = false;
        hook.add([&laterOwner](QKeyEvent*) {
            delete laterOwner; // e.g. the first handler closes the screen that owns the next one
            // Cleared so that another call would delete a null pointer, which does nothing, and
            // not the same object twice.
            laterOwner = nullptr;
            return false;
        });
        // This handler's owner dies while the hook is still working through the key, so the hook
        // must cope with its handlers changing between one call and the next.
        hook.add(laterOwner, [&laterAsked](QKeyEvent*) {
            laterAsked = true;
            return false;
        });
        QTest::keyPress(&target, Qt::Key_1);
        QVERIFY(!laterAsked);
        QCOMPARE(hook.handlerCount(), 1);
    }

    void throwingHandlerIsReportedAndTheKeyGoesOn() {
        QStringList reports;
        setUncaughtErrorHook([&reports](const QString& what, const QString& message) {
            reports.append(what + ": " + message);
        });
        KeyHook hook;
        KeySink sink;
        bool nextAsked = false;
        // The return type is spelled out because a body that only throws would be deduced as void,
        // and a handler has to return bool.
        hook.add([](QKeyEvent*) -> bool { throw std::runtime_error("broken"); });
        hook.add([&nextAsked](QKeyEvent* event) {
            nextAsked = event->type() == QEvent::KeyPress || nextAsked;
            return false;
        });
        QTest::keyPress(&sink, Qt::Key_2);
        // The hook refers to the local reports, so it is removed before that goes away. It is also
        // done ahead of the comparisons, because a failed one returns from the slot at once.
        setUncaughtErrorHook({});
        QCOMPARE(reports, QStringList{"key handler: broken"});
        QVERIFY(nextAsked);
        // A handler that throws counts as one that did not take the key, so the widget still gets
        // it.
        QCOMPARE(sink.pressed.size(), 1);
    }

    void appHookIsOneForTheRun() { QCOMPARE(&KeyHook::app(), &KeyHook::app()); }
};

KELVANE_TEST_MAIN(TestKeyHook)
#include "test_key_hook.moc"
