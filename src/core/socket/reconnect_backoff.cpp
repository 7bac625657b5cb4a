/*
 * Computes reconnection delays: next() draws one random number, feeds it with the attempt count to
 * the stateless delayFor, then raises the count, which reset() clears.
 */
#include "core/socket/reconnect_backoff.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <limits>

ReconnectBackoff::ReconnectBackoff(Settings settings, std::function<double()> random)
    : m_settings(settings), m_random(std::move(random)) {
    if (!m_random)
        m_random = [] { return QRandomGenerator::global()->generateDouble(); };
}

std::chrono::milliseconds ReconnectBackoff::next() {
    const auto delay = delayFor(m_settings, m_attempts, m_random());
    if (m_attempts < std::numeric_limits<int>::max())
        ++m_attempts;
    return delay;
}

std::chrono::milliseconds ReconnectBackoff::delayFor(const Settings& settings, int attempt, double random) {
    // Past 2^32 times the first delay every attempt is at the largest anyway; the cut keeps the
    // arithmetic finite after days of outage.
    const int exponent = std::clamp(attempt, 0, 32);
    double ms = double(settings.first.count()) * std::pow(2.0, exponent);
    const double jitter = std::clamp(settings.randomization, 0.0, 1.0);
    const double r = std::clamp(random, 0.0, 1.0);
    if (jitter > 0) {
        // One draw sets both size and direction. At 2000 ms and 0.5, r = 0.25 gives a deviation of
        // 250 and an even digit 2, so 1750 ms; r = 0.5 gives 500 and an odd 5, so 2500 ms.
        const double deviation = std::floor(r * jitter * ms);
        ms = (int(std::floor(r * 10)) & 1) == 0 ? ms - deviation : ms + deviation;
    }
    // Clamped after the jitter, so an upward move cannot pass the largest delay.
    ms = std::clamp(ms, 0.0, double(settings.max.count()));
    return std::chrono::milliseconds(qint64(ms));
}
