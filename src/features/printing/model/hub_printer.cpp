/*
 * Prints tickets that other devices relay through the server, and tests whether a printer address
 * answers. A job is recorded as in flight, turned into one copy per printer, sent copy by copy and
 * acknowledged once its result is known; repeats of it join the run or are acknowledged from
 * memory. Jobs that look like a backlog go to the spool as held copies instead of to paper. The
 * coroutines keep the printer alive through shared_from_this, and test the container handle after
 * waits because the till can close meanwhile.
 */
#include "features/printing/model/hub_printer.h"

#include "core/api/clock_check.h"
#include "core/json_read/json_read.h"
#include "core/socket/pos_socket_provider.h"
#include "core/state/timer_source.h"
#include "core/support/app_clock.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/support/print_durations.h"
#include "features/printing/model/print_log.h"
#include "features/printing/model/print_service.h"
#include "features/printing/model/print_spool.h"
#include "features/printing/model/print_transport.h"
#include "features/printing/model/printer_answers.h"
#include "features/printing/model/relayed_kot.h"
#include "features/printing/model/ticket_builder.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>

#include <algorithm>
#include <cmath>

namespace {

const QString kHubPrinterLog = QStringLiteral("hub");

// Forwards each call to the till's socket, so that hub mode and the hub printer depend on the
// link's interface rather than on the socket.
class SocketHubLink final : public HubLink {
public:
    explicit SocketHubLink(std::shared_ptr<PosSocket> socket) : m_socket(std::move(socket)) {}

    bool isConnected() override { return m_socket->isConnected(); }
    BroadcastStream<bool> connection() override { return m_socket->connection(); }
    BroadcastStream<QJsonObject> jobs() override { return m_socket->printJobs(); }
    BroadcastStream<QJsonObject> probeRequests() override { return m_socket->probeRequests(); }
    BroadcastStream<QJsonObject> replaced() override { return m_socket->hubReplaced(); }

    QCoro::Task<void> ack(QString jobId, bool ok, std::optional<QString> error,
                          std::optional<QString> phase) override {
        // The local copy keeps the socket alive over the wait even if this link is destroyed
        // meanwhile.
        const std::shared_ptr<PosSocket> socket = m_socket;
        auto sending = socket->ackPrintJob(std::move(jobId), ok, std::move(error), std::move(phase));
        co_await std::move(sending);
    }
    void probeResult(std::optional<QString> error, QString ip, std::optional<int> latencyMs, int port,
                     QString probeId, bool reachable) override {
        m_socket->sendProbeResult(std::move(error), std::move(ip), latencyMs, port, std::move(probeId),
                                  reachable);
    }
    QCoro::Task<HubRegistration> registerHub(QString id, QString ip, QString label,
                                             QString platform) override {
        const std::shared_ptr<PosSocket> socket = m_socket;
        auto asking =
            socket->registerHub(std::move(id), std::move(ip), std::move(label), std::move(platform));
        HubRegistration answer = co_await std::move(asking);
        co_return answer;
    }
    void unregisterHub(bool forget) override { m_socket->unregisterHub(forget); }

private:
    std::shared_ptr<PosSocket> m_socket;
};

// Calls a function every `every` until destroyed.
class Repeat {
public:
    // The first call comes after one full interval, not at once. The timer source is held by
    // reference and must outlive this object.
    Repeat(TimerSource& timers, std::chrono::milliseconds every, std::function<void()> tick)
        : m_timers(timers), m_every(every), m_tick(std::move(tick)) {
        arm();
    }

private:
    void arm() {
        m_timer = m_timers.start(m_every, [this] {
            m_tick();
            arm();
        });
    }

