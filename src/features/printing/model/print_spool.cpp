/*
 * Holds the tickets this till still has to get onto paper, delivers them through the print hub or
 * straight to the printer, and stores them so that a stopped till can take them up again. send
 * tries its tickets at once and queues the rest; hold and awaitLedger only queue. The tick, the
 * wake timer and outside events start a pump, which runs due tickets through _attempt: a relay
 * where a hub elsewhere is online, else a direct connection. Hub outcomes arrive separately and
 * drop, release or hold queued copies. Marks stored before bytes leave decide at a restart between
 * sending again and asking a person.
 */
#include "features/printing/model/print_spool.h"

#include "core/json_read/json_read.h"
#include "core/socket/pos_socket_provider.h"
#include "core/socket/socket_io_client.h"
#include "core/state/timer_source.h"
#include "core/support/app_clock.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/support/print_durations.h"
#include "features/printing/model/awaiting_ledger.h"
#include "features/printing/model/hub_status.h"
#include "features/printing/model/print_log.h"
#include "features/printing/model/print_transport.h"
#include "features/printing/model/printer_answers.h"
#include "features/printing/model/spool_store.h"
#include "features/printing/model/ticket_builder.h"
#include "features/settings/app_settings/app_settings_notifier.h"
#include "platform/platform.h"
#include "platform/preference_store.h"
#include "platform/store_health.h"

#include <QJsonDocument>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

// About this much of the stored queue's lines is read per turn of the event loop at a restore.
constexpr qsizetype kRestoreSliceBytes = 256 * 1024;

const QString kSpool = QStringLiteral("spool");
const QString kRelay = QStringLiteral("relay");

QString hubQuietText() {
    return QStringLiteral("The print hub did not finish it. Printing from here.");
}

QString unreadableText() {
    return QStringLiteral(
        "It could not be read back after the till stopped. Print it again from its table if "
        "it did not come out.");
}

QString cutShortText() {
    return QStringLiteral("It was being stored when the till stopped. Print it if it did not come out.");
}

QString mayHavePrintedText() {
    return QStringLiteral("The till stopped while sending it, so it may have printed. Print it again only "
                          "if the kitchen does not have it.");
}

// Keeps only a pointer to the container, which must outlive it, and looks the socket and the
// settings up at each call.
class SocketSpoolLink final : public SpoolLink {
public:
    explicit SocketSpoolLink(ProviderContainer& container) : m_container(&container) {}

    // True only where this till is not a hub itself and a hub reports online. A failed read counts
    // as no hub, so the ticket takes the direct way instead of the attempt ending in an exception.
    bool hubServesElsewhere() override {
        try {
            if (m_container->read(appSettingsProvider).hubEnabled)
                return false;
            return m_container->read(hubStatusProvider).online;
        } catch (...) {
            return false;
        }
    }

    QCoro::Task<QString> submit(OrderedJson payload) override {
        // This copy of the shared pointer stays in the coroutine's frame, so the socket lives
        // until the submit has answered even if its provider lets go of it meanwhile.
        const std::shared_ptr<PosSocket> socket = m_container->read(posSocketProvider);
        auto submitted = socket->submitPrintJob(std::move(payload));
        QString routed = co_await std::move(submitted);
        co_return routed;
    }

    BroadcastStream<QJsonObject> printReceived() override {
        return m_container->read(posSocketProvider)->printReceived();
    }
    BroadcastStream<QJsonObject> printResult() override {
        return m_container->read(posSocketProvider)->printResult();
    }
    BroadcastStream<QJsonObject> printFallback() override {
        return m_container->read(posSocketProvider)->printFallback();
    }

    void announcePrintedHere(const QString& serverId) override {
        try {
            // Without a connected client nothing is sent and nothing is kept for later; the notice
            // is best effort.
            if (SocketIoClient* client = m_container->read(posSocketProvider)->socket())
                client->emitEvent(QStringLiteral("print:job:printed-here"),
                                  OrderedJson::object().add(u"jobId", serverId));
        } catch (...) {
            // The server learns of it from the ticket itself; nothing to do here.
        }
    }

private:
    ProviderContainer* m_container;
};

// The first of "print:job:received", "print:result" or the wait's end, for one relayed job.
class RelayAnswer : public QObject {
    Q_OBJECT

public:
    enum class Kind { none, received, result, closed, timedOut };

    // The first answer wins and later ones are ignored, so kind and ok cannot change between the
    // signal and the moment the waiting coroutine reads them. If "received" comes first, a result
    // that follows is left to the spool's own _onResult.
    void settle(Kind kind, bool ok = false) {
        if (m_kind != Kind::none)
            return;
        m_kind = kind;
        m_ok = ok;
        emit settled();
    }
    Kind kind() const { return m_kind; }
    bool ok() const { return m_ok; }

signals:
    void settled();

private:
    Kind m_kind = Kind::none;
    bool m_ok = false;
};

// None when the payload carries no id; the handlers then ignore the message, as there is nothing
// to match it with.
std::optional<QString> jobIdOf(const QJsonObject& payload) {
    return asStrOrNull(payload.value(QStringLiteral("jobId")));
}

// Strict: a missing value, a number or the text "true" is not true. A hub result without a proper
// "ok" therefore counts as a failure, and the ticket prints here instead of being dropped.
bool isTrue(const QJsonValue& value) {
    return value.isBool() && value.toBool();
}

// Takes the job back from the hub for good. With relayable cleared as well, the next attempt goes
// straight to the printer and cannot end up at the hub a second time.
void stopRelaying(PrintJob& job) {
    job.relayed = false;
    job.relayedAt.reset();
    job.relayedAs.reset();
    job.relayable = false;
}

// Whether the hub's id reaches the job: its own id, or the id it went to the hub with.
bool reaches(const QString& id, const PrintJob& job) {
    // A job carried by another's relay has that lead's id in relayedAs. If A was submitted and B
    // went with it, the hub only ever names A, and the second test is what lets its answer settle
    // B too.
    return jobIdCovers(id, job.id) || (job.relayedAs && jobIdCovers(id, *job.relayedAs));
}

// Jobs with equal keys can share one relay. The zero byte keeps the area apart from the ticket; a
// job without an area gets a key that starts with it, which is the key _attempt builds to look for
// a relay to every printer.
QByteArray groupKey(const PrintJob& job) {
    return job.areaName.value_or(QString()).trimmed().toUtf8() + '\0' + job.bytes;
}

// An area of blanks only counts as none, as it does in groupKey.
bool withoutArea(const PrintJob& job) {
    return job.areaName.value_or(QString()).trimmed().isEmpty();
}

