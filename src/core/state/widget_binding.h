#pragma once

// Binding widgets (or any QObject) to providers for the owner's lifetime:
//   watch(this, cartProvider, [this](const Cart& cart) { showCart(cart); });
// The callback runs now and on every change, and never again once the owner's destruction has begun.
// Deleting the returned binding ends it early. Without a container argument the current one is used
// (ProviderContainer::current()).

#include "core/state/provider_container.h"
#include "core/support/live_guard.h"

#include <QObject>

#include <utility>

// The child of the owner that holds one subscription.
class StateBinding final : public QObject {
public:
    explicit StateBinding(QObject* owner);
    void adopt(Subscription subscription) { subscription_ = std::move(subscription); }
    bool isActive() const { return subscription_.isActive(); }

private:
    Subscription subscription_;
};

template <class P, class F>
StateBinding* listenTo(ProviderContainer& container, QObject* owner, const P& provider, F&& onChange,
                       bool fireImmediately = false) {
    using State = typename P::State;
    auto* binding = new StateBinding(owner);
    try {
        binding->adopt(container.listen(
            provider,
            [guard = LiveGuard(owner), f = std::forward<F>(onChange)](const State* previous,
                                                                      const State& next) mutable {
                if (guard)
                    f(previous, next);
            },
            fireImmediately));
    } catch (...) {
        delete binding;
        throw;
    }
    return binding;
}

// onChange(const State* previous, const State& next) on every change.
template <class P, class F> StateBinding* listenTo(QObject* owner, const P& provider, F&& onChange) {
    return listenTo(ProviderContainer::current(), owner, provider, std::forward<F>(onChange));
}

// onValue(const State&) now and on every change.
template <class P, class F>
StateBinding* watch(ProviderContainer& container, QObject* owner, const P& provider, F&& onValue) {
    using State = typename P::State;
    return listenTo(
        container, owner, provider,
        [f = std::forward<F>(onValue)](const State*, const State& next) mutable { f(next); }, true);
}

template <class P, class F> StateBinding* watch(QObject* owner, const P& provider, F&& onValue) {
    return watch(ProviderContainer::current(), owner, provider, std::forward<F>(onValue));
}
