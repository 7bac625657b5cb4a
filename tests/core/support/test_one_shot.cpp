// ctest-label: unit
// OneShot: settled once by a setter, awaited by any number of coroutines, either side free to go first.
#include "core/support/one_shot.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <qcoro/qcorotask.h>

#include "support/test_main.h"

#include <coroutine>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// Lets coroutines wait on a OneShot and checks what reaches them, when, and that either side may
// vanish first. record() and recordVoid() write the outcome into a Seen owned by the test, through
// a plain pointer, so it has to outlive the wait. A task starts at once, so when the call returns
// it has either finished or is suspended on the result. The test then settles the result, delivers
// posted events if the resume goes through the loop, and reads the Seen. For a waiter that dies
// early, waitInFrame() gives the test a bare coroutine handle to destroy.
struct Seen {
    std::optional<int> value;
    QString error;
    bool done = false;
};

// Awaits the result and writes down what came.
QCoro::Task<> record(OneShot<int> result, Seen* seen) {
    try {
        seen->value = co_await result;
    } catch (const std::exception& error) {
        seen->error = QString::fromUtf8(error.what());
    }
    // Set after the try block, so it marks the end of the wait for a value and for an error alike.
    seen->done = true;
}

QCoro::Task<> recordVoid(OneShot<> result, Seen* seen) {
    try {
        co_await result;
    } catch (const std::exception& error) {
        seen->error = QString::fromUtf8(error.what());
    }
    seen->done = true;
}

