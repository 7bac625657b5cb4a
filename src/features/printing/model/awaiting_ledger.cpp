/*
 * Matches tickets that wait in the spool with tickets the ledger hands out, by a fingerprint of
 * label, area and bytes. A ticket arriving on the link is noted as delivered and settles the
 * waiting jobs of the same fingerprint, while a link coming up and a repeating tick both start a
 * resend through the print service. A second memory keeps which printers got a ticket here in
 * place of the ledger. Both memories are bounded, one by age and one by count.
 */
#include "features/printing/model/awaiting_ledger.h"

#include "core/json_read/json_read.h"
#include "core/socket/pos_socket.h"
#include "core/socket/pos_socket_provider.h"
#include "core/state/timer_source.h"
#include "core/support/app_clock.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/support/print_durations.h"
#include "features/printing/model/ledger.h"
#include "features/printing/model/print_service.h"
#include "features/printing/model/print_spool.h"

#include <QStringList>
#include <QTimer>

namespace {

// The same ticket as the ledger sees it: its label, its area and its bytes.
QString ledgerFingerprint(const QString& label, const QString& area, const QByteArray& bytes) {
    // The area is trimmed so that "Bar " and "Bar" give the same key; the label is taken as it is.
    // The bytes go in as a hash in base 16, which keeps the key short.
    return label + QLatin1Char('\n') + area.trimmed() + QLatin1Char('\n') +
           QString::number(PrintService::_fnv1a(bytes), 16);
}

QString ledgerFingerprint(const PrintJob& job) {
    return ledgerFingerprint(job.label, job.areaName.value_or(QString()), job.bytes);
}

// As many tickets as the executor remembers printing.
constexpr qsizetype kTookOverLimit = 300;

} // namespace

AwaitingLedger::AwaitingLedger() = default;
AwaitingLedger::~AwaitingLedger() = default;

// Runs again when the link provider yields another link, so the old subscriptions are cancelled
// before new ones are made. The returned 0 carries no information: the holder is used for its
// methods and side effects.
int AwaitingLedger::build() {
    m_connection.cancel();
    m_tickets.cancel();
    const std::shared_ptr<LedgerLink> link = ref().watch(ledgerLinkProvider);
    m_connection = link->connection().listen([this](const bool& up) {
        if (up)
            _resendSoon();
    });
    m_tickets = link->tickets().listen([this](const QJsonObject& payload) { _onTicket(payload); });
    _startTick();
    ref().onDispose([this] {
        m_connection.cancel();
        m_tickets.cancel();
        m_tick.reset();
    });
    return 0;
}

// The timer fires once, so each tick arms the next one before it resends. The holder may be gone
// by the time either callback runs, hence the two checks of the guard.
void AwaitingLedger::_startTick() {
    LiveGuard self(this);
    m_tick = ref().timers().start(PrintDurations::current().spoolTick, [self] {
        if (!self)
            return;
        // Out of the timer's own call, which must not replace itself.
        QTimer::singleShot(0, self.get(), [self] {
            if (!self)
                return;
            self->_startTick();
            self->_resendSoon();
        });
    });
}

void AwaitingLedger::_resendSoon() {
    runDetached(resend(), QStringLiteral("ledger resend"));
}

bool AwaitingLedger::delivered(const PrintJob& job) const {
    return m_delivered.contains(ledgerFingerprint(job));
}

void AwaitingLedger::tookOver(const PrintJob& job) {
    const QString print = ledgerFingerprint(job);
    const QString printer = job.areaName.value_or(QString()) + QLatin1Char('@') + job.ip + QLatin1Char(':') +
                            QString::number(job.port);
    QStringList& printers = m_tookOver[print];
    if (!printers.contains(printer))
        printers.append(printer);
    // Moving a repeated ticket to the end makes it the newest again. With 300 tickets remembered,
    // a new one pushes out the one untouched longest, together with its printers.
    m_tookOverOrder.removeAll(print);
    m_tookOverOrder.append(print);
    while (m_tookOverOrder.size() > kTookOverLimit)
        m_tookOver.remove(m_tookOverOrder.takeFirst());
}

QStringList AwaitingLedger::printedInstead(const QString& label, const QString& area,
                                           const QByteArray& bytes) const {
    return m_tookOver.value(ledgerFingerprint(label, area, bytes));
}

void AwaitingLedger::_onTicket(const QJsonObject& payload) {
    const QString encoded = asStr(payload.value(u"bytesB64"));
    if (encoded.isEmpty())
        return;
    const QByteArray bytes = QByteArray::fromBase64(encoded.toLatin1());
    // The fallback label is part of the fingerprint, so a payload without a label can match only a
    // job labelled "Ticket".
    const QString label = asStrOrNull(payload.value(u"label")).value_or(QStringLiteral("Ticket"));
    const QString print = ledgerFingerprint(label, asStr(payload.value(u"areaName")), bytes);
    const QDateTime now = AppClock::now();
    const qint64 keep = PrintDurations::current().hubOutcomeMemory.count();
    // Old deliveries are cleared when a new ticket arrives, not by a timer, so an entry can
    // outlast its time until then.
    m_delivered.removeIf([&](const auto& entry) { return entry.value().msecsTo(now) > keep; });
    m_delivered.insert(print, now);

    PrintSpool& spool = ref().container().notifier(printSpoolProvider);
    QStringList keys;
    // Several waiting jobs may share one ledger key, so each key is collected once. A job waiting
    // for the ledger must have a key, since it is read here without a test.
    for (const auto& job : spool.awaitingLedger()) {
        if (ledgerFingerprint(*job) == print && !keys.contains(*job->ledgerKey))
            keys.append(*job->ledgerKey);
    }
    if (!keys.isEmpty())
        spool.ledgerSettled(keys, true);
}

QCoro::Task<void> AwaitingLedger::resend() {
    if (m_resending)
        co_return;
    LiveGuard self(this);
    const ContainerHandle container = ref().container().handle();
    if (container->notifier(printSpoolProvider).awaitingLedger().isEmpty())
        co_return;
    // Set before the first suspension, so that a tick and a reconnection close together cannot
    // both resend.
    m_resending = true;
    const std::shared_ptr<PrintService> service = container->read(printServiceProvider);
    QCoro::Task<void> resending = service->resendAwaiting();
    co_await std::move(resending);
    // This holder may have been destroyed during the wait, so the member is touched only if the
    // guard still holds.
    if (self)
        m_resending = false;
}

const NotifierProvider<AwaitingLedger> awaitingLedgerProvider =
    NotifierProvider<AwaitingLedger>().named("awaitingLedgerProvider");
