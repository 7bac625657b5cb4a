#pragma once

// Internal to core/state: the dependency graph, rebuild scheduling, notification and disposal behind
// one ProviderContainer. Only the .cpp files of core/state include it.

#include "core/state/override.h"
#include "core/state/state_node.h"

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class TimerSource;

class StateGraph {
public:
    using RawListener = std::function<void(const void*, const void*)>;
    using ErrorHandler = std::function<void(const QString& provider, std::exception_ptr error)>;

    StateGraph(ProviderContainer& owner, std::vector<Override> overrides, TimerSource& timers);
    ~StateGraph();

    ProviderContainer& owner() const { return owner_; }
    TimerSource& timers() const { return timers_; }
    void setErrorHandler(ErrorHandler handler);

    const void* read(const ProviderDefPtr& def);
    NotifierBase& notifierOf(const ProviderDefPtr& def);
    std::shared_ptr<ListenerRecord> listen(const ProviderDefPtr& def, RawListener onChange,
                                           bool fireImmediately);
    void invalidate(const ProviderKey& key);
    bool exists(const ProviderKey& key) const;

    // From nodes, refs, notifiers and handles.
    const void* watchFrom(StateNode& dependent, const ProviderDefPtr& def);
    void invalidateNode(StateNode& node);
    void publish(StateNode& node, std::shared_ptr<const void> value, bool cancelRunning);
    void removeListener(ListenerRecord& record);
    void keepAliveTaken(StateNode& node);
    void keepAliveReleased(StateNode& node);
    void report(const char* provider, std::exception_ptr error);

private:
    using Status = StateNode::Status;

    // Every public entry runs inside an Op. When the outermost one ends, the graph settles: mutating
    // entries flush (rebuild what is watched, then call listeners); reads never call back into the
    // caller - whatever they leave pending is flushed from the event loop.
    class Op {
    public:
        Op(StateGraph& graph, bool flush) : graph_(graph), flush_(flush) { ++graph_.depth_; }
        ~Op() {
            if (--graph_.depth_ == 0)
                graph_.settle(flush_);
        }
        Op(const Op&) = delete;
        Op& operator=(const Op&) = delete;

    private:
        StateGraph& graph_;
        bool flush_;
    };

    struct Notification {
        std::shared_ptr<ListenerRecord> record;
        std::shared_ptr<const void> previous;
        std::shared_ptr<const void> next;
    };

    StateNode& nodeFor(const ProviderDefPtr& def);
    void ensureFresh(StateNode& node);
    void rebuild(StateNode& node);
    void commit(StateNode& node, std::shared_ptr<const void> value);
    void markDirty(StateNode& node);
    void propagateCheck(StateNode& start);
    void addPending(StateNode& node);
    void addEdge(StateNode& dependent, StateNode& dependency);
    void dropStaleEdges(StateNode& node, const std::vector<StateNode*>& oldDeps);
    void retireBuild(StateNode& node);
    void checkUnused(StateNode& node);
    void disposalDue(StateNode& node);
    void dispose(StateNode& node);

    void settle(bool flush);
    void flush();
    void scheduleFlush();
    void deliver(const Notification& note);

    ProviderContainer& owner_;
    TimerSource& timers_;
    ErrorHandler errorHandler_;

    std::unordered_map<ProviderKey, std::unique_ptr<StateNode>, ProviderKeyHash> nodes_;
    std::unordered_map<ProviderKey, ProviderDefPtr, ProviderKeyHash> overrides_;
    std::unordered_map<const void*, std::function<ProviderDefPtr(const ProviderArg&)>> familyOverrides_;

    std::deque<StateNode*> pending_;
    std::deque<Notification> queue_;
    std::vector<std::unique_ptr<StateNode>> graveyard_;
    std::vector<std::exception_ptr> reported_;

    int depth_ = 0;
    bool flushing_ = false;
    bool flushScheduled_ = false;
    bool tearingDown_ = false;
    std::uint64_t created_ = 0;
    std::uint64_t changeEpoch_ = 1;
    std::uint64_t visitEpoch_ = 0;
    std::uint64_t stamps_ = 0;
    QObject anchor_; // target of the deferred flush; dies with the graph
};
