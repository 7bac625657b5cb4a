/*
 * Gives a provider's build its access to the graph and holds what that build set up:
 * subscriptions, keep-alive records, timers and dispose callbacks. Calls that need the graph pass
 * through checkedGraph(), which throws once the pointers are cleared. The graph ends a build with
 * retire(), which clears the pointers first and then releases what was collected.
 */
#include "core/state/ref.h"

#include "core/state/state_graph.h"
#include "core/state/timer_source.h"

#include <stdexcept>

// Shared by the copies of a link and the Ref that issued it. The node is reached through its
// handle, which turns null when the node goes, so a link may outlive it.
struct KeepAliveLink::Record {
    std::shared_ptr<NodeHandle> node;
    bool open = true;
};

void KeepAliveLink::close() {
    if (!record_ || !record_->open)
        return;
    // Cleared before the graph is told, so closing another copy of the link cannot lower the count
    // twice.
    record_->open = false;
    if (StateNode* node = record_->node->node)
        node->graph()->keepAliveReleased(*node);
}

bool KeepAliveLink::isOpen() const {
    return record_ && record_->open && record_->node->node;
}

Ref::Ref(StateGraph& graph, StateNode& node)
    : graph_(&graph), node_(&node), life_(&graph.owner(), [](ProviderContainer*) {}) {}

Ref::~Ref() = default;

StateGraph& Ref::checkedGraph() const {
    if (!node_ || !graph_)
        throw std::logic_error("This build of the provider is over (rebuilt or disposed)");
    return *graph_;
}

const void* Ref::watchRaw(const ProviderDefPtr& def) {
    return checkedGraph().watchFrom(*node_, def);
}

const void* Ref::readRaw(const ProviderDefPtr& def) {
    return checkedGraph().read(def);
}

NotifierBase& Ref::notifierRaw(const ProviderDefPtr& def) {
    return checkedGraph().notifierOf(def);
}

void Ref::listenRaw(const ProviderDefPtr& def, std::function<void(const void*, const void*)> onChange,
                    bool fireImmediately) {
    StateGraph& graph = checkedGraph();
    subscriptions_.emplace_back(graph.listen(def, std::move(onChange), fireImmediately));
}

void Ref::invalidateRaw(const ProviderKey& key) {
    checkedGraph().invalidate(key);
}

void Ref::invalidateSelf() {
    checkedGraph().invalidateNode(*node_);
}

void Ref::onDispose(std::function<void()> callback) {
    if (!node_) {
        callback();
        return;
    }
    onDispose_.push_back(std::move(callback));
}

KeepAliveLink Ref::keepAlive() {
    StateGraph& graph = checkedGraph();
    auto record = std::make_shared<KeepAliveLink::Record>(KeepAliveLink::Record{node_->handle_, true});
    keepAlives_.push_back(record);
    graph.keepAliveTaken(*node_);
    return KeepAliveLink(std::move(record));
}

void Ref::keepAliveFor(std::chrono::milliseconds duration) {
    KeepAliveLink link = keepAlive();
    // keepAlive() has already checked graph_. The timer belongs to this build, so retire() drops
    // it.
    timers_.push_back(graph_->timers().start(duration, [link]() mutable { link.close(); }));
}

ProviderContainer& Ref::container() const {
    return checkedGraph().owner();
}

TimerSource& Ref::timers() const {
    return checkedGraph().timers();
}

void Ref::retire() {
    StateGraph* graph = graph_;
    const char* name = node_ ? node_->name() : nullptr;
    // Unmounted before anything is released: a dispose callback that calls watch() or read() on
    // this Ref throws, and one that calls onDispose() has its new callback run at once.
    node_ = nullptr;
    graph_ = nullptr;
    life_.reset();
    timers_.clear();
    for (auto& record : std::exchange(keepAlives_, {})) {
        if (!record->open)
            continue;
        record->open = false;
        if (StateNode* node = record->node->node)
            --node->keepAlives_; // the graph checks for disposal once the rebuild or disposal is over
    }
    subscriptions_.clear();
    for (auto& callback : std::exchange(onDispose_, {})) {
        try {
            callback();
        } catch (...) {
            if (graph)
                graph->report(name, std::current_exception());
        }
    }
}
