#pragma once

#include "core/json_read/json_write.h"
#include "core/socket/broadcast_channel.h"
#include "core/state/provider.h"
#include "features/printing/model/print_job.h"
#include "features/printing/model/print_transport.h"
#include "features/printing/model/spool_store.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class PendingTimer;
class PreferenceStore;
class QTimer;
class TimerSource;

// What the spool needs of the rest of the till to reach the print hub: whether another machine
// serves as hub, the relay through the live socket, the hub's outcomes, and the notice that a
// relayed job printed here after all.
class SpoolLink {
public:
    virtual ~SpoolLink() = default;

    // Hub mode is off on this machine and the server lists a hub online. False when either cannot
    // be read.
    virtual bool hubServesElsewhere() = 0;
    // "print:submit": "hub", another routing word, "none" or "timeout".
    virtual QCoro::Task<QString> submit(OrderedJson payload) = 0;
    virtual BroadcastStream<QJsonObject> printReceived() = 0;
    virtual BroadcastStream<QJsonObject> printResult() = 0;
    virtual BroadcastStream<QJsonObject> printFallback() = 0;
    // "print:job:printed-here", without acknowledgement, when a client socket exists.
    virtual void announcePrintedHere(const QString& serverId) = 0;
};

// The live socket, the hub switch and the hub status of the container.
extern const Provider<std::shared_ptr<SpoolLink>> spoolLinkProvider;

struct SendResult {
    int printed = 0; // printed here, or by the hub, during the call
    int queued = 0;  // left in the spool
    bool operator==(const SendResult&) const = default;
};

// The published job list, in order of arrival. The jobs are the spool's own records, shared by
// every published list; each publication is a new revision, so watchers hear of every one.
struct SpoolState {
    QList<std::shared_ptr<PrintJob>> jobs;
    quint64 revision = 0;
    bool operator==(const SpoolState& other) const { return revision == other.revision; }
};

// This machine's persistent queue of print jobs: it keeps every ticket that did not print yet and
// prints each once, straight to its printer or through the print hub, across restarts. The queue
// is written to the preference store (the journal "pos.printQueue.v1") before any call that changed
// it returns.
class StoreHealth;

class PrintSpool : public Notifier<SpoolState> {
public:
    static inline const QString kStoreKey = QStringLiteral("pos.printQueue.v1");

    PrintSpool();
    ~PrintSpool() override;

    // Attempts each new job at once, one after the other; keeps the ones that did not print. The jobs
    // are stored before the first attempt and each leaves the store as it prints, so a till killed
    // meanwhile finds the rest after a restart.
    QCoro::Task<SendResult> send(QList<PrintJob> jobs);
    // Adds the jobs without attempting them (held ones, stand-by copies, plain queued ones).
    void hold(QList<PrintJob> jobs);
    // Drops every job the id covers.
    void remove(const QString& id);
    void clear();
    // Every job that is not held becomes due now and prints here; then one pass.
    QCoro::Task<void> retryNow();
    // The held jobs (or the one with the id `only`) print here, straight to their printers.
    QCoro::Task<void> releaseHeld(std::optional<QString> only = std::nullopt);
    void discardHeld();
    int heldCount() const;

    // Jobs the server's print ledger may already hold (its answer was lost), each with its ledger
    // key: they wait as long as the hub's silence bound and then print here, unless the ledger
    // confirms them first. Stored like every other job.
    void awaitLedger(QList<PrintJob> jobs);
    // The jobs still waiting for the ledger, held ones left out.
    QList<std::shared_ptr<PrintJob>> awaitingLedger() const;
    // The ledger has the tickets of these keys (taken) and their copies here go; or it refused
    // them, and they print here now.
    void ledgerSettled(const QStringList& keys, bool taken);

    // A copy printed elsewhere on this machine (the executor's, the hub's) that its printer did not
    // confirm: held here for a person with what the printer said; never sent by itself.
    void holdUnconfirmed(PrintJob job, std::optional<PrinterState> said);
    // Why a ticket the printer did not confirm waits for a person.
    static QString notConfirmedText(std::optional<PrinterState> said);

    // The hub printer on this machine finished or took a relayed job.
    void hubFinished(const QString& id, bool ok);
    void hubTook(const QString& id);

