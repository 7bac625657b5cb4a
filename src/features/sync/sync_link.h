#pragma once

#include "core/socket/broadcast_channel.h"
#include "core/socket/sync_signal.h"
#include "core/state/provider.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

class PosSocket;

// What the sync listener needs of the live link: opening and closing it, the server's change signals
// and the link state. The run's PosSocket stands behind it; tests put a fake in syncLinkProvider.
class SyncLink {
public:
    virtual ~SyncLink() = default;

    // true: a connection is being made (the link then reconnects by itself); false: nothing was
    // attempted, no token allows it yet.
    virtual QCoro::Task<bool> connect(QString restaurantId) = 0;
    virtual QCoro::Task<void> disconnect() = 0;
    virtual BroadcastStream<SyncSignal> syncSignals() const = 0;
    // true on every (re)connection, false on every drop and every failed attempt.
    virtual BroadcastStream<bool> connection() const = 0;
    // Each refusal of the link's handshake by the server, with its text.
    virtual BroadcastStream<QString> refusals() const = 0;
};

// The PosSocket of the run as a SyncLink.
class PosSocketLink final : public SyncLink {
public:
    explicit PosSocketLink(std::shared_ptr<PosSocket> socket);

    QCoro::Task<bool> connect(QString restaurantId) override;
    QCoro::Task<void> disconnect() override;
    BroadcastStream<SyncSignal> syncSignals() const override;
    BroadcastStream<bool> connection() const override;
    BroadcastStream<QString> refusals() const override;

private:
    std::shared_ptr<PosSocket> m_socket;
};

extern const Provider<std::shared_ptr<SyncLink>> syncLinkProvider;

// True while the live link keeps failing (several drops and failed attempts in a row since it was last
// up): the offline chip shows it. Written by the sync listener.
extern const StateProvider<bool> liveLinkFailingProvider;
