/*
 * Keeps a graph of lazily built states and works out which of them must be rebuilt after a change.
 * A change marks direct dependents dirty and those further on as "check"; ensureFresh() then pulls
 * dependencies up to date and rebuilds only where a value really changed. Nodes with listeners are
 * queued in pending_ and notifications in queue_, and flush() empties both, rebuilds first.
 * Auto-dispose nodes that fall out of use get a timer, and disposed ones wait in graveyard_ until
 * no operation is running.
 */
#include "core/state/state_graph.h"

#include "core/state/async_value.h"
#include "core/state/notifier.h"
#include "core/state/ref.h"
#include "core/state/timer_source.h"

#include <QDebug>
#include <QMetaObject>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

template <class T> bool contains(const std::vector<T>& list, const T& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

template <class T> void eraseOne(std::vector<T>& list, const T& item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end())
        list.erase(it);
}

std::string displayName(const StateNode& node) {
    return node.name() ? std::string(node.name()) : std::string("a provider");
}

} // namespace

// ---- StateNode -------------------------------------------------------------------------------------

StateNode::StateNode(EqualsFn equals) : equals_(equals) {}

// Handle, notifier, listener records and Ref can outlive the node, so each has its way back cut
// here and finds null or an inactive flag instead of a dangling pointer.
StateNode::~StateNode() {
    handle_->node = nullptr;
    if (notifierObject_)
        notifierObject_->node_ = nullptr;
    for (auto& record : listeners_)
        record->active = false;
    if (ref_) {
        ref_->node_ = nullptr;
        ref_->graph_ = nullptr;
    }
}

void StateNode::publish(std::shared_ptr<const void> value, bool cancelRunning) {
    if (graph_)
        graph_->publish(*this, std::move(value), cancelRunning);
}

void StateNode::attachNotifier(NotifierBase& notifier) {
    notifierObject_ = &notifier;
    notifier.node_ = this;
}

void StateNode::detachNotifier(NotifierBase& notifier) {
    // Each side is cleared only if it still points at the other, so detaching an old notifier
    // after a new one was attached leaves the new link alone.
    if (notifier.node_ == this)
        notifier.node_ = nullptr;
    if (notifierObject_ == &notifier)
        notifierObject_ = nullptr;
}

// ---- StateGraph ------------------------------------------------------------------------------------

StateGraph::StateGraph(ProviderContainer& owner, std::vector<Override> overrides, TimerSource& timers)
    : owner_(owner), timers_(timers) {
    for (auto& o : overrides) {
        // A family override is stored by origin and covers each argument of that family; a plain
        // one is stored by its full key and covers a single provider.
        if (o.familyReplacement_)
            familyOverrides_[o.key_.origin] = std::move(o.familyReplacement_);
        else
            overrides_[o.key_] = std::move(o.replacement_);
    }
    setErrorHandler(nullptr);
}

StateGraph::~StateGraph() {
    // Set first, because the dispose callbacks run below may call back into the graph: from here
    // on no node is created, no flush runs and no disposal timer starts.
    tearingDown_ = true;
    pending_.clear();
    queue_.clear();
    // Dependents go before what they depend on; they were (nearly always) created after it.
    std::vector<StateNode*> order;
    order.reserve(nodes_.size());
    for (auto& [key, node] : nodes_)
        order.push_back(node.get());
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->order_ > b->order_; });
    for (StateNode* node : order) {
        node->disposed_ = true;
        node->cancelRun();
        node->disposeTimer_.reset();
        node->handle_->node = nullptr;
        retireBuild(*node);
        if (node->notifierObject_)
            node->detachNotifier(*node->notifierObject_);
    }
    graveyard_.clear();
    nodes_.clear();
}

void StateGraph::setErrorHandler(ErrorHandler handler) {
    // An empty handler brings back the default that logs a warning, so errorHandler_ can be called
    // without a check.
    if (handler) {
        errorHandler_ = std::move(handler);
        return;
    }
    errorHandler_ = [](const QString& provider, std::exception_ptr error) {
        qWarning().noquote() << "state:" << provider << "failed:" << describeException(error);
    };
}

void StateGraph::report(const char* provider, std::exception_ptr error) {
    // One failure can surface through several dependents as the same exception object. It is
    // reported once, until the end of a flush clears the list.
    if (contains(reported_, error))
        return;
    reported_.push_back(error);
    try {
        errorHandler_(QString::fromUtf8(provider ? provider : "a provider"), error);
    } catch (...) {
        // An error handler that throws has nowhere left to report to.
    }
}

