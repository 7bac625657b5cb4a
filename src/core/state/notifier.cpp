/*
 * Joins a notifier to its state node: once node_ is null, ref() throws, currentState() gives null
 * and publishState() does nothing.
 */
#include "core/state/notifier.h"

#include "core/state/state_graph.h"

#include <stdexcept>

NotifierBase::~NotifierBase() {
    // Otherwise the node would keep a pointer to a destroyed notifier.
    if (node_)
        node_->notifierObject_ = nullptr;
}

Ref& NotifierBase::ref() const {
    if (!node_ || !node_->ref_)
        throw std::logic_error("The notifier's provider was disposed");
    return *node_->ref_;
}

const void* NotifierBase::currentState() const {
    return node_ ? node_->value_.get() : nullptr;
}

void NotifierBase::publishState(std::shared_ptr<const void> state, bool cancelRunningBuild) {
    if (node_)
        node_->graph()->publish(*node_, std::move(state), cancelRunningBuild);
}
