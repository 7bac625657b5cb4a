#pragma once

#include "core/state/provider.h"

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// This computer's clock minus the server's: positive when this computer is ahead.
using ClockSkew = std::chrono::milliseconds;

// The last skew worth keeping: empty until a reply with a readable "date" header or a clock probe.
// The HTTP client writes it by replacesStoredSkew; a probe that gives nothing never clears it.
extern const StateProvider<std::optional<ClockSkew>> clockSkewProvider;

// An HTTP date in any of the three forms HTTP allows ("Sun, 06 Nov 1994 08:49:37 GMT",
// "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"), in UTC; none when it does not read.
std::optional<QDateTime> parseHttpDate(QStringView text);

// AppClock's time minus the date of a "date" header; none for no text, an empty one or no date.
std::optional<ClockSkew> skewFromDateHeader(QStringView text);

// Whether a measured skew takes the place of the stored one: when none is stored, or when the two are
// more than 30 s apart (a reply's own travel time must not keep moving it).
bool replacesStoredSkew(const std::optional<ClockSkew>& stored, ClockSkew measured);

struct ClockProbeOptions {
    QString host; // "host:port" of the plain-HTTP server; empty gives none without a request
    std::chrono::milliseconds connectTimeout{6000}; // until the request is on its way
    std::chrono::milliseconds replyTimeout{6000};   // from then on, for the reply
};

// Measures the skew with a plain-HTTP HEAD of "/" on the API host (port 80), which needs no
// certificate and so works when the clock is too far off for TLS. None on any failure; never throws.
QCoro::Task<std::optional<ClockSkew>> probeClockSkew();
QCoro::Task<std::optional<ClockSkew>> probeClockSkew(ClockProbeOptions options);

// The size of a skew in words: "0 minutes", "1 hour", "3 days", "2 years".
QString describeSkew(ClockSkew skew);

// The sign-in screen's warning, from a skew of 5 minutes either way; none below that or without one.
std::optional<QString> clockMessage(const std::optional<ClockSkew>& skew);
