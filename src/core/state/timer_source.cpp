/*
 * Supplies one-shot timers in two forms: QTimer-backed ones driven by the event loop, and manual
 * ones that fire inside advance(). In both, the caller's handle owns the wait, and destroying it
 * cancels the callback. The manual source lists its entries while the handles refer to them
 * weakly, so source and handle may go in either order.
 */
#include "core/state/timer_source.h"

#include "core/support/async_runner.h"
#include "core/support/live_guard.h"

#include <QTimer>

#include <algorithm>

namespace {

// A QObject only so that a LiveGuard can tell when the callback destroyed it.
class QtPendingTimer final : public QObject, public PendingTimer {
public:
    QtPendingTimer(std::chrono::milliseconds delay, std::function<void()> onTimeout)
        : onTimeout_(std::move(onTimeout)) {
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, [this] {
            // Tells the destructor that the timer is still emitting, so that it defers the
            // deletion.
            firing_ = true;
            LiveGuard self(this);
            runCaught("timer", onTimeout_);
            // The callback may have destroyed this handle.
            if (self)
                firing_ = false;
        });
        timer_->start(delay);
    }
    ~QtPendingTimer() override {
        timer_->stop();
        // Deleting a QTimer from inside its own timeout is not allowed.
        if (firing_)
            timer_->deleteLater();
        else
            delete timer_;
    }

private:
    QTimer* timer_ = new QTimer;
    std::function<void()> onTimeout_;
    bool firing_ = false;
};

class QtTimerSource final : public TimerSource {
public:
    std::unique_ptr<PendingTimer> start(std::chrono::milliseconds delay,
                                        std::function<void()> onTimeout) override {
        return std::make_unique<QtPendingTimer>(delay, std::move(onTimeout));
    }
};

} // namespace

TimerSource& TimerSource::system() {
    static QtTimerSource source;
    return source;
}

struct ManualTimerSource::Entry {
    std::chrono::milliseconds due;
    std::uint64_t seq;
    std::function<void()> onTimeout;
    bool cancelled = false;
};

namespace {

class CancelOnDestroy final : public PendingTimer {
public:
    explicit CancelOnDestroy(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~CancelOnDestroy() override { cancel_(); }

private:
    std::function<void()> cancel_;
};

} // namespace

ManualTimerSource::ManualTimerSource() = default;

ManualTimerSource::~ManualTimerSource() {
    for (auto& e : entries_)
        e->cancelled = true;
}

std::unique_ptr<PendingTimer> ManualTimerSource::start(std::chrono::milliseconds delay,
                                                       std::function<void()> onTimeout) {
    // A negative delay counts as zero, so no entry falls due before now_. The sequence number
    // orders entries that share a due time.
    auto entry = std::make_shared<Entry>(
        Entry{now_ + std::max(delay, std::chrono::milliseconds(0)), nextSeq_++, std::move(onTimeout)});
    entries_.push_back(entry);
    return std::make_unique<CancelOnDestroy>([weak = std::weak_ptr<Entry>(entry)] {
        if (auto e = weak.lock())
            e->cancelled = true;
    });
}

void ManualTimerSource::advance(std::chrono::milliseconds by) {
    const auto target = now_ + std::max(by, std::chrono::milliseconds(0));
    for (;;) {
        // Repeated on each round because a callback may cancel timers that were still waiting.
        std::erase_if(entries_, [](const auto& e) { return e->cancelled; });
        auto next = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return a->due != b->due ? a->due < b->due : a->seq < b->seq;
        });
        if (next == entries_.end() || (*next)->due > target)
            break;
        // Keeps the entry alive past the erase. It must leave the list before its callback runs,
        // since the callback may start timers and so reallocate entries_.
        std::shared_ptr<Entry> entry = *next;
        entries_.erase(next);
        // Callbacks see their own due time, not the target. In advance(100) from 0, a timer due at
        // 30 that starts another with delay 50 makes it due at 80, so that one fires in the same
        // call.
        now_ = std::max(now_, entry->due);
        auto onTimeout = std::move(entry->onTimeout);
        onTimeout();
    }
    now_ = target;
}

int ManualTimerSource::pendingCount() const {
    // Cancelled entries stay listed until the next advance(), so the list's size would count too
    // many.
    return static_cast<int>(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e->cancelled; }));
}