// ---- entries ---------------------------------------------------------------------------------------

const void* StateGraph::read(const ProviderDefPtr& def) {
    Op op(*this, false);
    StateNode& node = nodeFor(def);
    ensureFresh(node);
    // The node keeps ownership: the pointer is good only until a later commit replaces the value
    // or the node is freed.
    return node.value_.get();
}

NotifierBase& StateGraph::notifierOf(const ProviderDefPtr& def) {
    Op op(*this, false);
    StateNode& node = nodeFor(def);
    ensureFresh(node);
    NotifierBase* notifier = node.notifier();
    if (!notifier)
        throw std::logic_error(displayName(node) + " has no notifier");
    return *notifier;
}

std::shared_ptr<ListenerRecord> StateGraph::listen(const ProviderDefPtr& def, RawListener onChange,
                                                   bool fireImmediately) {
    Op op(*this, true);
    StateNode& node = nodeFor(def);
    ensureFresh(node);
    auto record = std::make_shared<ListenerRecord>(ListenerRecord{std::move(onChange), node.handle_, true});
    node.listeners_.push_back(record);
    node.disposeTimer_.reset();
    if (fireImmediately) {
        // A shared copy, so the value outlives the call even if the callback publishes a new state
        // to this node.
        const auto value = node.value_;
        try {
            record->onChange(nullptr, value.get());
        } catch (...) {
            // The caller never receives the record when this throws and could not unsubscribe, so
            // the listener is taken out again.
            removeListener(*record);
            throw;
        }
    }
    return record;
}

void StateGraph::invalidate(const ProviderKey& key) {
    auto it = nodes_.find(key);
    if (it == nodes_.end())
        return;
    invalidateNode(*it->second);
}

bool StateGraph::exists(const ProviderKey& key) const {
    auto it = nodes_.find(key);
    return it != nodes_.end() && !it->second->disposed_;
}

const void* StateGraph::watchFrom(StateNode& dependent, const ProviderDefPtr& def) {
    Op op(*this, false);
    StateNode& dependency = nodeFor(def);
    if (&dependency == &dependent)
        throw std::logic_error(displayName(dependent) + " watches itself");
    try {
        ensureFresh(dependency);
    } catch (...) {
        // Stay linked to a failing dependency, so that its recovery rebuilds this one too - but never
        // close a cycle (the dependency is still building when this watch is part of one).
        if (!dependency.building_)
            addEdge(dependent, dependency);
        throw;
    }
    // Added only after the refresh. The commit made by that refresh then does not find the
    // dependency in deps_, and so does not ask the dependent for a needless second build.
    addEdge(dependent, dependency);
    return dependency.value_.get();
}

void StateGraph::invalidateNode(StateNode& node) {
    if (node.disposed_)
        return;
    Op op(*this, true);
    // A build that is running would end by setting the status to clean and wipe out the mark, so
    // the request is remembered and rebuild() acts on it afterwards.
    if (node.building_) {
        node.invalidateAfterBuild_ = true;
        return;
    }
    // Moving the epoch on lets a build that failed earlier in the same flush be tried again.
    ++changeEpoch_;
    markDirty(node);
}

void StateGraph::publish(StateNode& node, std::shared_ptr<const void> value, bool cancelRunning) {
    if (node.disposed_)
        return;
    Op op(*this, true);
    if (node.building_) {
        node.built_ = std::move(value); // the build's own result still has the last word
        return;
    }
    if (cancelRunning)
        node.cancelRun();
    commit(node, std::move(value));
}

void StateGraph::removeListener(ListenerRecord& record) {
    // Comes before the search, so notifications already queued for this record are skipped by
    // deliver(), even when the node itself is gone.
    record.active = false;
    StateNode* node = record.node ? record.node->node : nullptr;
    if (!node)
        return;
    auto it = std::find_if(node->listeners_.begin(), node->listeners_.end(),
                           [&](const auto& r) { return r.get() == &record; });
    if (it != node->listeners_.end())
        node->listeners_.erase(it);
    checkUnused(*node);
}

void StateGraph::keepAliveTaken(StateNode& node) {
    ++node.keepAlives_;
    node.disposeTimer_.reset();
}

void StateGraph::keepAliveReleased(StateNode& node) {
    --node.keepAlives_;
    checkUnused(node);
}

// ---- building --------------------------------------------------------------------------------------

