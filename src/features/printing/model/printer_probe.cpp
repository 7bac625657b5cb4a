/*
 * Runs reachability checks and publishes each outcome in a map keyed by printer id. A check first
 * marks its entry as running, then tries TCP from this computer, and asks the hub only if that
 * fails and the hub status has a primary. The hub route has two stages: the request is taken or
 * refused, and the result arrives later on a separate stream, matched to its waiting coroutine by
 * probe id through m_waiting. A result, the time limit and teardown can each end that wait.
 * Coroutines test their LiveGuard after a wait before touching members again.
 */
#include "features/printing/model/printer_probe.h"

#include "core/json_read/json_read.h"
#include "core/socket/pos_socket.h"
#include "core/socket/pos_socket_provider.h"
#include "core/state/timer_source.h"
#include "core/support/live_guard.h"
#include "core/support/print_durations.h"
#include "features/printing/model/hub_printer.h"
#include "features/printing/model/hub_status.h"

#include <QRandomGenerator>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

// Narrows the live socket to the two calls a probe needs, and shares ownership of it.
class SocketProbeLink final : public ProbeLink {
public:
    explicit SocketProbeLink(std::shared_ptr<PosSocket> socket) : m_socket(std::move(socket)) {}

    QCoro::Task<bool> requestProbeViaHub(QString ip, int port, QString printerId, QString probeId) override {
        // The local copy keeps the socket alive during the wait even if this link is dropped
        // meanwhile.
        const std::shared_ptr<PosSocket> socket = m_socket;
        auto asking =
            socket->requestProbeViaHub(std::move(ip), port, std::move(printerId), std::move(probeId));
        const bool taken = co_await std::move(asking);
        co_return taken;
    }
    BroadcastStream<QJsonObject> probeResults() override { return m_socket->probeResults(); }

private:
    std::shared_ptr<PosSocket> m_socket;
};

// Joins the clock in microseconds and a random number from 0 to 9998, as in "1700000000000000-42".
// Two ids can still coincide, so _askHub compares a new one with those waiting.
QString newProbeId() {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    return QString::number(micros) + QLatin1Char('-') +
           QString::number(QRandomGenerator::global()->bounded(9999));
}

} // namespace

// Watching the socket provider passes a socket change on to the notifier, which watches this link
// in build().
const Provider<std::shared_ptr<ProbeLink>> probeLinkProvider =
    Provider<std::shared_ptr<ProbeLink>>([](Ref& ref) {
        return std::shared_ptr<ProbeLink>(std::make_shared<SocketProbeLink>(ref.watch(posSocketProvider)));
    }).named("probeLinkProvider");

const NotifierProvider<PrinterProbeNotifier> printerProbeProvider =
    NotifierProvider<PrinterProbeNotifier>().named("printerProbeProvider");

PrinterProbe PrinterProbe::running() {
    PrinterProbe probe;
    probe.checking = true;
    return probe;
}

// viaHub stays false here, even when the hub was asked and gave no result.
PrinterProbe PrinterProbe::failed() {
    PrinterProbe probe;
    probe.error = QStringLiteral("No answer");
    return probe;
}

PrinterProbeNotifier::~PrinterProbeNotifier() {
    _releaseWaiting();
}

PrinterProbes PrinterProbeNotifier::build() {
    m_timers = &ref().timers();
    // The old subscription ends before the waits are released and the new link is listened to, so
    // results from the former socket cannot reach the new state.
    m_results.cancel();
    _releaseWaiting();
    m_link = ref().watch(probeLinkProvider);
    m_results = m_link->probeResults().listen([this](const QJsonObject& payload) { _onResult(payload); });
    ref().onDispose([this] {
        m_results.cancel();
        _releaseWaiting();
    });
    return PrinterProbes{};
}

// The map is emptied before any slot is fulfilled, so a coroutine that resumes and edits m_waiting
// cannot disturb this loop.
void PrinterProbeNotifier::_releaseWaiting() {
    // An empty result ends each waiting hub probe as "No answer".
    const QHash<QString, OneShot<QJsonObject>> waiting = std::exchange(m_waiting, {});
    for (OneShot<QJsonObject> slot : waiting)
        slot.fulfil(QJsonObject());
}

void PrinterProbeNotifier::_onResult(const QJsonObject& payload) {
    const QString probeId = asStr(payload.value(u"probeId"));
    // Unknown ids, and results after their wait ran out, are dropped.
    if (!m_waiting.contains(probeId))
        return;
    // Taking the entry out makes a second payload with the same id unknown, so only the first one
    // counts.
    OneShot<QJsonObject> slot = m_waiting.take(probeId);
    slot.fulfil(payload);
}

// Copies the map, replaces one entry and publishes it without suspending, so checks running side
// by side do not lose each other's entries. If one printer is checked twice at once, the later
// write stays.
void PrinterProbeNotifier::_set(const QString& printerId, const PrinterProbe& probe) {
    if (!mounted())
        return;
    PrinterProbes next = state();
    next.insert(printerId, probe);
    setState(std::move(next));
}

