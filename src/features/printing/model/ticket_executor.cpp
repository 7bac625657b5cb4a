/*
 * Takes tickets that arrive over the ledger link, prints them on this machine's printers and
 * reports the outcome. build subscribes, _onTicket starts one detached _run per ticket, _jobsFor
 * turns the payload into jobs and _printUntil sends one job with retries. Two stored records guard
 * against printing twice: the ids of finished tickets, and for unfinished ones which copies came
 * out, are unsure or are being sent. Both must be loaded before the first ticket arrives, and the
 * second is updated around each send. A cancel only leaves a mark, which the run looks at between
 * sends.
 */
#include "features/printing/model/ticket_executor.h"

#include "core/json_read/json_read.h"
#include "core/state/timer_source.h"
#include "core/state/timer_wait.h"
#include "core/support/app_clock.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "features/printing/model/awaiting_ledger.h"
#include "features/printing/model/ledger.h"
#include "features/printing/model/print_log.h"
#include "features/printing/model/print_service.h"
#include "features/printing/model/print_spool.h"
#include "features/printing/model/print_transport.h"
#include "features/printing/model/printer_answers.h"
#include "features/printing/model/relayed_kot.h"
#include "features/printing/model/ticket_builder.h"
#include "features/settings/app_settings/app_settings_notifier.h"
#include "platform/platform.h"
#include "platform/preference_store.h"

#include <QJsonDocument>

#include <functional>
#include <stdexcept>

namespace {

const QString kLedger = QStringLiteral("ledger");

QString kindOf(const QJsonValue& word) {
    const QString kind = asStr(word);
    if (kind == QLatin1String("BILL"))
        return QStringLiteral("Bill");
    if (kind == QLatin1String("QR"))
        return QStringLiteral("QR");
    return QStringLiteral("KOT");
}

// Only a real JSON true passes; the number 1 or the text "true" does not.
bool isTrue(const QJsonValue& value) {
    return value.isBool() && value.toBool();
}

// The key "*" stands for the ticket as a whole, where no single printer's key fits the failure.
QJsonObject whole(const QString& reason) {
    QJsonObject failed;
    failed.insert(QStringLiteral("*"), reason);
    return failed;
}

} // namespace

QByteArray TicketExecutor::_reprintBanner(const QByteArray& bytes) {
    QByteArray banner("\x1b\x61\x01\x1b\x45\x01", 6);
    banner.append("*** REPRINT ***\n");
    banner.append("\x1b\x45\x00\x1b\x61\x00", 6);
    // The banner goes after the first reset, so it prints from a known state, and it ends with
    // bold off and left alignment so the ticket carries on as after that reset. With the reset at
    // 0 it is inserted at 2; with no reset it goes in front.
    const qsizetype reset = bytes.indexOf(QByteArray("\x1b\x40", 2));
    if (reset < 0)
        return banner + bytes;
    QByteArray result = bytes;
    result.insert(reset + 2, banner);
    return result;
}

std::chrono::milliseconds TicketExecutor::_pause(int attempt) {
    static constexpr std::chrono::milliseconds steps[] = {
        std::chrono::milliseconds(2000), std::chrono::milliseconds(4000), std::chrono::milliseconds(8000)};
    // Attempts 0, 1 and 2 wait 2, 4 and 8 seconds and later ones 15, so a fifth send starts at
    // least 29 seconds after the first.
    return attempt >= 0 && attempt < 3 ? steps[attempt] : std::chrono::milliseconds(15000);
}

// Names a printer within an area, as name@ip:port, with nothing before the @ when there is no
// area. One printer that serves two areas therefore has two keys. The server's printed keys and
// the stored copies are compared with this text, so changing its form would lose those matches.
QString TicketExecutor::_areaKey(const PrintJob& job) {
    return job.areaName.value_or(QString()) + QLatin1Char('@') + job.ip + QLatin1Char(':') +
           QString::number(job.port);
}

