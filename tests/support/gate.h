#pragma once

#include <coroutine>
#include <utility>

// Holds a fake's answer until the test opens it: `co_await GateAwaiter{&gate}` inside the fake,
// `gate.closed = true` before the call, `gate.open()` when the test wants the answer to arrive.
struct Gate {
    bool closed = false;
    std::coroutine_handle<> waiter;

    void open() {
        closed = false;
        if (auto h = std::exchange(waiter, {}))
            h.resume();
    }
};

struct GateAwaiter {
    Gate* gate;
    bool await_ready() const noexcept { return !gate->closed; }
    void await_suspend(std::coroutine_handle<> h) noexcept { gate->waiter = h; }
    void await_resume() const noexcept {}
};