// Matches lower-cased fragments in order, and the first hit wins: "Connection REFUSED" gives
// "Refused", while a text with both "timeout" and "unreachable" gives "Timed out". A missing text
// falls through to "No answer".
QString PrinterProbeNotifier::_plain(const std::optional<QString>& error) {
    const QString text = error.value_or(QString()).toLower();
    if (text.contains(u"timed out") || text.contains(u"timeout"))
        return QStringLiteral("Timed out");
    if (text.contains(u"refused"))
        return QStringLiteral("Refused");
    if (text.contains(u"no such host"))
        return QStringLiteral("Not on the network");
    if (text.contains(u"unreachable") || text.contains(u"failed host lookup"))
        return QStringLiteral("Not on the network");
    return QStringLiteral("No answer");
}

QCoro::Task<std::optional<int>> PrinterProbeNotifier::_tcp(QString ip, int port) {
    if (ip.isEmpty())
        co_return std::nullopt;
    auto trying = probeReach(std::move(ip), port, PrintDurations::current().printerProbeConnect, *m_timers);
    const ProbeReach reach = co_await std::move(trying);
    if (!reach.reachable)
        co_return std::nullopt;
    // A connection without a measured time counts as 0 ms, because an empty optional would tell
    // check() that the printer is unreachable.
    co_return reach.latencyMs.value_or(0);
}

// An empty return means the hub gave no verdict: request not taken, no result in time, or notifier
// gone. A hub that tried and failed returns a filled probe with reachable false.
QCoro::Task<std::optional<PrinterProbe>> PrinterProbeNotifier::_askHub(PosPrinter printer) {
    LiveGuard self(this);
    QString probeId = newProbeId();
    while (m_waiting.contains(probeId))
        probeId = newProbeId();
    OneShot<QJsonObject> slot(Resume::fromLoop);
    // Registered before the request goes out, so a result that overtakes the acknowledgement still
    // finds its slot.
    m_waiting.insert(probeId, slot);
    const std::shared_ptr<ProbeLink> link = m_link;
    TimerSource* timers = m_timers;

    auto asking = link->requestProbeViaHub(printer.ip, printer.port, printer.id, probeId);
    const bool taken = co_await std::move(asking);
    if (!self)
        co_return std::nullopt;
    if (!taken) {
        m_waiting.remove(probeId);
        co_return std::nullopt;
    }
    // The limit starts only once the request is taken, so it covers the wait for the result alone.
    // The callback owns a copy of the slot and does not need this object.
    std::unique_ptr<PendingTimer> limit = timers->start(PrintDurations::current().hubProbeResult,
                                                        [slot]() mutable { slot.fulfil(QJsonObject()); });
    const QJsonObject result = co_await slot;
    limit.reset();
    if (!self)
        co_return std::nullopt;
    // After a real result _onResult has already taken the entry; after a timeout it is still here
    // and must go.
    m_waiting.remove(probeId);
    if (result.isEmpty())
        co_return std::nullopt;

    PrinterProbe probe;
    // Only a JSON true counts as reachable; a missing value, 1 or "true" does not.
    probe.reachable = result.value(u"reachable") == QJsonValue(true);
    // Fractions are cut off, so 12.9 becomes 12. Without a readable number the latency stays
    // unset.
    if (const std::optional<double> latency = asDoubleOrNull(result.value(u"latencyMs")))
        probe.latencyMs = int(std::trunc(*latency));
    probe.viaHub = true;
    if (!probe.reachable)
        probe.error = _plain(asStrOrNull(result.value(u"error")));
    co_return probe;
}

QCoro::Task<void> PrinterProbeNotifier::check(PosPrinter printer) {
    LiveGuard self(this);
    if (!self)
        co_return;
    const QString printerId = printer.id;
    _set(printerId, PrinterProbe::running());

    auto direct = _tcp(printer.ip, printer.port);
    const std::optional<int> latency = co_await std::move(direct);
    if (!self)
        co_return;
    // Tests whether a value is present, not its size, so a latency of 0 is a success and the hub
    // is not asked.
    if (latency) {
        PrinterProbe probe;
        probe.reachable = true;
        probe.latencyMs = latency;
        _set(printerId, probe);
        co_return;
    }

    if (ref().read(hubStatusProvider).primary()) {
        auto asking = _askHub(printer);
        const std::optional<PrinterProbe> viaHub = co_await std::move(asking);
        if (!self)
            co_return;
        if (viaHub) {
            _set(printerId, *viaHub);
            co_return;
        }
    }
    // Reached when there is no primary hub or _askHub had no verdict, so the entry never stays at
    // "checking" while the notifier lives.
    _set(printerId, PrinterProbe::failed());
}

QCoro::Task<void> PrinterProbeNotifier::checkAll(QList<PosPrinter> printers) {
    LiveGuard self(this);
    // QCoro tasks start when called, so every check is under way before the first is awaited
    // below. The total wait is about that of the slowest check, not the sum.
    std::vector<QCoro::Task<void>> running;
    for (const PosPrinter& printer : printers)
        running.push_back(check(printer));
    for (QCoro::Task<void>& task : running) {
        co_await std::move(task);
        if (!self)
            co_return;
    }
}
