#include "core/support/app_clock.h"

#include <optional>

namespace {

std::optional<QDateTime>& fixedTime() {
    static std::optional<QDateTime> at;
    return at;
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

void AppClock::setForTest(const QDateTime& at) {
    fixedTime() = at.toUTC();
}

void AppClock::advance(std::chrono::milliseconds by) {
    // Moving a running clock fixes it first, so the step is exact.
    const QDateTime from = fixedTime() ? *fixedTime() : QDateTime::currentDateTimeUtc();
    fixedTime() = from.addMSecs(by.count());
}

void AppClock::reset() {
    fixedTime().reset();
}

bool AppClock::isFixed() {
    return fixedTime().has_value();
}
