#include "features/sync/sync_listener.h"

#include "core/api/http_client.h"
#include "core/api/server_reachability.h"
#include "core/file_log/file_log.h"
#include "core/socket/sync_bus.h"
#include "core/socket/sync_signal.h"
#include "core/state/provider_container.h"
#include "core/state/timer_source.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "features/auth/model/session_provider.h"
#include "features/sync/sync_link.h"

#include <QMetaObject>

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <utility>

using namespace std::chrono_literals;

namespace {

// Drops and failed attempts in a row before the link counts as failing: one drop that reconnects at
// once is not worth a word.
constexpr int kFailuresShown = 3;

// Its outcome reaches the server gate through the client: a 401 for the stored token signs the till
// out. The reply itself is of no interest.
QCoro::Task<> askWithToken(std::shared_ptr<HttpClient> client) {
    try {
        co_await client->get(QStringLiteral("/pos-core/menu-version"));
    } catch (...) {
    }
}

// The waits before each new opening attempt while no token allows a connection; the last repeats.
constexpr std::array<std::chrono::milliseconds, 4> kRetryDelays{3s, 6s, 12s, 30s};

QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

SyncListener::SyncListener(ProviderContainer& container, QObject* parent)
    : QObject(parent), m_container(container) {
    m_sessionSubscription =
        m_container.listen(sessionProvider, [this](const std::optional<PosSession>*,
                                                   const std::optional<PosSession>&) { requestSync(); });
    // After the first frame, like the screens it sits above.
    QMetaObject::invokeMethod(
        this, [this] { requestSync(); }, Qt::QueuedConnection);
}

SyncListener::~SyncListener() = default;

void SyncListener::requestSync() {
    if (m_syncing) {
        m_syncAgain = true;
        return;
    }
    runDetached(syncRuns(), QStringLiteral("sync listener"));
}

QCoro::Task<> SyncListener::syncRuns() {
    LiveGuard<SyncListener> self(this);
    m_syncing = true;
    do {
        m_syncAgain = false;
        std::exception_ptr failure;
        try {
            co_await _sync();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            reportUncaughtError(QStringLiteral("sync listener"), describe(failure));
        if (!self)
            co_return;
    } while (m_syncAgain);
    m_syncing = false;
}

void SyncListener::dropSubscriptions() {
    m_signalSubscription.cancel();
    m_connectionSubscription.cancel();
    m_refusalSubscription.cancel();
    m_linkFailures = 0;
    if (m_container.read(liveLinkFailingProvider))
        m_container.set(liveLinkFailingProvider, false);
}

void SyncListener::linkWentUp(bool up) {
    m_linkFailures = up ? 0 : m_linkFailures + 1;
    const bool failing = m_linkFailures >= kFailuresShown;
    if (m_container.read(liveLinkFailingProvider) != failing)
        m_container.set(liveLinkFailingProvider, failing);
    if (up)
        _refreshEverything();
    else
        // A server that went away takes the link first: the till asks it at once rather than at
        // its next request.
        m_container.read(serverReachabilityProvider)->confirm();
}

void SyncListener::linkRefused(const QString& message) {
    if (m_checkingToken)
        return;
    FileLog::write(QStringLiteral("socket"), QStringLiteral("link refused (") + message +
                                                 QStringLiteral("); checking the sign-in token"));
    runDetached(checkToken(), QStringLiteral("live link token check"));
}

QCoro::Task<> SyncListener::checkToken() {
    LiveGuard<SyncListener> self(this);
    m_checkingToken = true;
    QCoro::Task<> asking = askWithToken(m_container.read(httpClientProvider));
    co_await std::move(asking);
    if (self)
        m_checkingToken = false;
}

QCoro::Task<> SyncListener::_sync() {
    LiveGuard<SyncListener> self(this);
    const ContainerHandle container = m_container.handle();
    const std::optional<PosSession> session = container->read(sessionProvider);
    const std::shared_ptr<SyncLink> link = container->read(syncLinkProvider);

    if (!session) {
        m_retryTimer.reset();
        m_attempts = 0;
        dropSubscriptions();
        if (m_restaurantId || m_linkOpen) {
            m_restaurantId.reset();
            m_linkOpen = false;
            co_await link->disconnect();
        }
        co_return;
    }

    const QString restaurantId = session->restaurantId;
    if (m_restaurantId == restaurantId)
        co_return; // the same restaurant: the link stays, whoever signed in

    m_restaurantId = restaurantId;
    m_retryTimer.reset();
    m_linkFailures = 0;
    // Before connecting: the streams replay nothing, and the first "connected" must be heard.
    m_signalSubscription =
        link->syncSignals().listen([this](const SyncSignal& signal) { _onSignal(signal); });
    m_connectionSubscription = link->connection().listen([this](const bool& up) { linkWentUp(up); });
    m_refusalSubscription = link->refusals().listen([this](const QString& message) { linkRefused(message); });

    const bool ok = co_await link->connect(restaurantId);
    if (!self)
        co_return;
    if (ok) {
        m_attempts = 0;
        m_linkOpen = true;
        co_return;
    }

    m_restaurantId.reset();
    if (std::exchange(m_linkOpen, false)) {
        // A link still open for the previous restaurant must not go on feeding this one, nor outlive
        // a sign-out during the wait.
        dropSubscriptions();
        co_await link->disconnect();
        if (!self)
            co_return;
    }
    const std::chrono::milliseconds delay = kRetryDelays[std::clamp(m_attempts, 0, 3)];
    ++m_attempts;
    m_retryTimer = container->timers().start(delay, [this] { requestSync(); });
}

void SyncListener::_onSignal(const SyncSignal& signal) {
    SyncChange change;
    change.scopes = signal.scopes;
    change.tableId = signal.tableId;
    m_container.read(syncBusProvider)->publish(change);
}

void SyncListener::_refreshEverything() {
    SyncChange change;
    change.everything = true;
    m_container.read(syncBusProvider)->publish(change);
}
