/*
 * Sorts the phases into busy and free, builds changed copies of an update state, and picks the
 * release file that fits the chosen method.
 */
#include "features/update/model/update_state.h"

bool isBusy(UpdatePhase phase) {
    switch (phase) {
    case UpdatePhase::downloading:
    case UpdatePhase::verifying:
    case UpdatePhase::installing:
    case UpdatePhase::restarting:
        return true;
    default:
        return false;
    }
}

UpdateState UpdateState::copyWith(const Changes& changes) const {
    UpdateState next = *this;
    // An empty change means "keep", so a copy cannot empty a field by this route; file and error
    // have their clear flags for that, applied last.
    if (changes.phase)
        next.phase = *changes.phase;
    if (changes.method)
        next.method = changes.method;
    if (changes.progress)
        next.progress = *changes.progress;
    if (changes.received)
        next.received = *changes.received;
    if (changes.file)
        next.file = changes.file;
    if (changes.error)
        next.error = changes.error;
    if (changes.lastChecked)
        next.lastChecked = changes.lastChecked;
    if (changes.countdown)
        next.countdown = *changes.countdown;
    if (changes.clearFile)
        next.file.reset();
    if (changes.clearError)
        next.error.reset();
    return next;
}

std::optional<UpdateArtifact> UpdateState::artifact() const {
    if (!manifest)
        return std::nullopt;
    // With copy chosen and a manifest without a zip the answer is none, even when it has an
    // installer.
    if (method == UpdateMethod::copy)
        return manifest->zip;
    if (method == UpdateMethod::installer)
        return manifest->installer;
    return manifest->zip ? manifest->zip : manifest->installer;
}
