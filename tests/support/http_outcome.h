#pragma once

#include "core/api/http_client.h"

#include <QCoro/QCoroTask>

#include <optional>

// Runs one request to its end and keeps either its reply or the client's failure, for assertions.
struct Outcome {
    std::optional<HttpReply> reply;
    std::optional<HttpFailure> failure;
};

inline QCoro::Task<Outcome> captureOutcome(QCoro::Task<HttpReply> task) {
    Outcome outcome;
    try {
        outcome.reply = co_await std::move(task);
    } catch (const HttpFailure& failure) {
        outcome.failure = failure;
    }
    co_return outcome;
}

inline Outcome awaitOutcome(QCoro::Task<HttpReply> task) {
    return QCoro::waitFor(captureOutcome(std::move(task)));
}
