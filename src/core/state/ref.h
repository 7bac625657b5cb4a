#pragma once

#include "core/state/container_handle.h"
#include "core/state/state_node.h"
#include "core/state/subscription.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class ProviderContainer;
class TimerSource;

// Keeps an auto-dispose provider alive until close() (or until the build that took it is replaced).
// Dropping the link without closing it keeps the provider for as long as that build stands.
class KeepAliveLink {
public:
    KeepAliveLink() = default;
    void close();
    bool isOpen() const;

private:
    friend class Ref;
    struct Record;
    explicit KeepAliveLink(std::shared_ptr<Record> record) : record_(std::move(record)) {}
    std::shared_ptr<Record> record_;
};

// What a provider's build sees. One Ref per build: it stops being mounted when the provider rebuilds
// or is disposed, and then watch/read/listen throw std::logic_error - so a superseded asynchronous
// build that carries on after an await cannot touch the graph. Keep ref.container() rather than the
// Ref itself in objects that outlive the build.
class Ref {
public:
    Ref(StateGraph& graph, StateNode& node);
    ~Ref();
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    // The state of p; this provider rebuilds when it changes.
    template <class P> const typename P::State& watch(const P& p) {
        return *static_cast<const typename P::State*>(watchRaw(p.def()));
    }
    // The state of p, without a dependency.
    template <class P> const typename P::State& read(const P& p) {
        return *static_cast<const typename P::State*>(readRaw(p.def()));
    }
    template <class P> typename P::NotifierType& notifier(const P& p) {
        return static_cast<typename P::NotifierType&>(notifierRaw(p.def()));
    }
    // Calls onChange(const State* previous, const State& next) on each change of p until this build ends.
    template <class P, class F> void listen(const P& p, F&& onChange, bool fireImmediately = false) {
        listenRaw(p.def(), eraseListener<typename P::State>(std::forward<F>(onChange)), fireImmediately);
    }
    template <class P> void invalidate(const P& p) { invalidateRaw(p.def()->key); }

    void invalidateSelf();
    // Runs when this build is replaced by a rebuild or the provider is disposed (at once when that
    // already happened).
    void onDispose(std::function<void()> callback);
    KeepAliveLink keepAlive();
    // Keeps the provider alive for duration from now, whether or not anything listens.
    void keepAliveFor(std::chrono::milliseconds duration);

    bool mounted() const { return node_ != nullptr; }
    ProviderContainer& container() const;
    // The container for as long as this build stands: gone at a rebuild or disposal, as onDispose
    // runs. For callbacks of what this build made; container().handle() lasts as long as the container.
    ContainerHandle handle() const { return ContainerHandle(life_); }
    TimerSource& timers() const;

private:
    friend class StateGraph;
    friend class StateNode;

    const void* watchRaw(const ProviderDefPtr& def);
    const void* readRaw(const ProviderDefPtr& def);
    NotifierBase& notifierRaw(const ProviderDefPtr& def);
    void listenRaw(const ProviderDefPtr& def, std::function<void(const void*, const void*)> onChange,
                   bool fireImmediately);
    void invalidateRaw(const ProviderKey& key);
    StateGraph& checkedGraph() const;
    void retire();

    StateGraph* graph_;
    StateNode* node_;
    std::shared_ptr<ProviderContainer> life_; // owns nothing; reset when the build ends
    std::vector<std::function<void()>> onDispose_;
    std::vector<Subscription> subscriptions_;
    std::vector<std::shared_ptr<KeepAliveLink::Record>> keepAlives_;
    std::vector<std::unique_ptr<PendingTimer>> timers_;
};
