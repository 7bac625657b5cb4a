#pragma once

#include "core/api/http_client.h"
#include "core/state/provider.h"
#include "core/state/timer_source.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

// One round trip to the restaurant's server: whole milliseconds, or -1 when it did not answer properly.
struct ServerPing {
    int ms = -1;

    bool answered() const { return ms >= 0; }
    bool operator==(const ServerPing&) const = default;
};

// How a round trip reads to the cashier.
enum class PingRating { notAnswering, excellent, good, fair, slow };

PingRating pingRating(int ms);
QString pingRatingWord(PingRating rating);

// The latency meter: a ping as soon as someone watches, then the next one 5 s after each result, each
// given at most 8 s. None before the first result. It runs only while watched (the about pane) and
// starts over with a new HTTP client.
class ServerPingNotifier : public Notifier<std::optional<ServerPing>> {
public:
    static constexpr std::chrono::milliseconds kLimit{8'000};
    static constexpr std::chrono::milliseconds kEvery{5'000};

    ~ServerPingNotifier() override;

protected:
    std::optional<ServerPing> build() override;

private:
    void _ping();
    QCoro::Task<> _measure(std::uint64_t run);
    void _result(std::uint64_t run, int ms);

    std::uint64_t m_run = 0;
    bool m_waiting = false; // a ping of the current run awaits its answer
    std::unique_ptr<PendingTimer> m_limit;
    std::unique_ptr<PendingTimer> m_next;
    CancelToken m_cancel; // of the ping in flight
};

extern const NotifierProvider<ServerPingNotifier> serverPingProvider;
