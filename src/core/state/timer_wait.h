#pragma once

#include "core/state/timer_source.h"

#include <qcoro/qcorotask.h>

#include <chrono>

// Waits `delay` on `timers`. True when the time came; false when the source dropped the timer
// without firing it (it went away with what it timed), so that the waiting coroutines end and free
// their frames instead of waiting for good. Resumes inside whatever dropped the timer.
QCoro::Task<bool> pauseOn(TimerSource& timers, std::chrono::milliseconds delay);
