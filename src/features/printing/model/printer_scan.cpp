/*
 * Searches the /24 around this machine's private IPv4 address and publishes hosts as they answer.
 * scan() runs the passes, _sweep() splits the addresses into batches, and _probe() tries the ports
 * of one host through the connector. The passes share one list of finds, so a host found early is
 * not tried again. Rebuilding, disposing or destroying the scanner stops the connector, which
 * answers false to the attempts still open; the waiting coroutines then resume and leave if their
 * scanner is gone.
 */
#include "features/printing/model/printer_scan.h"

#include "core/state/timer_source.h"
#include "core/support/live_guard.h"
#include "core/support/one_shot.h"
#include "core/support/print_durations.h"
#include "platform/platform.h"

#include <QStringList>
#include <QTcpSocket>

#include <algorithm>
#include <vector>

namespace {

const QString kNoNetwork = QStringLiteral(
    "This machine is not on a local network. Connect it to the shop Wi-Fi or plug it in, then scan again.");

// Adapters of virtual machines, containers and tunnels: their networks hold no receipt printers.
bool isVirtualAdapter(const QString& name) {
    // Words must be lower case, since they are searched for inside the lower-cased adapter name:
    // "vEthernet (Default Switch)" matches "vethernet".
    static const QStringList kVirtual{QStringLiteral("vmware"),    QStringLiteral("virtualbox"),
                                      QStringLiteral("vethernet"), QStringLiteral("hyper-v"),
                                      QStringLiteral("wsl"),       QStringLiteral("vpn"),
                                      QStringLiteral("tunnel")};
    const QString lower = name.toLower();
    return std::any_of(kVirtual.begin(), kVirtual.end(),
                       [&lower](const QString& word) { return lower.contains(word); });
}

// Tests the first two octets against the private IPv4 ranges: 172.16 to 172.31 pass, 172.32 does
// not.
bool isPrivate(int a, int b) {
    return (a == 192 && b == 168) || a == 10 || (a == 172 && b >= 16 && b <= 31);
}

QString endMessage(const QString& prefix, qsizetype count) {
    if (count >= 1)
        return QStringLiteral("Found ") + QString::number(count) + QLatin1Char(' ') +
               (count == 1 ? QStringLiteral("printer") : QStringLiteral("printers")) + QLatin1Char('.');
    return QStringLiteral("Nothing answered on the local network (") + prefix +
           QStringLiteral(".0/24). Check the printer is switched on and plugged into this same network.");
}

} // namespace

// An argument left out keeps the field, while an empty list or text given explicitly clears it.
ScanState ScanState::copyWith(std::optional<bool> scanning_, std::optional<QList<FoundPrinter>> found_,
                              std::optional<QString> message_, std::optional<int> pass_,
                              std::optional<int> passes_) const {
    ScanState next = *this;
    if (scanning_)
        next.scanning = *scanning_;
    if (found_)
        next.found = std::move(*found_);
    if (message_)
        next.message = std::move(*message_);
    if (pass_)
        next.pass = *pass_;
    if (passes_)
        next.passes = *passes_;
    return next;
}

// The timer source is held by reference and must outlive the connector.
TcpScanConnector::TcpScanConnector(TimerSource& timers, Route route)
    : m_timers(timers), m_route(std::move(route)) {}

// A suspended attempt shares ownership of the connector, so sockets are left here only if an
// attempt's coroutine was dropped before its end.
TcpScanConnector::~TcpScanConnector() {
    const QList<QTcpSocket*> open = m_open.keys();
    for (QTcpSocket* socket : open) {
        socket->abort();
        socket->deleteLater();
    }
}

