#pragma once

#include "core/state/async_value.h"
#include "core/state/state_node.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <stdexcept>

template <class N> class NotifierNode;
template <class N> class AsyncNotifierNode;

// Base of every notifier. It is a QObject so that a method that awaits can check, through a QPointer,
// that its notifier still lives; it may also own QTimers. Notifiers are created by their provider,
// live as long as its state and keep the same object across rebuilds.
class NotifierBase : public QObject {
public:
    NotifierBase() = default;
    ~NotifierBase() override;

    // False once the provider was disposed (or its container destroyed); setState then does nothing.
    bool mounted() const { return node_ != nullptr; }

protected:
    // The Ref of the current build. Throws std::logic_error once unmounted.
    Ref& ref() const;
    const void* currentState() const;
    void publishState(std::shared_ptr<const void> state, bool cancelRunningBuild);

private:
    friend class StateNode;
    StateNode* node_ = nullptr;
};

// A notifier over an immutable state: build() gives the first state, methods publish whole new ones.
//   class CartNotifier : public Notifier<Cart> {
//   public:
//       void clear() { setState(Cart{}); }
//   protected:
//       Cart build() override { return Cart{}; }
//   };
template <class S> class Notifier : public NotifierBase {
public:
    using State = S;

    // Throws std::logic_error before build() returned for the first time.
    const S& state() const {
        if (auto s = static_cast<const S*>(currentState()))
            return *s;
        throw std::logic_error("Notifier state read before build() returned");
    }

protected:
    virtual S build() = 0;
    // Listeners hear of it when it differs (==) from the current state. Inside build(), return the state.
    void setState(S next) { publishState(std::make_shared<const S>(std::move(next)), false); }
    template <class F> void update(F&& fn) { setState(std::forward<F>(fn)(state())); }

private:
    template <class> friend class NotifierNode;
};

// A notifier whose build is asynchronous; its state is an AsyncValue.
template <class T> class AsyncNotifier : public NotifierBase {
public:
    using Value = T;
    using State = AsyncValue<T>;

    const AsyncValue<T>& state() const {
        static const AsyncValue<T> none;
        auto s = static_cast<const AsyncValue<T>*>(currentState());
        return s ? *s : none;
    }

protected:
    virtual QCoro::Task<T> build() = 0;
    // A build still running is superseded: its result is dropped, so it cannot overwrite this state.
    void setState(AsyncValue<T> next) {
        publishState(std::make_shared<const AsyncValue<T>>(std::move(next)), true);
    }

private:
    template <class> friend class AsyncNotifierNode;
};

// The notifier behind StateProvider<T>: a value that callers set or update.
template <class T> class StateController final : public Notifier<T> {
public:
    explicit StateController(std::function<T(Ref&)> initial) : initial_(std::move(initial)) {}

    void set(T value) { this->setState(std::move(value)); }
    // update([](const T& now) { return next; })
    using Notifier<T>::update;

protected:
    T build() override { return initial_(this->ref()); }

private:
    std::function<T(Ref&)> initial_;
};
