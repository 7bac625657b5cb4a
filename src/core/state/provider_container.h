#pragma once

#include "core/state/async_value.h"
#include "core/state/container_handle.h"
#include "core/state/override.h"
#include "core/state/state_node.h"
#include "core/state/subscription.h"
#include "core/support/one_shot.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class NotifierBase;
class TimerSource;

// Holds the states of providers for one run (the app makes one at start; each test makes its own).
// Single-threaded: use it from the thread that made it.
//
// Listeners are called from calls that change state (a notifier's setState, set, update, invalidate,
// listen, a finished asynchronous build, a timer) and never from read(), so a reference that read()
// returned stays valid until the caller itself changes something.
class ProviderContainer {
public:
    using ErrorHandler = std::function<void(const QString& provider, std::exception_ptr error)>;

    explicit ProviderContainer(std::vector<Override> overrides = {}, TimerSource* timers = nullptr);
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    // The state of p, built on first read. A failing build throws here and leaves p unbuilt, so the
    // next read tries again.
    template <class P> const typename P::State& read(const P& p) {
        return *static_cast<const typename P::State*>(readRaw(p.def()));
    }

    template <class P> typename P::NotifierType& notifier(const P& p) {
        return static_cast<typename P::NotifierType&>(notifierRaw(p.def()));
    }

    // onChange(const State* previous, const State& next) runs on every change of p until the result
    // is destroyed. With fireImmediately it also runs now, with previous null.
    template <class P, class F>
    [[nodiscard]] Subscription listen(const P& p, F&& onChange, bool fireImmediately = false) {
        return Subscription(
            listenRaw(p.def(), eraseListener<typename P::State>(std::forward<F>(onChange)), fireImmediately));
    }

    // Rebuild: at once when something listens, otherwise on the next read. An asynchronous value goes
    // back to loading and keeps its old value.
    template <class P> void invalidate(const P& p) { invalidateRaw(p.def()->key); }
    template <class P> const typename P::State& refresh(const P& p) {
        invalidate(p);
        return read(p);
    }
    template <class P> bool exists(const P& p) const { return existsRaw(p.def()->key); }

    // For StateProvider.
    template <class P> void set(const P& p, typename P::State value) { notifier(p).set(std::move(value)); }
    template <class P, class F> void update(const P& p, F&& fn) { notifier(p).update(std::forward<F>(fn)); }

    // Waits until the asynchronous provider p is neither loading nor reloading; gives its value or
    // throws its error. Taking p by value keeps a family member alive across the wait.
    template <class P> QCoro::Task<typename P::Value> future(P p);

    // Where failures go that have no caller to throw to: a rebuild after a change, a listener, an
    // onDispose callback. The default writes a warning.
    void setErrorHandler(ErrorHandler handler);
    TimerSource& timers() const;

    // This container for code that may outlive it: a coroutine past an await, a late callback.
    ContainerHandle handle() const { return ContainerHandle(life_); }

    // The container that widgets bind to; see Scope. Throws std::logic_error when there is none.
    static ProviderContainer& current();
    static ProviderContainer* currentOrNull();

    // Makes a container current for its lifetime, restoring the previous one after.
    class Scope {
    public:
        explicit Scope(ProviderContainer& container);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ProviderContainer* previous_;
    };

private:
    const void* readRaw(const ProviderDefPtr& def);
    NotifierBase& notifierRaw(const ProviderDefPtr& def);
    std::shared_ptr<ListenerRecord> listenRaw(const ProviderDefPtr& def,
                                              std::function<void(const void*, const void*)> onChange,
                                              bool fireImmediately);
    void invalidateRaw(const ProviderKey& key);
    bool existsRaw(const ProviderKey& key) const;

    // Owns nothing: handles watch it, and it ends as soon as the container starts going.
    std::shared_ptr<ProviderContainer> life_;
    std::unique_ptr<StateGraph> graph_;
};

template <class P> QCoro::Task<typename P::Value> ProviderContainer::future(P p) {
    using State = typename P::State;
    OneShot<State> settled;
    Subscription subscription = listen(
        p,
        [settled](const State*, const State& next) mutable {
            if (!next.isLoading())
                settled.fulfil(next);
        },
        true);
    const State outcome = co_await settled;
    subscription.close();
    if (outcome.hasError())
        std::rethrow_exception(outcome.error());
    co_return outcome.value();
}
