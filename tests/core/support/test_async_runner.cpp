// ctest-label: unit
#include "core/state/timer_source.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"

#include <QObject>
#include <QPair>
#include <QtTest>

#include <qcoro/qcorosignal.h>

#include "support/test_main.h"
#include <chrono>
#include <memory>
#include <stdexcept>

namespace {

// Starts coroutines and callbacks that throw and checks that each escaping error arrives as one
// report and goes no further. The coroutines that wait do so on a Gate, so a test decides when the
// failure comes by emitting opened(). init() installs a hook that collects reports as pairs of
// label and message in m_reports, and cleanup() removes it. Because a report may come later than
// the call that caused it, several slots wait for the list to fill before they read it.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

enum class Failure { none, stdError, foreignError };

// The wait comes first, so the error leaves a resumed coroutine and not the call that started it.
// Both pointers are used after the suspension, so what they point to has to outlive the task.
QCoro::Task<> failAfterGate(Gate* gate, Failure failure, bool* reachedEnd) {
    co_await qCoro(gate, &Gate::opened);
    if (failure == Failure::stdError)
        throw std::runtime_error("printer went away");
    if (failure == Failure::foreignError)
        throw 42;
    *reachedEnd = true;
}

QCoro::Task<> failAtOnce() {
    throw std::runtime_error("bad at once");
    // Never reached, but it makes this function a coroutine. Without it the error would be thrown
    // straight at the caller while the argument of runDetached() is still being made.
    co_return;
}

QCoro::Task<int> failWithValueType(Gate* gate) {
    co_await qCoro(gate, &Gate::opened);
    throw std::logic_error("no number");
    co_return 1;
}

} // namespace

class TestAsyncRunner : public QObject {
    Q_OBJECT

    QList<QPair<QString, QString>> m_reports;

private slots:
    void init() {
        m_reports.clear();
        setUncaughtErrorHook([this](const QString& what, const QString& message) {
            m_reports.append({what, message});
        });
    }
    // An empty hook brings back the default one, as defaultHookWarns() shows. The hook from init()
    // captures this, so it must not stay behind after the test object is gone.
    void cleanup() { setUncaughtErrorHook({}); }

    void escapingErrorReachesHookOnce_data() {
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("std exception") << int(Failure::stdError) << "printer went away";
        // An int carries no text as a std::exception does, so a fixed message has to stand in for
        // it.
        QTest::newRow("anything else thrown") << int(Failure::foreignError) << "unknown error";
    }
    void escapingErrorReachesHookOnce() {
        QFETCH(int, failure);
        QFETCH(QString, message);
        Gate gate;
        bool reachedEnd = false;
        runDetached(failAfterGate(&gate, Failure(failure), &reachedEnd), "spool tick");
        QVERIFY(m_reports.isEmpty()); // started, not awaited

        emit gate.opened();
        QTRY_COMPARE(m_reports.size(), 1);
        QCOMPARE(m_reports.first().first, QString("spool tick"));
        QCOMPARE(m_reports.first().second, message);
        QVERIFY(!reachedEnd);

        // One more turn of the event loop gives a second report the chance to show up before the
        // count is compared again.
        QCoreApplication::processEvents();
        QCOMPARE(m_reports.size(), 1);
    }

    void taskThatSucceedsReportsNothing() {
        Gate gate;
        bool reachedEnd = false;
        runDetached(failAfterGate(&gate, Failure::none, &reachedEnd), "menu check");
        emit gate.opened();
        QTRY_VERIFY(reachedEnd);
        QVERIFY(m_reports.isEmpty());
    }

    void errorBeforeFirstSuspensionIsCaught() {
        runDetached(failAtOnce(), "sweep");
        QTRY_COMPARE(m_reports.size(), 1);
        QCOMPARE(m_reports.first().second, QString("bad at once"));
    }

    void taskWithValueIsRunToo() {
        Gate gate;
        runDetached(failWithValueType(&gate), "count");
        emit gate.opened();
        QTRY_COMPARE(m_reports.size(), 1);
        QCOMPARE(m_reports.first(), qMakePair(QString("count"), QString("no number")));
    }

    void throwingHookDoesNotEscape() {
        setUncaughtErrorHook([](const QString&, const QString&) { throw std::runtime_error("hook broke"); });
        // The expected warnings must match the whole text, and QTest fails the slot if one of them
        // does not come. No event loop is run here, so both have to be logged without one.
        QTest::ignoreMessage(QtWarningMsg, "uncaught error in sweep : bad at once");
        QTest::ignoreMessage(QtWarningMsg, "the uncaught-error hook failed as well");
        runDetached(failAtOnce(), "sweep");
    }

    void defaultHookWarns() {
        setUncaughtErrorHook({});
        QTest::ignoreMessage(QtWarningMsg, "uncaught error in sweep : bad at once");
        runDetached(failAtOnce(), "sweep");
    }

    // A timer's callback that throws is caught before Qt's timer frames: reported once, and the
    // timers after it still fire.
    void aThrowingTimerIsCaughtOnOurSide() {
        bool later = false;
        const std::unique_ptr<PendingTimer> failing = TimerSource::system().start(
            std::chrono::milliseconds(0), [] { throw std::runtime_error("tick broke"); });
        const std::unique_ptr<PendingTimer> next =
            TimerSource::system().start(std::chrono::milliseconds(0), [&] { later = true; });
        QTRY_VERIFY(later);
        // There is no wait for the count itself: by the time the second timer has fired, the error
        // of the first must already be reported.
        QCOMPARE(m_reports.size(), 1);
        QCOMPARE(m_reports.first(), qMakePair(QString("timer"), QString("tick broke")));
    }

    void runCaughtReportsWhatItCaught_data() {
        QTest::addColumn<bool>("standard");
        QTest::newRow("a standard error") << true;
        QTest::newRow("anything else") << false;
    }
    void runCaughtReportsWhatItCaught() {
        QFETCH(bool, standard);
        runCaught("posted task", [standard] {
            if (standard)
                throw std::logic_error("container gone");
            throw 42;
        });
        QCOMPARE(m_reports.size(), 1);
        QCOMPARE(m_reports.first(), qMakePair(QString("posted task"), standard ? QString("container gone")
                                                                               : QString("unknown error")));
        // A callable that returns normally adds nothing, so the count stays at 1 from the call
        // before.
        runCaught("posted task", [] {});
        QCOMPARE(m_reports.size(), 1);
    }

    void liveGuardSeesTheObjectGo() {
        auto* gate = new Gate;
        LiveGuard guard(gate);
        QVERIFY(guard.alive());
        QCOMPARE(guard.get(), gate);
        // The guard is told nothing about the deletion. It has to notice by itself, and both
        // alive() and the conversion to bool must then say so.
        delete gate;
        QVERIFY(!guard.alive());
        QVERIFY(!guard);
    }
};

KELVANE_TEST_GUILESS_MAIN(TestAsyncRunner)
#include "test_async_runner.moc"