// The hub prints a ticket without an area on every printer. So where a batch has the same ticket
// both without an area and under areas, the one without goes first: its relay carries the others.
QList<std::shared_ptr<PrintJob>> attemptOrder(const QList<std::shared_ptr<PrintJob>>& batch) {
    // The tickets that appear under some area in this batch; only for these does it matter which
    // copy goes first.
    QSet<QByteArray> underAreas;
    for (const auto& job : batch) {
        if (job->relayable && !withoutArea(*job))
            underAreas.insert(job->bytes);
    }
    if (underAreas.isEmpty())
        return batch;
    QList<std::shared_ptr<PrintJob>> first;
    QList<std::shared_ptr<PrintJob>> rest;
    for (const auto& job : batch) {
        // For a batch of A under "Grill" and B with the same bytes and no area, the result is B,
        // A. In the given order A would be relayed alone first, and B's relay would then print A's
        // ticket again. All other jobs keep their order.
        const bool everyPrinter = job->relayable && withoutArea(*job) && underAreas.contains(job->bytes);
        (everyPrinter ? first : rest).append(job);
    }
    return first + rest;
}

} // namespace

const Provider<std::shared_ptr<SpoolLink>> spoolLinkProvider =
    Provider<std::shared_ptr<SpoolLink>>([](Ref& ref) {
        return std::shared_ptr<SpoolLink>(std::make_shared<SocketSpoolLink>(ref.container()));
    }).named("spoolLinkProvider");

PrintSpool::PrintSpool() = default;
PrintSpool::~PrintSpool() = default;

// The wait after a failed attempt, with attempts counted from 1: the first failure takes the first
// step, the second the next, and once the table is used up its last step repeats. The table must
// hold at least one step.
std::chrono::milliseconds PrintSpool::backoff(int attempts) {
    const auto& steps = PrintDurations::current().spoolBackoff;
    const int index = std::clamp(attempts - 1, 0, int(steps.size()) - 1);
    return steps[std::size_t(index)];
}

// Returns an empty queue at once. The stored tickets join it on later turns of the event loop, or
// earlier when an operation calls ensureRestored.
SpoolState PrintSpool::build() {
    m_container = &ref().container();
    m_timers = &ref().timers();
    m_link = ref().read(spoolLinkProvider);
    m_health = storeHealth();
    // Without a preference store m_store stays null; the queue then lives in memory only, and
    // storing and restoring do nothing.
    if (std::shared_ptr<PreferenceStore> store = preferenceStore())
        m_store = std::make_unique<SpoolStore>(std::move(store), kStoreKey);
    // A build may run again on the same object; subscriptions left from the last one would handle
    // each hub outcome twice.
    m_results.cancel();
    m_fallbacks.cancel();
    m_results = m_link->printResult().listen([this](const QJsonObject& payload) { _onResult(payload); });
    m_fallbacks =
        m_link->printFallback().listen([this](const QJsonObject& payload) { _onFallback(payload); });
    _startTick();
    // The timers and the health retry call back into this object, so they go with it.
    ref().onDispose([this] {
        m_results.cancel();
        m_fallbacks.cancel();
        m_tick.reset();
        m_wake.reset();
        m_health->forget(_retryKey(), this);
    });
    _restoreLater();
    return SpoolState{};
}

void PrintSpool::_restoreLater() {
    // A zero timer rather than a queued call: a chain of queued calls keeps the loop's timers (the
    // animations, the live link's) waiting until it ends, timers run between steps.
    if (!m_restoreTimer) {
        // One timer serves all the steps. It fires once per start, so a step that leaves something
        // to read has to ask for the next one itself.
        m_restoreTimer = new QTimer(this);
        m_restoreTimer->setSingleShot(true);
        m_restoreTimer->setInterval(0);
        connect(m_restoreTimer, &QTimer::timeout, this, [this] {
            if (mounted())
                _restoreStep();
        });
    }
    m_restoreTimer->start();
}

// The journal read a slice per turn, its lines sorted out on the next and its tickets read a slice per
// turn after, so that a long stored queue does not hold the screen in one block.
void PrintSpool::_restoreStep() {
    // ensureRestored may have read everything between two steps; the timer still pending from
    // before then finds nothing to do.
    if (m_restored)
        return;
    std::optional<SpoolStore::Loaded> loaded;
    try {
        // The first step only opens the load, and a null load means there is nothing stored. The
        // later steps read one slice each until loadSome reports the end.
        if (!m_loading) {
            m_loading = m_store ? m_store->startLoad() : nullptr;
            m_restored = !m_loading;
        } else if (m_store->loadSome(*m_loading, kRestoreSliceBytes, kRestoreSliceBytes)) {
            // Set before _restore runs: that publishes and stores the queue, and a call to
            // ensureRestored from there must not start a second load.
            m_restored = true;
            loaded = m_store->finishLoad(*std::exchange(m_loading, nullptr));
        }
    } catch (...) {
        // A load that throws is given up for this run rather than tried again on each turn; the
        // spool goes on with what it has in memory.
        m_loading.reset();
        m_restored = true;
        return;
    }
    if (loaded)
        _restore(std::move(*loaded));
    else if (!m_restored)
        _restoreLater();
}

// Each firing sets up the next tick, with the interval in force by then, and starts a pump. So due
// tickets and silent relays are found even where no wake timer was set for them.
void PrintSpool::_startTick() {
    QPointer<PrintSpool> self(this);
    m_tick = m_timers->start(PrintDurations::current().spoolTick, [self] {
        if (!self || !self->mounted())
            return;
        // Out of the timer's own call, which must not replace itself.
        QTimer::singleShot(0, self, [self] {
            if (!self || !self->mounted())
                return;
            self->_startTick();
            self->_startPump();
        });
    });
}

// A call during a running pass ends at once in _pump. What it wanted is not lost: the end of that
// pass sets a wake for whatever is due by then.
void PrintSpool::_startPump() {
    runDetached(_pump(), QStringLiteral("print spool"));
}

void PrintSpool::_log(const QString& tag, const QString& message, const std::optional<QString>& job) {
    if (m_container)
        logPrint(*m_container, tag, message, job);
}

// Jobs are changed in place behind shared pointers, so the same list can carry new contents. The
// growing revision tells one publish from the next.
void PrintSpool::_publish(QList<std::shared_ptr<PrintJob>> jobs) {
    setState(SpoolState{std::move(jobs), ++m_revision});
}

int PrintSpool::heldCount() const {
    const auto& jobs = state().jobs;
    return int(std::count_if(jobs.begin(), jobs.end(), [](const auto& job) { return job->held; }));
}

// ---- storing and restoring ----

