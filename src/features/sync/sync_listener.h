#pragma once

#include "core/socket/broadcast_channel.h"
#include "core/state/subscription.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class PendingTimer;
class ProviderContainer;
struct SyncSignal;

// Follows the session with the live link and turns the server's sync signals into reloads.
// The app shell creates one for the whole run.
//
// Signing in opens the link for the session's restaurant (a cashier of another restaurant reopens it,
// and drops what the selling screen held of the previous one); signing out closes it; a hand-over
// within one restaurant keeps it. While no stored token allows a connection it tries again after 3,
// 6, 12 and then every 30 s. Every (re)connection reloads everything that may have changed while the
// link was down; every signal reloads what its scopes name. A link that keeps failing shows through
// liveLinkFailingProvider, and a refused handshake has the token tried on an authorised request, so
// that a token the server no longer takes signs the till out as any refused request does. Destroying
// it ends all of this but leaves the link as it is: the link belongs to the run.
class SyncListener : public QObject {
    Q_OBJECT
public:
    explicit SyncListener(ProviderContainer& container, QObject* parent = nullptr);
    ~SyncListener() override;

private:
    // Runs _sync, one run at a time: a request during a run makes one more run after it, so that
    // a sign-out or a change of restaurant while connect() waits is always acted on, in order.
    void requestSync();
    QCoro::Task<> syncRuns();
    QCoro::Task<> _sync();
    void _onSignal(const SyncSignal& signal);
    void _refreshEverything();
    void linkWentUp(bool up);
    void linkRefused(const QString& message);
    QCoro::Task<> checkToken();
    void dropSubscriptions();

    ProviderContainer& m_container;
    Subscription m_sessionSubscription;
    StreamSubscription m_signalSubscription;
    StreamSubscription m_connectionSubscription;
    StreamSubscription m_refusalSubscription;
    std::optional<QString> m_restaurantId; // the restaurant the link is meant to be open for
    std::unique_ptr<PendingTimer> m_retryTimer;
    int m_attempts = 0;      // failed opening attempts in a row
    int m_linkFailures = 0;  // drops and failed handshakes since the link was last up
    bool m_checkingToken = false;
    bool m_linkOpen = false; // a connect() said yes and no disconnect() followed
    bool m_syncing = false;
    bool m_syncAgain = false;
};
