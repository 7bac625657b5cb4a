#pragma once

// Helpers for the state container tests: a hand-completed awaitable, so that asynchronous builds
// finish exactly when and in the order a test says.

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

template <class T> class Completer {
public:
    // co_await completer.wait() inside a build; resumes when complete() or fail() is called. The
    // completer must outlive the wait. (The awaiter owns nothing: GCC 12 may destroy it twice.)
    auto wait() const {
        struct Awaiter {
            Shared* shared;
            bool await_ready() const noexcept { return shared->value || shared->error; }
            void await_suspend(std::coroutine_handle<> handle) noexcept { shared->waiting = handle; }
            T await_resume() const {
                if (shared->error)
                    std::rethrow_exception(shared->error);
                return *shared->value;
            }
        };
        return Awaiter{shared_.get()};
    }
    void complete(T value) {
        shared_->value = std::move(value);
        resume();
    }
    void fail(std::exception_ptr error) {
        shared_->error = std::move(error);
        resume();
    }
    bool awaited() const { return static_cast<bool>(shared_->waiting); }

private:
    struct Shared {
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiting;
    };
    void resume() {
        if (auto handle = std::exchange(shared_->waiting, {}))
            handle.resume();
    }
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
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