int TicketExecutor::build() {
    m_container = ref().container().handle();
    m_timers = &ref().timers();
    // Before any delivery can arrive: a redelivery of a ticket printed in an earlier run must find it.
    _loadDone();
    m_tickets.cancel();
    m_cancels.cancel();
    const std::shared_ptr<LedgerLink> link = ref().watch(ledgerLinkProvider);
    m_tickets = link->tickets().listen([this](const QJsonObject& payload) { _onTicket(payload); });
    m_cancels = link->ticketCancels().listen([this](const QJsonObject& payload) { _onCancel(payload); });
    ref().onDispose([this] {
        m_tickets.cancel();
        m_cancels.cancel();
    });
    return int(m_inFlight.size());
}

void TicketExecutor::_loadDone() {
    if (m_doneLoaded)
        return;
    m_doneLoaded = true;
    try {
        if (const std::shared_ptr<PreferenceStore> store = preferenceStore()) {
            for (const QString& id : store->textList(kDoneKey).value_or(QStringList()))
                m_done.push_back(id);
        }
    } catch (...) {
        // Works from memory for this run.
    }
    _loadProgress();
}

void TicketExecutor::_loadProgress() {
    QStringList stored;
    try {
        if (const std::shared_ptr<PreferenceStore> store = preferenceStore())
            stored = store->textList(kProgressKey).value_or(QStringList());
    } catch (...) {
        return;
    }
    bool changed = false;
    // Entries come in the order they were stored, oldest first, and m_progressOrder keeps that
    // order for trimming. An entry without an id, or with one already in memory, is skipped, so
    // newer progress is not overwritten.
    for (const QString& text : stored) {
        const QJsonObject entry = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString id = asStr(entry.value(u"id"));
        if (id.isEmpty() || m_printedHere.contains(id))
            continue;
        Progress progress;
        for (const QJsonValue& copy : asList(entry.value(u"printed")))
            progress.printed.append(asStr(copy));
        for (const QJsonValue& copy : asList(entry.value(u"unsure")))
            progress.unsure.append(asStr(copy));
        // The till stopped while these bytes were on their way: they may be on paper, so the copy
        // counts as printed, as a send the printer did not confirm.
        if (const std::optional<QString> sending = asStrOrNull(entry.value(u"sending"))) {
            // With A printed and B being sent, the result is A and B printed, B unsure and nothing
            // being sent.
            progress.printed.append(*sending);
            progress.unsure.append(*sending);
            changed = true;
            _log(QStringLiteral("may have printed before the till stopped; not sent again"), id);
        }
        m_printedHere.insert(id, progress);
        m_progressOrder.append(id);
    }
    if (changed)
        _storeProgress();
}