void PrintSpool::_persist() {
    if (!m_store)
        return;
    // The whole queue is written each time: the published list and the tickets a running send has
    // not put there yet. Jobs in m_printed are left out, because they stay in those lists until
    // their pass ends and would print again after a restart.
    QList<std::shared_ptr<PrintJob>> stored;
    stored.reserve(state().jobs.size() + m_inFlight.size());
    for (const auto& jobs : {std::cref(state().jobs), std::cref(m_inFlight)}) {
        for (const auto& job : jobs.get()) {
            if (!m_printed.contains(job.get()))
                stored.append(job);
        }
    }
    bool written = false;
    try {
        written = m_store->store(stored);
    } catch (...) {
        written = false;
    }
    // Logged only for the first failure in a row; m_storeFailing carries the last outcome over to
    // the next call.
    if (!written && !m_storeFailing)
        _log(kSpool, QStringLiteral("could not store the print queue; kept in memory and written again at "
                                    "the next change"));
    // Also without a next change: the till's retry of what waits for the disk writes it then.
    if (!written)
        m_health->setRetry(_retryKey(), this, [this] {
            if (mounted())
                _persist();
        });
    else if (m_storeFailing)
        m_health->forget(_retryKey(), this);
    m_storeFailing = !written;
}

// The object's address makes the key, so two spools alive at once do not overwrite or forget each
// other's retry.
QString PrintSpool::_retryKey() const {
    return QStringLiteral("print queue %1").arg(quintptr(this), 0, 16);
}

// Finishes the restore in one go, going on from the slices already read. Operations call it before
// they look at the queue; otherwise a stored ticket could escape a removal, or be queued a second
// time under its own id.
void PrintSpool::ensureRestored() {
    if (m_restored)
        return;
    // Set first, for the same reason as in the stepwise restore: _restore can lead back here, and
    // that call must return.
    m_restored = true;
    if (!m_store)
        return;
    // What the steps have not read yet is read now: the call that needs the queue finds all of it.
    std::optional<SpoolStore::Loaded> loaded;
    try {
        if (!m_loading)
            m_loading = m_store->startLoad();
        if (!m_loading)
            return;
        constexpr qsizetype all = std::numeric_limits<qsizetype>::max();
        // The loop has no body because loadSome does the work; with no limit on the slice it
        // repeats only until the load says it is complete.
        while (!m_store->loadSome(*m_loading, all, all)) {
        }
        loaded = m_store->finishLoad(*std::exchange(m_loading, nullptr));
    } catch (...) {
        m_loading.reset();
        return;
    }
    if (loaded)
        _restore(std::move(*loaded));
}

// Decides which stored tickets may still print by themselves. The order of the checks matters:
// first those that may be on paper, then the copies their relays may have carried, then the number
// left and their age. The later checks count or consider only what is not held yet.
void PrintSpool::_restore(SpoolStore::Loaded loaded) {
    // Only the reason: the entry may hold anything, the ticket's text included.
    for (const QString& why : loaded.skipped)
        _log(kSpool, QStringLiteral("skipped an unreadable stored ticket: ") + why);
    if (loaded.cutShortJob) {
        // The ticket whose line that was: a person sees what of it could be read.
        for (const auto& job : loaded.jobs) {
            if (job->id == *loaded.cutShortJob)
                job->lastError = job->unreadable ? unreadableText() : cutShortText();
        }
        _log(kSpool, QStringLiteral("the last stored ticket was cut short when the till stopped; held"),
             *loaded.cutShortJob);
    } else if (loaded.cutShort) {
        _log(kSpool, QStringLiteral("ignored the last stored line, cut short when the till stopped"));
    }
    QList<std::shared_ptr<PrintJob>> read = std::move(loaded.jobs);
    if (read.isEmpty()) {
        // Nothing to restore, but what was read back is rewritten without its dead lines.
        if (m_store->needsRewrite())
            _persist();
        return;
    }

    // Its bytes may have left before the till stopped: a person decides, it is never sent by itself.
    QSet<QByteArray> everyPrinter;
    QSet<QByteArray> sameArea;
    for (const auto& job : read) {
        // A job stored with only the connecting mark passes this by: no byte had left, so sending
        // it again cannot print it twice.
        if (!job->sending)
            continue;
        job->sending = false;
        job->held = true;
        job->lastError = mayHavePrintedText();
        _log(kSpool, QStringLiteral("restored a ticket that may have printed; held"), job->id);
        // A relay of X without an area puts X in everyPrinter and so holds each relayable copy of
        // X. A relay of X under "Grill" goes into sameArea and holds only the "Grill" copies; one
        // under "Bar" stays free. Jobs that are not relayable went to their own printer and put
        // others in no doubt.
        if (job->relayable && withoutArea(*job))
            everyPrinter.insert(job->bytes);
        else if (job->relayable)
            sameArea.insert(groupKey(*job));
    }
    // A relay may have carried others: without an area the hub prints it on every printer, under
    // an area on every printer of that area. The same ticket there may have printed with it.
    for (const auto& job : read) {
        if (job->held || !job->relayable ||
            !(everyPrinter.contains(job->bytes) || sameArea.contains(groupKey(*job))))
            continue;
        job->held = true;
        job->lastError = mayHavePrintedText();
        _log(kSpool, QStringLiteral("restored a ticket a relay of the same ticket may have printed; held"),
             job->id);
    }
    const QDateTime now = AppClock::now();
    const qint64 unheld = std::count_if(read.begin(), read.end(), [](const auto& job) { return !job->held; });
    // Six or more tickets that would print by themselves are all held, five or fewer go on to the
    // age check. Tickets held already do not count: of eight restored with three held, the other
    // five may still print.
    if (unheld > 5) {
        for (const auto& job : read)
            job->held = true;
        _log(kSpool, QStringLiteral("restored ") + QString::number(unheld) +
                         QStringLiteral(" tickets; held for review, not printed"));
    } else {
        const qint64 oldest = PrintDurations::current().heldAge.count();
        for (const auto& job : read) {
            // Age counts from the ticket's creation, not from its last attempt, so repeated
            // failures do not make it young again.
            if (!job->held && job->createdAt.msecsTo(now) > oldest) {
                job->held = true;
                _log(kSpool, QStringLiteral("restored an old ticket; held"), job->id);
            }
        }
    }
    // A ticket the ledger may hold waits for it again, the whole bound, before it prints here.
    const QDateTime ledgerUntil = now.addMSecs(PrintDurations::current().hubSilence.count());
    for (const auto& job : read) {
        if (job->ledgerKey && !job->held)
            job->nextAttemptAt = ledgerUntil;
    }
    QList<std::shared_ptr<PrintJob>> jobs = state().jobs;
    jobs.append(read);
    _publish(std::move(jobs));
    _persist();
    _startPump();
}

