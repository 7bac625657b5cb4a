#pragma once

#include "core/state/state_node.h"

#include <memory>
#include <utility>

// A listen on a provider. Destroying it (or close()) ends the listen; it is move-only.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::shared_ptr<ListenerRecord> record) : record_(std::move(record)) {}
    Subscription(Subscription&& other) noexcept : record_(std::move(other.record_)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            close();
            record_ = std::move(other.record_);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { close(); }

    void close();
    // False once closed, or when the container that held the provider is gone.
    bool isActive() const { return record_ && record_->active; }

private:
    std::shared_ptr<ListenerRecord> record_;
};

// Wraps a typed callback (const State* previous, const State& next) for the type-erased graph.
template <class State, class F> auto eraseListener(F&& onChange) {
    return [f = std::forward<F>(onChange)](const void* previous, const void* next) mutable {
        f(static_cast<const State*>(previous), *static_cast<const State*>(next));
    };
}
