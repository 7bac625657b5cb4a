#pragma once

// Kitchen tickets whose "print:ticket:create" went unanswered (a time-out, or the link dropped while
// the answer was awaited) may be on the server's print ledger all the same. They wait in the spool
// (PrintSpool::awaitLedger) rather than print here at once. This holder puts them on the ledger
// again, under the same keys, on every connection and at every spool tick while the link is up, and
// drops a waiting copy as soon as the ledger hands the same ticket to this till's executor.

#include "core/socket/broadcast_channel.h"
#include "core/state/provider.h"
#include "features/printing/model/print_job.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

class PendingTimer;

class AwaitingLedger : public Notifier<int> {
public:
    AwaitingLedger();
    ~AwaitingLedger() override;

    // Whether the ledger handed this till a ticket with the job's label, area and bytes lately.
    bool delivered(const PrintJob& job) const;
    // The spool prints the job here after the ledger stayed silent: the ledger may hold the ticket all
    // the same and hand it out later, and then the job's printer has it already.
    void tookOver(const PrintJob& job);
    // The printers ("<area>@<ip>:<port>") that this till printed a ledger ticket of this label, area
    // and bytes on itself, in place of the ledger.
    QStringList printedInstead(const QString& label, const QString& area, const QByteArray& bytes) const;
    // One attempt to put the waiting tickets on the ledger again; a second call meanwhile does
    // nothing. Never fails.
    QCoro::Task<void> resend();

protected:
    int build() override;

private:
    void _onTicket(const QJsonObject& payload);
    void _startTick();
    void _resendSoon();

    QHash<QString, QDateTime> m_delivered; // a ticket's label, area and bytes, to when it came
    QHash<QString, QStringList> m_tookOver; // a ticket's label, area and bytes, to its printers here
    QStringList m_tookOverOrder;           // oldest first, so the memory stays bounded
    bool m_resending = false;
    StreamSubscription m_connection;
    StreamSubscription m_tickets;
    std::unique_ptr<PendingTimer> m_tick;
};

// Built by the print service when a ticket first waits, and kept running by the selling shell.
extern const NotifierProvider<AwaitingLedger> awaitingLedgerProvider;
