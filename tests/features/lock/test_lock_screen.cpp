// ctest-label: widget
#include "core/window/route_host.h"
#include "features/lock/lock_overlay.h"
#include "features/lock/lock_screen.h"
#include "lock_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include "support/test_main.h"

using namespace std::chrono_literals;
using namespace lock_test;

namespace {

// The till locked over a route host, as the app shows it, with a cashier at the pad.
struct LockedTill {
    // Members are built in this order and destroyed in reverse: the scope and the overlay are
    // given f.container, and the overlay also the host, so they have to come after what they use.
    LockFixture f;
    ProviderContainer::Scope scope{f.container};
    RouteHost host;
    LockOverlay overlay{f.container, &host};

    // A pinLength of 0 stands for an unknown length: the pad then takes up to eight digits and
    // waits for Enter. lock() has to follow signIn(), because a signed-out till ignores it.
    explicit LockedTill(int pinLength = 0) {
        host.resize(1024, 768);
        host.show();
        f.signIn(5, pinLength);
        f.controller().lock();
    }

    // Null once the lock has lifted. Looked up on each call rather than kept, because a new lock
    // builds a new screen.
    LockScreen* screen() const { return qobject_cast<LockScreen*>(host.lockWidget()); }
    QPushButton* button(const QString& name) const {
        return screen() ? screen()->findChild<QPushButton*>(name) : nullptr;
    }
    QString text(const QString& name) const {
        auto* label = screen() ? screen()->findChild<QLabel*>(name) : nullptr;
        return label ? label->text() : QString();
    }
    void tap(const QString& name) {
        QPushButton* b = button(name);
        // Inside a helper this returns only from the helper: a missing button fails the test, but
        // the calling case runs on.
        QVERIFY2(b, qPrintable(name));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void typeOnPad(const QString& digits) {
        for (QChar d : digits)
            tap(QStringLiteral("lockKey") + d);
    }
    void typeOnKeyboard(const QString& digits) {
        for (QChar d : digits)
            QTest::keyClick(screen(), d.toLatin1());
    }
    bool locked() { return f.state().locked; }
};

} // namespace

// Apart from timeTexts(), the cases work on a LockedTill, through keys and through taps on buttons
// found by object name. FakeAuth records a PIN as soon as a check starts, before it waits at the
// gate, so the list of checked PINs can be compared at once, while the lifting of the lock after a
// check is waited for with QTRY_VERIFY.
class TestLockScreen : public QObject {
    Q_OBJECT

private slots:
    void enterChecksTheDigitsTyped();
    void checksByItselfAtTheSignedInLength_data();
    void checksByItselfAtTheSignedInLength();
    void unknownLengthTakesEightDigitsAndWaitsForEnter();
    void editingKeys();
    void refusalsEmptyThePinAndStayLocked_data();
    void refusalsEmptyThePinAndStayLocked();
    void aFailedCheckKeepsTheDigitsAndAFurtherDigitChecksAgain();
    void aRunningCheckBlocksThePadAndTheButtons();
    void aCheckThatEndsAfterTheLockLiftedChangesNothing();
    void aFailedSignOutLeavesTheCardUsable();
    void aLetterWakesTheCardAndPassesOn();
    void enterOnTheClockFaceWithNoPinDoesNothing();
    void fallsAsleepAfterThirtySecondsWithoutInput();
    void escapeAndBackReturnToTheClock();
    void switchCashierSignsOutAndLiftsTheLock();
    void eachLockBuildsAFreshScreen();
    void clockFaceTexts();
    void timeTexts_data();
    void timeTexts();
};

void TestLockScreen::enterChecksTheDigitsTyped() {
    LockedTill till;
    QVERIFY(till.screen());
    QVERIFY(!till.screen()->isAwake());
    till.typeOnKeyboard("1234");
    QVERIFY(till.screen()->isAwake());
    QCOMPARE(till.text("lockName"), QStringLiteral("Mara Olsen"));
    // With length 0 nothing is sent at the fourth digit. The key that woke the card also counted
    // as the first digit, or the check below would get 234.
    QVERIFY(till.f.auth->checked.isEmpty());
    QTest::keyClick(till.screen(), Qt::Key_Return);
    QCOMPARE(till.f.auth->checked, QStringList{"1234"});
    QTRY_VERIFY(!till.locked());
    QTRY_VERIFY(!till.host.isLocked());
    // fakeVerify() only returns the function that counts this, so 1 shows it was also called,
    // once, after the right PIN.
    QCOMPARE(till.f.auth->freshSessionsTaken, 1);
}

void TestLockScreen::checksByItselfAtTheSignedInLength_data() {
    QTest::addColumn<QString>("pin");
    QTest::newRow("five digits") << QStringLiteral("24680");
    QTest::newRow("six digits") << QStringLiteral("135792");
    QTest::newRow("eight digits") << QStringLiteral("11223344");
}

// The length given at sign-in decides when the check starts. For 24680 the pad first gets 2468 and
// nothing is checked, then 0 completes the five digits and the check runs without Enter.
void TestLockScreen::checksByItselfAtTheSignedInLength() {
    QFETCH(QString, pin);
    LockedTill till(int(pin.size()));
    till.f.auth->goodPin = pin;
    till.typeOnPad(pin.chopped(1));
    QVERIFY(till.f.auth->checked.isEmpty());
    till.typeOnPad(pin.right(1));
    QCOMPARE(till.f.auth->checked, QStringList{pin});
    QTRY_VERIFY(!till.locked());
}

void TestLockScreen::unknownLengthTakesEightDigitsAndWaitsForEnter() {
    LockedTill till;
    till.f.auth->goodPin = "12345678";
    till.typeOnPad("123456789"); // the 9th key is dropped
    QCOMPARE(till.screen()->pin(), QStringLiteral("12345678"));
    QCOMPARE(till.screen()->findChild<QWidget*>("lockDots")->property("count").toInt(), 8);
    QVERIFY(till.f.auth->checked.isEmpty());
    till.tap("lockUnlock");
    QCOMPARE(till.f.auth->checked, QStringList{"12345678"});
    QTRY_VERIFY(!till.locked());
}

void TestLockScreen::editingKeys() {
    LockedTill till;
    till.screen()->_wake();
    QVERIFY(!till.button("lockUnlock")->isEnabled());
    till.tap("lockKeyBackspace"); // nothing on an empty PIN
    QCOMPARE(till.screen()->pin(), QString());
    till.typeOnPad("987");
    till.tap("lockKeyBackspace");
    QCOMPARE(till.screen()->pin(), QStringLiteral("98"));
    QVERIFY(till.button("lockUnlock")->isEnabled());
    QTest::keyClick(till.screen(), Qt::Key_Backspace);
    QCOMPARE(till.screen()->pin(), QStringLiteral("9"));

    // The 9 left from above makes this 9999, which the fake refuses, its good PIN being 1234. A
    // refusal also empties the PIN, so the 55 below is a new attempt of two digits.
    till.typeOnPad("999");
    QTest::keyClick(till.screen(), Qt::Key_Enter); // wrong: an error to clear
    QCOMPARE(till.text("lockError"), QStringLiteral("That PIN is not right."));
    till.typeOnPad("55");
    QCOMPARE(till.text("lockError"), QString()); // any key clears the error
    QTest::keyClick(till.screen(), Qt::Key_Return);
    QCOMPARE(till.text("lockError"), QStringLiteral("That PIN is not right."));
    till.typeOnPad("7");
    till.tap("lockKeyClear");
    QCOMPARE(till.screen()->pin(), QString());
    QCOMPARE(till.text("lockError"), QString());
    till.typeOnPad("42");
    QTest::keyClick(till.screen(), Qt::Key_Delete);
    QCOMPARE(till.screen()->pin(), QString());
}

// Both modes throw PinRefusal, whose own text is what the cashier reads and which empties the PIN.
// The enum travels as an int, and QFETCH has to name the same type as the column.
void TestLockScreen::refusalsEmptyThePinAndStayLocked_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong PIN") << int(CheckMode::checkPin) << QStringLiteral("That PIN is not right.");
    QTest::newRow("server unreachable")
        << int(CheckMode::unreachable)
        << QStringLiteral("Could not reach the server to check the PIN. Try again.");
}

