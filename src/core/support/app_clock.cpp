/*
 * Reads time from the real clocks until a test fixes it, then from a stored UTC moment and a
 * separate steady counter. reset() goes back to the real clocks.
 */
#include "core/support/app_clock.h"

#include <chrono>
#include <optional>

namespace {

std::optional<QDateTime>& fixedTime() {
    static std::optional<QDateTime> at;
    return at;
}

qint64& fixedSteadyMs() {
    static qint64 at = 0;
    return at;
}

qint64 systemSteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

QDateTime AppClock::now() {
    return fixedTime() ? fixedTime()->toLocalTime() : QDateTime::currentDateTime();
}

QDateTime AppClock::nowUtc() {
    return fixedTime() ? fixedTime()->toUTC() : QDateTime::currentDateTimeUtc();
}

qint64 AppClock::nowMs() {
    return fixedTime() ? fixedTime()->toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

qint64 AppClock::steadyMs() {
    return fixedTime() ? fixedSteadyMs() : systemSteadyMs();
}

void AppClock::setForTest(const QDateTime& at) {
    // The steady counter is seeded only when time is first fixed, so a later jump of the wall
    // time, even backwards, leaves it unmoved.
    if (!fixedTime())
        fixedSteadyMs() = systemSteadyMs();
    fixedTime() = at.toUTC();
}

void AppClock::advance(std::chrono::milliseconds by) {
    // Moving a running clock fixes it first, so the step is exact.
    if (!fixedTime())
        fixedSteadyMs() = systemSteadyMs();
    const QDateTime from = fixedTime() ? *fixedTime() : QDateTime::currentDateTimeUtc();
    fixedTime() = from.addMSecs(by.count());
    // Both clocks take the same step: advancing by 500 ms adds 500 to the wall time and to
    // steadyMs().
    fixedSteadyMs() += by.count();
}

void AppClock::reset() {
    fixedTime().reset();
}

bool AppClock::isFixed() {
    return fixedTime().has_value();
}