    TimerSource& m_timers;
    std::chrono::milliseconds m_every;
    std::function<void()> m_tick;
    std::unique_ptr<PendingTimer> m_timer;
};

// A linear search, which suits the short, bounded lists of finished ids.
template <typename List> bool holds(const List& list, const QString& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// Runs a print and settles `outcome` with its result, its error made a failed result.
QCoro::Task<void> settleWith(QCoro::Task<HubPrinter::Result> printing, OneShot<HubPrinter::Result> outcome,
                             std::shared_ptr<bool> ended) {
    // Turning each exception into a failed result matters because the job's run and its joined
    // repeats wait on this outcome; an error that escaped would leave them waiting. The flag is
    // set before the outcome, so whoever wakes up sees the print as ended.
    HubPrinter::Result result;
    try {
        result = co_await std::move(printing);
    } catch (const std::exception& error) {
        result = HubPrinter::Result{false, QStringLiteral("Hub failed: ") + QString::fromUtf8(error.what())};
    } catch (...) {
        result = HubPrinter::Result{false, QStringLiteral("Hub failed: unknown error")};
    }
    *ended = true;
    outcome.fulfil(result);
}

} // namespace

const Provider<std::shared_ptr<HubLink>> hubLinkProvider =
    Provider<std::shared_ptr<HubLink>>([](Ref& ref) {
        return socketHubLink(ref.watch(posSocketProvider));
    }).named("hubLinkProvider");

std::shared_ptr<HubLink> socketHubLink(std::shared_ptr<PosSocket> socket) {
    return std::make_shared<SocketHubLink>(std::move(socket));
}

std::optional<QString> probeRefusal(const QString& ip, int port) {
    static const QRegularExpression dotted(
        QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch match = dotted.match(ip);
    bool inRange = match.hasMatch();
    quint32 value = 0;
    for (int i = 1; inRange && i <= 4; ++i) {
        const int part = match.captured(i).toInt();
        inRange = part <= 255;
        value = (value << 8) | quint32(part);
    }
    // The text may be of any length here, so the message quotes at most 64 characters of it.
    if (!inRange)
        return QStringLiteral("Not a printer address: ") + ip.left(64);
    const QHostAddress address(value);
    const quint32 first = value >> 24;
    if (address.isLoopback() || first == 0 || (value >> 16) == 0xA9FE || first >= 224)
        return QStringLiteral("Not an address on the restaurant's network: ") + ip;
    if (port < 1 || port > 65535)
        return QStringLiteral("Not a printer port: ") + QString::number(port);
    return std::nullopt;
}

// Tries one TCP connection and sends no data. The wait ends with a connection, a socket error or
// the time limit; the first two are hooked up before connecting, so an early error is not missed.
QCoro::Task<ProbeReach> probeReach(QString ip, int port, std::chrono::milliseconds limit,
                                   TimerSource& timers) {
    auto socket = std::make_shared<QTcpSocket>();
    OneShot<std::optional<QString>> done;
    QObject::connect(socket.get(), &QTcpSocket::connected, [done]() mutable { done.fulfil(std::nullopt); });
    // The handler gets a plain pointer: a shared one stored in the socket's own connection would
    // keep the socket alive for good.
    QTcpSocket* raw = socket.get();
    QObject::connect(socket.get(), &QTcpSocket::errorOccurred,
                     [done, raw](QAbstractSocket::SocketError) mutable { done.fulfil(raw->errorString()); });
    std::unique_ptr<PendingTimer> limitTimer = timers.start(limit, [done, limit]() mutable {
        // The limit is shown in seconds, so 1500 ms reads "No answer within 1.5 s".
        done.fulfil(QStringLiteral("No answer within ") + QString::number(limit.count() / 1000.0) +
                    QStringLiteral(" s"));
    });
    QElapsedTimer stopwatch;
    stopwatch.start();
    socket->connectToHost(QHostAddress(ip), quint16(port));
    const std::optional<QString> error = co_await done;
    const qint64 elapsed = stopwatch.elapsed();
    limitTimer.reset();
    socket->abort();
    ProbeReach reach;
    reach.reachable = !error;
    reach.error = error;
    // Latency is given for a successful connection only; after an error the elapsed time would say
    // nothing about the printer.
    if (!error)
        reach.latencyMs = int(elapsed);
    co_return reach;
}

HubPrinter::HubPrinter(ContainerHandle container) : m_container(std::move(container)) {
    m_timers = &m_container->timers();
}

HubPrinter::~HubPrinter() = default;

// Looked up at each use rather than stored, so an answer goes out on the link that is current
// then.
std::shared_ptr<HubLink> HubPrinter::_link() const {
    return m_container->read(hubLinkProvider);
}

// Safe to repeat: a subscription that is still active is kept, so jobs are not received twice. The
// callbacks hold weak pointers, so a subscription does not keep the printer alive.
void HubPrinter::start() {
    const std::shared_ptr<HubLink> link = _link();
    const std::weak_ptr<HubPrinter> weak = weak_from_this();
    if (!m_jobs.isActive()) {
        m_jobs = link->jobs().listen([weak](const QJsonObject& payload) {
            if (const auto self = weak.lock())
                self->_onJob(payload);
        });
    }
    if (!m_probes.isActive()) {
        m_probes = link->probeRequests().listen([weak](const QJsonObject& payload) {
            if (const auto self = weak.lock())
                self->_onProbe(payload);
        });
    }
}

// Ends the intake only. A job already running holds the printer alive, goes on to its end and is
// still acknowledged.
void HubPrinter::stop() {
    m_jobs.cancel();
    m_probes.cancel();
}

// Starts the 60 seconds in which _backlog may take many arrivals for a backlog, counting from
// none.
void HubPrinter::noteRegistered() {
    m_registeredAt = AppClock::now();
    m_recentArrivals.clear();
}

void HubPrinter::_log(const QString& message, const std::optional<QString>& jobId) {
    if (m_container)
        logPrint(m_container.get(), kHubPrinterLog, message, jobId);
}

// Drops the oldest ids beyond the limit. Duplicates are not filtered here.
void HubPrinter::_remember(std::deque<QString>& list, const QString& id) {
    list.push_back(id);
    while (int(list.size()) > kDoneLimit)
        list.pop_front();
}

// A repeat of a running job waits for that run, a finished job is acknowledged as done without
// printing, and the rest start a new run. A finished order is also recognised under a new job id,
// but only for jobs of type "order". Failed jobs are not remembered, so the same job sent again
// after a failure is tried anew.
void HubPrinter::_onJob(const QJsonObject& payload) {
    const QString jobId = asStr(payload.value(u"jobId"));
    if (jobId.isEmpty())
        return;
    if (m_inFlight.contains(jobId)) {
        runDetached(_join(m_inFlight.value(jobId), jobId), QStringLiteral("hub printer"));
        return;
    }
    const QString orderId = asStr(payload.value(u"orderId"));
    const bool isOrder =
        asStr(payload.value(u"payloadType"), QStringLiteral("bytes")) == QLatin1String("order");
    if (holds(m_doneJobs, jobId) || (!orderId.isEmpty() && isOrder && holds(m_doneOrders, orderId))) {
        runDetached(_link()->ack(jobId, true, std::nullopt, std::nullopt), QStringLiteral("hub ack"));
        return;
    }
    // In flight before anything is awaited, so a repeat meanwhile joins this run.
    OneShot<Result> pending;
    // The map receives a copy that shares its outcome with the one later taken out and fulfilled,
    // which is how joined repeats get the result.
    m_inFlight.insert(jobId, pending);
    runDetached(_runJob(payload, jobId), QStringLiteral("hub printer"));
}

// Answers a repeated job with the first run's result, so the sender gets a reply to each request
// while the ticket is printed once.
QCoro::Task<void> HubPrinter::_join(OneShot<Result> pending, QString jobId) {
    const std::shared_ptr<HubPrinter> self = shared_from_this();
    const ContainerHandle container = m_container;
    const Result result = co_await pending;
    if (result.ok && !holds(m_doneJobs, jobId))
        _remember(m_doneJobs, jobId);
    if (!container)
        co_return;
    auto acking = _link()->ack(jobId, result.ok, result.error, std::nullopt);
    co_await std::move(acking);
}

// Decides whether a job is old enough to be held rather than printed. The sender's own flag comes
// first, then the queue time, and only without both is the pace of arrivals judged.
bool HubPrinter::_backlog(const QJsonObject& payload) {
    const QJsonValue backlog = payload.value(u"backlog");
    if (backlog.isBool() && backlog.toBool())
        return true;
    const QJsonValue queuedAt = payload.value(u"queuedAt");
    if (queuedAt.isDouble()) {
        // The sender's time is the server's; this computer's clock may be off by the measured skew.
        qint64 now = AppClock::nowMs();
        // The skew is how far this clock runs ahead: with a local time of 105000, a skew of 5000
        // and a queue time of 90000, the job is 10000 ms old, not 15000.
        if (const std::optional<ClockSkew> skew = m_container->read(clockSkewProvider))
            now -= skew->count();
        return now - qint64(std::trunc(queuedAt.toDouble())) > kLateMs;
    }
    const QDateTime now = AppClock::now();
    // Only jobs without a queue time reach this point and are counted.
    m_recentArrivals.append(now);
    m_recentArrivals.erase(std::remove_if(m_recentArrivals.begin(), m_recentArrivals.end(),
                                          [&now](const QDateTime& at) { return at.msecsTo(now) > 60000; }),
                           m_recentArrivals.end());
    // The arrival just added counts too, so the first kBurstLimit jobs within a minute print as
    // usual and the next one is the first to be held. Before a first registration the answer is
    // false.
    return m_registeredAt && m_registeredAt->msecsTo(now) < 60000 && m_recentArrivals.size() > kBurstLimit;
}

// Carries one job from arrival to acknowledgement. The print runs detached while this coroutine
// waits for its outcome or for the time bound, whichever comes first.
QCoro::Task<void> HubPrinter::_runJob(QJsonObject payload, QString jobId) {
    const std::shared_ptr<HubPrinter> self = shared_from_this();
    const ContainerHandle container = m_container;
    TimerSource& timers = *m_timers;
    const QString orderId = asStr(payload.value(u"orderId"));
    const bool isOrder =
        asStr(payload.value(u"payloadType"), QStringLiteral("bytes")) == QLatin1String("order");

    container->notifier(printSpoolProvider).hubTook(jobId);
    _log(QStringLiteral("job arrived: ") +
             asStr(payload.value(u"label"), asStr(payload.value(u"payloadType"), QStringLiteral("bytes"))),
         jobId);
    // Called once per job, because the call itself may record an arrival.
    const bool backlog = _backlog(payload);

    auto delivery = std::make_shared<Delivery>();
    OneShot<Result> outcome;
    auto ended = std::make_shared<bool>(false);
    runDetached(settleWith(_print(payload, jobId, backlog, delivery), outcome, ended),
                QStringLiteral("hub print"));
    std::unique_ptr<PendingTimer> bound;
    // The detached print may have ended before control returned here, for example on an empty
    // ticket; then no bound is needed.
    if (!*ended) {
        // Running out of time does not abort a send under way. It sets the flag that _deliver
        // reads before its next copy, and names the printers already served so that the sender
        // knows what is on paper.
        bound = timers.start(PrintDurations::current().hubJobBound, [outcome, delivery]() mutable {
            delivery->stopped = true;
            const QString printed =
                delivery->printed.isEmpty()
                    ? QStringLiteral("nothing printed")
                    : QStringLiteral("printed on ") + delivery->printed.join(QStringLiteral(", "));
            outcome.fulfil(Result{false, QStringLiteral("Hub failed: no result within 60 s; ") + printed});
        });
    }
    const Result result = co_await outcome;
    bound.reset();

    // From here until the joined repeats are answered nothing is awaited, so a repeat arriving
    // later finds the job either in flight or, after success, among the finished ones.
    const OneShot<Result> pending = m_inFlight.take(jobId);
    _log(result.ok ? QStringLiteral("done") : QStringLiteral("failed: ") + result.error.value_or(QString()),
         jobId);
    if (container)
        container->notifier(printSpoolProvider).hubFinished(jobId, result.ok);
    if (result.ok) {
        _remember(m_doneJobs, jobId);
        if (!orderId.isEmpty() && isOrder)
            _remember(m_doneOrders, orderId);
    }
    OneShot<Result> joined = pending;
    joined.fulfil(result);
    // A hub whose till has closed has no link left to answer on.
    if (!container)
        co_return;
    auto acking = _link()->ack(jobId, result.ok, result.error, std::nullopt);
    co_await std::move(acking);
}

// Builds the copies for a job and then holds or delivers them. An "order" job is laid out on this
// machine from its data, while the other types carry ready bytes that go unchanged to each enabled
// printer of the area.
QCoro::Task<HubPrinter::Result> HubPrinter::_print(QJsonObject payload, QString jobId, bool backlog,
                                                   std::shared_ptr<Delivery> delivery) {
    const std::shared_ptr<HubPrinter> self = shared_from_this();
    const ContainerHandle container = m_container;
    const QString type = asStr(payload.value(u"payloadType"), QStringLiteral("bytes"));
    const QString label = asStr(payload.value(u"label"), QStringLiteral("Relayed ticket"));
    QList<PrintJob> copies;
    if (type == QLatin1String("order")) {
        std::optional<RelayedKot> order = RelayedKot::fromJob(payload);
        const QString orderId = asStr(payload.value(u"orderId"));
        // The payload may lack a usable order; it is then looked up by its id, if it has one.
        if (!order && !orderId.isEmpty()) {
            auto looking = lookupRelayedKot(container.get(), orderId);
            order = co_await std::move(looking);
        }
        if (!order)
            co_return Result{false, QStringLiteral("The order could not be found")};
        if (order->lines.isEmpty())
            co_return Result{false, QStringLiteral("Nothing on the ticket")};
        const std::shared_ptr<PrintService> service = container->read(printServiceProvider);
        auto making = service->relayedKot(*order, asStrOrNull(payload.value(u"initiatedBy")), jobId);
        copies = co_await std::move(making);
        if (copies.isEmpty())
            co_return Result{false, QStringLiteral("No printer is set up on this machine")};
    } else {
        const QString encoded = asStr(payload.value(u"bytesB64"));
        if (encoded.isEmpty())
            co_return Result{false, QStringLiteral("Empty ticket")};
        // Decoding is strict: a damaged ticket is reported as failed instead of being printed in
        // part.
        const auto decoded =
            QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            co_return Result{false, QStringLiteral("Ticket could not be decoded")};
        const QString area = asStr(payload.value(u"area"));
        auto choosing = enabledPrintersFor(container, area);
        const QList<PosPrinter> printers = co_await std::move(choosing);
        if (printers.isEmpty())
            co_return Result{false,
                             QStringLiteral("No printer for area \"") + area + QStringLiteral("\" here")};
        const QString kind = label.toLower().startsWith(QLatin1String("bill")) ? QStringLiteral("Bill")
                                                                               : QStringLiteral("KOT");
        const QDateTime now = AppClock::now();
        for (const PosPrinter& printer : printers) {
            const std::optional<QString> areaName =
                printer.areaName.isEmpty() ? std::nullopt : std::optional<QString>(printer.areaName);
            // The printer's id makes each copy's id distinct: job 7 on printers p1 and p2 gives
            // "hub:7:p1" and "hub:7:p2".
            copies.append(PrintJob::make(QStringLiteral("hub:") + jobId + QLatin1Char(':') + printer.id, kind,
                                         label, printer.name, printer.ip, printer.port, areaName, *decoded,
                                         now, false));
        }
    }
    if (!container)
        co_return Result{false, QStringLiteral("Hub failed: the till is closing")};

    // Held copies count as success: the hub has taken charge of them, although nothing is on paper
    // yet.
    if (backlog) {
        for (PrintJob& copy : copies)
            copy.held = true;
        container->notifier(printSpoolProvider).hold(copies);
        _log(QStringLiteral("backlog: ") + QString::number(copies.size()) + QStringLiteral(" cop") +
                 (copies.size() == 1 ? QStringLiteral("y") : QStringLiteral("ies")) +
                 QStringLiteral(" held for review"),
             jobId);
        co_return Result{true, std::nullopt};
    }

    const std::shared_ptr<HubLink> link = _link();
    // Tells the sender that the job is in hand before the first copy starts. The wait for it can
    // be long enough for the bound to strike or the till to close, so both are tested before
    // printing.
    auto received = link->ack(jobId, true, std::nullopt, QStringLiteral("received"));
    co_await std::move(received);
    if (delivery->stopped)
        co_return Result{false, QStringLiteral("Hub failed: stopped")};
    if (!container)
        co_return Result{false, QStringLiteral("Hub failed: the till is closing")};
    // Repeats the "received" message for as long as the delivery lasts; leaving this coroutine
    // destroys the object and ends the messages.
    Repeat beat(*m_timers, PrintDurations::current().hubReceivedEvery, [link, jobId] {
        runDetached(link->ack(jobId, true, std::nullopt, QStringLiteral("received")),
                    QStringLiteral("hub ack"));
    });
    auto delivering = _deliver(copies, delivery);
    Result result = co_await std::move(delivering);
    co_return result;
}

// Sends the copies one after another, and a failing printer does not keep the rest from being
// tried. With A printed, B unconfirmed and C failed, A and B are listed as printed, B is also held
// for a person to check, C goes to the spool, and the result is still ok.
QCoro::Task<HubPrinter::Result> HubPrinter::_deliver(QList<PrintJob> copies,
                                                     std::shared_ptr<Delivery> delivery) {
    const std::shared_ptr<HubPrinter> self = shared_from_this();
    const ContainerHandle container = m_container;
    TimerSource& timers = *m_timers;
    const std::shared_ptr<PrinterAnswers> answers = container->read(printerAnswersProvider);
    QList<PrintJob> failed;
    for (PrintJob& copy : copies) {
        // Once the wait for this job's result has ended the server treats it as failed: starting
        // another copy now would print what the sender prints itself.
        if (delivery->stopped)
            break;
        // A hub whose till has closed can neither report nor keep a copy: the sender prints it
        // after the hub's silence, so nothing more starts here.
        if (!container)
            co_return Result{false, QStringLiteral("Hub failed: the till is closing")};
        std::optional<PrintSendFailure> sendFailure;
        bool otherFailure = false;
        try {
            auto sending = sendToPrinter(answers, stampDevice(copy.bytes, QStringLiteral("HUB")), copy.ip,
                                         copy.port, timers, PrinterWaits::standard());
            co_await std::move(sending);
        } catch (const PrintSendFailure& failure) {
            sendFailure = failure;
        } catch (...) {
            otherFailure = true;
        }
        // An unconfirmed send is treated as printed, because sending it again could put the same
        // ticket on paper twice.
        if ((!sendFailure && !otherFailure) || (sendFailure && sendFailure->unconfirmed())) {
            delivery->printed.append(copy.printerName);
            // It may be on paper: printed for the sender, and held here for a person to look.
            if (sendFailure && container)
                container->notifier(printSpoolProvider).holdUnconfirmed(copy, sendFailure->said());
            continue;
        }
        copy.attempts = 1;
        copy.lastError = sendFailure ? sendFailure->message()
                                     : QStringLiteral("The printer did not take it. Trying again.");
        failed.append(copy);
    }
    // Handing the failed copies to the spool is what allows the ok result below: the hub keeps
    // them, so the sender need not print them.
    if (!failed.isEmpty() && container)
        container->notifier(printSpoolProvider).hold(failed);
    co_return Result{true, std::nullopt};
}

void HubPrinter::_onProbe(const QJsonObject& payload) {
    runDetached(_probe(payload), QStringLiteral("hub probe"));
}

QCoro::Task<void> HubPrinter::_probe(QJsonObject payload) {
    const std::shared_ptr<HubPrinter> self = shared_from_this();
    const QString probeId = asStr(payload.value(u"probeId"));
    const QString ip = asStr(payload.value(u"ip"));
    // Without an id the answer could not be matched to its request, and without an address there
    // is nothing to try, so no answer is sent.
    if (probeId.isEmpty() || ip.isEmpty())
        co_return;
    const QJsonValue portValue = payload.value(u"port");
    const double asNumber = portValue.toDouble();
    // The size limit keeps the cast to int within range. A missing port, the text "9100" or 9100.5
    // all fall back to 9100, while 0 is a whole number and is refused by probeRefusal.
    const bool whole = portValue.isDouble() && std::trunc(asNumber) == asNumber && std::abs(asNumber) < 1e9;
    const int port = whole ? int(asNumber) : 9100;
    const std::shared_ptr<HubLink> link = _link();
    // A refused address is answered as unreachable with the reason, and no connection is
    // attempted.
    if (const std::optional<QString> refusal = probeRefusal(ip, port)) {
        _log(QStringLiteral("probe refused: ") + *refusal);
        link->probeResult(refusal, ip, std::nullopt, port, probeId, false);
        co_return;
    }
    auto trying = probeReach(ip, port, PrintDurations::current().hubProbeConnect, *m_timers);
    const ProbeReach reach = co_await std::move(trying);
    link->probeResult(reach.error, ip, reach.latencyMs, port, probeId, reach.reachable);
}

const Provider<std::shared_ptr<HubPrinter>> hubPrinterProvider =
    Provider<std::shared_ptr<HubPrinter>>([](Ref& ref) {
        // Must be owned by a shared pointer, since start() and the coroutines derive theirs from
        // it.
        auto printer = std::make_shared<HubPrinter>(ref.container().handle());
        const std::weak_ptr<HubPrinter> weak = printer;
        // The weak pointer keeps the dispose callback from holding the printer alive.
        ref.onDispose([weak] {
            if (const auto alive = weak.lock())
                alive->stop();
        });
        return printer;
    }).named("hubPrinterProvider");
