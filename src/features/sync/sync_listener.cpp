#include "features/sync/sync_listener.h"

#include "core/socket/sync_signal.h"
#include "core/state/provider_container.h"
#include "core/state/timer_source.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "features/auth/session_provider.h"
#include "features/pos/floor_plan.h"
#include "features/pos/menu_provider.h"
#include "features/pos/restaurant_change.h"
#include "features/pos/selected_table.h"
#include "features/sync/sync_link.h"
#include "features/sync/sync_targets.h"

#include <QMetaObject>

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <utility>

using namespace std::chrono_literals;

namespace {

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

// One reload that fails must neither stop the others nor reach the event loop.
template <class F> void attempt(const char* what, F&& step) {
    try {
        step();
    } catch (...) {
        reportUncaughtError(QString::fromLatin1(what), describe(std::current_exception()));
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
    _signalSubscription.cancel();
    _connectionSubscription.cancel();
}

QCoro::Task<> SyncListener::_sync() {
    LiveGuard<SyncListener> self(this);
    const std::optional<PosSession> session = m_container.read(sessionProvider);
    const std::shared_ptr<SyncLink> link = m_container.read(syncLinkProvider);

    if (!session) {
        _retryTimer.reset();
        _attempts = 0;
        dropSubscriptions();
        if (_restaurantId || m_linkOpen) {
            _restaurantId.reset();
            m_linkOpen = false;
            co_await link->disconnect();
        }
        co_return;
    }

    const QString restaurantId = session->restaurantId;
    if (_restaurantId == restaurantId)
        co_return; // the same restaurant: the link stays, whoever signed in

    _restaurantId = restaurantId;
    _retryTimer.reset();
    try {
        resetForRestaurantChange(m_container, restaurantId);
    } catch (...) {
        // The selling screen's trouble; the link must open all the same.
        reportUncaughtError(QStringLiteral("restaurant change"), describe(std::current_exception()));
    }
    // Before connecting: the streams replay nothing, and the first "connected" must be heard.
    _signalSubscription = link->syncSignals().listen([this](const SyncSignal& signal) { _onSignal(signal); });
    _connectionSubscription = link->connection().listen([this](const bool& up) {
        if (up)
            _refreshEverything();
    });

    const bool ok = co_await link->connect(restaurantId);
    if (!self)
        co_return;
    if (ok) {
        _attempts = 0;
        m_linkOpen = true;
        co_return;
    }

    _restaurantId.reset();
    if (std::exchange(m_linkOpen, false)) {
        // A link still open for the previous restaurant must not go on feeding this one, nor outlive
        // a sign-out during the wait.
        dropSubscriptions();
        co_await link->disconnect();
        if (!self)
            co_return;
    }
    const std::chrono::milliseconds delay = kRetryDelays[std::clamp(_attempts, 0, 3)];
    ++_attempts;
    _retryTimer = m_container.timers().start(delay, [this] { requestSync(); });
}

void SyncListener::_onSignal(const SyncSignal& signal) {
    ProviderContainer& c = m_container;
    SyncTargets targets; // when they cannot be read, each of their reloads fails on its own
    attempt("sync targets", [&] { targets = c.read(syncTargetsProvider); });
    const auto names = [&signal](const char* scope) { return signal.scopes.contains(QLatin1String(scope)); };

    if (signal.touchesFloor()) {
        attempt("floor plan reload", [&] { c.invalidate(floorPlanProvider); });
        attempt("table session reload", [&] {
            if (signal.tableId)
                targets.invalidateTableSession(c, *signal.tableId);
            else if (const std::optional<QString> selected = c.read(selectedTableProvider))
                targets.invalidateTableSession(c, *selected);
        });
    }
    if (names("orders") || names("kot")) {
        attempt("takeaway orders reload", [&] { targets.invalidateTakeawayOrders(c); });
        attempt("takeaway lines reload", [&] { targets.invalidateTakeawayLines(c); });
    }
    if (names("reviews")) {
        attempt("pending reviews refresh", [&] { targets.refreshPendingReviews(c); });
        attempt("review pulse", [&] { targets.raiseReviewPulse(c); });
    }
    if (names("waiterCalls")) {
        attempt("waiter calls refresh", [&] { targets.refreshOpenWaiterCalls(c); });
        attempt("review pulse", [&] { targets.raiseReviewPulse(c); });
    }
    if (names("inventory"))
        attempt("menu version check", [&] {
            runDetached(c.notifier(menuProvider).refreshIfStale(), QStringLiteral("menu version check"));
        });
}

void SyncListener::_refreshEverything() {
    ProviderContainer& c = m_container;
    SyncTargets targets; // when they cannot be read, each of their reloads fails on its own
    attempt("sync targets", [&] { targets = c.read(syncTargetsProvider); });
    attempt("floor plan reload", [&] { c.invalidate(floorPlanProvider); });
    attempt("takeaway orders reload", [&] { targets.invalidateTakeawayOrders(c); });
    attempt("takeaway lines reload", [&] { targets.invalidateTakeawayLines(c); });
    attempt("table session reload", [&] {
        if (const std::optional<QString> selected = c.read(selectedTableProvider))
            targets.invalidateTableSession(c, *selected);
    });
    attempt("menu version check", [&] {
        runDetached(c.notifier(menuProvider).refreshIfStale(), QStringLiteral("menu version check"));
    });
    attempt("pending reviews refresh", [&] { targets.refreshPendingReviews(c); });
    attempt("waiter calls refresh", [&] { targets.refreshOpenWaiterCalls(c); });
}