QCoro::Task<bool> TcpScanConnector::accepts(QString ip, int port, std::chrono::milliseconds timeout) {
    if (m_stopped)
        co_return false;
    // Kept for the length of the attempt: the scanner may go while it waits.
    const std::shared_ptr<TcpScanConnector> self = shared_from_this();
    // Without a route the text itself is parsed; one that is no IP address gives a null address,
    // caught before dialling.
    const Target target = m_route ? m_route(ip, port) : Target{QHostAddress(ip), quint16(port)};
    ++m_attempts;
    auto* socket = new QTcpSocket;
    // Connection, socket error, time limit and stopAll() all fulfil this one slot, and the first
    // of them decides the answer.
    OneShot<bool> done(Resume::fromLoop);
    // The stored call lets stopAll() end this wait without knowing the coroutine.
    m_open.insert(socket, [done]() mutable { done.fulfil(false); });
    m_mostOpen = std::max(m_mostOpen, int(m_open.size()));
    // Handlers are attached before connectToHost, so an early failure is not missed.
    QObject::connect(socket, &QTcpSocket::connected, socket, [done]() mutable { done.fulfil(true); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                     [done](QAbstractSocket::SocketError) mutable { done.fulfil(false); });
    std::unique_ptr<PendingTimer> limit = m_timers.start(timeout, [done]() mutable { done.fulfil(false); });
    // Nothing is dialled for a null address or port 0; the slot is already filled, so the wait
    // below yields false and the usual cleanup still runs.
    if (target.address.isNull() || target.port == 0)
        done.fulfil(false);
    else
        socket->connectToHost(target.address, target.port);
    const bool accepted = co_await done;
    limit.reset();
    self->close(socket);
    co_return accepted;
}

// Disconnecting first keeps the signals of abort() from reaching the handlers. Deletion is
// deferred because the socket may still be in the middle of emitting one. After stopAll() the
// entry is already gone, and removing it again does nothing.
void TcpScanConnector::close(QTcpSocket* socket) {
    m_open.remove(socket);
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    socket->deleteLater();
}

void TcpScanConnector::stopAll() {
    // Set before any wait is ended, so a coroutine that resumes cannot open a new attempt. It is
    // never cleared: a stopped connector stays stopped.
    m_stopped = true;
    // The map is emptied first because resumed attempts call close(), which edits m_open. Sockets
    // are not deleted here; each attempt still holds its pointer and deletes the socket through
    // close().
    const QHash<QTcpSocket*, std::function<void()>> open = std::exchange(m_open, {});
    for (auto it = open.begin(); it != open.end(); ++it) {
        QObject::disconnect(it.key(), nullptr, nullptr, nullptr);
        it.key()->abort();
        it.value()();
    }
}

// A connector that outlived its scanner would refuse all attempts of the next one, so it must go
// when its last watcher does.
const Provider<std::shared_ptr<ScanConnector>> scanConnectorProvider =
    Provider<std::shared_ptr<ScanConnector>>([](Ref& ref) {
        return std::shared_ptr<ScanConnector>(std::make_shared<TcpScanConnector>(ref.timers()));
    })
        .autoDispose()
        .named("scanConnectorProvider");

const NotifierProvider<PrinterScanner> printerScannerProvider =
    NotifierProvider<PrinterScanner>().autoDispose().named("printerScannerProvider");

PrinterScanner::~PrinterScanner() {
    if (m_connector)
        m_connector->stopAll();
}

ScanState PrinterScanner::build() {
    if (m_connector)
        m_connector->stopAll();
    m_connector = ref().watch(scanConnectorProvider);
    ref().onDispose([this] {
        if (m_connector)
            m_connector->stopAll();
    });
    return ScanState{};
}

// Order matters twice: it ranks the ports, and _probe() maps an attempt's index back to its port.
// A fifth port would also raise the limit of 256 open attempts (64 hosts times 4).
const QList<int>& PrinterScanner::_ports() {
    static const QList<int> kPorts{9100, 9101, 9102, 515};
    return kPorts;
}

// Returns the first private address in the platform's order, so with two suitable adapters the
// earlier one is scanned. A failing interface query counts as having no network.
std::optional<QString> PrinterScanner::_localIp() {
    QList<NetworkInterfaceInfo> interfaces;
    try {
        interfaces = networkInterfaces(AddressFamilies::all);
    } catch (...) {
        return std::nullopt;
    }
    for (const NetworkInterfaceInfo& adapter : interfaces) {
        if (isVirtualAdapter(adapter.name))
            continue;
        for (const QHostAddress& address : adapter.addresses) {
            if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback())
                continue;
            const QString text = address.toString();
            const QStringList parts = text.split(QLatin1Char('.'));
            if (parts.size() != 4)
                continue;
            // A part that does not read as a number counts as 0.
            const int a = parts.at(0).toInt();
            const int b = parts.at(1).toInt();
            if (isPrivate(a, b))
                return text;
        }
    }
    return std::nullopt;
}

