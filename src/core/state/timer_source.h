#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// A started one-shot timer; destroying it cancels the call.
class PendingTimer {
public:
    virtual ~PendingTimer() = default;
};

// Where the state container gets its delays from (auto-dispose keep-for, keep-alive durations). The
// system source uses QTimer; tests hand a ManualTimerSource to the container and move time themselves.
class TimerSource {
public:
    virtual ~TimerSource() = default;

    // Calls onTimeout once, after delay, on the event loop - unless the result is destroyed first.
    [[nodiscard]] virtual std::unique_ptr<PendingTimer> start(std::chrono::milliseconds delay,
                                                              std::function<void()> onTimeout) = 0;

    static TimerSource& system();
};

// Time that moves only when advance() is called. Timers due at the same moment fire in start order.
class ManualTimerSource final : public TimerSource {
public:
    ManualTimerSource();
    ~ManualTimerSource() override;

    [[nodiscard]] std::unique_ptr<PendingTimer> start(std::chrono::milliseconds delay,
                                                      std::function<void()> onTimeout) override;

    // Moves time forward, firing every timer that falls due on the way (also those started meanwhile).
    void advance(std::chrono::milliseconds by);
    std::chrono::milliseconds now() const { return now_; }
    int pendingCount() const;

private:
    struct Entry;
    std::chrono::milliseconds now_{0};
    std::uint64_t nextSeq_ = 0;
    std::vector<std::shared_ptr<Entry>> entries_;
};
