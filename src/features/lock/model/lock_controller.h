#pragma once

#include "core/state/providers.h"
#include "core/state/timer_source.h"
#include "core/support/app_clock.h"

#include <QDateTime>

#include <chrono>
#include <memory>
#include <optional>

struct LockState {
    bool locked = false;
    std::optional<QDateTime> lockedAt; // none when unlocked

    bool operator==(const LockState&) const = default;
};

// Locks the till after the configured idle minutes, or at once on request. Rebuilds when the minutes
// change or a cashier signs in or out; activity only stores the time and publishes nothing.
class LockController : public Notifier<LockState> {
public:
    static constexpr std::chrono::seconds kCheckEvery{10};

    void touch();
    void lock();
    // Called by the lock screen after a good PIN; checks nothing.
    void unlock();

protected:
    LockState build() override;

private:
    void arm(int minutes, bool signedIn);
    void scheduleCheck();
    void check();
    LockState current() const;

    TimerSource* m_timers = nullptr;
    std::unique_ptr<PendingTimer> m_check;
    QDateTime m_lastActivity = AppClock::now();
    bool m_signedIn = false;
    bool m_locked = false;
    std::optional<QDateTime> m_lockedAt;
    std::chrono::milliseconds m_idleLimit{0};
};

extern const NotifierProvider<LockController> lockProvider;
