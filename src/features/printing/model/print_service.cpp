/*
 * Turns bills, kitchen orders and QR slips into print jobs and gets them delivered. Each request
 * picks its printers, renders its tickets and pairs printers with ticket numbers; _jobs() makes
 * one job per pair, and _deliver() decides who prints. With the link up the jobs are offered to
 * the server's ledger first, and the local spool prints only when the server is out of reach or
 * did not take them. When the answer is lost the jobs wait in the spool under their ledger keys,
 * and resendAwaiting() later offers them again under the same keys.
 */
#include "features/printing/model/print_service.h"

#include "core/socket/pos_socket.h"
#include "core/socket/pos_socket_provider.h"
#include "core/state/provider_container.h"
#include "core/support/app_clock.h"
#include "features/auth/model/session_provider.h"
#include "features/printing/model/awaiting_ledger.h"
#include "features/printing/model/print_log.h"
#include "features/printing/model/print_spool.h"
#include "features/printing/model/ticket_layouts.h"
#include "features/printing/model/ticket_settings.h"

#include "core/json_read/json_read.h"

#include <QSet>

#include <algorithm>

namespace {

const QString kLedger = QStringLiteral("ledger");
const QString kKitchenTicket = QStringLiteral("KITCHEN TICKET");

// The match is exact and has a catch-all, so the "Estimate" that bill() uses is sent as "OTHER".
QString ledgerKind(const QString& kind) {
    if (kind == QLatin1String("Bill"))
        return QStringLiteral("BILL");
    if (kind == QLatin1String("QR"))
        return QStringLiteral("QR");
    if (kind == QLatin1String("KOT"))
        return QStringLiteral("KOT");
    return QStringLiteral("OTHER");
}

// An empty name becomes none, so the stored job holds null for its area instead of an empty text.
std::optional<QString> areaOf(const PosPrinter& printer) {
    if (printer.areaName.isEmpty())
        return std::nullopt;
    return printer.areaName;
}

// The key is passed in rather than worked out here, because a resend must use the key of the first
// try for the server to recognise the ticket.
OrderedJson ledgerEntry(const PrintJob& job, const QString& key, const QString& kind) {
    OrderedJson entry = OrderedJson::object();
    entry.add(u"key", key)
        .add(u"kind", ledgerKind(kind))
        .add(u"label", job.label)
        .add(u"areaName", job.areaName.value_or(QString()).trimmed())
        .addLatin1(u"bytesB64", job.bytes.toBase64());
    return entry;
}

// One line per ticket the ledger answered for.
void logLedgerAnswers(ProviderContainer& container, const QList<QJsonObject>& tickets, qsizetype sent) {
    for (const QJsonObject& ticket : tickets) {
        // Only a real boolean true counts; a missing or oddly typed value is logged as a new
        // ticket.
        const bool existed = ticket.value(u"existed").isBool() && ticket.value(u"existed").toBool();
        const QString message = existed
                                    ? QStringLiteral("already on the ledger (") +
                                          asStr(ticket.value(u"status")) + QStringLiteral("); not repeated")
                                    : QStringLiteral("put on the ledger");
        logPrint(container, kLedger, message, asStr(ticket.value(u"id")));
    }
    // The number sent counts distinct keys, not jobs, so copies that shared one entry are not
    // reported as left out.
    if (tickets.size() < sent)
        logPrint(container, kLedger,
                 QStringLiteral("the server listed %1 of %2 tickets; the others are not printed here")
                     .arg(tickets.size())
                     .arg(sent));
}

// Settings that cannot be read give a default-made Settings, so the ticket is still printed, only
// with the default layout choices.
template <class Settings, class P>
QCoro::Task<Settings> settingsOf(ProviderContainer& container, P provider) {
    try {
        QCoro::Task<Settings> reading = container.future(provider);
        Settings settings = co_await std::move(reading);
        co_return settings;
    } catch (...) {
        co_return Settings{};
    }
}

} // namespace

