#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <utility>

// Receives every error that escapes a detached task: a label of what was running and the error's text.
using UncaughtErrorHook = std::function<void(const QString& what, const QString& message)>;

// Replaces the one process-wide hook; an empty function restores the default, which prints a warning.
void setUncaughtErrorHook(UncaughtErrorHook hook);

// Hands an error to the hook. Never throws, even when the hook does.
void reportUncaughtError(const QString& what, const QString& message);

// Hands the error in flight to the hook (inside a catch block only).
void reportCurrentError(const char* what) noexcept;

// Runs a callback that Qt calls (a timer's, a posted task). A throw would unwind through Qt's own
// frames, which are not built for it: it is handed to the hook here instead, labelled `what`, and goes
// no further. GuardedApplication::notify stays the last net for whatever gets past such a guard.
template <typename F> void runCaught(const char* what, F&& callback) noexcept {
    try {
        std::forward<F>(callback)();
    } catch (...) {
        reportCurrentError(what);
    }
}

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
