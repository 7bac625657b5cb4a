/*
 * Measures the server's round trip in a loop: _ping sends a request and starts the time limit,
 * _result publishes the outcome and schedules the next _ping. Whichever of reply and limit reports
 * first ends the ping. The run number ties each callback to the build that started it, so a
 * rebuild or disposal turns late ones into no-ops.
 */
#include "features/settings/model/server_ping.h"

#include "core/support/app_clock.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"

#include <QJsonValue>

PingRating pingRating(int ms) {
    // Each bound belongs to the slower word: 149 is excellent, 150 good, 400 fair and 1500 slow.
    if (ms < 0)
        return PingRating::notAnswering;
    if (ms < 150)
        return PingRating::excellent;
    if (ms < 400)
        return PingRating::good;
    if (ms < 1500)
        return PingRating::fair;
    return PingRating::slow;
}

QString pingRatingWord(PingRating rating) {
    switch (rating) {
    case PingRating::notAnswering:
        return QStringLiteral("Not answering");
    case PingRating::excellent:
        return QStringLiteral("Excellent");
    case PingRating::good:
        return QStringLiteral("Good");
    case PingRating::fair:
        return QStringLiteral("Fair");
    case PingRating::slow:
        return QStringLiteral("Slow");
    }
    return QString();
}

ServerPingNotifier::~ServerPingNotifier() {
    m_cancel.cancel();
}

std::optional<ServerPing> ServerPingNotifier::build() {
    ref().watch(httpClientProvider); // another client: the meter starts over
    const std::uint64_t run = ++m_run;
    m_waiting = false;
    m_limit.reset();
    m_next.reset();
    m_cancel.cancel();
    ref().onDispose([this] {
        // Raising the run makes a first ping still queued on the loop, or a late result, fail its
        // run check.
        ++m_run;
        m_limit.reset();
        m_next.reset();
        m_cancel.cancel();
    });
    // From the loop: a build may not publish, and the first ping may answer quickly.
    QMetaObject::invokeMethod(
        this,
        [this, run] {
            if (run == m_run && mounted())
                _ping();
        },
        Qt::QueuedConnection);
    return std::nullopt;
}

void ServerPingNotifier::_ping() {
    const std::uint64_t run = m_run;
    m_next.reset();
    m_waiting = true;
    m_cancel = CancelToken();
    m_limit = ref().timers().start(kLimit, [this, run] {
        m_cancel.cancel();
        _result(run, -1);
    });
    runDetached(_measure(run), QStringLiteral("server ping"));
}

QCoro::Task<> ServerPingNotifier::_measure(std::uint64_t run) {
    LiveGuard self(this);
    const std::shared_ptr<HttpClient> http = ref().read(httpClientProvider);
    const CancelToken cancel = m_cancel;
    const qint64 started = AppClock::steadyMs();
    int ms = -1;
    try {
        QCoro::Task<HttpReply> sending =
            http->put(QStringLiteral("/common-auth/ping"), QJsonValue(QJsonValue::Undefined), {}, cancel);
        const HttpReply reply = co_await std::move(sending);
        // Only a plain yes counts; the body is not read.
        if (reply.status == 200)
            ms = int(AppClock::steadyMs() - started);
    } catch (...) {
        // No connection, a server error, the limit: all the same to the meter.
    }
    // The notifier may be gone after the wait, so no member is touched before this check.
    if (!self)
        co_return;
    self->_result(run, ms);
}

void ServerPingNotifier::_result(std::uint64_t run, int ms) {
    // Reply and limit can both report the same ping. The first clears m_waiting and the second
    // stops here, leaving one state and one next timer per ping.
    if (run != m_run || !m_waiting || !mounted())
        return;
    m_waiting = false;
    m_limit.reset();
    setState(ServerPing{ms});
    // The wait counts from the result, not the send: a reply after 200 ms puts the next ping about
    // 5200 ms after this one began.
    m_next = ref().timers().start(kEvery, [this, run] {
        if (run == m_run)
            _ping();
    });
}

const NotifierProvider<ServerPingNotifier> serverPingProvider =
    NotifierProvider<ServerPingNotifier>().autoDispose().named("serverPingProvider");
