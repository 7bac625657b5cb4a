#pragma once

#include <QCoro/QCoroTask>

#include <exception>

// QCoro::waitFor never returns from a task that throws: keep the error instead.
struct Caught {
    std::exception_ptr error;
};

template <typename T> QCoro::Task<Caught> failureOf(QCoro::Task<T> task) {
    Caught caught;
    try {
        co_await std::move(task);
    } catch (...) {
        caught.error = std::current_exception();
    }
    co_return caught;
}
