/*
 * Keeps one active set of durations that overrides replace and restore in place, so a reference
 * from current() sees the change and nested overrides must end in reverse order.
 */
#include "core/support/print_durations.h"

namespace {

PrintDurations& active() {
    static PrintDurations durations;
    return durations;
}

} // namespace

const PrintDurations& PrintDurations::current() {
    return active();
}

PrintDurations::TestOverride::TestOverride(const PrintDurations& durations)
    : m_previous(std::make_unique<PrintDurations>(active())) {
    active() = durations;
}

PrintDurations::TestOverride::~TestOverride() {
    active() = *m_previous;
}