// Drops the jobs whose id is already queued or in flight, and repeats within the list: of ids a,
// a, b with b queued, only the first a is left. The caller's jobs are copied, so later marks do
// not reach them. An id whose ticket has printed and left the lists is not known here any more.
QList<std::shared_ptr<PrintJob>> PrintSpool::_fresh(const QList<PrintJob>& jobs) const {
    QSet<QString> ids;
    for (const auto& job : state().jobs)
        ids.insert(job->id);
    for (const auto& job : m_inFlight)
        ids.insert(job->id);
    QList<std::shared_ptr<PrintJob>> fresh;
    for (const PrintJob& job : jobs) {
        if (ids.contains(job.id))
            continue;
        ids.insert(job.id);
        fresh.append(std::make_shared<PrintJob>(job));
    }
    return fresh;
}

// ---- operations ----

QCoro::Task<SendResult> PrintSpool::send(QList<PrintJob> jobs) {
    if (jobs.isEmpty())
        co_return SendResult{};
    ensureRestored();
    const QList<std::shared_ptr<PrintJob>> fresh = _fresh(jobs);
    // Every id was known already, so the ticket is in other hands: the answer is zero printed and
    // zero queued.
    if (fresh.isEmpty())
        co_return SendResult{};
    // On disk before the first attempt: a till killed during the send still has every ticket. The
    // first attempt's mark goes with them, so that the send waits for the disk once.
    const QList<std::shared_ptr<PrintJob>> order = attemptOrder(fresh);
    // These jobs are not in the published list yet. Being in m_inFlight is what gets them stored,
    // and what lets _fresh refuse the same id while this call waits.
    m_inFlight.append(fresh);
    // Only the first job is marked here; the others get their mark in _attempt. The choice matters
    // after a stop: sending gets the ticket held at the restore, connecting lets it be sent again.
    if (const auto& first = order.first(); !first->relayed) {
        if (first->relayable && m_link->hubServesElsewhere())
            first->sending = true; // its bytes leave with the submit
        else
            first->connecting = true;
    }
    _persist();
    LiveGuard<PrintSpool> self(this);
    // Shared by all attempts of this call, so that copies of one ticket find the relay that
    // already carries them.
    auto leads = std::make_shared<RelayLeads>();
    leads->waiting = order;
    QSet<const PrintJob*> printedJobs;
    int printed = 0;
    for (const auto& job : order) {
        _log(kSpool,
             QStringLiteral("send ") + job->label + QStringLiteral(" -> ") + job->printerName +
                 QLatin1Char(' ') + job->ip + QLatin1Char(':') + QString::number(job->port),
             job->id);
        auto attempt = _attempt(job, leads);
        const bool done = co_await std::move(attempt);
        // The spool went away during the wait, so no member may be touched any more. What had not
        // printed is still in the store as last written.
        if (!self || !self->mounted()) {
            SendResult gone{printed, 0};
            co_return gone;
        }
        // The hub may have reported it printed while the rest of the call ran.
        if (done || (job->relayed && _coveredBy(m_printedByHub, job->relayedAs.value_or(job->id)))) {
            ++printed;
            printedJobs.insert(job.get());
            m_inFlight.removeOne(job);
            // m_printed holds bare addresses, so the mark goes while the job is still alive; a
            // later job at the same address would otherwise pass for printed.
            m_printed.remove(job.get());
        }
    }
    QList<std::shared_ptr<PrintJob>> kept;
    // Goes through fresh, not the order of the attempts, so the queue keeps the order the caller
    // gave.
    for (const auto& job : fresh) {
        if (!printedJobs.contains(job.get()))
            kept.append(job);
    }
    // Leaving m_inFlight and joining the published list happen without a wait between them, so no
    // other call finds the tickets in neither place.
    for (const auto& job : kept)
        m_inFlight.removeOne(job);
    // A job the hub took early in the call may have printed there while the later ones were
    // relayed; it is not in the list yet, so the hub's "printed" found nothing to drop.
    kept.removeIf([this, &printed](const std::shared_ptr<PrintJob>& job) {
        const bool done = job->relayed && _coveredBy(m_printedByHub, job->relayedAs.value_or(job->id));
        printed += done ? 1 : 0;
        return done;
    });
    if (!kept.isEmpty()) {
        QList<std::shared_ptr<PrintJob>> list = state().jobs;
        list.append(kept);
        _publish(std::move(list));
        _persist();
        _scheduleWake();
    }
    // Tickets the hub has but has not reported as printed count as queued. Of three jobs, one
    // printed directly, one taken by the hub and one that failed give 1 and 2.
    SendResult result{printed, int(kept.size())};
    co_return result;
}

// Queues without an attempt. The hub's outcome can come before its stand-by copy does, so the
// remembered outcomes are asked first: a ticket it printed is not queued, and one it handed back
// is made due here at once.
void PrintSpool::hold(QList<PrintJob> jobs) {
    if (jobs.isEmpty())
        return;
    ensureRestored();
    QList<std::shared_ptr<PrintJob>> added;
    for (const auto& job : _fresh(jobs)) {
        if (_coveredBy(m_printedByHub, job->id)) {
            _log(kSpool, QStringLiteral("not held: hub already printed it"), job->id);
            continue;
        }
        const QString word = job->held      ? QStringLiteral("held for review")
                             : job->relayed ? QStringLiteral("held for the hub")
                                            : QStringLiteral("queued");
        _log(kSpool, word + QLatin1Char(' ') + job->label + QStringLiteral(" -> ") + job->printerName,
             job->id);
        if (job->relayed && _coveredBy(m_handedBack, job->id)) {
            stopRelaying(*job);
            job->nextAttemptAt = AppClock::now();
        }
        added.append(job);
    }
    _enqueue(added);
}

// The wake is worked out from the published list, so publishing has to come before it.
void PrintSpool::_enqueue(const QList<std::shared_ptr<PrintJob>>& added) {
    if (added.isEmpty())
        return;
    QList<std::shared_ptr<PrintJob>> list = state().jobs;
    list.append(added);
    _publish(std::move(list));
    _persist();
    _scheduleWake();
}

// A waiting ticket is an ordinary queued one whose attempt lies hubSilence ahead. If ledgerSettled
// does not come by then, the pump finds it due and prints it here.
void PrintSpool::awaitLedger(QList<PrintJob> jobs) {
    if (jobs.isEmpty())
        return;
    ensureRestored();
    const QDateTime until = AppClock::now().addMSecs(PrintDurations::current().hubSilence.count());
    QList<std::shared_ptr<PrintJob>> added = _fresh(jobs);
    for (const auto& job : added) {
        job->nextAttemptAt = until;
        _log(kSpool,
             QStringLiteral("waiting for the ledger: ") + job->label + QStringLiteral(" -> ") +
                 job->printerName,
             job->id);
    }
    _enqueue(added);
}

QList<std::shared_ptr<PrintJob>> PrintSpool::awaitingLedger() const {
    QList<std::shared_ptr<PrintJob>> waiting;
    for (const auto& job : state().jobs) {
        // A held ticket is left out even with its key: a person decides about it, and the ledger's
        // answer no longer does.
        if (job->ledgerKey && !job->held)
            waiting.append(job);
    }
    return waiting;
}

