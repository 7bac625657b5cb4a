// ctest-label: unit
// A coroutine's wait on a timer source: it ends when the time comes, and also when the source goes
// without firing it, so that nothing stays suspended for good.
#include "core/state/timer_wait.h"

#include "support/test_main.h"
#include <QTest>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Counts the frames that ended, whichever way.
class Tally {
public:
    explicit Tally(int& ended) : m_ended(ended) {}
    ~Tally() { ++m_ended; }
    Tally(const Tally&) = delete;
    Tally& operator=(const Tally&) = delete;

private:
    int& m_ended;
};

QCoro::Task<void> waitAndTell(TimerSource& timers, std::chrono::milliseconds delay, std::optional<bool>& rang,
                              int& ended) {
    const Tally tally(ended);
    auto waiting = pauseOn(timers, delay);
    rang = co_await std::move(waiting);
}

} // namespace

class TestTimerWait : public QObject {
    Q_OBJECT

private slots:
    void endsWhenTheTimeComes() {
        ManualTimerSource timers;
        std::optional<bool> rang;
        int ended = 0;
        QCoro::Task<void> waiting = waitAndTell(timers, 2000ms, rang, ended);
        timers.advance(1999ms);
        QCOMPARE(rang, std::nullopt);
        timers.advance(1ms);
        QCOMPARE(rang, std::optional<bool>(true));
        QCOMPARE(ended, 1);
        QCOMPARE(timers.pendingCount(), 0);
    }

    void endsUnrungWhenItsSourceGoes() {
        auto timers = std::make_unique<ManualTimerSource>();
        std::optional<bool> rang;
        int ended = 0;
        QCoro::Task<void> waiting = waitAndTell(*timers, 2000ms, rang, ended);
        timers->advance(1000ms);
        QCOMPARE(rang, std::nullopt);
        timers.reset();
        QCOMPARE(rang, std::optional<bool>(false));
        QCOMPARE(ended, 1);
    }
};

KELVANE_TEST_GUILESS_MAIN(TestTimerWait)
#include "test_timer_wait.moc"
