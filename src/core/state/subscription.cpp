/*
 * Ends a listen at most once; the record is moved out first, so re-entrant calls return early.
 */
#include "core/state/subscription.h"

#include "core/state/state_graph.h"

void Subscription::close() {
    if (!record_)
        return;
    auto record = std::move(record_);
    if (!record->active)
        return;
    if (StateNode* node = record->node->node)
        node->graph()->removeListener(*record);
    record->active = false;
}
