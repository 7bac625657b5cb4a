// ctest-label: widget
// A press outside the focused text field takes its focus; a press inside it, or focus on anything
// that is not a text field, changes nothing.
#include "app/focus_drop.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include "support/test_main.h"

// Runs real presses against small windows while a DropFocusOnTapAway exists. One test goes through
// pairs of focused and pressed widgets, the other checks that a press inside a field still does
// its usual work.
class TestFocusDrop : public QObject {
    Q_OBJECT

private slots:
    void press_data();
    void press();
    void caretStaysOnPressInside();
};

// Each row names the widget that starts with the focus, the one pressed, and whether the first
// still has the focus afterwards. The names are the object names set in press, except that
// "window" stands for the bare window.
void TestFocusDrop::press_data() {
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<bool>("keepsFocus");
    QTest::newRow("field, press on a button") << "field"
                                              << "button" << false;
    QTest::newRow("field, press on the window") << "field"
                                                << "window" << false;
    QTest::newRow("field, press inside it") << "field"
                                            << "field" << true;
    QTest::newRow("note, press on another field") << "note"
                                                  << "field" << false;
    QTest::newRow("spin box, press outside") << "spin"
                                             << "button" << false;
    QTest::newRow("spin box, press inside") << "spin"
                                            << "spin" << true;
    // A keypad that takes keys holds the focus on a non-text part: it keeps it.
    QTest::newRow("keypad, press on a button") << "keypad"
                                               << "button" << true;
}

void TestFocusDrop::press() {
    QFETCH(QString, focused);
    QFETCH(QString, pressed);
    QFETCH(bool, keepsFocus);

    QWidget window;
    window.setObjectName("window");
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    field->setObjectName("field");
    auto* note = new QPlainTextEdit(&window);
    note->setObjectName("note");
    auto* spin = new QSpinBox(&window);
    spin->setObjectName("spin");
    auto* button = new QPushButton("Charge", &window);
    button->setObjectName("button");
    // Without a focus policy the button does not take the focus when clicked, so a field that
    // loses it there lost it to the filter and not to Qt's own focus change.
    button->setFocusPolicy(Qt::NoFocus);
    auto* keypad = new QWidget(&window);
    keypad->setObjectName("keypad");
    // Lets a plain QWidget hold the focus, as a non-text part that takes keys does.
    keypad->setFocusPolicy(Qt::StrongFocus);
    keypad->setMinimumHeight(40);
    for (QWidget* w : {static_cast<QWidget*>(field), static_cast<QWidget*>(note), static_cast<QWidget*>(spin),
                       static_cast<QWidget*>(button), keypad})
        layout->addWidget(w);
    layout->addSpacing(60); // bare window to press on
    DropFocusOnTapAway drop;
    window.resize(400, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QWidget* target = window.findChild<QWidget*>(focused);
    target->setFocus();
    // The focus may sit on a child of the target, so that counts as well. The wait matters because
    // the press proves nothing before the focus has arrived.
    QTRY_VERIFY(target->hasFocus() || target->isAncestorOf(QApplication::focusWidget()));

    QWidget* under = pressed == "window" ? &window : window.findChild<QWidget*>(pressed);
    QPoint at = under->rect().center();
    // The window's centre would fall among its widgets; at a height of 400, y 390 is 10 above the
    // bottom edge, below them all.
    if (under == &window)
        at = QPoint(200, 390);
    // A quarter of the width to the left: in a box 200 wide, x goes from 99 to 49.
    if (auto* box = qobject_cast<QSpinBox*>(under))
        at = box->rect().center() - QPoint(box->width() / 4, 0); // on its text, not its arrows
    QTest::mousePress(under, Qt::LeftButton, {}, at);
    QTest::mouseRelease(under, Qt::LeftButton, {}, at);

    QWidget* now = QApplication::focusWidget();
    // With no focus widget at all isAncestorOf gets null and answers false, so that counts as
    // dropped. Focus that moved on to another field counts as dropped too.
    const bool kept = now == target || target->isAncestorOf(now);
    QCOMPARE(kept, keepsFocus);
}

void TestFocusDrop::caretStaysOnPressInside() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(QStringLiteral("table 12"), &window);
    layout->addWidget(field);
    layout->addWidget(new QPushButton("OK", &window));
    DropFocusOnTapAway drop;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    field->setFocus();
    // Starts in the middle of the text, so that the caret at the end can only come from the press.
    field->setCursorPosition(3);

    // A press inside the field places the caret where it lands, as it would without the filter.
    const QPoint end(field->width() - 4, field->height() / 2);
    // Four pixels from the right edge lies past the short text, so the caret goes from 3 to 8, the
    // length of "table 12".
    QTest::mouseClick(field, Qt::LeftButton, {}, end);
    QVERIFY(field->hasFocus());
    QCOMPARE(field->cursorPosition(), field->text().size());
}

KELVANE_TEST_MAIN(TestFocusDrop)
#include "test_focus_drop.moc"
