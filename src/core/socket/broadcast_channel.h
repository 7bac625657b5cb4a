#pragma once

#include "core/support/async_runner.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// A subscription to a broadcast stream. Cancelling (or destroying it) stops delivery at once, also of
// values already on their way.
class StreamSubscription {
public:
    StreamSubscription() = default;
    explicit StreamSubscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    StreamSubscription(StreamSubscription&& other) noexcept : m_cancel(std::exchange(other.m_cancel, {})) {}
    StreamSubscription& operator=(StreamSubscription&& other) noexcept {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    StreamSubscription(const StreamSubscription&) = delete;
    StreamSubscription& operator=(const StreamSubscription&) = delete;
    ~StreamSubscription() { cancel(); }

    void cancel() {
        if (auto cancel = std::exchange(m_cancel, {}))
            cancel();
    }
    bool isActive() const { return bool(m_cancel); }

private:
    std::function<void()> m_cancel;
};

namespace broadcast_detail {

template <typename T> struct State {
    struct Listener {
        std::function<void(const T&)> onData;
        std::function<void()> onDone;
    };
    std::map<quint64, Listener> listeners;
    quint64 nextId = 1;
    bool closed = false;
};

// Runs `task` on the event loop after what is already queued, so values arrive in the order sent.
inline void post(std::function<void()> task) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [task = std::move(task)] { runCaught("stream", task); },
        Qt::QueuedConnection);
}

} // namespace broadcast_detail

// The listening side of a channel: what a getter hands out.
template <typename T> class BroadcastStream {
public:
    using State = broadcast_detail::State<T>;
    explicit BroadcastStream(std::weak_ptr<State> state) : m_state(std::move(state)) {}

    // `onDone` runs once when the channel closes (at once, from the event loop, on a closed one).
    [[nodiscard]] StreamSubscription listen(std::function<void(const T&)> onData,
                                            std::function<void()> onDone = {}) const {
        const auto state = m_state.lock();
        if (!state || state->closed) {
            if (onDone)
                broadcast_detail::post(std::move(onDone));
            return {};
        }
        const quint64 id = state->nextId++;
        state->listeners[id] = {std::move(onData), std::move(onDone)};
        return StreamSubscription([weak = m_state, id] {
            if (const auto s = weak.lock())
                s->listeners.erase(id);
        });
    }

private:
    std::weak_ptr<State> m_state;
};

// A broadcast stream with delivery from the event loop: a value reaches the listeners subscribed when
// it was added (and still subscribed when it arrives); nothing is kept for a later listener.
template <typename T> class BroadcastChannel {
public:
    using State = broadcast_detail::State<T>;

    BroadcastStream<T> stream() const { return BroadcastStream<T>(m_state); }

    void add(const T& value) {
        if (m_state->closed || m_state->listeners.empty())
            return;
        std::vector<quint64> ids;
        for (const auto& entry : m_state->listeners)
            ids.push_back(entry.first);
        broadcast_detail::post([weak = std::weak_ptr<State>(m_state), ids = std::move(ids), value] {
            for (const quint64 id : ids) {
                const auto state = weak.lock();
                if (!state)
                    return;
                const auto it = state->listeners.find(id);
                if (it == state->listeners.end())
                    continue;
                const auto onData = it->second.onData; // the listener may cancel itself
                // One listener that fails keeps the value from none of the others.
                if (onData)
                    runCaught("stream listener", [&] { onData(value); });
            }
        });
    }

    // Every listener of the moment gets its end once, after the values already on their way.
    void close() {
        if (m_state->closed)
            return;
        m_state->closed = true;
        broadcast_detail::post([state = m_state] {
            auto listeners = std::exchange(state->listeners, {});
            for (auto& entry : listeners) {
                if (entry.second.onDone)
                    entry.second.onDone();
            }
        });
    }

    bool isClosed() const { return m_state->closed; }
    int listenerCount() const { return int(m_state->listeners.size()); }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