void TestLockScreen::refusalsEmptyThePinAndStayLocked() {
    QFETCH(int, mode);
    QFETCH(QString, message);
    LockedTill till;
    till.f.auth->mode = CheckMode(mode);
    till.typeOnKeyboard("9999");
    QTest::keyClick(till.screen(), Qt::Key_Return);
    QTRY_COMPARE(till.text("lockError"), message);
    QCOMPARE(till.screen()->pin(), QString());
    QVERIFY(!till.screen()->isBusy());
    QVERIFY(till.screen()->isAwake());
    QVERIFY(till.locked());
    till.f.advance(29s); // the card stays up for another 30 s
    QVERIFY(till.screen()->isAwake());
    till.f.advance(1s);
    QVERIFY(!till.screen()->isAwake());
}

// An exception other than PinRefusal says nothing about the PIN itself, so the digits stay and a
// general message shows.
void TestLockScreen::aFailedCheckKeepsTheDigitsAndAFurtherDigitChecksAgain() {
    LockedTill till(5);
    till.f.auth->goodPin = "12345";
    till.f.auth->mode = CheckMode::broken;
    till.typeOnPad("12345");
    QTRY_COMPARE(till.text("lockError"), QStringLiteral("Could not check the PIN. Try again."));
    QCOMPARE(till.screen()->pin(), QStringLiteral("12345"));
    till.f.auth->mode = CheckMode::checkPin;
    till.typeOnPad("8"); // dropped, and the same five digits go again
    QCOMPARE(till.f.auth->checked, (QStringList{"12345", "12345"}));
    QTRY_VERIFY(!till.locked());
}

