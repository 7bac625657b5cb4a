/*
 * Warns in the top bar that the server cannot be reached or that the live link keeps failing. Both
 * watches lead to showState, which picks the text and the visibility, while watchPing runs the
 * timer only when the server is offline and the chip is on screen. The timer fires once per arming
 * and renews itself after each ping for as long as both still hold.
 */
#include "features/pos/shell/offline_chip.h"

#include "core/api/http_client.h"
#include "core/support/async_runner.h"
#include "features/sync/sync_link.h"

namespace {

// Its outcome reaches serverOnlineProvider through the client; the reply itself is of no interest.
QCoro::Task<> pingServer(std::shared_ptr<HttpClient> client) {
    // An offline server makes failure the usual outcome here, so it is swallowed rather than
    // passed on to the runner.
    try {
        co_await client->put(QStringLiteral("/common-auth/ping"));
    } catch (...) {
    }
}

} // namespace

OfflineChip::OfflineChip(ProviderContainer& container, QWidget* parent)
    : TopBarChip(parent), m_container(&container) {
    setObjectName(QStringLiteral("OfflineChip"));
    setIcon(QStringLiteral("cloud_off"), &AppColorsTheme::error);
    setLabel(QStringLiteral("No connection"), &AppColorsTheme::error);
    // Nothing happens on a press, so the pointer does not suggest a button.
    setCursor(Qt::ArrowCursor);
    setVisible(false);
    watch(container, this, serverOnlineProvider, [this](bool online) {
        // Must come before watchPing, which starts no timer unless the chip is already visible.
        showState();
        watchPing(online);
    });
    watch(container, this, liveLinkFailingProvider, [this](bool) { showState(); });
}

void OfflineChip::showState() {
    const bool online = m_container->read(serverOnlineProvider);
    const bool linkFailing = m_container->read(liveLinkFailingProvider);
    // Being offline takes precedence: if the link fails as well, the text is still the one about
    // the server.
    setToolTip(online ? QStringLiteral("The till's live link to the server keeps failing; it keeps trying. "
                                       "Changes from other tills may not show until it is back.")
                      : QStringLiteral("The till cannot reach the server. Orders and payments will not go "
                                       "through until it is back."));
    setVisible(!online || linkFailing);
}

OfflineChip::~OfflineChip() = default;

void OfflineChip::showEvent(QShowEvent* event) {
    TopBarChip::showEvent(event);
    // Covers a chip that went offline while its window was hidden, when watchPing had refused to
    // start.
    watchPing(m_container->read(serverOnlineProvider));
}

void OfflineChip::hideEvent(QHideEvent* event) {
    TopBarChip::hideEvent(event);
    m_timer.reset();
}

void OfflineChip::watchPing(bool online) {
    // Dropping the old timer first starts the wait of 8 s anew and stops the pings when the early
    // return follows.
    m_timer.reset();
    if (online || !isVisible())
        return;
    armTimer();
}

void OfflineChip::armTimer() {
    // Re-arming destroys the handle that is calling us, so it is the last step.
    m_timer = m_container->timers().start(kPingEvery, [this] {
        // A local copy, because both branches at the end destroy this closure along with m_timer.
        OfflineChip* self = this;
        try {
            runDetached(pingServer(self->m_container->read(httpClientProvider)),
                        QStringLiteral("offline ping"));
        } catch (...) {
            // No client could be built: the next tick tries again.
        }
        if (self->isVisible() && !self->m_container->read(serverOnlineProvider))
            self->armTimer();
        else
            self->m_timer.reset();
    });
}
