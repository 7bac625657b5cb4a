#pragma once

// Helpers for the state container tests: a hand-completed awaitable, so that asynchronous builds
// finish exactly when and in the order a test says.

#include "core/support/one_shot.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <vector>

template <class T> class Completer {
public:
    // co_await completer.wait() inside a build; resumes when complete() or fail() is called. Copies
    // share one result.
    const OneShot<T>& wait() const { return result_; }
    void complete(T value) { result_.fulfil(std::move(value)); }
    void fail(std::exception_ptr error) { result_.fail(std::move(error)); }
    bool awaited() const { return result_.awaited(); }

private:
    OneShot<T> result_;
};

// One Completer per build, in the order the builds started.
template <class T> class Runs {
public:
    QCoro::Task<T> next() {
        auto completer = completers_.emplace_back();
        co_return co_await completer.wait();
    }
    Completer<T>& operator[](std::size_t i) { return completers_.at(i); }
    std::size_t count() const { return completers_.size(); }

private:
    std::vector<Completer<T>> completers_;
};
