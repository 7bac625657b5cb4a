#pragma once

#include <QObject>
#include <QPointer>

// Taken before a co_await and asked after it: the widget or notifier may have gone while the task
// was suspended.
//
//     LiveGuard self(this);
//     auto reply = co_await client.get(path);
//     if (!self.alive()) co_return;
template <typename T> class LiveGuard {
public:
    explicit LiveGuard(T* object) : m_object(object) {}

    bool alive() const { return !m_object.isNull(); }
    explicit operator bool() const { return alive(); }
    T* get() const { return m_object.data(); }
    T* operator->() const { return m_object.data(); }

private:
    QPointer<T> m_object;
};
