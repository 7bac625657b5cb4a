/*
 * Holds the lock state and locks after a spell without activity. build() watches the minutes and
 * the sign-in, then arms a timer whose callback runs check() and schedules the next one, while
 * touch() moves the time that check() measures from.
 */
#include "features/lock/model/lock_controller.h"

#include "core/support/app_clock.h"
#include "features/lock/model/lock_seams.h"

LockState LockController::build() {
    const int minutes = ref().watch(lockAfterMinutesProvider);
    m_signedIn = ref().watch(lockSignedInProvider);
    m_timers = &ref().timers();
    ref().onDispose([this] { m_check.reset(); });
    // Signing out drops the lock, but a change of the minutes alone keeps m_locked, so a locked
    // till stays locked through the rebuild.
    if (!m_signedIn) {
        m_locked = false;
        m_lockedAt.reset();
    }
    arm(minutes, m_signedIn);
    return current();
}

void LockController::arm(int minutes, bool signedIn) {
    m_check.reset();
    if (minutes < 1 || !signedIn)
        return;
    m_lastActivity = AppClock::now();
    m_idleLimit = std::chrono::minutes(minutes);
    scheduleCheck();
}

void LockController::scheduleCheck() {
    if (!m_timers)
        return;
    // Re-arming destroys the handle that is calling us, so it is the last step.
    m_check = m_timers->start(kCheckEvery, [this] {
        // A local copy, because the captured this goes with the closure when scheduleCheck()
        // replaces m_check.
        LockController* self = this;
        self->check();
        self->scheduleCheck();
    });
}

void LockController::check() {
    if (m_locked)
        return;
    if (m_lastActivity.msecsTo(AppClock::now()) >= m_idleLimit.count())
        lock();
}

void LockController::touch() {
    m_lastActivity = AppClock::now();
}

void LockController::lock() {
    if (!m_signedIn || m_locked)
        return;
    m_locked = true;
    m_lockedAt = AppClock::now();
    setState(current());
}

void LockController::unlock() {
    m_locked = false;
    m_lockedAt.reset();
    // Without a new start time the next check() would still see the old idle span and lock again.
    m_lastActivity = AppClock::now();
    setState(current());
}

LockState LockController::current() const {
    return LockState{m_locked, m_locked ? m_lockedAt : std::nullopt};
}

const NotifierProvider<LockController> lockProvider =
    NotifierProvider<LockController>().named("lockProvider");