// Each unheld job with one of the keys is settled, also where several share one. Taken, they leave
// the queue; refused, they become due now. Without a match nothing is published or written.
void PrintSpool::ledgerSettled(const QStringList& keys, bool taken) {
    ensureRestored();
    const auto settles = [&keys](const PrintJob& job) {
        return job.ledgerKey && !job.held && keys.contains(*job.ledgerKey);
    };
    if (std::none_of(state().jobs.begin(), state().jobs.end(),
                     [&settles](const auto& job) { return settles(*job); }))
        return;
    const QDateTime now = AppClock::now();
    QList<std::shared_ptr<PrintJob>> kept;
    for (const auto& job : state().jobs) {
        if (!settles(*job)) {
            kept.append(job);
            continue;
        }
        if (taken) {
            _log(kSpool, QStringLiteral("the ledger has it; not printed here"), job->id);
            continue;
        }
        // With the key gone, _attempt treats it as a plain ticket and does not report that the
        // ledger stayed silent.
        job->ledgerKey.reset();
        job->nextAttemptAt = now;
        kept.append(job);
    }
    _publish(std::move(kept));
    _persist();
    if (!taken)
        _startPump();
}

// Takes out the queued jobs the id reaches, held ones and those carried by its relay included.
// Jobs of a running send are not in this list, which is why send asks m_printedByHub itself.
void PrintSpool::_removeCovered(const QString& id) {
    QList<std::shared_ptr<PrintJob>> kept;
    for (const auto& job : state().jobs) {
        if (!reaches(id, *job))
            kept.append(job);
    }
    _publish(std::move(kept));
    _persist();
}

void PrintSpool::remove(const QString& id) {
    ensureRestored();
    _removeCovered(id);
}

// Empties the published list only. Tickets of a running send stay in flight, are still written by
// _persist and may join the queue afterwards.
void PrintSpool::clear() {
    ensureRestored();
    _publish({});
    _persist();
}

// Makes each ticket that is not held due now, whatever it waited for: its backoff, the hub or the
// ledger. Relayed ones are taken back and go straight to their printer.
QCoro::Task<void> PrintSpool::retryNow() {
    ensureRestored();
    const QDateTime now = AppClock::now();
    for (const auto& job : state().jobs) {
        if (job->held)
            continue;
        if (job->relayed)
            stopRelaying(*job);
        job->nextAttemptAt = now;
    }
    // If a pass is already running this returns at once; the end of that pass then sets a wake for
    // the times changed above.
    auto pass = _pump();
    co_await std::move(pass);
}

// With `only` set, just the job with exactly that id is released, not others it might cover;
// without it, all held tickets that can be read.
QCoro::Task<void> PrintSpool::releaseHeld(std::optional<QString> only) {
    ensureRestored();
    const QDateTime now = AppClock::now();
    int released = 0;
    for (const auto& job : state().jobs) {
        // A ticket that could not be read back has nothing to print; it waits to be discarded.
        if (!job->held || job->unreadable || (only && job->id != *only))
            continue;
        job->held = false;
        // A released ticket goes neither back to the hub nor back to waiting for the ledger: the
        // person asked for it to print now, from here.
        stopRelaying(*job);
        job->ledgerKey.reset();
        job->nextAttemptAt = now;
        ++released;
    }
    if (released == 0)
        co_return;
    _log(kSpool, QStringLiteral("released ") + QString::number(released) +
                     QStringLiteral(" held ticket(s) to print"));
    _publish(state().jobs);
    auto pass = _pump();
    co_await std::move(pass);
}

void PrintSpool::discardHeld() {
    ensureRestored();
    const int held = heldCount();
    if (held == 0)
        return;
    QList<std::shared_ptr<PrintJob>> kept;
    for (const auto& job : state().jobs) {
        if (!job->held)
            kept.append(job);
    }
    _publish(std::move(kept));
    _log(kSpool, QStringLiteral("discarded ") + QString::number(held) + QStringLiteral(" held ticket(s)"));
    _persist();
}

// The outcome is remembered before the queue is touched, for copies that are not in it: those a
// running send still has, and those hold brings later.
void PrintSpool::hubFinished(const QString& id, bool ok) {
    ensureRestored();
    if (ok) {
        _remember(m_printedByHub, id);
        _log(kSpool, QStringLiteral("hub printed it; held copies dropped"), id);
        _removeCovered(id);
    } else {
        _remember(m_handedBack, id);
        _log(kSpool, QStringLiteral("hub failed; printing held copies here"), id);
        _handBack(id);
    }
}

// No word from the printer is treated like "ready": neither explains the missing confirmation, so
// both give the general text.
QString PrintSpool::notConfirmedText(std::optional<PrinterState> said) {
    switch (said.value_or(PrinterState::ready)) {
    case PrinterState::paperOut:
        return QStringLiteral("The printer is out of paper. Load paper: the ticket may come out then. Print "
                              "it again only if it does not.");
    case PrinterState::coverOpen:
        return QStringLiteral("The printer's cover is open. Close it: the ticket may come out then. Print it "
                              "again only if it does not.");
    case PrinterState::offline:
        return QStringLiteral("The printer is offline. Once it is back, the ticket may come out. Print it "
                              "again only if it does not.");
    case PrinterState::ready:
        break;
    }
    return QStringLiteral("The printer did not confirm it, so it may have printed. Print it again only if it "
                          "did not come out.");
}

// Queued as held, so no pass sends it by itself. It goes through hold and its id check: if a
// ticket with this id is still queued or in flight, that one stays and this is not added.
void PrintSpool::holdUnconfirmed(PrintJob job, std::optional<PrinterState> said) {
    job.held = true;
    job.relayable = false;
    job.lastError = notConfirmedText(said);
    hold({std::move(job)});
}

void PrintSpool::hubTook(const QString& id) {
    _log(kSpool, QStringLiteral("hub on this machine took the job"), id);
}

// ---- the hub's outcomes ----

void PrintSpool::_remember(QHash<QString, QDateTime>& outcomes, const QString& id) {
    // Old outcomes are cleared whenever a new one comes, so the table holds no more than one
    // memory period's worth. An id reported again starts its time afresh.
    const QDateTime now = AppClock::now();
    const qint64 keep = PrintDurations::current().hubOutcomeMemory.count();
    outcomes.removeIf([&](const auto& entry) { return entry.value().msecsTo(now) > keep; });
    outcomes.insert(id, now);
}

