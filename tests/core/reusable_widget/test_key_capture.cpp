// ctest-label: widget
#include "core/reusable_widget/key_capture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include "support/test_main.h"

namespace {

// Stands for the enclosing dialog: records the keys that travel on to it.
class Enclosing : public QWidget {
public:
    // One entry for each key event, in order of arrival, with the key's number. The handlers do
    // not ignore the event, so a key that gets here goes no further.
    QStringList reached;

protected:
    void keyPressEvent(QKeyEvent* event) override { reached << QStringLiteral("press %1").arg(event->key()); }
    void keyReleaseEvent(QKeyEvent* event) override {
        reached << QStringLiteral("release %1").arg(event->key());
    }
};

// Puts a KeyCapture around a small pad with one button and sets both inside the recording dialog.
// A key then leaves its mark in one of two places: in calls if the capture took it, or in
// dialog.reached if it was let through.
struct KeyCaptureFixture {
    Enclosing dialog;
    KeyCapture* capture = nullptr;
    QPushButton* keypadButton = nullptr;
    // Shared by all the callbacks, so it also keeps the order in which they were called.
    QStringList calls;

    // The callbacks capture this, so the fixture has to stay where it was built and outlive the
    // key events sent to it.
    KeyCaptureFixture(bool integerOnly, bool withEscape) {
        auto* pad = new QWidget;
        keypadButton = new QPushButton(QStringLiteral("7"), pad);
        KeyCapture::Actions actions{
            .onKey = [this](const QString& key) { calls << key; },
            .onEnter = [this] { calls << QStringLiteral("enter"); },
            .onEscape = {},
            .integerOnly = integerOnly,
        };
        // Without this, onEscape stays an empty function, which is how a caller leaves Escape to
        // the enclosing dialog.
        if (withEscape)
            actions.onEscape = [this] { calls << QStringLiteral("escape"); };
        capture = new KeyCapture(std::move(actions), pad, &dialog);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(capture);
        dialog.show();
    }

    // A key as the keyboard delivers it: to whatever has the focus, climbing while nobody takes it.
    void send(QEvent::Type type, int key, const QString& text, bool repeat = false) {
        QKeyEvent event(type, key, Qt::NoModifier, text, repeat);
        // Without an active window nothing may have the focus. Falling back on the capture lets
        // tests send keys without first waiting for activation.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : capture;
        // sendEvent() delivers at once, and Qt passes a key event that is not accepted on to the
        // parent widget. The results can thus be read as soon as it returns.
        QApplication::sendEvent(target, &event);
    }
    void press(int key, const QString& text = {}, bool repeat = false) {
        send(QEvent::KeyPress, key, text, repeat);
    }
};

} // namespace

// The tests split into which keys are taken and as what, who has the focus, and what held and
// released keys do.
class TestKeyCapture : public QObject {
    Q_OBJECT

private slots:
    void keysBecomeKeypadKeys_data();
    void keysBecomeKeypadKeys();
    void takesTheFocusWhenShown();
    void keysFromAFocusedPartInside();
    void heldEnterConfirmsOnceHeldBackspaceKeepsDeleting();
    void releasesTravelOn();
};

// A key that is taken makes one call and does not travel on; one that is not taken makes none and
// reaches the dialog. Backspace is heard as "<", Delete as "C", and a comma as a point.
void TestKeyCapture::keysBecomeKeypadKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("integerOnly");
    QTest::addColumn<bool>("withEscape");
    QTest::addColumn<QString>("call");   // what the keypad hears; empty for nothing
    QTest::addColumn<bool>("travelsOn"); // reaches the enclosing dialog

    QTest::newRow("digit") << int(Qt::Key_7) << "7" << false << false << "7" << false;
    QTest::newRow("digit, whole numbers") << int(Qt::Key_0) << "0" << true << false << "0" << false;
    QTest::newRow("point") << int(Qt::Key_Period) << "." << false << false << "." << false;
    QTest::newRow("comma gives point") << int(Qt::Key_Comma) << "," << false << false << "." << false;
    // With whole numbers only, the point is not swallowed but left to the dialog, and so is the
    // comma.
    QTest::newRow("point, whole numbers") << int(Qt::Key_Period) << "." << true << false << "" << true;
    QTest::newRow("comma, whole numbers") << int(Qt::Key_Comma) << "," << true << false << "" << true;
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << "\b" << true << false << "<" << false;
    QTest::newRow("delete clears") << int(Qt::Key_Delete) << "\x7f" << true << false << "C" << false;
    QTest::newRow("enter") << int(Qt::Key_Return) << "\r" << true << false << "enter" << false;
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << "\r" << false << false << "enter" << false;
    QTest::newRow("escape with a callback")
        << int(Qt::Key_Escape) << "\x1b" << true << true << "escape" << false;
    QTest::newRow("escape left to the dialog")
        << int(Qt::Key_Escape) << "\x1b" << false << false << "" << true;
    QTest::newRow("a letter") << int(Qt::Key_A) << "a" << false << true << "" << true;
    // The key is a digit, but the text holds two characters, so the event is refused as a whole
    // and "1" is not taken from it.
    QTest::newRow("two digits in one event") << int(Qt::Key_1) << "12" << false << false << "" << true;
    QTest::newRow("no character") << int(Qt::Key_F5) << "" << false << false << "" << true;
}

