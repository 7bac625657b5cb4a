#include "core/state/timer_wait.h"

#include "core/support/one_shot.h"

#include <memory>

namespace {

// Held by the timer's callback alone: when the source drops the callback unfired, the wait ends.
class Bell {
public:
    explicit Bell(OneShot<bool> rung) : m_rung(std::move(rung)) {}
    ~Bell() { m_rung.fulfil(false); }
    Bell(const Bell&) = delete;
    Bell& operator=(const Bell&) = delete;

    void ring() { m_rung.fulfil(true); }

private:
    OneShot<bool> m_rung;
};

} // namespace

QCoro::Task<bool> pauseOn(TimerSource& timers, std::chrono::milliseconds delay) {
    OneShot<bool> rung;
    // Not kept here as well: the callback must be the bell's only holder.
    std::unique_ptr<PendingTimer> timer =
        timers.start(delay, [bell = std::make_shared<Bell>(rung)] { bell->ring(); });
    const bool rang = co_await rung;
    co_return rang;
}