// A scan rather than a lookup, since one remembered id may cover several job ids. The age is
// tested here too, because old entries are cleared only when a new one arrives.
bool PrintSpool::_coveredBy(const QHash<QString, QDateTime>& outcomes, const QString& jobId) const {
    const QDateTime now = AppClock::now();
    const qint64 keep = PrintDurations::current().hubOutcomeMemory.count();
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it) {
        if (it.value().msecsTo(now) <= keep && jobIdCovers(it.key(), jobId))
            return true;
    }
    return false;
}

void PrintSpool::_onResult(const QJsonObject& payload) {
    const std::optional<QString> id = jobIdOf(payload);
    if (!id)
        return;
    // The stored queue has to be in before the outcome is applied; a copy restored afterwards
    // would miss it and could print again.
    ensureRestored();
    if (isTrue(payload.value(QStringLiteral("ok")))) {
        _remember(m_printedByHub, *id);
        _removeCovered(*id);
    } else {
        _remember(m_handedBack, *id);
        _handBack(*id);
    }
}

// The server gives a relayed job back. As backlog it waits for a person, otherwise it prints here
// at once.
void PrintSpool::_onFallback(const QJsonObject& payload) {
    const std::optional<QString> id = jobIdOf(payload);
    if (!id)
        return;
    ensureRestored();
    _remember(m_handedBack, *id);
    if (isTrue(payload.value(QStringLiteral("backlog"))))
        _holdBack(*id);
    else
        _handBack(*id);
}

// The held mark is left alone: a held ticket the id reaches loses its relay but still waits for a
// person, as the pump passes it by.
void PrintSpool::_handBack(const QString& id) {
    const QDateTime now = AppClock::now();
    bool matched = false;
    for (const auto& job : state().jobs) {
        if (!reaches(id, *job))
            continue;
        stopRelaying(*job);
        job->nextAttemptAt = now;
        matched = true;
    }
    if (!matched)
        return;
    _log(kSpool, QStringLiteral("handed back; printing here"), id);
    _publish(state().jobs);
    _startPump();
}

void PrintSpool::_holdBack(const QString& id) {
    bool matched = false;
    for (const auto& job : state().jobs) {
        if (!reaches(id, *job))
            continue;
        stopRelaying(*job);
        job->held = true;
        matched = true;
    }
    if (!matched)
        return;
    _log(kSpool, QStringLiteral("handed back as backlog; held for review"), id);
    _publish(state().jobs);
    // Stored at once, so that the hold outlasts a restart.
    _persist();
}

// ---- delivery ----

QCoro::Task<void> PrintSpool::_pump() {
    // One pass at a time. A job stays in the list while its attempt waits, so a second pass would
    // find it due and send it as well.
    if (m_pumping || state().jobs.isEmpty())
        co_return;
    m_pumping = true;
    LiveGuard<PrintSpool> self(this);
    try {
        auto pass = _pumpPass();
        // The exception ends here so that m_pumping is cleared below. If it went further the flag
        // would stay set, and no later pump would send anything.
        co_await std::move(pass);
    } catch (const std::exception& error) {
        if (self)
            _log(kSpool, QStringLiteral("print pass ended early: ") + QString::fromUtf8(error.what()));
    }
    if (!self || !self->mounted())
        co_return;
    m_pumping = false;
    _scheduleWake();
}

// Works in two stages: relays the hub has been silent about for too long are taken back first,
// then all due jobs are tried one after the other, those just taken back among them.
QCoro::Task<void> PrintSpool::_pumpPass() {
    const QDateTime now = AppClock::now();
    const qint64 silence = PrintDurations::current().hubSilence.count();
    bool swept = false;
    // Once per pass: two copies of one order that fall back together are one notice.
    QSet<QString> announced;
    for (const auto& job : state().jobs) {
        // A relayed job without a relay time counts as overdue at once, as there is nothing to
        // measure its silence from.
        if (!job->relayed || (job->relayedAt && job->relayedAt->msecsTo(now) < silence))
            continue;
        // Read before stopRelaying, which clears relayedAs and with it the id the server knows.
        const QString serverId = PrintJob::serverIdOf(job->relayedAs.value_or(job->id));
        stopRelaying(*job);
        // Set to the pass's own time, so the test below finds the job due in this same pass.
        job->nextAttemptAt = now;
        job->lastError = hubQuietText();
        swept = true;
        _log(kSpool, QStringLiteral("hub went quiet 90s; printing here"), job->id);
        if (!announced.contains(serverId)) {
            announced.insert(serverId);
            m_link->announcePrintedHere(serverId);
        }
    }

    QList<std::shared_ptr<PrintJob>> due;
    for (const auto& job : state().jobs) {
        if (!job->held && !job->relayed && job->nextAttemptAt <= now)
            due.append(job);
    }
    if (due.isEmpty()) {
        if (swept)
            _publish(state().jobs);
        co_return;
    }

    LiveGuard<PrintSpool> self(this);
    auto leads = std::make_shared<RelayLeads>();
    leads->waiting = attemptOrder(due);
    QSet<const PrintJob*> done;
    // Loops over a copy, because _attempt takes each job out of leads->waiting as it starts.
    for (const auto& job : QList(leads->waiting)) {
        auto attempt = _attempt(job, leads);
        const bool printed = co_await std::move(attempt);
        if (!self || !self->mounted())
            co_return;
        if (printed)
            done.insert(job.get());
    }
    QList<std::shared_ptr<PrintJob>> kept;
    // Filters the list as it is now. During the waits above tickets may have been added or
    // dropped, and writing back the list from the start of the pass would undo that.
    for (const auto& job : state().jobs) {
        if (!done.contains(job.get()))
            kept.append(job);
    }
    // The new list leaves these jobs out by itself, so the marks that hid them from _persist
    // during the pass can go.
    for (const PrintJob* job : done)
        m_printed.remove(job);
    _publish(std::move(kept));
    _persist();
}

