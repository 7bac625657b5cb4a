// ctest-label: widget
// Repaints held while a request's body waits for the network: none runs meanwhile, each runs once the
// last hold ends, however it ends, and none is lost.

#include "core/api/repaint_hold.h"
#include "core/state/timer_source.h"

#include <QTest>
#include <QWidget>

#include "support/test_main.h"
#include <chrono>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Counts its paints.
class HoldPaintCounter : public QWidget {
public:
    // Tests note this count before acting and compare the difference, since the number of paints
    // while the window opens is not fixed.
    int paints = 0;
    QString shown; // what the window showed at its last paint
    // Setting this does not repaint by itself; the new text reaches the shown field at the next
    // paint.
    QString label;

protected:
    // Copying the label at paint time reveals whether some work ran before or after the repaint.
    void paintEvent(QPaintEvent*) override {
        ++paints;
        shown = label;
    }
};

} // namespace

// Each test gets a new, already painted window and a manual clock, so the bound of a hold passes
// without real waiting. Whether a hold is active is asked of the class, not of an object, so a
// hold left behind by one test would reach into the next.
class TestRepaintHold : public QObject {
    Q_OBJECT

    std::unique_ptr<HoldPaintCounter> m_window;

    // The window asks for a repaint and the event loop runs its fill.
    void askAndTurn() {
        // This only schedules a paint. Several requests before the paint runs are merged by Qt
        // into one, which is why the tests expect a single extra paint after many calls.
        m_window->update();
        // Several turns give a repaint that is wrongly let through the chance to show itself
        // before the count is compared.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

private slots:
    void init() {
        m_window = std::make_unique<HoldPaintCounter>();
        m_window->resize(200, 100);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Waits for the first paint, so that it is not counted later as the effect of a test.
        QTRY_VERIFY(m_window->paints > 0);
    }
    // Runs after the test's local holds are destroyed, so an active hold at this point means that
    // one did not end properly.
    void cleanup() {
        m_window.reset();
        QVERIFY(!RepaintHold::active());
    }

    void aHeldRepaintRunsOnceTheHoldEnds_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("the body taken") << "release";
        QTest::newRow("the request gone") << "drop";
        QTest::newRow("its bound passed") << "bound";
    }
    void aHeldRepaintRunsOnceTheHoldEnds() {
        QFETCH(QString, end);
        ManualTimerSource timers;
        // The optional lets the drop row destroy the hold in the middle of the test.
        std::optional<RepaintHold> hold(std::in_place, timers);
        QVERIFY(RepaintHold::active());
        const int before = m_window->paints;
        askAndTurn();
        // Stops one millisecond short of the bound, where the hold must still work. The bound row
        // then adds that last millisecond and lands exactly on it.
        timers.advance(RepaintHold::kBound - 1ms);
        askAndTurn();
        QCOMPARE(m_window->paints, before);

        if (end == QLatin1String("release"))
            hold->release();
        else if (end == QLatin1String("drop"))
            hold.reset();
        else
            timers.advance(1ms);
        // In the bound row the hold object still exists here, yet it no longer counts as active.
        QVERIFY(!RepaintHold::active());
        // Two repaints were asked for during the hold, but they come out as one.
        QTRY_COMPARE(m_window->paints, before + 1);
        // The window asks again as usual afterwards.
        askAndTurn();
        QTRY_COMPARE(m_window->paints, before + 2);
    }

    // Ending one hold must not let paints through while another stands; the count moves only after
    // the second release.
    void repaintsWaitForTheLastOfTwoHolds() {
        ManualTimerSource timers;
        RepaintHold first(timers);
        RepaintHold second(timers);
        const int before = m_window->paints;
        askAndTurn();
        first.release();
        askAndTurn();
        QCOMPARE(m_window->paints, before);
        QVERIFY(RepaintHold::active());
        second.release();
        QTRY_COMPARE(m_window->paints, before + 1);
    }

    void workWaitingForTheHoldsRunsBeforeTheirRepaint() {
        int runs = 0;
        RepaintHold::whenClear(m_window.get(), [&runs] { ++runs; });
        QCOMPARE(runs, 1); // no hold: at once

        ManualTimerSource timers;
        std::optional<RepaintHold> hold(std::in_place, timers);
        const int before = m_window->paints;
        askAndTurn();
        // The work asks for a repaint of its own, which has to merge with the one already held.
        // Painting first and working afterwards would show the old label or paint twice.
        RepaintHold::whenClear(m_window.get(), [this, &runs] {
            ++runs;
            m_window->label = QStringLiteral("after");
            m_window->update();
        });
        // The context object dies before the hold ends, so its work must be dropped. If it ran,
        // the count would finish at 12 instead of 2.
        auto gone = std::make_unique<QObject>();
        RepaintHold::whenClear(gone.get(), [&runs] { runs += 10; });
        gone.reset();
        askAndTurn();
        QCOMPARE(runs, 1);
        hold.reset();
        QTRY_COMPARE(m_window->paints, before + 1);
        QCOMPARE(runs, 2);
        QCOMPARE(m_window->shown, QStringLiteral("after")); // one repaint, showing what the work changed
    }

    void aWindowClosedWhileHeldIsLeftOut() {
        ManualTimerSource timers;
        RepaintHold hold(timers);
        // This second window has a repaint pending when it is destroyed. The release must pass
        // over it and still repaint the window that remains.
        auto gone = std::make_unique<HoldPaintCounter>();
        gone->resize(100, 100);
        gone->show();
        gone->update();
        const int before = m_window->paints;
        askAndTurn();
        gone.reset();
        hold.release();
        QTRY_COMPARE(m_window->paints, before + 1);
    }
};

KELVANE_TEST_MAIN(TestRepaintHold)
#include "test_repaint_hold.moc"