QCoro::Task<void> PrinterScanner::scan() {
    // The scanning flag is the lock against a second scan, so each way out that leaves the scanner
    // alive has to clear it.
    if (!mounted() || state().scanning)
        co_return;
    LiveGuard self(this);
    const std::optional<QString> local = _localIp();
    if (!local) {
        setState(ScanState().copyWith(false, QList<FoundPrinter>(), kNoNetwork, 0, 0));
        co_return;
    }
    const QString prefix = local->split(QLatin1Char('.')).mid(0, 3).join(QLatin1Char('.'));
    setState(ScanState().copyWith(
        true, QList<FoundPrinter>(),
        QStringLiteral("Searching the local network - ") + prefix + QStringLiteral(".0/24"), 1, kPasses));
    const Found found = std::make_shared<QList<FoundPrinter>>();
    try {
        // Read once, so one scan keeps the same time-outs throughout. It needs at least kPasses
        // entries, as the loop indexes it directly.
        const auto passes = PrintDurations::current().scanPasses;
        for (int i = 0; i < kPasses; ++i) {
            setState(state().copyWith(std::nullopt, std::nullopt, std::nullopt, i + 1));
            auto sweeping = _sweep(prefix, found, passes[std::size_t(i)]);
            co_await std::move(sweeping);
            if (!self)
                co_return;
        }
        setState(state().copyWith(false, std::nullopt, endMessage(prefix, found->size()), 0, 0));
    } catch (const std::exception& error) {
        // Printers found before the failure stay in the state, and clearing the flag allows
        // another scan.
        if (self)
            setState(state().copyWith(false, std::nullopt,
                                      QStringLiteral("The scan stopped: ") + QString::fromUtf8(error.what()),
                                      0, 0));
    }
}

QCoro::Task<void> PrinterScanner::_sweep(QString prefix, Found found, std::chrono::milliseconds timeout) {
    LiveGuard self(this);
    QStringList hosts;
    // Leaves out .0 and .255, the network and broadcast addresses of a /24.
    for (int k = 1; k <= 254; ++k) {
        const QString ip = prefix + QLatin1Char('.') + QString::number(k);
        const bool known = std::any_of(found->begin(), found->end(),
                                       [&ip](const FoundPrinter& host) { return host.ip == ip; });
        if (!known)
            hosts.append(ip);
    }
    // At most kBatch hosts of four ports each, so never more than 256 attempts open at once.
    for (qsizetype start = 0; start < hosts.size(); start += kBatch) {
        // The tasks of a batch run together, and the next batch waits for the slowest of them.
        // With nothing found yet, 254 hosts make batches of 64, 64, 64 and 62.
        std::vector<QCoro::Task<void>> batch;
        const qsizetype end = std::min<qsizetype>(start + kBatch, hosts.size());
        for (qsizetype i = start; i < end; ++i)
            batch.push_back(_probe(hosts.at(i), found, timeout));
        for (QCoro::Task<void>& host : batch)
            co_await std::move(host);
        if (!self)
            co_return;
    }
}

QCoro::Task<void> PrinterScanner::_probe(QString ip, Found found, std::chrono::milliseconds timeout) {
    LiveGuard self(this);
    const std::shared_ptr<ScanConnector> connector = m_connector;
    const QList<int>& ports = _ports();
    std::vector<QCoro::Task<bool>> attempts;
    for (const int port : ports)
        attempts.push_back(connector->accepts(ip, port, timeout));
    std::optional<int> answered;
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        const bool accepted = co_await std::move(attempts[i]);
        // The first port of the list that answered, whatever the order the answers came in.
        if (accepted && !answered)
            answered = ports.at(qsizetype(i));
    }
    if (!self || !answered)
        co_return;
    // Hosts are listed in the order they finish, not by address. One probe per host and pass, and
    // the skip in _sweep(), keep the list free of duplicates.
    found->append(FoundPrinter{ip, *answered});
    setState(state().copyWith(std::nullopt, *found));
}