// One try for one job: the hub first where one serves, else the printer. True means it counts as
// printed and the caller removes it. False leaves it queued as relayed, held or with a later
// attempt time, or means the spool is gone.
QCoro::Task<bool> PrintSpool::_attempt(std::shared_ptr<PrintJob> job, std::shared_ptr<RelayLeads> leads) {
    leads->waiting.removeOne(job);
    // It went with an earlier relay of the batch, settled with it.
    if (job->relayed)
        co_return false;
    // An earlier relay of the batch printed this job along with its own, and _carry left the mark;
    // reporting it here lets the caller count and remove it.
    if (m_printed.contains(job.get()))
        co_return true;
    _takeOverFromLedger(*job);
    job->attempts += 1;
    LiveGuard<PrintSpool> self(this);

    // Asked anew at each attempt, so a hub that went offline between two jobs sends the next one
    // straight to its printer.
    const bool toHub = job->relayable && m_link->hubServesElsewhere();
    if (toHub) {
        QByteArray key = groupKey(*job);
        // Relayed without an area, the same ticket prints on this job's printer too.
        const QByteArray everyPrinter = '\0' + job->bytes;
        // Say B went to the hub without an area, stored under zero byte plus X. A with ticket X
        // under "Grill" finds that entry and goes with B instead of starting its own relay. If B's
        // relay was declined, A keeps its own key and may still try its area.
        if (const auto lead = leads->byKey.constFind(everyPrinter);
            lead != leads->byKey.cend() && lead->outcome != Relay::declined)
            key = everyPrinter;
        Relay outcome = Relay::declined;
        QString leadId = job->id;
        QDateTime leadAt;
        if (const auto it = leads->byKey.constFind(key); it != leads->byKey.cend()) {
            // The hub prints the ticket on every printer of the area: one relay carries the group.
            outcome = it->outcome;
            leadId = it->id;
            leadAt = it->at;
            // A declined lead is not asked again for the same group: the outcome stays declined
            // and the job falls through to the direct connection.
            if (outcome != Relay::declined)
                _log(kRelay, QStringLiteral("goes with ") + leadId, job->id);
        } else {
            // The bytes leave with the submit.
            _markSending(*job);
            auto relay = _relay(job);
            outcome = co_await std::move(relay);
            if (!self || !self->mounted())
                co_return false;
            // The silence is measured from the hub's answer, not from the submit. Carried jobs
            // share this time, so lead and followers come back in the same pass and are announced
            // once.
            leadAt = AppClock::now();
            leads->byKey.insert(key, RelayLead{leadId, outcome, leadAt});
            // Before _settle or _persist below, so that one write stores the lead and its
            // followers together.
            _carry(*job, outcome, leadAt, *leads);
        }
        if (outcome == Relay::printed) {
            _settle(job, true);
            co_return true;
        }
        if (outcome == Relay::owned) {
            // The hub has the ticket or may have it. It stays queued as a stand-by copy, which the
            // hub's result drops and its failure or silence makes print here.
            job->relayed = true;
            job->relayedAt = leadAt;
            // Only a follower needs the other id; the lead went to the hub under its own.
            if (leadId != job->id)
                job->relayedAs = leadId;
            job->lastError.reset();
            // The relay marks take over from the sending mark in one write. With the mark left on,
            // a restart would hold the ticket as possibly printed instead of waiting for the hub.
            job->sending = false;
            job->connecting = false;
            _persist();
            co_return false;
        }
    }
    // Reached without a hub and after a declined relay. In the latter case the sending mark is
    // still set and stays until _settle.
    auto direct = _sendDirect(job);
    const bool printed = co_await std::move(direct);
    if (self && self->mounted())
        _settle(job, printed);
    co_return printed;
}

// The jobs of the batch this relay carries take its outcome now, in the lead's own store write: a
// till stopped between two writes would otherwise find a carried job on its own and send it again.
void PrintSpool::_carry(const PrintJob& lead, Relay outcome, const QDateTime& at, const RelayLeads& leads) {
    // A declined relay settles nothing for the others; each goes on to its own attempt.
    if (outcome == Relay::declined)
        return;
    for (const auto& job : leads.waiting) {
        if (job->relayed || job->held || !job->relayable || m_printed.contains(job.get()))
            continue;
        // A lead under "Grill" carries only the same ticket under "Grill". A lead without an area
        // carries the same ticket under any area, because the hub prints it everywhere.
        const bool carried = groupKey(*job) == groupKey(lead) || (withoutArea(lead) && job->bytes == lead.bytes);
        if (!carried)
            continue;
        _takeOverFromLedger(*job);
        _log(kRelay, QStringLiteral("goes with ") + lead.id, job->id);
        if (outcome == Relay::printed) {
            // Only marked here. The job's own turn in the loop finds the mark and reports it as
            // printed.
            m_printed.insert(job.get());
            continue;
        }
        job->relayed = true;
        job->relayedAt = at;
        job->relayedAs = lead.id;
        job->lastError.reset();
        job->sending = false;
        job->connecting = false;
    }
}

// Ends the wait for the ledger: without its key the ticket no longer matches a late answer in
// ledgerSettled. The notifier is told, so that it knows the ticket prints here.
void PrintSpool::_takeOverFromLedger(PrintJob& job) {
    if (!job.ledgerKey)
        return;
    job.ledgerKey.reset();
    _log(kSpool, QStringLiteral("no word from the ledger; printing here"), job.id);
    if (m_container)
        m_container->notifier(awaitingLedgerProvider).tookOver(job);
}

// Stored before any byte leaves. A till stopped after this point holds the ticket at the restore.
// A job already marked costs no second write.
void PrintSpool::_markSending(PrintJob& job) {
    if (job.sending)
        return;
    job.sending = true;
    job.connecting = false;
    _persist();
}

// Does nothing when the sending mark is set, as it is after a declined relay: the weaker mark
// would let a restart send a ticket again that may have printed.
void PrintSpool::_markConnecting(PrintJob& job) {
    if (job.connecting || job.sending)
        return;
    job.connecting = true;
    _persist();
}

void PrintSpool::_settle(const std::shared_ptr<PrintJob>& job, bool printed) {
    // Only an attempt whose bytes may have left, or one that printed, must reach the store before
    // the next one starts; a plain failure is stored with the rest of its pass (until then its mark
    // that it was connecting sends it again after a kill, as nothing left).
    const bool marked = job->sending;
    job->sending = false;
    job->connecting = false;
    // Marked before the write below, which therefore leaves the ticket out although the lists
    // still contain it.
    if (printed)
        m_printed.insert(job.get());
    if (marked || printed)
        _persist();
}