    // Remembered outcomes of the hub: job id to the time it was remembered (the last 600 s).
    const QHash<QString, QDateTime>& printedByHub() const { return m_printedByHub; }
    const QHash<QString, QDateTime>& handedBack() const { return m_handedBack; }
    // Working through the queue by itself: printing, or still restoring the stored queue.
    bool isPumping() const { return m_pumping || (!m_restored && m_store); }

    // The back-off after `attempts` failed attempts.
    static std::chrono::milliseconds backoff(int attempts);

protected:
    SpoolState build() override;

private:
    enum class Relay { printed, owned, declined };
    struct RelayLead {
        QString id;
        Relay outcome = Relay::declined;
        QDateTime at;
    };
    // One batch's relays by area and ticket bytes, and the jobs of the batch not attempted yet.
    struct RelayLeads {
        QHash<QByteArray, RelayLead> byKey;
        QList<std::shared_ptr<PrintJob>> waiting;
    };

    void _restoreLater();
    void _restoreStep();
    void _restore(SpoolStore::Loaded loaded);
    void ensureRestored();
    QList<std::shared_ptr<PrintJob>> _fresh(const QList<PrintJob>& jobs) const;
    QCoro::Task<void> _pump();
    QCoro::Task<void> _pumpPass();
    QCoro::Task<bool> _attempt(std::shared_ptr<PrintJob> job, std::shared_ptr<RelayLeads> leads);
    QCoro::Task<Relay> _relay(std::shared_ptr<PrintJob> job);
    QCoro::Task<bool> _sendDirect(std::shared_ptr<PrintJob> job);
    void _markSending(PrintJob& job);
    void _markConnecting(PrintJob& job);
    void _settle(const std::shared_ptr<PrintJob>& job, bool printed);
    void _carry(const PrintJob& lead, Relay outcome, const QDateTime& at, const RelayLeads& leads);
    void _takeOverFromLedger(PrintJob& job);
    void _scheduleWake();
    // Adds jobs to the end of the list, stores it and wakes the pump.
    void _enqueue(const QList<std::shared_ptr<PrintJob>>& added);
    void _startTick();
    void _persist();
    QString _retryKey() const;
    void _publish(QList<std::shared_ptr<PrintJob>> jobs);
    void _onResult(const QJsonObject& payload);
    void _onFallback(const QJsonObject& payload);
    void _handBack(const QString& id);
    void _holdBack(const QString& id);
    void _removeCovered(const QString& id);
    void _remember(QHash<QString, QDateTime>& outcomes, const QString& id);
    bool _coveredBy(const QHash<QString, QDateTime>& outcomes, const QString& jobId) const;
    void _log(const QString& tag, const QString& message, const std::optional<QString>& job = std::nullopt);
    void _startPump();

    std::shared_ptr<SpoolLink> m_link;
    std::unique_ptr<SpoolStore> m_store;
    // A restore under way, read a slice per turn until a call needs the whole queue.
    std::unique_ptr<SpoolStore::Loading> m_loading;
    QTimer* m_restoreTimer = nullptr;
    ProviderContainer* m_container = nullptr;
    TimerSource* m_timers = nullptr;
    QHash<QString, QDateTime> m_printedByHub;
    QHash<QString, QDateTime> m_handedBack;
    // Jobs `send` is attempting, not in the list yet but stored.
    QList<std::shared_ptr<PrintJob>> m_inFlight;
    // Printed, still in the list until their pass ends, no longer stored.
    QSet<const PrintJob*> m_printed;
    bool m_restored = false;
    bool m_pumping = false;
    bool m_storeFailing = false;
    // Where a queue the store refused leaves its retry, so that it lands once the disk takes it.
    std::shared_ptr<StoreHealth> m_health;
    quint64 m_revision = 0;
    std::unique_ptr<PendingTimer> m_tick;
    std::unique_ptr<PendingTimer> m_wake;
    StreamSubscription m_results;
    StreamSubscription m_fallbacks;
};

// The spool of the run: built on first read (the selling shell reads it when first shown) and kept
// for the rest of the run.
extern const NotifierProvider<PrintSpool> printSpoolProvider;