// A 32-bit FNV-1a hash, wrapping on overflow. The cast to quint8 keeps bytes above 127 from being
// sign-extended before the xor. The result is part of the ledger key, so another hash would make a
// repeated kitchen ticket look new to the server.
quint32 PrintService::_fnv1a(const QByteArray& bytes) {
    quint32 hash = 2166136261u;
    for (const char byte : bytes) {
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    return hash;
}

std::optional<QString> PrintService::_staffName() const {
    const std::optional<PosSession>& session = m_container->read(sessionProvider);
    if (!session)
        return std::nullopt;
    return session->name;
}

// A printer list that fails to load gives an empty list, the same as having no enabled printer,
// and the callers then print nothing.
QCoro::Task<QList<PosPrinter>> PrintService::_printers() {
    QList<PosPrinter> all;
    try {
        QCoro::Task<QList<PosPrinter>> reading = m_container->future(printersProvider);
        all = co_await std::move(reading);
    } catch (...) {
        co_return QList<PosPrinter>{};
    }
    QList<PosPrinter> enabled;
    for (const PosPrinter& printer : all) {
        if (printer.isEnabled)
            enabled.append(printer);
    }
    co_return enabled;
}

// Printers named by the caller win and are used as given, without a check that they are enabled.
// Otherwise the enabled printers of the area "counter" are used, whatever its letter case, and
// without one all enabled printers: Counter and Kitchen give Counter alone, Kitchen and Bar give
// both.
QList<PosPrinter> PrintService::_targets(const QList<PosPrinter>& enabled, const QList<PosPrinter>& to) {
    if (!to.isEmpty())
        return to;
    QList<PosPrinter> counter;
    for (const PosPrinter& printer : enabled) {
        if (printer.areaName.trimmed().toLower() == QLatin1String("counter"))
            counter.append(printer);
    }
    return counter.isEmpty() ? enabled : counter;
}

QCoro::Task<PrintOutcome> PrintService::bill(QList<PrintLine> lines, QString billNumber, QString kindLabel,
                                             CheckoutState state, std::optional<QString> tableName,
                                             BillPrint options) {
    if (!m_container)
        co_return PrintOutcome::none();
    // Held as a copy because it is used after the awaits below, during which the session may
    // change.
    const std::optional<PosSession> session = m_container->read(sessionProvider);
    if (!session)
        co_return PrintOutcome::none();
    QCoro::Task<QList<PosPrinter>> reading = _printers();
    const QList<PosPrinter> enabled = co_await std::move(reading);
    if (enabled.isEmpty())
        co_return PrintOutcome::none();
    const QList<PosPrinter> targets = _targets(enabled, options.to);

    QCoro::Task<BillSettings> settingsReading = settingsOf<BillSettings>(*m_container, billSettingsProvider);
    const BillSettings settings = co_await std::move(settingsReading);
    const QByteArray ticket =
        buildBill(state, lines, billNumber, kindLabel, tableName, session->name, options.customerName,
                  options.billLabel, options.estimate, *session, settings);
    // There is one rendered ticket, so each printer is paired with ticket number 0.
    QList<Pair> pairs;
    for (const PosPrinter& printer : targets)
        pairs.append(Pair{printer, 0});

    const QString kind = options.estimate ? QStringLiteral("Estimate") : QStringLiteral("Bill");
    // Number "1042" gives "Bill 1042", and a blank number gives just "Bill". The label becomes
    // part of the ledger key as well as of the job.
    const QString label = billNumber.trimmed().isEmpty() ? kind : kind + QLatin1Char(' ') + billNumber;
    QCoro::Task<PrintOutcome> running = _run(std::move(pairs), {ticket}, kind, label);
    const PrintOutcome outcome = co_await std::move(running);
    co_return outcome;
}

// Delivers tickets that are new on every print: with no id rule the jobs get default ids, and the
// ledger keys are made unique by time.
QCoro::Task<PrintOutcome> PrintService::_run(QList<Pair> pairs, QList<QByteArray> tickets, QString kind,
                                             QString label) {
    if (pairs.isEmpty())
        co_return PrintOutcome::none();
    QList<PrintJob> jobs = _jobs(pairs, tickets, kind, label, {}, true);
    QCoro::Task<PrintOutcome> delivering = _deliver(std::move(jobs), label, kind, true);
    const PrintOutcome outcome = co_await std::move(delivering);
    co_return outcome;
}

QList<PrintJob> PrintService::_jobs(const QList<Pair>& pairs, const QList<QByteArray>& tickets,
                                    const QString& kind, const QString& label,
                                    const std::function<std::optional<QString>(const PosPrinter&)>& idFor,
                                    bool relayable) {
    // One address, one copy of each rendered ticket: two printer records of one printer print once.
    QSet<QString> seen;
    QList<PrintJob> jobs;
    const QDateTime now = AppClock::now();
    for (const Pair& pair : pairs) {
        const PosPrinter& printer = pair.printer;
        // The ticket number is part of the place, so one address can still get two different
        // tickets: numbers 0 and 1 differ, while a second record of that address with number 0 is
        // skipped.
        const QString place = printer.address() + QLatin1Char('#') + QString::number(pair.ticket);
        if (seen.contains(place))
            continue;
        seen.insert(place);
        // Stays none without an id rule or when the rule gives none; the job then takes a default
        // id.
        std::optional<QString> id;
        if (idFor)
            id = idFor(printer);
        jobs.append(PrintJob::make(id.value_or(PrintJob::defaultId(printer.ip, printer.port)), kind, label,
                                   printer.name, printer.ip, printer.port, areaOf(printer),
                                   tickets.at(pair.ticket), now, relayable));
    }
    // An order that gives one printer two tickets under one id rule sends both.
    PrintJob::numberRepeats(jobs);
    return jobs;
}

// Renders one ticket for each area that has an enabled printer, and one more for the lines no such
// area takes. Say line A is for area 1, B for areas 1 and 2, and C for area 3, which has no
// printer. Area 1 prints A and B, area 2 prints B, and C goes on a general kitchen ticket to all
// enabled printers. The jobs are only made here; the caller delivers or holds them.
QCoro::Task<QList<PrintJob>> PrintService::kotJobs(QList<PrintLine> lines, QString kotNumber,
                                                   QString orderTypeLabel, KotPrint options) {
    if (!m_container || lines.isEmpty())
        co_return QList<PrintJob>{};
    QCoro::Task<QList<PosPrinter>> reading = _printers();
    const QList<PosPrinter> enabled = co_await std::move(reading);
    if (enabled.isEmpty())
        co_return QList<PrintJob>{};
    QCoro::Task<KotSettings> settingsReading = settingsOf<KotSettings>(*m_container, kotSettingsProvider);
    const KotSettings settings = co_await std::move(settingsReading);

    // Three cases: a name not set means the signed-in person, a name set but empty means no name
    // on the ticket, and any other name is used as it is.
    std::optional<QString> staffName;
    if (!options.staffName)
        staffName = _staffName();
    else if (!options.staffName->isEmpty())
        staffName = options.staffName;

    // Areas are kept in the order the lines first mention them, which fixes the order of the
    // tickets and jobs.
    QStringList areaIds;
    for (const PrintLine& line : lines) {
        for (const QString& id : line.areaIds) {
            if (!areaIds.contains(id))
                areaIds.append(id);
        }
    }

    QList<QByteArray> tickets;
    QList<Pair> pairs;
    // Adds a rendered ticket and returns its position, which the pairs carry so that _jobs() can
    // find its bytes.
    const auto render = [&](const QString& title, const QList<PrintLine>& ticketLines) {
        tickets.append(buildKot(title, ticketLines, options.orderNote, kotNumber, orderTypeLabel,
                                options.qrOrder, settings, staffName, options.tableName));
        return int(tickets.size()) - 1;
    };

    QSet<QString> routed;
    for (const QString& areaId : areaIds) {
        QList<PosPrinter> printers;
        for (const PosPrinter& printer : enabled) {
            if (printer.areaId == areaId)
                printers.append(printer);
        }
        // The area is not marked as routed, so a line that has no other area with a printer falls
        // through to the general ticket below.
        if (printers.isEmpty())
            continue;
        routed.insert(areaId);
        QList<PrintLine> areaLines;
        for (const PrintLine& line : lines) {
            if (line.areaIds.contains(areaId))
                areaLines.append(line);
        }
        // The title comes from the first matching printer: "Grill" gives "GRILL TICKET", and a
        // blank name gives the general title.
        const QString areaName = printers.first().areaName.trimmed().toUpper();
        const int ticket =
            render(areaName.isEmpty() ? kKitchenTicket : areaName + QStringLiteral(" TICKET"), areaLines);
        for (const PosPrinter& printer : printers)
            pairs.append(Pair{printer, ticket});
    }

    QList<PrintLine> unrouted;
    for (const PrintLine& line : lines) {
        // One routed area is enough for a line to count as taken. A line without areas matches
        // nothing and stays unrouted.
        const bool taken = std::any_of(line.areaIds.begin(), line.areaIds.end(),
                                       [&routed](const QString& id) { return routed.contains(id); });
        if (!taken)
            unrouted.append(line);
    }
    if (!unrouted.isEmpty()) {
        const int ticket = render(kKitchenTicket, unrouted);
        // Printers that already got an area ticket get this one too; its ticket number differs, so
        // _jobs() keeps both.
        for (const PosPrinter& printer : enabled)
            pairs.append(Pair{printer, ticket});
    }

    QList<PrintJob> jobs = _jobs(pairs, tickets, QStringLiteral("KOT"), QStringLiteral("KOT ") + kotNumber,
                                 options.idFor, options.relayable);
    co_return jobs;
}

QCoro::Task<PrintOutcome> PrintService::kot(QList<PrintLine> lines, std::optional<QString> orderId,
                                            std::optional<QString> orderNote, QString number,
                                            QString kindLabel, std::optional<QString> tableName) {
    KotPrint options;
    options.orderNote = std::move(orderNote);
    options.tableName = std::move(tableName);
    QCoro::Task<QList<PrintJob>> making = kotJobs(std::move(lines), number, std::move(kindLabel), options);
    QList<PrintJob> jobs = co_await std::move(making);
    // The order id, or the number without one, stands in the ledger key in place of the jobs' own
    // label. With unique false, printing the same content for the same order again gives the same
    // key, which the server can answer as already known.
    QCoro::Task<PrintOutcome> delivering =
        _deliver(std::move(jobs), orderId.value_or(number), QStringLiteral("KOT"), false);
    const PrintOutcome outcome = co_await std::move(delivering);
    co_return outcome;
}

// Makes copies of an order that the hub is expected to print and leaves them in the spool as a
// reserve, without offering them to the ledger or sending them. Nothing is reported back to the
// caller.
QCoro::Task<void> PrintService::kotStandby(QList<PrintLine> lines, QString orderId,
                                           std::optional<QString> orderNote, QString number,
                                           QString kindLabel, std::optional<QString> tableName) {
    if (!m_container)
        co_return;
    KotPrint options;
    options.orderNote = std::move(orderNote);
    options.tableName = std::move(tableName);
    // These copies stand in for the hub's own print, so they must not be relayed to it in turn.
    options.relayable = false;
    // "order:<id>" lets the hub's outcome for the order cover every copy of it.
    options.idFor = [orderId](const PosPrinter& printer) -> std::optional<QString> {
        return QStringLiteral("order:") + orderId + QLatin1Char(':') + printer.id;
    };
    QCoro::Task<QList<PrintJob>> making =
        kotJobs(std::move(lines), std::move(number), std::move(kindLabel), options);
    QList<PrintJob> jobs = co_await std::move(making);
    const QDateTime now = AppClock::now();
    // The copies must be marked as relayed before they reach the spool, since a job from make() is
    // due at once and not relayed. One moment serves all copies of the order.
    for (PrintJob& job : jobs) {
        job.relayed = true;
        job.relayedAt = now;
    }
    m_container->notifier(printSpoolProvider).hold(std::move(jobs));
}

QCoro::Task<PrintOutcome> PrintService::sendJobs(QList<PrintJob> jobs) {
    if (jobs.isEmpty())
        co_return PrintOutcome::none();
    // Taken before the jobs are moved away. It stands in the ledger key of all of them, so jobs
    // for one area are told apart by the hash of their bytes alone.
    const QString label = jobs.first().label;
    QCoro::Task<PrintOutcome> delivering = _deliver(std::move(jobs), label, QStringLiteral("KOT"), false);
    const PrintOutcome outcome = co_await std::move(delivering);
    co_return outcome;
}

QCoro::Task<PrintOutcome> PrintService::qrSlip(QString tableName, QList<PosPrinter> printers, QString link) {
    if (!m_container)
        co_return PrintOutcome::none();
    QCoro::Task<QList<PosPrinter>> reading = _printers();
    const QList<PosPrinter> enabled = co_await std::move(reading);
    if (enabled.isEmpty())
        co_return PrintOutcome::none();
    const QList<PosPrinter> targets = _targets(enabled, printers);
    QCoro::Task<KotSettings> settingsReading = settingsOf<KotSettings>(*m_container, kotSettingsProvider);
    const KotSettings settings = co_await std::move(settingsReading);
    // Read after the last await before its use, and the name is copied out at once, so the
    // reference is not kept across a suspension.
    const std::optional<PosSession>& session = m_container->read(sessionProvider);
    const std::optional<QString> restaurantName =
        session ? std::optional<QString>(session->restaurantName) : std::nullopt;
    const QByteArray ticket = buildQrTicket(restaurantName, settings, tableName, link);
    QList<Pair> pairs;
    for (const PosPrinter& printer : targets)
        pairs.append(Pair{printer, 0});
    QCoro::Task<PrintOutcome> running =
        _run(std::move(pairs), {ticket}, QStringLiteral("QR"), QStringLiteral("QR ") + tableName);
    const PrintOutcome outcome = co_await std::move(running);
    co_return outcome;
}

// Makes the jobs for an order that came from elsewhere and leaves delivery to the caller.
QCoro::Task<QList<PrintJob>> PrintService::relayedKot(RelayedKot order, std::optional<QString> staffName,
                                                      QString sourceId) {
    const QString initiating = staffName.value_or(QString()).trimmed();
    KotPrint options;
    // Always set, even to an empty text, because an unset name would make kotJobs() print this
    // till's signed-in person on an order somebody else took.
    options.staffName = !initiating.isEmpty() ? initiating : order.staffName.value_or(QString());
    options.orderNote = order.note;
    options.qrOrder = order.qrOrder;
    options.relayable = false;
    options.tableName = order.tableName;
    // Source "9" and printer "p2" give "hub:9:p2", so the same order relayed again gives the same
    // ids, and the id "hub:9" covers all of its copies.
    options.idFor = [sourceId](const PosPrinter& printer) -> std::optional<QString> {
        return QStringLiteral("hub:") + sourceId + QLatin1Char(':') + printer.id;
    };
    QCoro::Task<QList<PrintJob>> making =
        kotJobs(order.lines, order.orderNumber, QStringLiteral("Dine in"), options);
    QList<PrintJob> jobs = co_await std::move(making);
    co_return jobs;
}

// Tries the ledger, then the spool, with three ways out of the ledger step. An answer with tickets
// ends here and nothing prints locally, a lost answer leaves the jobs waiting, and a plain refusal
// goes on to the spool. Without a connected socket the spool is used straight away. The flag
// unique decides whether a repeat counts as a new ticket.
QCoro::Task<PrintOutcome> PrintService::_deliver(QList<PrintJob> jobs, QString label, QString kind,
                                                 bool unique) {
    if (jobs.isEmpty() || !m_container)
        co_return PrintOutcome::none();
    const std::shared_ptr<PosSocket> socket = m_container->read(posSocketProvider);
    if (socket && socket->isConnected()) {
        // Bills, estimates and QR slips are new tickets on every print; a KOT's key repeats, so the
        // server answers that it has the ticket instead of printing it twice.
        const QString suffix =
            unique ? QLatin1Char(':') + QString::number(AppClock::nowMs() * 1000) : QString();
        OrderedJson entries = OrderedJson::array();
        QStringList jobKeys; // each job's key, in the order of the jobs
        QSet<QString> keys;
        for (const PrintJob& job : jobs) {
            const QString area = job.areaName.value_or(QString()).trimmed();
            // A kitchen key looks like "KOT:12:Grill:1a2b3c4d"; unique tickets add a colon and the
            // time. That suffix is made once per call, so two printers of one area with the same
            // bytes share a key and one ledger entry.
            const QString key = kind + QLatin1Char(':') + label + QLatin1Char(':') + area + QLatin1Char(':') +
                                QString::number(_fnv1a(job.bytes), 16) + suffix;
            // Added even for a repeated key, since _awaitLedger() looks keys up by the position of
            // the job.
            jobKeys.append(key);
            if (keys.contains(key))
                continue;
            keys.insert(key);
            entries.append(ledgerEntry(job, key, kind));
        }
        // Listening for the ledger's deliveries before asking, so one that comes before a lost
        // answer is known.
        m_container->notifier(awaitingLedgerProvider);
        QCoro::Task<TicketCreation> creating = socket->createTickets(entries, _staffName());
        const TicketCreation created = co_await std::move(creating);
        if (created.tickets) {
            logLedgerAnswers(*m_container, *created.tickets, keys.size());
            // Counts the tickets the server listed, not the jobs, so two jobs under one key count
            // once.
            co_return PrintOutcome{int(created.tickets->size()), 0, false};
        }
        if (created.unanswered()) {
            // The server may hold the tickets: printing them here now could print them twice.
            logPrint(*m_container, kLedger,
                     created.linkLost
                         ? QStringLiteral("the link dropped before the server answered; waiting "
                                          "for the ledger")
                         : QStringLiteral("server did not answer in time; waiting for the ledger"));
            co_return _awaitLedger(std::move(jobs), jobKeys);
        }
        logPrint(*m_container, kLedger, QStringLiteral("server did not take the ticket; printing here"));
    }
    // Reached without a link or after a refusal. The server does not have the tickets then, so
    // this till prints them itself.
    PrintSpool& spool = m_container->notifier(printSpoolProvider);
    QCoro::Task<SendResult> sending = spool.send(std::move(jobs));
    const SendResult sent = co_await std::move(sending);
    co_return PrintOutcome{sent.printed, sent.queued, false};
}

// Splits the jobs after a lost answer: those the ledger has already handed to this till count as
// delivered, and the rest wait in the spool under their keys. Three jobs with one delivered give 1
// and 2 in the outcome. There is no await between the check and the handover, so no other
// coroutine on this thread can run in between.
PrintOutcome PrintService::_awaitLedger(QList<PrintJob> jobs, const QStringList& keys) {
    const AwaitingLedger& awaiting = m_container->notifier(awaitingLedgerProvider);
    QList<PrintJob> waiting;
    int delivered = 0;
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        PrintJob& job = jobs[i];
        if (awaiting.delivered(job)) {
            // The ledger handed the ticket to this till already: the server has it.
            logPrint(*m_container, kLedger, QStringLiteral("the ledger has it already; not printed here"),
                     job.id);
            ++delivered;
            continue;
        }
        // Must be set before the handover: resendAwaiting() reads the key of each waiting job
        // without testing for it.
        job.ledgerKey = keys.at(i);
        waiting.append(job);
    }
    m_container->notifier(printSpoolProvider).awaitLedger(waiting);
    return PrintOutcome{delivered, int(waiting.size()), false};
}

