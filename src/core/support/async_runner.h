#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// Receives every error that escapes a detached task: a label of what was running and the error's text.
using UncaughtErrorHook = std::function<void(const QString& what, const QString& message)>;

// Replaces the one process-wide hook; an empty function restores the default, which prints a warning.
void setUncaughtErrorHook(UncaughtErrorHook hook);

// Hands an error to the hook. Never throws, even when the hook does.
void reportUncaughtError(const QString& what, const QString& message);

namespace async_detail {
QCoro::Task<> guarded(QCoro::Task<> task, QString what);

template <typename T> QCoro::Task<> withoutValue(QCoro::Task<T> task) {
    co_await std::move(task);
}
} // namespace async_detail

// Starts a task that nobody awaits. A failure is reported to the hook once and goes no further: the
// process carries on.
inline void runDetached(QCoro::Task<> task, QString what) {
    // A dropped QCoro task keeps running and frees itself when it ends.
    async_detail::guarded(std::move(task), std::move(what));
}

template <typename T> void runDetached(QCoro::Task<T> task, QString what) {
    runDetached(async_detail::withoutValue(std::move(task)), std::move(what));
}
