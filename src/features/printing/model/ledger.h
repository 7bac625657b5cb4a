#pragma once

// The till's view of the server's print ledger: three counts kept current from the live socket, the
// ledger's tickets with a one-line status each, and releasing or discarding tickets.

#include "core/socket/broadcast_channel.h"
#include "core/state/provider.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

struct LedgerSummary {
    int unprinted = 0;
    int held = 0;
    int late = 0;

    // None when a present count is not a number.
    static std::optional<LedgerSummary> fromMap(const QJsonObject& json);
    bool operator==(const LedgerSummary&) const = default;
};

struct LedgerTicket {
    QString id;
    QString label = QStringLiteral("Ticket");
    QString state = QStringLiteral("QUEUED");
    int attempts = 0;
    qint64 ageMs = 0;
    bool late = false;
    std::optional<QString> lastError;
    std::optional<QString> createdByName;

    bool held() const { return state == QLatin1String("HELD"); }
    // "Held · waited 12 min", "Printing now · just now", "Retrying · 3 min", "Waiting · 1 min".
    QString status() const;
    static QString ageText(qint64 ageMs);

    // Throws std::invalid_argument when "attempts" or "ageMs" is present but not a number.
    static LedgerTicket fromMap(const QJsonObject& json);
    bool operator==(const LedgerTicket&) const = default;
};

struct LedgerTickets {
    QList<LedgerTicket> printed;
    QList<LedgerTicket> unprinted;
    bool operator==(const LedgerTickets&) const = default;
};

// What the ledger side needs of the live socket; tests put their own.
class LedgerLink {
public:
    virtual ~LedgerLink() = default;

    virtual BroadcastStream<bool> connection() = 0;
    virtual BroadcastStream<QJsonObject> tickets() = 0;
    virtual BroadcastStream<QJsonObject> ticketCancels() = 0;
    virtual BroadcastStream<QJsonObject> ledgerChanged() = 0;
    // "print:ledger:summary": the answer when it is an object, else none.
    virtual QCoro::Task<std::optional<QJsonObject>> summary() = 0;
    // "print:ticket:report", only while connected; never fails, never repeats.
    virtual QCoro::Task<void> report(QString id, QJsonArray printedAreas, QJsonObject failedAreas,
                                     std::optional<QString> via, bool done, bool refused) = 0;
};

// The live socket of the run; rebuilt with posSocketProvider.
extern const Provider<std::shared_ptr<LedgerLink>> ledgerLinkProvider;

// The ledger's counts, 0, 0, 0 until the server first answers. Lives for the run once read.
class LedgerSummaryNotifier : public Notifier<LedgerSummary> {
public:
    // Asks the server for the counts; no answer leaves them as they are. Never fails.
    QCoro::Task<void> refresh();

protected:
    LedgerSummary build() override;

private:
    void take(const QJsonObject& payload);

    StreamSubscription m_changed;
    StreamSubscription m_connection;
};
extern const NotifierProvider<LedgerSummaryNotifier> ledgerSummaryProvider;

// GET "/pos-print/tickets", loaded again whenever the summary changes; dropped when nobody watches.
extern const FutureProvider<LedgerTickets> ledgerTicketsProvider;

// True while a release or discard runs; a second one meanwhile does nothing.
extern const StateProvider<bool> ledgerActionBusyProvider;

// POST "/pos-print/release" or "/pos-print/discard" with {"ids": ids}, then the summary is asked for
// again. Transport failures are swallowed: the counts show what the server did.
QCoro::Task<void> ledgerRelease(ProviderContainer& container, QStringList ids);
QCoro::Task<void> ledgerDiscard(ProviderContainer& container, QStringList ids);