void TestLockScreen::aRunningCheckBlocksThePadAndTheButtons() {
    LockedTill till;
    // The closed gate holds fakeVerify() after it has recorded the PIN, so the check keeps running
    // until open().
    till.f.auth->gate.closed = true;
    till.typeOnPad("1234");
    till.tap("lockUnlock");
    QVERIFY(till.screen()->isBusy());
    for (const char* name : {"lockKey5", "lockKeyClear", "lockUnlock", "lockBack", "lockSwitch"})
        QVERIFY2(!till.button(name)->isEnabled(), name);
    // Keys and the direct call do not pass through the disabled buttons, so the handlers
    // themselves have to refuse while a check runs. The second Return, for one, may not send 1234
    // again.
    till.typeOnKeyboard("5");
    QTest::keyClick(till.screen(), Qt::Key_Backspace);
    QTest::keyClick(till.screen(), Qt::Key_Return);
    till.screen()->_switchCashier();
    QCOMPARE(till.screen()->pin(), QStringLiteral("1234"));
    QCOMPARE(till.f.auth->checked, QStringList{"1234"});
    QCOMPARE(till.f.auth->signOuts, 0);
    till.f.advance(60s); // the card stays up while the check runs
    QVERIFY(till.screen()->isAwake());
    till.f.auth->gate.open();
    QTRY_VERIFY(!till.locked());
}

// The PIN is right, so the fake does return its function once the gate opens, but the lock is gone
// by then. Calling it would take a fresh session for a cashier who has signed out. After signOut()
// screen() is null, so the checks read only the host, the fake and the container.
void TestLockScreen::aCheckThatEndsAfterTheLockLiftedChangesNothing() {
    LockedTill till;
    till.f.auth->gate.closed = true;
    till.typeOnKeyboard("1234");
    QTest::keyClick(till.screen(), Qt::Key_Return);
    till.f.signOut(); // signed out elsewhere meanwhile
    QVERIFY(!till.host.isLocked());
    till.f.auth->gate.open();
    QCOMPARE(till.f.auth->freshSessionsTaken, 0);
    QVERIFY(!till.f.container.read(lockSignedInProvider));
}

// fakeSignOut() counts the call before it throws, hence signOuts is 1 although the cashier is
// still signed in. The card has to leave its busy state on failure too, or neither a PIN nor a
// second try at switching would get through.
void TestLockScreen::aFailedSignOutLeavesTheCardUsable() {
    LockedTill till;
    till.f.auth->signOutFails = true;
    till.screen()->_wake();
    till.tap("lockSwitch");
    QCOMPARE(till.f.auth->signOuts, 1);
    QTRY_VERIFY(!till.screen()->isBusy());
    QVERIFY(till.locked());
    QVERIFY(till.button("lockSwitch")->isEnabled());
    till.typeOnKeyboard("1234");
    QTest::keyClick(till.screen(), Qt::Key_Return);
    QTRY_VERIFY(!till.locked());
}

void TestLockScreen::aLetterWakesTheCardAndPassesOn() {
    LockedTill till;
    int passedOn = 0;
    KeyHook::app().add(till.screen(), [&passedOn](QKeyEvent* e) {
        passedOn += keyPhase(e) == KeyPhase::press;
        return false;
    });
    QTest::keyClick(till.screen(), Qt::Key_Q);
    QVERIFY(till.screen()->isAwake());
    QCOMPARE(till.screen()->pin(), QString());
    QCOMPARE(passedOn, 1);
    QTest::keyClick(till.screen(), Qt::Key_7); // digits are the lock's own
    QCOMPARE(passedOn, 1);
}

void TestLockScreen::enterOnTheClockFaceWithNoPinDoesNothing() {
    LockedTill till;
    QTest::keyClick(till.screen(), Qt::Key_Return);
    QVERIFY(!till.screen()->isAwake());
    QVERIFY(till.f.auth->checked.isEmpty());
    QTest::keyClick(till.screen(), Qt::Key_Shift); // types nothing: no wake either
    QVERIFY(!till.screen()->isAwake());
}

void TestLockScreen::fallsAsleepAfterThirtySecondsWithoutInput() {
    LockedTill till;
    QTest::mouseClick(till.screen(), Qt::LeftButton, {}, QPoint(10, 10)); // a tap on nothing wakes
    QVERIFY(till.screen()->isAwake());
    till.typeOnPad("12");
    till.f.advance(29s);
    QVERIFY(till.screen()->isAwake());
    till.typeOnPad("3"); // another 30 s
    till.f.advance(29s);
    QVERIFY(till.screen()->isAwake());
    // This is 59 s after the tap but 30 s after the last digit. Falling asleep also drops the
    // three digits typed.
    till.f.advance(1s);
    QVERIFY(!till.screen()->isAwake());
    QCOMPARE(till.screen()->pin(), QString());
}

