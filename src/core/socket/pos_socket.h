#pragma once

#include "core/json_read/json_write.h"
#include "core/socket/broadcast_channel.h"
#include "core/socket/reconnect_backoff.h"
#include "core/socket/sync_signal.h"
#include "core/support/print_durations.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class SessionStore;
class SocketIoClient;
class TimerSource;

// The waits and the back-off of the live link; tests shorten them. The acknowledgement waits start
// from the printing side's durations.
struct PosSocketTimings {
    std::chrono::milliseconds ack = PrintDurations::current().printAck;
    std::chrono::milliseconds ticketCreate = PrintDurations::current().ticketCreate;
    BackoffSettings reconnection{}; // 500 ms doubling to 8000 ms, moved by up to half
    std::function<double()> random; // for the back-off; default: the system's generator
    std::chrono::milliseconds connectTimeout{20000};
    // What the acknowledgement waits and the back-off wait on; none: real time.
    TimerSource* timers = nullptr;
};

// The answer to "print:ticket:create": the ledger's tickets, or none; and whether none came because the
// server stayed silent or the link dropped while the answer was awaited (the server may then hold the
// tickets all the same).
struct TicketCreation {
    std::optional<QList<QJsonObject>> tickets;
    bool timedOut = false;
    bool linkLost = false;

    bool unanswered() const { return timedOut || linkLost; }
};

struct HubRegistration {
    std::optional<QString> error;
    bool ok = false;
};

// The till's one live connection to its server, on the Socket.IO namespace "/pos". It re-publishes
// what the server sends on one broadcast stream per event and offers one operation per event the till
// sends. It holds no business logic: print payloads pass through as they are. Only the sync listener
// connects and disconnects it; everything else reads socket() to see whether the link is up. Always
// held by a shared_ptr: a connect() in flight stops once the socket is gone.
class PosSocket : public std::enable_shared_from_this<PosSocket> {
public:
    explicit PosSocket(std::shared_ptr<SessionStore> store, PosSocketTimings timings = {});
    ~PosSocket();
    PosSocket(const PosSocket&) = delete;
    PosSocket& operator=(const PosSocket&) = delete;

    // Opens a fresh connection for the restaurant. true: a socket was built and is connecting (the
    // client then reconnects by itself for as long as it exists); false: no token, nothing attempted
    // and the current socket left as it is. The token and device id are read again at every
    // handshake, reconnections included.
    QCoro::Task<bool> connect(QString restaurantId);
    // Drops the current socket, if any, and reports false on connection().
    QCoro::Task<void> disconnect();
    // disconnect() without waiting, then ends every stream. For good.
    void dispose();

    // The current client socket, or none. A link is up when there is one and it is connected.
    // Fire-and-forget emits on it wait while it is not connected and go out once it is.
    SocketIoClient* socket() const;
    bool isConnected() const;

    // The incoming streams ("sync:invalidate" and the print events) and the link state. (`signals` is
    // a word Qt keeps, hence syncSignals.)
    BroadcastStream<SyncSignal> syncSignals() const { return m_syncSignals.stream(); }
    BroadcastStream<bool> connection() const { return m_connection.stream(); }
    // Each refusal of a handshake by the server, with its text ("invalid token").
    BroadcastStream<QString> refusals() const { return m_refusals.stream(); }
    BroadcastStream<QJsonObject> hubStatus() const { return m_hubStatus.stream(); }
    BroadcastStream<QJsonObject> hubReplaced() const { return m_hubReplaced.stream(); }
    BroadcastStream<QJsonObject> tickets() const { return m_tickets.stream(); }
    BroadcastStream<QJsonObject> ticketCancels() const { return m_ticketCancels.stream(); }
    BroadcastStream<QJsonObject> ledgerChanged() const { return m_ledgerChanged.stream(); }
    BroadcastStream<QJsonObject> probeResults() const { return m_probeResults.stream(); }
    BroadcastStream<QJsonObject> printQueue() const { return m_printQueue.stream(); }
    BroadcastStream<QJsonObject> printReceived() const { return m_printReceived.stream(); }
    BroadcastStream<QJsonObject> printResult() const { return m_printResult.stream(); }
    BroadcastStream<QJsonObject> printFallback() const { return m_printFallback.stream(); }
    BroadcastStream<QJsonObject> printJobs() const { return m_printJobs.stream(); }
    BroadcastStream<QJsonObject> probeRequests() const { return m_probeRequests.stream(); }