void TestKeyCapture::keysBecomeKeypadKeys() {
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(bool, integerOnly);
    QFETCH(bool, withEscape);
    QFETCH(QString, call);
    QFETCH(bool, travelsOn);

    KeyCaptureFixture fixture(integerOnly, withEscape);
    fixture.press(key, text);
    // Compares the whole list, so a key that called two actions, or one action twice, would fail
    // as well.
    QCOMPARE(fixture.calls, call.isEmpty() ? QStringList() : QStringList{call});
    QCOMPARE(fixture.dialog.reached.size(), travelsOn ? 1 : 0);
}

void TestKeyCapture::takesTheFocusWhenShown() {
    KeyCaptureFixture fixture(false, false);
    // The focus widget is known only once the window is active, so this wait has to come before
    // the check.
    QVERIFY(QTest::qWaitForWindowActive(&fixture.dialog));
    QCOMPARE(QApplication::focusWidget(), fixture.capture);
}

// With the focus on a button of the pad, the keys start there and not at the capture. Both the
// digit and Enter must still end up as keypad actions.
void TestKeyCapture::keysFromAFocusedPartInside() {
    KeyCaptureFixture fixture(false, false);
    QVERIFY(QTest::qWaitForWindowActive(&fixture.dialog));
    fixture.keypadButton->setFocus();
    QVERIFY(fixture.keypadButton->hasFocus());
    fixture.press(Qt::Key_4, QStringLiteral("4"));
    fixture.press(Qt::Key_Return, QStringLiteral("\r"));
    QCOMPARE(fixture.calls, QStringList({"4", "enter"}));
}

// The last argument of press() marks an automatic repeat. Enter acts on the first press only, so
// holding it cannot confirm twice, while Backspace and the digits act on each repeat: three
// presses of Backspace give three "<".
void TestKeyCapture::heldEnterConfirmsOnceHeldBackspaceKeepsDeleting() {
    KeyCaptureFixture fixture(false, false);
    fixture.press(Qt::Key_Return, QStringLiteral("\r"));
    fixture.press(Qt::Key_Return, QStringLiteral("\r"), true);
    fixture.press(Qt::Key_Return, QStringLiteral("\r"), true);
    QCOMPARE(fixture.calls, QStringList({"enter"}));
    QVERIFY(fixture.dialog.reached.isEmpty()); // the repeats are swallowed, not passed on

    // Cleared so that the second half compares only its own calls, without the "enter" from above.
    fixture.calls.clear();
    fixture.press(Qt::Key_Backspace, QStringLiteral("\b"));
    fixture.press(Qt::Key_Backspace, QStringLiteral("\b"), true);
    fixture.press(Qt::Key_Backspace, QStringLiteral("\b"), true);
    fixture.press(Qt::Key_8, QStringLiteral("8"), true);
    QCOMPARE(fixture.calls, QStringList({"<", "<", "<", "8"}));
}

// Only presses act on the keypad. The release of a digit whose press would be taken calls nothing
// and goes on to the dialog.
void TestKeyCapture::releasesTravelOn() {
    KeyCaptureFixture fixture(false, true);
    fixture.send(QEvent::KeyRelease, Qt::Key_5, QStringLiteral("5"));
    QVERIFY(fixture.calls.isEmpty());
    QCOMPARE(fixture.dialog.reached, QStringList({QStringLiteral("release %1").arg(int(Qt::Key_5))}));
}

KELVANE_TEST_MAIN(TestKeyCapture)
#include "test_key_capture.moc"