// Both ways out discard the digits, so a half-typed PIN is not left for the next person at the
// till; the lock itself stays.
void TestLockScreen::escapeAndBackReturnToTheClock() {
    LockedTill till;
    till.typeOnPad("12");
    QTest::keyClick(till.screen(), Qt::Key_Escape);
    QVERIFY(!till.screen()->isAwake());
    QCOMPARE(till.screen()->pin(), QString());
    till.typeOnPad("4");
    till.tap("lockBack");
    QVERIFY(!till.screen()->isAwake());
    QCOMPARE(till.screen()->pin(), QString());
    QVERIFY(till.locked());
}

void TestLockScreen::switchCashierSignsOutAndLiftsTheLock() {
    LockedTill till(4);
    till.screen()->_wake();
    till.tap("lockSwitch");
    QCOMPARE(till.f.auth->signOuts, 1);
    QTRY_VERIFY(!till.host.isLocked());
    QVERIFY(!till.locked());
    // fakeSignOut() leaves the signed-in flag alone; the third function in LockAuth clears it, so
    // false here shows that one was called too.
    QVERIFY(!till.f.container.read(lockSignedInProvider));
    QCOMPARE(till.f.container.read(signedInPinLengthProvider), 0); // the next cashier brings their own
}

void TestLockScreen::eachLockBuildsAFreshScreen() {
    LockedTill till;
    // QPointer turns null when the screen is deleted. That may happen some time after the unlock,
    // which is why the last check waits for it.
    QPointer<LockScreen> first = till.screen();
    till.typeOnPad("12");
    till.f.controller().unlock();
    QVERIFY(!till.host.isLocked());
    till.f.controller().lock();
    QVERIFY(till.screen());
    QVERIFY(till.screen() != first.data());
    QCOMPARE(till.screen()->pin(), QString());
    QVERIFY(!till.screen()->isAwake());
    QTRY_VERIFY(first.isNull());
}

void TestLockScreen::clockFaceTexts() {
    LockedTill till; // locked at 14:07 on Monday, 5 January
    QWidget* clock = till.screen()->findChild<QWidget*>("lockClock");
    // The time is read through the accessible name, where 14:07:00 becomes 2:07:00 PM; the line
    // with the lock time leaves out both the seconds and the PM.
    QCOMPARE(clock->accessibleName(), QStringLiteral("2:07:00 PM"));
    QCOMPARE(till.text("lockDate"), QStringLiteral("Monday, 5 January"));
    QCOMPARE(till.text("lockSince"), QStringLiteral("Locked since 2:07 · tap or type your PIN"));
    till.f.advance(3s);
    QCOMPARE(clock->accessibleName(), QStringLiteral("2:07:03 PM"));
}

// The rows cover the turns of the 12-hour form: hours 0 and 12 both read 12, 14 reads 2 and 23
// reads 11. The hour has no leading zero, minutes and seconds do, as in 9:05:07. In the last row
// hm stays 11:59, so seconds are cut off, not rounded.
void TestLockScreen::timeTexts_data() {
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("hm");
    QTest::addColumn<QString>("hms");
    QTest::newRow("morning") << QTime(9, 5, 7) << "9:05"
                             << "9:05:07";
    QTest::newRow("half past noon") << QTime(12, 30, 0) << "12:30"
                                    << "12:30:00";
    QTest::newRow("midnight") << QTime(0, 0, 0) << "12:00"
                              << "12:00:00";
    QTest::newRow("afternoon") << QTime(14, 7, 59) << "2:07"
                               << "2:07:59";
    QTest::newRow("last minute") << QTime(23, 59, 59) << "11:59"
                                 << "11:59:59";
}

void TestLockScreen::timeTexts() {
    QFETCH(QTime, time);
    QFETCH(QString, hm);
    QFETCH(QString, hms);
    const QDateTime at(QDate(2026, 3, 1), time);
    QCOMPARE(LockScreen::_hm(at), hm);
    QCOMPARE(LockScreen::_hms(at), hms);
    // The date text does not depend on the time: each row expects the same two dates, from
    // midnight up to the last second of the day.
    QCOMPARE(LockScreen::_date(QDateTime(QDate(2026, 1, 5), time)), QStringLiteral("Monday, 5 January"));
    QCOMPARE(LockScreen::_date(QDateTime(QDate(2026, 11, 22), time)), QStringLiteral("Sunday, 22 November"));
}

KELVANE_TEST_MAIN(TestLockScreen)
#include "test_lock_screen.moc"