// True when the printer took it. Otherwise the job is held if it may be on paper, or gets its next
// attempt time if it did not get there.
QCoro::Task<bool> PrintSpool::_sendDirect(std::shared_ptr<PrintJob> job) {
    LiveGuard<PrintSpool> self(this);
    // The stamp goes into a copy. job->bytes must stay as they are, since tickets are compared by
    // them to share a relay.
    const QByteArray stamped = stampDevice(job->bytes, QStringLiteral("LAN"));
    std::optional<PrintSendFailure> failure;
    std::optional<QString> otherError;
    // On disk before the connection: that an attempt is about to connect. Once it is made, before the
    // first byte leaves, that bytes leave (kept from a kill at once, and on disk a moment later).
    _markConnecting(*job);
    // Called once the connection stands, so a printer that cannot be reached leaves no sign that
    // the ticket may have printed. The guard covers a spool that went away while connecting.
    std::function<void()> beforeFirstByte = [self, job] {
        if (self && self->mounted())
            self->_markSending(*job);
    };
    const std::shared_ptr<PrinterAnswers> answers = m_container->read(printerAnswersProvider);
    try {
        auto sending = sendToPrinter(answers, stamped, job->ip, job->port, *m_timers,
                                     PrinterWaits::standard(), std::move(beforeFirstByte));
        co_await std::move(sending);
    } catch (const PrintSendFailure& sendFailure) {
        failure = sendFailure;
    } catch (const std::exception& error) {
        otherError = QString::fromUtf8(error.what());
    } catch (...) {
        otherError = QStringLiteral("unknown error");
    }
    if (!self || !self->mounted())
        co_return false;
    if (!failure && !otherError) {
        _log(kSpool, QStringLiteral("printed on ") + job->printerName, job->id);
        co_return true;
    }
    if (failure && failure->unconfirmed()) {
        // It may be on paper: never sent again by itself, and held for a person to look.
        _log(kSpool, QStringLiteral("sent, printer did not confirm; not repeated"), job->id);
        job->held = true;
        job->lastError = notConfirmedText(failure->said());
        co_return false;
    }
    if (failure) {
        _log(kSpool,
             QStringLiteral("could not reach ") + job->printerName + QStringLiteral(": ") +
                 failure->message(),
             job->id);
        job->lastError = failure->message();
    } else {
        _log(kSpool, QStringLiteral("send error: ") + *otherError, job->id);
        job->lastError = QStringLiteral("The printer did not take it. Trying again.");
    }
    // _attempt has counted this try already, so a first failure asks for backoff(1), the first
    // step.
    job->nextAttemptAt = AppClock::now().addMSecs(backoff(job->attempts).count());
    co_return false;
}

// Offers one job to the hub. Printed: the hub reported success within the wait. Owned: the hub has
// it or may have it, so it must not print here yet. Declined: this till prints it, which is also
// the answer when the spool is gone.
QCoro::Task<PrintSpool::Relay> PrintSpool::_relay(std::shared_ptr<PrintJob> job) {
    LiveGuard<PrintSpool> self(this);
    const QString id = job->id;
    // The callbacks below hold the bare pointer, so this is declared ahead of the subscriptions
    // and the deadline and is destroyed after them.
    auto answer = std::make_shared<RelayAnswer>();
    RelayAnswer* waiting = answer.get();
    // Listening starts before the submit, because the hub's answer can arrive ahead of the
    // server's reply to it and would be missed otherwise.
    StreamSubscription received = m_link->printReceived().listen(
        [waiting, id](const QJsonObject& payload) {
            if (jobIdOf(payload) == id)
                waiting->settle(RelayAnswer::Kind::received);
        },
        [waiting] { waiting->settle(RelayAnswer::Kind::closed); });
    StreamSubscription result = m_link->printResult().listen(
        [waiting, id](const QJsonObject& payload) {
            if (jobIdOf(payload) == id)
                waiting->settle(RelayAnswer::Kind::result, isTrue(payload.value(QStringLiteral("ok"))));
        },
        [waiting] { waiting->settle(RelayAnswer::Kind::closed); });

    // The ticket travels as base64, since JSON text cannot carry raw printer bytes. An empty area
    // asks for every printer.
    OrderedJson payload = OrderedJson::object();
    payload.add(u"jobId", id)
        .add(u"area", job->areaName.value_or(QString()))
        .add(u"payloadType", QStringLiteral("bytes"))
        .addLatin1(u"bytesB64", job->bytes.toBase64())
        .add(u"label", job->label);
    QString routed;
    try {
        auto submitted = m_link->submit(std::move(payload));
        routed = co_await std::move(submitted);
    } catch (...) {
        // A submit that throws counts as "no hub", so the ticket prints here.
        routed = QStringLiteral("none");
    }
    if (!self || !self->mounted())
        co_return Relay::declined;
    // Silence is not a refusal: the server may have passed the job on, and printing now could give
    // two tickets. It is treated as the hub's until hubSilence has run out, and then the pump
    // prints it here.
    if (routed == QLatin1String("timeout")) {
        _log(kRelay, QStringLiteral("server did not answer; holding"), id);
        co_return Relay::owned;
    }
    if (routed != QLatin1String("hub")) {
        _log(kRelay, QStringLiteral("no hub took it; printing here"), id);
        co_return Relay::declined;
    }
    _log(kRelay, QStringLiteral("routed to the hub"), id);
    std::unique_ptr<PendingTimer> deadline;
    // The answer may have come during the submit. Its signal has then fired already, and waiting
    // for it now would not end.
    if (waiting->kind() == RelayAnswer::Kind::none) {
        deadline = m_timers->start(PrintDurations::current().relayHubWait,
                                   [waiting] { waiting->settle(RelayAnswer::Kind::timedOut); });
        auto settled = qCoro(waiting, &RelayAnswer::settled);
        co_await std::move(settled);
        if (!self || !self->mounted())
            co_return Relay::declined;
    }
    switch (waiting->kind()) {
    case RelayAnswer::Kind::result:
        co_return waiting->ok() ? Relay::printed : Relay::declined;
    case RelayAnswer::Kind::closed:
        co_return Relay::declined;
    // The hub has the job but has not said that it printed. The result, a fallback or the silence
    // bound settles it later.
    case RelayAnswer::Kind::received:
    case RelayAnswer::Kind::timedOut:
    case RelayAnswer::Kind::none:
        break;
    }
    co_return Relay::owned;
}

// Keeps one timer, for the earliest moment at which a ticket needs a pass. With one ticket due in
// 4 s and another relayed 30 s ago under a silence of 90 s, which makes it due in 60 s, the wake
// comes in 4 s. Held tickets set none.
void PrintSpool::_scheduleWake() {
    m_wake.reset();
    if (!m_timers)
        return;
    const QDateTime now = AppClock::now();
    const qint64 silence = PrintDurations::current().hubSilence.count();
    std::optional<QDateTime> earliest;
    for (const auto& job : state().jobs) {
        if (job->held)
            continue;
        QDateTime due = job->nextAttemptAt;
        if (job->relayed)
            due = job->relayedAt ? job->relayedAt->addMSecs(silence) : now.addMSecs(silence);
        if (!earliest || due < *earliest)
            earliest = due;
    }
    if (!earliest)
        return;
    // A time already past gives zero, so an overdue ticket gets its pass at once.
    const qint64 wait = std::max<qint64>(0, now.msecsTo(*earliest));
    QPointer<PrintSpool> self(this);
    m_wake = m_timers->start(std::chrono::milliseconds(wait), [self] {
        if (!self || !self->mounted())
            return;
        // The pump runs outside the timer's own call, because a pass ends in _scheduleWake, which
        // replaces m_wake.
        QTimer::singleShot(0, self, [self] {
            if (self && self->mounted())
                self->_startPump();
        });
    });
}

const NotifierProvider<PrintSpool> printSpoolProvider =
    NotifierProvider<PrintSpool>().named("printSpoolProvider");

#include "print_spool.moc"