StateNode& StateGraph::nodeFor(const ProviderDefPtr& def) {
    auto it = nodes_.find(def->key);
    if (it != nodes_.end())
        return *it->second;
    if (tearingDown_)
        throw std::logic_error("The provider container is being destroyed");

    // An override for the exact key wins over one for the family, and the family is consulted only
    // for keys with an argument. The replacement merely creates the node: key, name and disposal
    // settings come from the requested def, so later lookups find it under the original key.
    ProviderDefPtr source = def;
    if (auto o = overrides_.find(def->key); o != overrides_.end())
        source = o->second;
    else if (def->key.arg)
        if (auto f = familyOverrides_.find(def->key.origin); f != familyOverrides_.end())
            source = f->second(*def->key.arg);

    std::unique_ptr<StateNode> created = source->createNode();
    StateNode& node = *created;
    node.graph_ = this;
    node.key_ = def->key;
    node.name_ = def->name;
    node.autoDispose_ = def->autoDispose;
    node.keepFor_ = def->keepFor;
    node.order_ = ++created_;
    node.handle_->node = &node;
    nodes_.emplace(def->key, std::move(created));
    // Read once and never listened to, it still goes away in time.
    checkUnused(node);
    return node;
}

// Brings a node up to date with as few builds as possible. Say C watches B and B watches A. When A
// changes, B is dirty and C is on check. Refreshing C first rebuilds B. If B's new value equals
// the old one, commit() stops there and C turns clean without a build; if it differs, commit()
// marks C dirty, the loop ends and C is rebuilt.
void StateGraph::ensureFresh(StateNode& node) {
    if (node.status_ == Status::clean)
        return;
    if (node.status_ == Status::check) {
        // Meeting a node whose dependencies are still being checked means that the chain has come
        // back to it.
        if (node.checking_)
            throw std::logic_error(displayName(node) + " depends on itself");
        node.checking_ = true;
        try {
            // Indexing: a dependency's rebuild may not add to this list, but stay safe if it does.
            for (std::size_t i = 0; i < node.deps_.size() && node.status_ == Status::check; ++i)
                ensureFresh(*node.deps_[i]);
        } catch (...) {
            node.checking_ = false;
            // The status stays on check, but the failed flag lets later changes pass through this
            // node to dependents that may be waiting for a retry.
            node.failed_ = true;
            throw;
        }
        node.checking_ = false;
        if (node.status_ == Status::check) {
            // Nothing it watches changed value: the state stands.
            node.status_ = Status::clean;
            node.failed_ = false;
            return;
        }
        if (node.status_ == Status::clean)
            return;
    }
    rebuild(node);
}

void StateGraph::rebuild(StateNode& node) {
    if (node.building_)
        throw std::logic_error(displayName(node) + " depends on itself");
    // Within one flush, a build that failed is not run again until something changes.
    if (flushing_ && node.failed_ && node.lastError_ && node.failedEpoch_ == changeEpoch_)
        std::rethrow_exception(node.lastError_);

    // Set before the old build is retired, since its dispose callbacks may publish to or
    // invalidate this node. Both then only leave marks, which are reset below before the new build
    // starts.
    node.building_ = true;
    retireBuild(node);
    node.ref_ = std::make_shared<Ref>(*this, node);

    // Stamping the old dependencies lets addEdge() recognise edges that still exist without
    // scanning. If the last build watched A and B and this one watches B and C, B carries the
    // stamp and is not listed again, C is added, and dropStaleEdges() removes the node from A.
    const std::uint64_t stamp = ++stamps_;
    std::vector<StateNode*> oldDeps = std::move(node.deps_);
    node.deps_.clear();
    for (StateNode* dep : oldDeps)
        dep->edgeStamp_ = stamp;
    node.buildStamp_ = stamp;
    node.built_.reset();
    node.invalidateAfterBuild_ = false;

    // Runs after success and failure alike. After a failure deps_ holds what was watched before
    // the throw, and those edges stay so that a change there can trigger a retry.
    auto finishBuild = [&] {
        node.building_ = false;
        node.buildStamp_ = 0;
        dropStaleEdges(node, oldDeps);
    };
    try {
        node.build(*node.ref_);
        if (!node.built_)
            throw std::logic_error(displayName(node) + " built no state");
    } catch (...) {
        finishBuild();
        // Left dirty, so the next read outside a flush tries again. value_ still holds the last
        // good state, and a recovery that yields an equal one notifies nobody.
        node.status_ = Status::dirty;
        node.failed_ = true;
        node.failedEpoch_ = changeEpoch_;
        node.lastError_ = std::current_exception();
        node.built_.reset();
        checkUnused(node);
        throw;
    }
    finishBuild();
    node.status_ = Status::clean;
    node.failed_ = false;
    node.lastError_ = nullptr;
    commit(node, std::move(node.built_));
    if (node.invalidateAfterBuild_) {
        // Something it had already read changed while it was building.
        node.invalidateAfterBuild_ = false;
        ++changeEpoch_;
        markDirty(node);
    }
    checkUnused(node);
}

