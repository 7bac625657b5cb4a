#pragma once

// When a request set out, to tell what the server made for it from what it held before once the
// request's own answer was lost. The server dates its records by its own clock and this computer's
// may be off, so the moment is put on the server's clock by the "date" of a later reply.

#include "core/api/clock_check.h"
#include "core/api/http_reply.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <optional>

class SentMoment {
public:
    // Now: AppClock's time, and a stopwatch from here.
    static SentMoment now();

    // The moment on the server's clock: the later reply's date less the time that has passed since.
    // A date is in whole seconds cut down, so this is never after the true moment. Without a
    // readable date, AppClock's time then less the stored skew, a little earlier for the skew's
    // error; none when neither is known.
    std::optional<QDateTime> onServerClock(const HttpReply& later,
                                           const std::optional<ClockSkew>& storedSkew) const;

    // Whether a record the server dated `createdAt` was made at or after this moment; false when
    // either time is not known.
    bool madeSince(const std::optional<QDateTime>& createdAt, const HttpReply& later,
                   const std::optional<ClockSkew>& storedSkew) const;

private:
    SentMoment(qint64 localMs, QElapsedTimer since) : m_localMs(localMs), m_since(since) {}

    qint64 m_localMs;
    QElapsedTimer m_since;
};
