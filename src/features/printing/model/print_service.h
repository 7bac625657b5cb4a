#pragma once

// The one way the rest of the till prints: bills and estimates, the kitchen tickets (KOTs) of an
// order, stand-by copies while the print hub prints, orders relayed from elsewhere, and table QR
// slips. It picks the printers, renders each ticket once, and delivers the jobs either onto the
// server's print ledger (live socket up and the server takes them) or into the local print spool.

#include "core/state/provider.h"
#include "features/checkout/model/checkout_state.h"
#include "features/printing/model/print_job.h"
#include "features/printing/model/print_line.h"
#include "features/printing/model/printers.h"
#include "features/printing/model/relayed_kot.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// What a print request answers instead of failing. Callers tell the cashier from noPrinter alone: a
// ticket queued in the spool counts as printed.
struct PrintOutcome {
    int sent = 0;   // tickets the ledger took (or already had), or jobs the spool sent at once
    int queued = 0; // jobs left waiting in the spool
    bool noPrinter = false;

    // Nothing printed: no session, no enabled printer or nothing to print.
    static PrintOutcome none() { return PrintOutcome{0, 0, true}; }
    bool operator==(const PrintOutcome&) const = default;
};
Q_DECLARE_METATYPE(PrintOutcome)

struct BillPrint {
    std::optional<QString> billLabel;
    std::optional<QString> customerName;
    bool estimate = false;
    QList<PosPrinter> to; // empty: the counter printers, else every enabled printer
};

struct KotPrint {
    // The job id for a printer; none (or no rule) gives the default id.
    std::function<std::optional<QString>(const PosPrinter&)> idFor;
    std::optional<QString> orderNote;
    bool qrOrder = false;
    bool relayable = true;
    // None: the signed-in cashier. Empty: nobody (the ticket has no "By:" line).
    std::optional<QString> staffName;
    std::optional<QString> tableName;
};

class PrintService {
public:
    explicit PrintService(ProviderContainer& container) : m_container(&container) {}
    virtual ~PrintService() = default;
    PrintService(const PrintService&) = delete;
    PrintService& operator=(const PrintService&) = delete;

    virtual QCoro::Task<PrintOutcome> bill(QList<PrintLine> lines, QString billNumber, QString kindLabel,
                                           CheckoutState state, std::optional<QString> tableName,
                                           BillPrint options = {});
    // The KOTs of a new order, delivered under the order id (the number when there is none).
    // `number` is the order number, "" when there is none; `kindLabel` "Dine in", "Takeaway" ...
    virtual QCoro::Task<PrintOutcome> kot(QList<PrintLine> lines, std::optional<QString> orderId,
                                          std::optional<QString> orderNote, QString number, QString kindLabel,
                                          std::optional<QString> tableName);
    // The same tickets, held by the spool as stand-by copies while the print hub prints the order.
    virtual QCoro::Task<void> kotStandby(QList<PrintLine> lines, QString orderId,
                                         std::optional<QString> orderNote, QString number, QString kindLabel,
                                         std::optional<QString> tableName);
    // One KOT per print area with an enabled printer, and one "KITCHEN TICKET" of the lines no printer
    // takes for every enabled printer; made, not delivered.
    virtual QCoro::Task<QList<PrintJob>> kotJobs(QList<PrintLine> lines, QString kotNumber,
                                                 QString orderTypeLabel, KotPrint options = {});
    virtual QCoro::Task<PrintOutcome> sendJobs(QList<PrintJob> jobs);
    virtual QCoro::Task<PrintOutcome> qrSlip(QString tableName, QList<PosPrinter> printers, QString link);
    // The KOT jobs of an order relayed from elsewhere, ids "hub:<source id>:<printer id>", never
    // relayed again; made, not delivered.
    virtual QCoro::Task<QList<PrintJob>> relayedKot(RelayedKot order, std::optional<QString> staffName,
                                                    QString sourceId);

    // Puts the tickets that wait in the spool for the ledger on it again, under their keys. With the
    // ledger's answer their copies here go; refused, they print here now; unanswered, they keep
    // waiting. Never fails.
    virtual QCoro::Task<void> resendAwaiting();

    // FNV-1a, 32 bits, of the bytes: the ledger key's fingerprint of a ticket.
    static quint32 _fnv1a(const QByteArray& bytes);

protected:
    // For fakes that override what they use; without a container every call prints nothing.
    PrintService() = default;

private:
    struct Pair {
        PosPrinter printer;
        int ticket = 0; // index into the tickets rendered by this call
    };

    QCoro::Task<QList<PosPrinter>> _printers();
    static QList<PosPrinter> _targets(const QList<PosPrinter>& enabled, const QList<PosPrinter>& to);
    QCoro::Task<PrintOutcome> _run(QList<Pair> pairs, QList<QByteArray> tickets, QString kind, QString label);
    static QList<PrintJob> _jobs(const QList<Pair>& pairs, const QList<QByteArray>& tickets,
                                 const QString& kind, const QString& label,
                                 const std::function<std::optional<QString>(const PosPrinter&)>& idFor,
                                 bool relayable);
    QCoro::Task<PrintOutcome> _deliver(QList<PrintJob> jobs, QString label, QString kind, bool unique);
    PrintOutcome _awaitLedger(QList<PrintJob> jobs, const QStringList& keys);
    std::optional<QString> _staffName() const;

    ProviderContainer* m_container = nullptr;
};

// The run's one print service.
extern const Provider<std::shared_ptr<PrintService>> printServiceProvider;
