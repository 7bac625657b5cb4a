#pragma once

#include <QDateTime>

#include <chrono>

// The one clock the till reads. Tests fix it and move it on instead of sleeping.
class AppClock {
public:
    static QDateTime now(); // local time
    static QDateTime nowUtc();
    static qint64 nowMs(); // milliseconds since the epoch
    // Milliseconds on a clock that never steps: for measuring how long something took. A fixed
    // clock moves it only through advance(), so setForTest can stand for a step of the wall clock.
    static qint64 steadyMs();

    static void setForTest(const QDateTime& at);
    static void advance(std::chrono::milliseconds by); // fixes the clock first when it runs
    static void reset();                               // back to the system clock
    static bool isFixed();

    // Fixes the clock for one scope, so a failing test cannot leave it fixed for the next one.
    class TestOverride {
    public:
        explicit TestOverride(const QDateTime& at) { AppClock::setForTest(at); }
        ~TestOverride() { AppClock::reset(); }
        TestOverride(const TestOverride&) = delete;
        TestOverride& operator=(const TestOverride&) = delete;
    };
};
