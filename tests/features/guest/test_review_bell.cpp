// ctest-label: widget
// The review bell: the count and its tooltip, and when the bell shakes - on a rise, on every live
// pulse, every 8 s while anything waits - never twice at once.

#include "features/guest/review_bell.h"

#include "core/state/provider.h"
#include "core/state/provider_container.h"
#include "core/state/timer_source.h"
#include "features/guest/model/guest_requests.h"

#include <QTest>
#include <QVariantAnimation>

#include <cmath>

#include "support/test_main.h"

using namespace std::chrono_literals;

namespace {

// init() overrides reviewCountProvider to watch this value, so a test moves the bell's count with
// setCount() and needs no server or loaded lists.
const StateProvider<int> waitingProvider =
    StateProvider<int>([](Ref&) { return 0; }).named("waitingProvider");

} // namespace

class TestReviewBell : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualTimerSource> m_timers;
    // Built on a raw pointer to m_timers and used by reference in m_bell, so it must be destroyed
    // after the bell and before the timers.
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<ReviewBell> m_bell;

    void setCount(int count) { m_container->set(waitingProvider, count); }
    void pulse() {
        m_container->update(reviewPulseProvider, [](int n) { return n + 1; });
    }
    // Lets the shake under way run to its end.
    void settle() {
        // A Qt animation stops when its current time is set to its full duration, so the shake
        // ends at once instead of taking 1.1 s of real time.
        if (m_bell->isShaking())
            m_bell->shake()->setCurrentTime(int(ReviewBell::kShake.count()));
        QVERIFY(!m_bell->isShaking());
    }

private slots:
    void init() {
        m_timers = std::make_unique<ManualTimerSource>();
        m_container =
            std::make_unique<ProviderContainer>(std::vector<Override>{reviewCountProvider.overrideWith(
                                                    [](Ref& ref) { return ref.watch(waitingProvider); })},
                                                m_timers.get());
        m_bell = std::make_unique<ReviewBell>(*m_container);
        m_bell->show();
    }
    void cleanup() {
        // Reverse of init(): the bell lets go of the container before the container goes, and the
        // timer source outlives both.
        m_bell.reset();
        m_container.reset();
        m_timers.reset();
    }

    void theShakeSwingsAndDiesAway() {
        QCOMPARE(ReviewBell::angleAt(0), 0.0);
        // The end of the swing is computed in floating point, so it is held to a tolerance and not
        // to exact zero.
        QVERIFY(std::abs(ReviewBell::angleAt(1)) < 1e-12);
        double largest = 0;
        // Samples the curve once per millisecond of the 1100 ms shake, so the peak cannot slip
        // between two widely spaced points.
        for (int ms = 0; ms <= 1100; ++ms)
            largest = std::max(largest, std::abs(ReviewBell::angleAt(ms / 1100.0)));
        QVERIFY(largest > 0.45 && largest < 0.47);
        QCOMPARE(ReviewBell::kShake, 1100ms);
    }

    void countAndTooltip() {
        QCOMPARE(m_bell->toolTip(), QStringLiteral("Nothing to review"));
        const int quiet = m_bell->sizeHint().width();
        setCount(3);
        QCOMPARE(m_bell->count(), 3);
        QCOMPARE(m_bell->toolTip(), QStringLiteral("3 to review - customer orders and waiter calls"));
        QVERIFY(m_bell->sizeHint().width() > quiet);
        setCount(0);
        QCOMPARE(m_bell->toolTip(), QStringLiteral("Nothing to review"));
    }

    void shakesOnARiseOnly() {
        QCOMPARE(m_bell->shakes(), 0);
        setCount(2); // 0 -> 2
        QCOMPARE(m_bell->shakes(), 1);
        QVERIFY(m_bell->isShaking());
        // A trigger during a running shake is not counted, so without this the checks below would
        // pass for the wrong reason.
        settle();
        setCount(1); // 2 -> 1
        QCOMPARE(m_bell->shakes(), 1);
        setCount(1);
        QCOMPARE(m_bell->shakes(), 1);
        setCount(3); // 1 -> 3
        QCOMPARE(m_bell->shakes(), 2);
    }

    void aPulseShakesWhateverTheCount() {
        pulse();
        QCOMPARE(m_bell->shakes(), 1);
        settle();
        setCount(2);
        settle();
        pulse(); // a call resolved elsewhere: the count stays, the bell still rings
        // Three shakes in all: the pulse at count 0, the rise from 0 to 2, and this pulse at an
        // unchanged 2.
        QCOMPARE(m_bell->shakes(), 3);
    }

    void aShakeUnderWayIsNotRestarted() {
        setCount(1);
        QCOMPARE(m_bell->shakes(), 1);
        // Puts the shake at 500 of its 1100 ms. The event loop does not run before the checks, so
        // a current time other than 500 would mean that a trigger restarted it.
        m_bell->shake()->setCurrentTime(500);
        pulse();
        setCount(4);
        pulse();
        QCOMPARE(m_bell->shakes(), 1);
        QCOMPARE(m_bell->shake()->currentTime(), 500);
        settle();
        pulse();
        QCOMPARE(m_bell->shakes(), 2);
    }

    void remindsEvery8sWhileAnythingWaits() {
        m_timers->advance(ReviewBell::kReminder);
        QCOMPARE(m_bell->shakes(), 0); // nothing waits
        setCount(1);
        settle();
        // The timer source stands at 8 s here. Adding 3 s gives 11 s, short of the next reminder;
        // 5 s more gives 16 s, the second multiple of 8. The one shake counted so far is the
        // rise's own.
        m_timers->advance(3s);
        QCOMPARE(m_bell->shakes(), 1); // the rise did not move the rhythm
        m_timers->advance(5s);
        QCOMPARE(m_bell->shakes(), 2);
        settle();
        m_timers->advance(ReviewBell::kReminder);
        QCOMPARE(m_bell->shakes(), 3);
        settle();
        setCount(0);
        // Three whole periods pass with nothing waiting, and the tally must stay where it was.
        m_timers->advance(ReviewBell::kReminder * 3);
        QCOMPARE(m_bell->shakes(), 3);
    }

    void goneWithTheBell() {
        setCount(1);
        QVERIFY(m_timers->pendingCount() > 0);
        m_bell.reset();
        QCOMPARE(m_timers->pendingCount(), 0);
        // The container outlives the bell here, so these two changes must not reach the destroyed
        // widget.
        pulse();
        setCount(5);
    }
};

KELVANE_TEST_MAIN(TestReviewBell)
#include "test_review_bell.moc"