// A coroutine the test destroys while it waits, as an owner that goes away would.
struct Frame {
    struct promise_type {
        Frame get_return_object() { return Frame{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        // Runs the body straight away up to its first wait, so the waiter is in place when the
        // call returns.
        std::suspend_never initial_suspend() noexcept { return {}; }
        // A finished frame stays until destroy() is called, so the handle does not go stale by
        // itself. Frame has no destructor that does this; the test must call destroy() exactly
        // once.
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

Frame waitInFrame(OneShot<int> result, bool* resumed) {
    co_await result;
    *resumed = true;
}

// Destroys the setter as soon as it is resumed, from inside the setter's own fulfil().
QCoro::Task<> dropSetterWhenResumed(OneShot<int> result, std::optional<OneShot<int>>* setter, Seen* seen) {
    seen->value = co_await result;
    // The setter's fulfil() is still on the stack here, so it must not touch its own object after
    // resuming the waiter. The copy in this frame is a separate object and stays valid.
    setter->reset();
    seen->done = true;
}

std::exception_ptr failure(const char* text) {
    return std::make_exception_ptr(std::runtime_error(text));
}

} // namespace

Q_DECLARE_METATYPE(Resume)

class TestOneShot : public QObject {
    Q_OBJECT

private slots:
    void waiterGetsTheOutcome_data();
    void waiterGetsTheOutcome();
    void firstSettlingCounts_data();
    void firstSettlingCounts();
    void everyWaiterGetsTheOutcome();
    void withoutValue();
    void failingWithoutAnErrorIsALogicError();
    void resumesAtOnceOrFromTheLoop_data();
    void resumesAtOnceOrFromTheLoop();
    void waiterMayGoFirst_data();
    void waiterMayGoFirst();
    void setterMayGoFirst();
    void waiterMayDestroyTheSetterWhileResumed();
};

void TestOneShot::waiterGetsTheOutcome_data() {
    QTest::addColumn<bool>("settledFirst");
    QTest::addColumn<bool>("fails");
    QTest::newRow("value, settled before the wait") << true << false;
    QTest::newRow("value, settled during the wait") << false << false;
    QTest::newRow("error, settled before the wait") << true << true;
    QTest::newRow("error, settled during the wait") << false << true;
}

void TestOneShot::waiterGetsTheOutcome() {
    QFETCH(bool, settledFirst);
    QFETCH(bool, fails);
    OneShot<int> result;
    auto settle = [&] { return fails ? result.fail(failure("no answer")) : result.fulfil(42); };
    Seen seen;
    if (settledFirst)
        QVERIFY(settle());
    QCoro::Task<> waiting = record(result, &seen);
    // Awaiting a result that is already settled does not suspend, so the waiter is done at this
    // point exactly when settling came first; otherwise it is still counted as waiting.
    QCOMPARE(seen.done, settledFirst);
    QCOMPARE(result.awaited(), !settledFirst);
    if (!settledFirst)
        QVERIFY(settle());
    QVERIFY(result.settled());
    // No event loop has run, so by default the waiter is resumed inside the settling call itself.
    QVERIFY(seen.done);
    QVERIFY(!result.awaited());
    QCOMPARE(seen.value, fails ? std::nullopt : std::optional<int>(42));
    QCOMPARE(seen.error, fails ? QStringLiteral("no answer") : QString());
}

void TestOneShot::firstSettlingCounts_data() {
    QTest::addColumn<bool>("firstFails");
    QTest::addColumn<bool>("secondFails");
    QTest::newRow("a value, then another") << false << false;
    QTest::newRow("a value, then an error") << false << true;
    QTest::newRow("an error, then a value") << true << false;
    QTest::newRow("an error, then another") << true << true;
}

void TestOneShot::firstSettlingCounts() {
    QFETCH(bool, firstFails);
    QFETCH(bool, secondFails);
    OneShot<int> result;
    const OneShot<int> setter = result; // a copy settles the same result
    Seen seen;
    QCoro::Task<> waiting = record(result, &seen);
    // setter is const, so a fresh copy of it does the settling. That makes it a copy of a copy,
    // and it still reaches the waiter on result.
    QVERIFY(firstFails ? OneShot<int>(setter).fail(failure("first")) : OneShot<int>(setter).fulfil(1));
    // The second settling has to return false and change nothing, whichever kind it is: after
    // fulfil(1), neither fulfil(2) nor an error may replace the 1.
    QVERIFY(!(secondFails ? result.fail(failure("second")) : result.fulfil(2)));
    QVERIFY(seen.done);
    QCOMPARE(seen.value, firstFails ? std::nullopt : std::optional<int>(1));
    QCOMPARE(seen.error, firstFails ? QStringLiteral("first") : QString());

    // A waiter that comes later gets the first outcome too.
    Seen later;
    QCoro::Task<> late = record(result, &later);
    QVERIFY(later.done);
    QCOMPARE(later.value, seen.value);
    QCOMPARE(later.error, seen.error);
}

void TestOneShot::everyWaiterGetsTheOutcome() {
    OneShot<int> result;
    // Sized up front, because the coroutines keep pointers to the elements and a vector that grew
    // would move them.
    std::vector<Seen> seen(3);
    std::vector<QCoro::Task<>> waiting;
    for (Seen& one : seen)
        waiting.push_back(record(result, &one));
    QVERIFY(result.awaited());
    result.fulfil(7);
    for (const Seen& one : seen) {
        QVERIFY(one.done);
        QCOMPARE(one.value, std::optional<int>(7));
    }
    QVERIFY(!result.awaited());
}

void TestOneShot::withoutValue() {
    OneShot<> opened;
    Seen seen;
    QCoro::Task<> waiting = recordVoid(opened, &seen);
    QVERIFY(!seen.done);
    QVERIFY(opened.fulfil());
    // Called before the outcome is read, so the checks below also show that a refused second
    // settling leaves the first as it was.
    QVERIFY(!opened.fulfil());
    QVERIFY(seen.done);
    QVERIFY(seen.error.isEmpty());

    OneShot<> refused;
    Seen failed;
    QCoro::Task<> failing = recordVoid(refused, &failed);
    QVERIFY(refused.fail(failure("refused")));
    QVERIFY(failed.done);
    QCOMPARE(failed.error, QStringLiteral("refused"));
}

void TestOneShot::failingWithoutAnErrorIsALogicError() {
    OneShot<int> result;
    Seen seen;
    QCoro::Task<> waiting = record(result, &seen);
    // Rethrowing a null exception_ptr is undefined behaviour, so the waiter must be given a real
    // exception in its place. The checks ask for no value and for some text, not for particular
    // words.
    QVERIFY(result.fail(nullptr));
    QVERIFY(seen.done);
    QVERIFY(!seen.value);
    QVERIFY(!seen.error.isEmpty());
}

void TestOneShot::resumesAtOnceOrFromTheLoop_data() {
    QTest::addColumn<Resume>("resume");
    QTest::newRow("at once") << Resume::atOnce;
    QTest::newRow("from the loop") << Resume::fromLoop;
}

void TestOneShot::resumesAtOnceOrFromTheLoop() {
    QFETCH(Resume, resume);
    OneShot<int> result(resume);
    Seen seen;
    QCoro::Task<> waiting = record(result, &seen);
    result.fulfil(3);
    // From the loop, fulfil() only arranges the resume, so the waiter is not done until posted
    // events are delivered on the next line.
    QCOMPARE(seen.done, resume == Resume::atOnce);
    QCoreApplication::sendPostedEvents();
    QVERIFY(seen.done);
    QCOMPARE(seen.value, std::optional<int>(3));

    // Settled before the wait: nothing to resume, in either mode.
    Seen ready;
    QCoro::Task<> readyWait = record(result, &ready);
    QVERIFY(ready.done);
}

void TestOneShot::waiterMayGoFirst_data() {
    QTest::addColumn<Resume>("resume");
    QTest::addColumn<bool>("goneBeforeSettling");
    QTest::newRow("at once, gone before the result") << Resume::atOnce << true;
    QTest::newRow("from the loop, gone before the result") << Resume::fromLoop << true;
    // There is no matching row for "at once": that waiter would be resumed inside fulfil(),
    // leaving no gap in which to destroy it.
    QTest::newRow("from the loop, gone before its turn") << Resume::fromLoop << false;
}

void TestOneShot::waiterMayGoFirst() {
    QFETCH(Resume, resume);
    QFETCH(bool, goneBeforeSettling);
    OneShot<int> result(resume);
    bool resumed = false;
    const Frame frame = waitInFrame(result, &resumed);
    QVERIFY(result.awaited());
    if (goneBeforeSettling) {
        frame.handle.destroy();
        // Destroying the frame destroys the wait inside it, which has to take itself off the
        // result's list. Otherwise fulfil() would resume a frame that no longer exists.
        QVERIFY(!result.awaited());
        QVERIFY(result.fulfil(5));
    } else {
        QVERIFY(result.fulfil(5));
        // The resume is already on its way here, so destroying the frame has to cancel it before
        // the posted events are delivered below.
        frame.handle.destroy();
    }
    QCoreApplication::sendPostedEvents();
    QVERIFY(!resumed);
}

void TestOneShot::setterMayGoFirst() {
    // The route's case: it settles its result in its destructor, and the waiter resumes later.
    Seen seen;
    // Declared outside the block so that the task outlives the test's only named copy of the
    // result, and after seen so that it is destroyed before what it writes to.
    QCoro::Task<> waiting;
    {
        OneShot<int> result(Resume::fromLoop);
        waiting = record(result, &seen);
        result.fulfil(9);
    }
    // The block has closed and the setter is gone, but the resume is still pending. The outcome,
    // 9, has to survive until the loop delivers it.
    QVERIFY(!seen.done);
    QCoreApplication::sendPostedEvents();
    QVERIFY(seen.done);
    QCOMPARE(seen.value, std::optional<int>(9));
}

void TestOneShot::waiterMayDestroyTheSetterWhileResumed() {
    std::optional<OneShot<int>> setter(std::in_place);
    Seen seen;
    // The setter goes in twice: a copy to wait on, and its address, through which the coroutine
    // destroys the original.
    QCoro::Task<> waiting = dropSetterWhenResumed(*setter, &setter, &seen);
    QVERIFY(setter->fulfil(4));
    QVERIFY(seen.done);
    QVERIFY(!setter);
    QCOMPARE(seen.value, std::optional<int>(4));
}

KELVANE_TEST_GUILESS_MAIN(TestOneShot)
#include "test_one_shot.moc"