void StateGraph::commit(StateNode& node, std::shared_ptr<const void> value) {
    const auto& old = node.value_;
    // Identity is tested before the comparison function, which may be absent; then a new object
    // counts as a change. So does the first state, as there is no old one to compare with.
    if (old && (old == value || (node.equals_ && node.equals_(old.get(), value.get()))))
        return; // equal: keep the old object, tell nobody
    auto previous = std::exchange(node.value_, std::move(value));
    ++changeEpoch_;
    // Queued rather than called, because dependents are not rebuilt yet. The entries share
    // ownership of both values, which therefore survive further commits until delivery.
    for (const auto& record : node.listeners_)
        queue_.push_back(Notification{record, previous, node.value_});
    for (StateNode* dependent : node.dependents_) {
        if (dependent->building_) {
            // Only a build that already read the old state needs another round.
            if (contains(dependent->deps_, &node))
                dependent->invalidateAfterBuild_ = true;
            continue;
        }
        markDirty(*dependent);
    }
}

void StateGraph::markDirty(StateNode& node) {
    if (node.building_) {
        node.invalidateAfterBuild_ = true;
        return;
    }
    // A node that was already stale has passed the news on before, so its dependents need no
    // second walk. A failed one is the exception.
    const bool wasClean = node.status_ == Status::clean;
    node.status_ = Status::dirty;
    addPending(node);
    if (wasClean || node.failed_)
        propagateCheck(node);
}

// Marks what lies downstream as possibly stale, using its own stack instead of recursion. The
// visit number handles shared paths: if B and C both watch A and D watches both, D is processed
// once. It also stops a walk that leads back to the start.
void StateGraph::propagateCheck(StateNode& start) {
    const std::uint64_t visit = ++visitEpoch_;
    start.visit_ = visit;
    std::vector<StateNode*> stack(start.dependents_.begin(), start.dependents_.end());
    while (!stack.empty()) {
        StateNode* node = stack.back();
        stack.pop_back();
        if (node->visit_ == visit || node->building_)
            continue;
        node->visit_ = visit;
        const bool wasClean = node->status_ == Status::clean;
        if (wasClean)
            node->status_ = Status::check;
        addPending(*node);
        // Past a node that is already stale its dependents are stale too - unless it failed, then
        // they may wait for a retry.
        if (wasClean || node->failed_)
            stack.insert(stack.end(), node->dependents_.begin(), node->dependents_.end());
    }
}

void StateGraph::addPending(StateNode& node) {
    // Nodes without listeners are not queued; they stay stale until something reads them. The flag
    // keeps a node from being queued twice.
    if (node.inPending_ || node.listeners_.empty())
        return;
    node.inPending_ = true;
    pending_.push_back(&node);
}

void StateGraph::addEdge(StateNode& dependent, StateNode& dependency) {
    if (contains(dependent.deps_, &dependency))
        return;
    dependent.deps_.push_back(&dependency);
    // An old dependency of the build in progress still lists it; skip the scan.
    const bool listed = dependent.buildStamp_ != 0 && dependency.edgeStamp_ == dependent.buildStamp_;
    if (!listed && !contains(dependency.dependents_, &dependent))
        dependency.dependents_.push_back(&dependent);
    // With a dependent the node is in use again, so a running disposal countdown is dropped.
    dependency.disposeTimer_.reset();
}

void StateGraph::dropStaleEdges(StateNode& node, const std::vector<StateNode*>& oldDeps) {
    for (StateNode* dep : oldDeps) {
        if (contains(node.deps_, dep))
            continue;
        eraseOne(dep->dependents_, &node);
        checkUnused(*dep);
    }
}

void StateGraph::retireBuild(StateNode& node) {
    if (!node.ref_)
        return;
    // Moved out first, so the node has no current build while dispose callbacks run, and the local
    // pointer keeps the Ref alive until retire() returns.
    std::shared_ptr<Ref> ref = std::move(node.ref_);
    ref->retire();
}

// ---- disposal --------------------------------------------------------------------------------------