    // "print:submit": the acknowledgement's "routed" as text; "none" when it has none, when not
    // connected or when sending fails; "timeout" when the server stays silent.
    // Payloads go out with their keys in the order written.
    QCoro::Task<QString> submitPrintJob(OrderedJson payload);
    // "print:ticket:create": the maps of the acknowledgement's "tickets" when its "ok" is true;
    // otherwise, and on every failure, none, saying whether the answer was only missed.
    QCoro::Task<TicketCreation> createTickets(OrderedJson tickets,
                                              std::optional<QString> byName = std::nullopt);
    // "print:ledger:summary": the acknowledgement when it is a map, else none.
    QCoro::Task<std::optional<QJsonObject>> ledgerSummary();
    // "print:hub:probe-printer": whether the hub took the probe ("ok" true).
    QCoro::Task<bool> requestProbeViaHub(QString ip, int port, QString printerId, QString probeId);
    // "print:hub:query": the acknowledgement when it is a map, else {"online": false, "hubs": []}.
    QCoro::Task<QJsonObject> queryHub();
    // "print:hub:set-active": whether the server took it ("ok" true).
    QCoro::Task<bool> setActiveHub(QString hubId);
    // "print:hub:register": the server's "ok" and "error", or why it could not be asked.
    QCoro::Task<HubRegistration> registerHub(QString id, QString ip, QString label, QString platform);
    // "print:ticket:report" and "print:ack": sent only when connected; whatever comes back, or nothing,
    // is swallowed.
    QCoro::Task<void> reportTicket(QString id, QJsonArray printedAreas = {}, QJsonObject failedAreas = {},
                                   std::optional<QString> via = std::nullopt, bool done = true,
                                   bool refused = false);
    QCoro::Task<void> ackPrintJob(QString jobId, bool ok, std::optional<QString> error = std::nullopt,
                                  std::optional<QString> phase = std::nullopt);
    // Without acknowledgement, whenever a socket exists (kept until it connects).
    void sendProbeResult(std::optional<QString> error, QString ip, std::optional<int> latencyMs, int port,
                         QString probeId, bool reachable);
    void unregisterHub(bool forget = false);

private:
    // linkLost: the link dropped while the acknowledgement was awaited.
    enum class AckOutcome { answered, notConnected, failed, timedOut, linkLost };
    struct AckResult {
        AckOutcome outcome = AckOutcome::notConnected;
        QJsonValue answer;
        QString failure;
    };

    QCoro::Task<AckResult> emitForAck(QString event, OrderedJson payload, std::chrono::milliseconds wait);
    void dropSocket();
    void wire(SocketIoClient* client, const QString& address);

    std::shared_ptr<SessionStore> m_store;
    PosSocketTimings m_timings;
    QPointer<SocketIoClient> m_socket;
    bool m_disposed = false;

    BroadcastChannel<SyncSignal> m_syncSignals;
    BroadcastChannel<bool> m_connection;
    BroadcastChannel<QString> m_refusals;
    BroadcastChannel<QJsonObject> m_hubStatus;
    BroadcastChannel<QJsonObject> m_hubReplaced;
    BroadcastChannel<QJsonObject> m_tickets;
    BroadcastChannel<QJsonObject> m_ticketCancels;
    BroadcastChannel<QJsonObject> m_ledgerChanged;
    BroadcastChannel<QJsonObject> m_probeResults;
    BroadcastChannel<QJsonObject> m_printQueue;
    BroadcastChannel<QJsonObject> m_printReceived;
    BroadcastChannel<QJsonObject> m_printResult;
    BroadcastChannel<QJsonObject> m_printFallback;
    BroadcastChannel<QJsonObject> m_printJobs;
    BroadcastChannel<QJsonObject> m_probeRequests;
};
