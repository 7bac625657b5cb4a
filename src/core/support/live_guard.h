#pragma once

#include <QObject>
#include <QPointer>

#include <concepts>

// Whether a QObject (a widget, a notifier, a listener) still stands. Taken before a co_await or put
// in a callback, and asked after: the object may have gone meanwhile. An object that can be unmounted
// (a notifier whose provider was disposed) counts as gone once it is. See COROUTINES.md.
//
//     LiveGuard self(this);
//     auto reply = co_await client.get(path);
//     if (!self) co_return;
template <typename T> class LiveGuard {
public:
    explicit LiveGuard(T* object) : m_object(object) {}

    bool alive() const {
        if (m_object.isNull())
            return false;
        if constexpr (requires(const T& object) {
                          { object.mounted() } -> std::convertible_to<bool>;
                      })
            return m_object->mounted();
        else
            return true;
    }
    explicit operator bool() const { return alive(); }
    T* get() const { return m_object.data(); }
    T* operator->() const { return m_object.data(); }

private:
    QPointer<T> m_object;
};
