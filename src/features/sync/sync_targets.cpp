/*
 * Provides the default reload hooks, which accept their calls and do nothing.
 */
#include "features/sync/sync_targets.h"

namespace {

void nothing(ProviderContainer&) {}

} // namespace

const Provider<SyncTargets> syncTargetsProvider =
    Provider<SyncTargets>([](Ref&) {
        // Each entry gets a callable because invoking an empty std::function throws
        // std::bad_function_call.
        SyncTargets targets;
        targets.invalidateTableSession = [](ProviderContainer&, const QString&) {};
        targets.invalidateTakeawayOrders = nothing;
        targets.invalidateTakeawayLines = nothing;
        targets.refreshPendingReviews = nothing;
        targets.refreshOpenWaiterCalls = nothing;
        targets.raiseReviewPulse = nothing;
        return targets;
    }).named("syncTargetsProvider");