void StateGraph::checkUnused(StateNode& node) {
    if (!node.autoDispose_ || node.disposed_ || tearingDown_ || node.building_)
        return;
    if (node.inUse()) {
        node.disposeTimer_.reset();
        return;
    }
    // A running countdown is not restarted. With a keepFor_ of 1000 ms, a node unused at 0 and
    // checked again at 400 is still due at 1000, not at 1400.
    if (node.disposeTimer_)
        return;
    node.disposeTimer_ = timers_.start(node.keepFor_, [this, handle = node.handle_] {
        if (handle->node)
            disposalDue(*handle->node);
    });
}

void StateGraph::disposalDue(StateNode& node) {
    // Destroyed on return, after it has finished firing.
    auto firing = std::move(node.disposeTimer_);
    if (node.inUse() || node.building_ || node.disposed_)
        return;
    Op op(*this, true);
    dispose(node);
}

// Takes a node out of the graph in an order that withstands callbacks. The flag makes publish()
// and invalidateNode() ignore it, and the cleared handle keeps links and subscriptions from
// reaching it, before retireBuild() runs foreign code.
void StateGraph::dispose(StateNode& node) {
    node.disposed_ = true;
    node.disposeTimer_.reset();
    node.cancelRun();
    node.handle_->node = nullptr;
    retireBuild(node);
    if (node.notifierObject_)
        node.detachNotifier(*node.notifierObject_);
    const std::vector<StateNode*> deps = std::move(node.deps_);
    node.deps_.clear();
    for (StateNode* dep : deps)
        eraseOne(dep->dependents_, &node);
    // pending_ holds raw pointers, so the entry must go before the node can be freed.
    if (node.inPending_) {
        pending_.erase(std::remove(pending_.begin(), pending_.end(), &node), pending_.end());
        node.inPending_ = false;
    }
    auto it = nodes_.find(node.key_);
    if (it != nodes_.end() && it->second.get() == &node) {
        // Freed once the graph settles: callers up the stack may still hold it.
        graveyard_.push_back(std::move(it->second));
        nodes_.erase(it);
    }
    // Losing this dependent may leave a dependency unused. It then starts its own countdown, so a
    // chain is taken down step by step from the dependent end.
    for (StateNode* dep : deps)
        checkUnused(*dep);
}

// ---- settling --------------------------------------------------------------------------------------

void StateGraph::settle(bool flushNow) {
    // A flush in progress loops until both queues are empty, so it picks up new work by itself.
    if (tearingDown_ || flushing_)
        return;
    if (flushNow)
        flush();
    else if (!pending_.empty() || !queue_.empty())
        scheduleFlush();
    if (!flushing_ && depth_ == 0)
        graveyard_.clear();
}

void StateGraph::scheduleFlush() {
    if (flushScheduled_)
        return;
    flushScheduled_ = true;
    QMetaObject::invokeMethod(
        &anchor_,
        [this] {
            // Reset before the work starts, so that changes made during it can schedule another
            // round.
            flushScheduled_ = false;
            Op op(*this, true);
        },
        Qt::QueuedConnection);
}

void StateGraph::flush() {
    if (flushing_ || tearingDown_)
        return;
    flushing_ = true;
    // Every rebuild first, so that no listener sees a half-updated graph; then one notification at a
    // time, since a listener may change state again.
    for (;;) {
        if (!pending_.empty()) {
            StateNode* node = pending_.front();
            pending_.pop_front();
            node->inPending_ = false;
            // While it waited, the node may have lost its listeners or been refreshed as a
            // dependency of another one.
            if (node->disposed_ || node->listeners_.empty() || node->status_ == Status::clean)
                continue;
            try {
                Op op(*this, false);
                ensureFresh(*node);
            } catch (...) {
                // Caught per node, so one failing provider does not keep the others from being
                // rebuilt.
                report(node->name_, std::current_exception());
            }
            continue;
        }
        if (!queue_.empty()) {
            // Taken off the queue before delivery, because the listener may add entries. If the
            // first of two listeners changes a state, affected nodes are rebuilt before the second
            // is called, and the new notification lines up behind it.
            Notification note = std::move(queue_.front());
            queue_.pop_front();
            deliver(note);
            continue;
        }
        break;
    }
    flushing_ = false;
    reported_.clear();
    if (depth_ == 0)
        graveyard_.clear();
}

void StateGraph::deliver(const Notification& note) {
    if (!note.record->active)
        return;
    try {
        Op op(*this, true);
        note.record->onChange(note.previous.get(), note.next.get());
    } catch (...) {
        // Looked up through the handle, since the node may have been disposed by now; the report
        // then goes out without its name.
        const StateNode* node = note.record->node ? note.record->node->node : nullptr;
        report(node ? node->name_ : nullptr, std::current_exception());
    }
}