// Offers the waiting jobs to the ledger once more and settles them by the answer. Without a link
// or waiting jobs it does nothing, and they keep waiting.
QCoro::Task<void> PrintService::resendAwaiting() {
    if (!m_container)
        co_return;
    const ContainerHandle container = m_container->handle();
    const std::shared_ptr<PosSocket> socket = container->read(posSocketProvider);
    if (!socket || !socket->isConnected())
        co_return;
    QStringList keys;
    OrderedJson entries = OrderedJson::array();
    for (const auto& job : container->notifier(printSpoolProvider).awaitingLedger()) {
        // Jobs that share a key are one ticket on the ledger, so a single entry is sent and the
        // answer settles them together.
        if (keys.contains(*job->ledgerKey))
            continue;
        keys.append(*job->ledgerKey);
        entries.append(ledgerEntry(*job, *job->ledgerKey, job->kind));
    }
    if (keys.isEmpty())
        co_return;
    QCoro::Task<TicketCreation> creating = socket->createTickets(entries, _staffName());
    const TicketCreation created = co_await std::move(creating);
    // The container may go away while the server is being asked, so the handle is tested again
    // before the log and the spool are reached through it.
    if (!container)
        co_return;
    if (created.tickets) {
        logLedgerAnswers(*container, *created.tickets, keys.size());
        // True tells the spool that the ledger has these tickets. All keys sent are settled, also
        // when the server listed fewer tickets.
        container->notifier(printSpoolProvider).ledgerSettled(keys, true);
    } else if (created.unanswered()) {
        // Still undecided, so the keys stay unsettled and a later call offers the same jobs again.
        logPrint(*container, kLedger,
                 QStringLiteral("server did not answer again; still waiting for the ledger"));
    } else {
        logPrint(*container, kLedger, QStringLiteral("server did not take the ticket; printing here"));
        // False releases the jobs to print here, which is right only after a definite refusal;
        // after a mere silence it could print them twice.
        container->notifier(printSpoolProvider).ledgerSettled(keys, false);
    }
}

const Provider<std::shared_ptr<PrintService>> printServiceProvider =
    Provider<std::shared_ptr<PrintService>>([](Ref& ref) {
        // Only the container is handed over. The service reads the session, printers, settings and
        // socket through it at each print, so a change in them does not call for a new service.
        return std::make_shared<PrintService>(ref.container());
    }).named("printServiceProvider");
