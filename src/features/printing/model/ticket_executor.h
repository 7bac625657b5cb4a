#pragma once

// Prints the ledger tickets the server assigns to this computer ("print:ticket") on the printers of
// the ticket's print area, tries each printer again for a while, and reports to the server which
// areas printed and which failed ("print:ticket:report"). A ticket printed completely here is never
// printed here again, also after a restart.

#include "core/socket/broadcast_channel.h"
#include "core/state/container_handle.h"
#include "core/state/provider.h"
#include "features/printing/model/print_job.h"
#include "features/printing/model/print_transport.h"
#include "features/printing/model/printers.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <optional>

class TicketExecutor : public Notifier<int> {
public:
    static inline const QString kDoneKey = QStringLiteral("pos.ledgerDone.v1");
    // Tickets printed in part here: per ticket, the copies that printed and the one whose bytes may
    // be on their way, so that a till started again never sends a copy twice.
    static inline const QString kProgressKey = QStringLiteral("pos.ledgerProgress.v1");
    static constexpr int kDoneLimit = 300;
    static constexpr std::chrono::milliseconds kDeadline{45000};

    // The state: tickets being printed by this computer right now.
    const QSet<QString>& inFlight() const { return m_inFlight; }
    // Ticket ids printed completely here, oldest first.
    const std::deque<QString>& done() const { return m_done; }

    // ESC a 1, ESC E 1, "*** REPRINT ***", LF, ESC E 0, ESC a 0 right after the first ESC @, else in front.
    static QByteArray _reprintBanner(const QByteArray& bytes);
    // The wait after failed attempt n (0-based): 2, 4, 8, then 15 s.
    static std::chrono::milliseconds _pause(int attempt);
    // "<area name>@<ip>:<port>".
    static QString _areaKey(const PrintJob& job);

protected:
    int build() override;

private:
    struct Work {
        QList<PrintJob> jobs;
        QStringList keys;   // one area key per job, as the server knows it
        QStringList copies; // one name per job within the ticket: the key, "#2" after it for a second
                            // ticket on the same printer; never reported
    };
    // What printed of one ticket here, and the copy being sent now.
    struct Progress {
        QStringList printed;
        std::optional<QString> sending;
        // Of `printed`, the copies whose bytes were on their way when the till stopped: held for a
        // person once the ticket comes again.
        QStringList unsure;
    };
    enum class Outcome { printed, failed, cancelled, stopped };
    struct Attempted {
        Outcome outcome = Outcome::printed;
        QString error;
        bool unconfirmed = false; // printed as far as anyone knows: the printer did not confirm it
        std::optional<PrinterState> said = std::nullopt;
    };

    void _loadDone();
    void _remember(const QString& id);
    void _onTicket(const QJsonObject& payload);
    void _onCancel(const QJsonObject& payload);
    QCoro::Task<void> _run(QJsonObject payload, QString id);
    QCoro::Task<std::optional<Work>> _jobsFor(QJsonObject payload, QString id);
    // The area keys of a ticket with ready bytes that the spool printed here in place of the ledger.
    QStringList _printedInstead(const QJsonObject& payload) const;
    QCoro::Task<Attempted> _printUntil(PrintJob job, QString source, QDateTime deadline, QString id,
                                       QString copy);
    QCoro::Task<void> _report(QString id, QJsonArray printedAreas, QJsonObject failedAreas,
                              std::optional<QString> via, bool done, bool refused);
    void _loadProgress();
    void _storeProgress();
    void _setSending(const QString& id, const std::optional<QString>& copy);
    void _printedCopy(const QString& id, const QString& copy);
    void _forget(const QString& id);
    void _log(const QString& message, const QString& id);
    void _publish() { setState(int(m_inFlight.size())); }

    ContainerHandle m_container;
    TimerSource* m_timers = nullptr;
    QSet<QString> m_inFlight;
    QSet<QString> m_cancelled;
    std::deque<QString> m_done;
    bool m_doneLoaded = false;
    // Copies printed here, per ticket not yet printed completely (kept in the store): a redelivery
    // prints only the others, and each report carries them all.
    QHash<QString, Progress> m_printedHere;
    QStringList m_progressOrder; // ticket ids of m_printedHere, oldest first
    StreamSubscription m_tickets;
    StreamSubscription m_cancels;
};

// Reading it starts the executor; the selling shell reads it when first shown.
extern const NotifierProvider<TicketExecutor> ticketExecutorProvider;
