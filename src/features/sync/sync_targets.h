#pragma once

#include "core/state/provider.h"

#include <QString>

#include <functional>

// What the sync listener reloads in the tables, takeaway and guest-request screens. Those holders
// (tableSessionProvider, takeawayOrdersProvider, takeawayLinesProvider, pendingReviewsProvider,
// openWaiterCallsProvider, reviewPulseProvider) hook in here as they land; until then each entry does
// nothing. The floor plan, the menu and the selected table the listener reaches directly.
struct SyncTargets {
    using Action = std::function<void(ProviderContainer&)>;

    // Invalidates the open session of one table.
    std::function<void(ProviderContainer&, const QString& tableId)> invalidateTableSession;
    Action invalidateTakeawayOrders;
    Action invalidateTakeawayLines;
    // Start a fetch of the guest orders waiting for approval, or of the open waiter calls, without
    // waiting for it.
    Action refreshPendingReviews;
    Action refreshOpenWaiterCalls;
    // Adds 1 to the review bell's pulse.
    Action raiseReviewPulse;
};

extern const Provider<SyncTargets> syncTargetsProvider;