// Writes the whole list anew on every change. The order list and the map must hold the same ids,
// because the order list decides both which entry is dropped first at the limit and what is
// written.
void TicketExecutor::_storeProgress() {
    while (m_progressOrder.size() > kDoneLimit)
        m_printedHere.remove(m_progressOrder.takeFirst());
    QStringList list;
    for (const QString& id : std::as_const(m_progressOrder)) {
        const Progress& progress = m_printedHere[id];
        QJsonObject entry{{QStringLiteral("id"), id},
                          {QStringLiteral("printed"), QJsonArray::fromStringList(progress.printed)},
                          {QStringLiteral("unsure"), QJsonArray::fromStringList(progress.unsure)}};
        entry.insert(QStringLiteral("sending"),
                     progress.sending ? QJsonValue(*progress.sending) : QJsonValue());
        list.append(QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
    }
    try {
        if (const std::shared_ptr<PreferenceStore> store = preferenceStore()) {
            [[maybe_unused]] const bool written = store->setTextList(kProgressKey, list);
        }
    } catch (...) {
        // Kept in memory for this run.
    }
}

void TicketExecutor::_setSending(const QString& id, const std::optional<QString>& copy) {
    if (!m_printedHere.contains(id))
        m_progressOrder.append(id);
    m_printedHere[id].sending = copy;
    _storeProgress();
}

void TicketExecutor::_printedCopy(const QString& id, const QString& copy) {
    if (!m_printedHere.contains(id))
        m_progressOrder.append(id);
    Progress& progress = m_printedHere[id];
    // The mark goes and the copy counts as printed in a single store. Two stores with a stop
    // between them could leave neither, and a redelivery would print the copy again.
    progress.sending.reset();
    if (!progress.printed.contains(copy))
        progress.printed.append(copy);
    _storeProgress();
}

void TicketExecutor::_forget(const QString& id) {
    if (!m_printedHere.remove(id))
        return;
    m_progressOrder.removeAll(id);
    _storeProgress();
}

void TicketExecutor::_remember(const QString& id) {
    m_done.push_back(id);
    while (int(m_done.size()) > kDoneLimit)
        m_done.pop_front();
    try {
        if (const std::shared_ptr<PreferenceStore> store = preferenceStore()) {
            const QStringList list(m_done.begin(), m_done.end());
            [[maybe_unused]] const bool written = store->setTextList(kDoneKey, list);
        }
    } catch (...) {
        // Kept in memory for this run.
    }
}

// Nothing is interrupted here. _run looks at the set before each job and _printUntil after each
// pause, so a send already under way finishes.
void TicketExecutor::_onCancel(const QJsonObject& payload) {
    if (const std::optional<QString> id = asStrOrNull(payload.value(u"id")))
        m_cancelled.insert(*id);
}

void TicketExecutor::_log(const QString& message, const QString& id) {
    if (m_container)
        logPrint(m_container.get(), kLedger, message, id);
}

// Values, not references, because they must live in the coroutine until the report is through.
// refused goes with done where this machine cannot render the ticket or has no printer for it.
QCoro::Task<void> TicketExecutor::_report(QString id, QJsonArray printedAreas, QJsonObject failedAreas,
                                          std::optional<QString> via, bool done, bool refused) {
    const std::shared_ptr<LedgerLink> link = m_container->read(ledgerLinkProvider);
    auto reporting = link->report(id, printedAreas, std::move(failedAreas), std::move(via), done, refused);
    co_await std::move(reporting);
}

void TicketExecutor::_onTicket(const QJsonObject& payload) {
    const QString id = asStr(payload.value(u"id"));
    if (id.isEmpty() || m_inFlight.contains(id))
        return;
    // In flight before anything is awaited, so a redelivery meanwhile is ignored.
    m_inFlight.insert(id);
    _publish();
    runDetached(_run(payload, id), QStringLiteral("ticket executor"));
}

QCoro::Task<void> TicketExecutor::_run(QJsonObject payload, QString id) {
    // The notifier may go away during any await. After one, self is tested before a member is
    // touched, and the paths that find it gone return without cleaning up.
    LiveGuard self(this);
    QStringList serverAreas;
    for (const QJsonValue& key : asList(payload.value(u"printedAreas")))
        serverAreas.append(asStr(key));

    // Taking the id out of flight lets a redelivery run again, so this comes last, after any
    // report.
    const auto finish = [self, id] {
        if (!self)
            return;
        self->m_inFlight.remove(id);
        self->_publish();
    };

    if (std::find(m_done.begin(), m_done.end(), id) != m_done.end()) {
        auto reporting = _report(id, QJsonArray(), QJsonObject(), std::nullopt, true, false);
        co_await std::move(reporting);
        finish();
        co_return;
    }
    _log(QStringLiteral("ticket arrived: ") + asStr(payload.value(u"label"), QStringLiteral("Ticket")), id);

    std::optional<QString> failure;
    try {
        auto making = _jobsFor(payload, id);
        const std::optional<Work> work = co_await std::move(making);
        if (!self)
            co_return;
        // No work means the payload could not be turned into tickets; work without jobs means it
        // could, but no printer here takes it. Neither id is remembered, so a later redelivery is
        // tried afresh.
        if (!work) {
            _log(QStringLiteral("cannot render it here; handing back"), id);
            auto reporting =
                _report(id, QJsonArray(), whole(QStringLiteral("This machine could not read the ticket")),
                        std::nullopt, true, true);
            co_await std::move(reporting);
        } else if (work->jobs.isEmpty()) {
            _log(QStringLiteral("no printer for it on this machine"), id);
            auto reporting =
                _report(id, QJsonArray(), whole(QStringLiteral("No printer for it on this machine")),
                        std::nullopt, true, true);
            co_await std::move(reporting);
        } else {
            // The ledger stayed silent when this till made the ticket, so the spool printed it here:
            // those printers have it.
            const QStringList instead = _printedInstead(payload);
            for (const QString& key : work->keys) {
                if (instead.contains(key) && !serverAreas.contains(key)) {
                    serverAreas.append(key);
                    _log(QStringLiteral("printed here while the ledger was silent; not printed again"), id);
                }
            }
            bool hub = false;
            try {
                hub = m_container->read(appSettingsProvider).hubEnabled;
            } catch (...) {
                hub = false;
            }
            const QString source = hub ? QStringLiteral("HUB") : QStringLiteral("LAN");
            // One deadline covers all printers of the ticket. If the first uses it up, the later
            // ones still get one send each but no retry.
            const QDateTime deadline = AppClock::now().addMSecs(kDeadline.count());
            QJsonObject failed;
            bool cancelled = false;
            // jobs, keys and copies run in parallel: index i is one job, the printer's key for it
            // and the name of that copy. The references stay valid across the awaits because work
            // lives in the coroutine.
            for (qsizetype i = 0; i < work->jobs.size() && !cancelled; ++i) {
                const PrintJob& job = work->jobs.at(i);
                const QString& key = work->keys.at(i);
                const QString& copy = work->copies.at(i);
                if (m_cancelled.contains(id)) {
                    cancelled = true;
                    break;
                }
                if (!serverAreas.contains(key) && m_printedHere.value(id).unsure.contains(copy)) {
                    // Nobody knows whether it came out: a person here looks, as after a send the
                    // printer did not confirm. Held before the mark goes, so a stop between keeps it.
                    m_container->notifier(printSpoolProvider).holdUnconfirmed(job, std::nullopt);
                    m_printedHere[id].unsure.removeAll(copy);
                    _storeProgress();
                }
                // A key from the server skips each copy for that printer, a stored copy only
                // itself: with K stored, K#2 is still sent.
                if (serverAreas.contains(key) || m_printedHere.value(id).printed.contains(copy))
                    continue;
                auto printing = _printUntil(job, source, deadline, id, copy);
                const Attempted attempted = co_await std::move(printing);
                if (!self)
                    co_return;
                if (attempted.outcome == Outcome::stopped) {
                    // Its timers went: nothing more is sent or reported, and what printed stays
                    // stored for a redelivery.
                    finish();
                    co_return;
                }
                if (attempted.outcome == Outcome::cancelled) {
                    cancelled = true;
                } else if (attempted.outcome == Outcome::printed) {
                    // Stored before the next job starts, so a stop between two printers does not
                    // repeat this one.
                    _printedCopy(id, copy);
                    if (attempted.unconfirmed) {
                        // It may be on paper, so it counts as printed; a person here looks.
                        _log(QStringLiteral("sent to ") + job.printerName +
                                 QStringLiteral(", printer did not confirm; not repeated"),
                             id);
                        m_container->notifier(printSpoolProvider).holdUnconfirmed(job, attempted.said);
                    } else {
                        _log(QStringLiteral("printed on ") + job.printerName, id);
                    }
                } else {
                    // The loop goes on to the other printers. With two failed copies under one
                    // key, the first error is the one reported.
                    if (!failed.contains(key))
                        failed.insert(key, job.printerName + QStringLiteral(": ") + attempted.error);
                    _log(QStringLiteral("failed on ") + job.printerName + QStringLiteral(": ") +
                             attempted.error,
                         id);
                }
            }
            // A cancelled ticket is not reported. Its mark and its progress go, so the same id
            // starts afresh if it comes again.
            if (cancelled) {
                _log(QStringLiteral("discarded on the server; stopping"), id);
                m_cancelled.remove(id);
                _forget(id);
            } else {
                // A printer's key counts as printed once every ticket of this one for it printed.
                QStringList printed = serverAreas;
                const QStringList& copiesDone = m_printedHere.value(id).printed;
                for (qsizetype i = 0; i < work->keys.size(); ++i) {
                    const QString& key = work->keys.at(i);
                    if (printed.contains(key) || failed.contains(key))
                        continue;
                    // With copies K and K#2 both done, K is added once; if K#2 failed, K is in
                    // failed and was skipped above.
                    bool all = true;
                    for (qsizetype j = i; j < work->keys.size() && all; ++j)
                        all = work->keys.at(j) != key || copiesDone.contains(work->copies.at(j));
                    if (all)
                        printed.append(key);
                }
                const bool done = failed.isEmpty();
                if (done) {
                    // Remembered first, then forgotten: a stop between the two leaves both
                    // records, while the other order could leave neither and the ticket would
                    // print again.
                    _remember(id);
                    _forget(id);
                }
                auto reporting =
                    _report(id, QJsonArray::fromStringList(printed), failed, source, done, false);
                co_await std::move(reporting);
            }
        }
    } catch (const std::exception& error) {
        // co_await is not allowed in a catch block, so the text is carried out and reported after
        // it.
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (failure && self) {
        _log(QStringLiteral("error: ") + *failure, id);
        auto reporting =
            _report(id, QJsonArray(), whole(QStringLiteral("The till hit an error: ") + *failure),
                    std::nullopt, false, false);
        co_await std::move(reporting);
    }
    finish();
}

// Sends one copy until it is printed, fails for good, is cancelled or loses its timers. The first
// send happens even past the deadline; only retries are measured against it.
QCoro::Task<TicketExecutor::Attempted>
TicketExecutor::_printUntil(PrintJob job, QString source, QDateTime deadline, QString id, QString copy) {
    LiveGuard self(this);
    TimerSource& timers = *m_timers;
    // Stamped once, outside the loop, and into a copy, so job.bytes stays without the label and
    // retries do not add a second one.
    const QByteArray stamped = stampDevice(job.bytes, source);
    const std::shared_ptr<PrinterAnswers> answers = m_container->read(printerAnswersProvider);
    for (int attempt = 0;; ++attempt) {
        std::optional<PrintSendFailure> sendFailure;
        bool otherFailure = false;
        // Stored once connected, right before the first byte leaves: a till stopped after it never
        // sends this copy again, and one stopped while connecting (no byte left) sends it.
        std::function<void()> beforeFirstByte = [self, id, copy] {
            if (self)
                self->_setSending(id, copy);
        };
        try {
            auto sending = sendToPrinter(answers, stamped, job.ip, job.port, timers, PrinterWaits::standard(),
                                         std::move(beforeFirstByte));
            co_await std::move(sending);
        } catch (const PrintSendFailure& failure) {
            sendFailure = failure;
        } catch (...) {
            otherFailure = true;
        }
        if (!self)
            co_return Attempted{Outcome::cancelled, QString()};
        // After a failure that is not an unconfirmed one the mark must go, or a stop during the
        // pause would count the copy as printed. An unconfirmed or successful send keeps the mark
        // until _printedCopy turns it into a printed entry in one step.
        if (((sendFailure && !sendFailure->unconfirmed()) || otherFailure) && m_printedHere.value(id).sending)
            _setSending(id, std::nullopt);
        if (!sendFailure && !otherFailure)
            co_return Attempted{Outcome::printed, QString()};
        if (otherFailure)
            co_return Attempted{Outcome::failed, QStringLiteral("did not take it")};
        // The printer took bytes: the copy may be on paper, so it is never sent again.
        if (sendFailure->unconfirmed())
            co_return Attempted{Outcome::printed, QString(), true, sendFailure->said()};
        const std::chrono::milliseconds pause = _pause(attempt);
        // The pause is counted in advance: with 10 seconds left and a pause of 15, it fails now
        // instead of waiting for a send that would start too late.
        if (AppClock::now().addMSecs(pause.count()) > deadline)
            co_return Attempted{Outcome::failed, sendFailure->message()};
        auto waiting = pauseOn(timers, pause);
        const bool rang = co_await std::move(waiting);
        if (!self)
            co_return Attempted{Outcome::cancelled, QString()};
        if (!rang)
            co_return Attempted{Outcome::stopped, QString()};
        if (m_cancelled.contains(id))
            co_return Attempted{Outcome::cancelled, QString()};
    }
}

// Works only for payloads that carry ready bytes; an order still to be rendered gives an empty
// list. The decoding here need not be strict, because _jobsFor has already refused bad base64. The
// bytes are passed on without the device label, which is added only in _printUntil.
QStringList TicketExecutor::_printedInstead(const QJsonObject& payload) const {
    const QString encoded = asStr(payload.value(u"bytesB64"));
    if (encoded.isEmpty() || !m_container)
        return {};
    const QByteArray bytes = QByteArray::fromBase64(encoded.toLatin1());
    const QString label = asStr(payload.value(u"label"), QStringLiteral("Ticket"));
    return m_container->notifier(awaitingLedgerProvider)
        .printedInstead(label, asStr(payload.value(u"areaName")), bytes);
}

QCoro::Task<std::optional<TicketExecutor::Work>> TicketExecutor::_jobsFor(QJsonObject payload, QString id) {
    // The handle is copied so the container outlives the awaits, and no field of this object is
    // read after them.
    const ContainerHandle container = m_container;
    const QString kind = kindOf(payload.value(u"kind"));
    const QString label = asStr(payload.value(u"label"), QStringLiteral("Ticket"));
    const QString encoded = asStr(payload.value(u"bytesB64"));
    Work work;
    if (!encoded.isEmpty()) {
        // Strict decoding: a damaged text gives no value and the ticket is handed back, rather
        // than part of it going to the printer.
        const auto decoded =
            QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            co_return std::nullopt;
        auto choosing = enabledPrintersFor(container, asStr(payload.value(u"areaName")));
        const QList<PosPrinter> printers = co_await std::move(choosing);
        const QDateTime now = AppClock::now();
        for (const PosPrinter& printer : printers) {
            const std::optional<QString> area =
                printer.areaName.isEmpty() ? std::nullopt : std::optional<QString>(printer.areaName);
            work.jobs.append(PrintJob::make(QStringLiteral("ledger:") + id + QLatin1Char(':') + printer.id,
                                            kind, label, printer.name, printer.ip, printer.port, area,
                                            *decoded, now, false));
        }
        PrintJob::numberRepeats(work.jobs);
        // Two records of one printer in one area are one printer: the same key prints once.
        for (const PrintJob& job : work.jobs)
            work.keys.append(_areaKey(job));
        // The copies equal the keys, so once the first record's copy is stored as printed, the
        // second is found in printed and skipped.
        work.copies = work.keys;
        co_return work;
    }

    // The order inside the payload comes first and the lookup by orderId is only the fallback. An
    // order with no lines ends like one that was not found.
    std::optional<RelayedKot> order = RelayedKot::fromJob(payload);
    const QString orderId = asStr(payload.value(u"orderId"));
    if (!order && !orderId.isEmpty()) {
        auto looking = lookupRelayedKot(container.get(), orderId);
        order = co_await std::move(looking);
    }
    if (!order || order->lines.isEmpty())
        co_return std::nullopt;
    const std::shared_ptr<PrintService> service = container->read(printServiceProvider);
    auto making = service->relayedKot(*order, asStrOrNull(payload.value(u"initiatedBy")), id);
    work.jobs = co_await std::move(making);
    if (isTrue(payload.value(u"reprint"))) {
        for (PrintJob& job : work.jobs) {
            job.bytes = _reprintBanner(job.bytes);
            job.relayable = false;
        }
    }
    // One printer can take two tickets of one order (its area's and the one for lines no printer
    // takes): both go under the printer's key, told apart here by their place.
    QHash<QString, int> seen;
    // Two tickets for K become K and K#2. Stored progress uses these names, so a redelivery
    // matches only when the service makes the jobs in the same order.
    for (const PrintJob& job : work.jobs) {
        const QString key = _areaKey(job);
        const int count = ++seen[key];
        work.keys.append(key);
        work.copies.append(count == 1 ? key : key + QLatin1Char('#') + QString::number(count));
    }
    co_return work;
}

const NotifierProvider<TicketExecutor> ticketExecutorProvider =
    NotifierProvider<TicketExecutor>().named("ticketExecutorProvider");
