#pragma once

#include "core/state/timer_source.h"

// The timers the HTTP client's time-outs run on: real time, unless a test puts hand-moved timers in
// for one scope, so that a slow run cannot make a reply late that was not meant to be.
class HttpTimers {
public:
    HttpTimers() = delete;

    static TimerSource& current();

    // Each request started while it lives times out on `timers`.
    class TestOverride {
    public:
        explicit TestOverride(TimerSource& timers);
        ~TestOverride();
        TestOverride(const TestOverride&) = delete;
        TestOverride& operator=(const TestOverride&) = delete;

    private:
        TimerSource* m_previous;
    };
};
