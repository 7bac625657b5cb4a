#pragma once

#include "core/support/one_shot.h"

#include <utility>

// Holds a fake's answer until the test opens it: `co_await gate` inside the fake, `gate.closed = true`
// before the call, `gate.open()` when the test wants the answer to arrive.
struct Gate {
    bool closed = false;
    OneShot<> opening;

    void open() {
        closed = false;
        std::exchange(opening, OneShot<>()).fulfil();
    }

    // Passes at once while the gate is open.
    OneShot<>::Awaiter operator co_await() const {
        if (closed)
            return opening.operator co_await();
        OneShot<> open;
        open.fulfil();
        return open.operator co_await();
    }
};
