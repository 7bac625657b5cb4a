/*
 * Picks how a send to a printer is confirmed from what earlier sends to the same address taught,
 * and records what the new one teaches. sendToPrinter asks confirmationFor before the send and
 * reports the outcome through heard, which updates the list in memory and writes it back whole.
 * confirmationFor, heard and forget each call load first, so the store is read once, on first use.
 */
#include "features/printing/model/printer_answers.h"

#include "core/json_read/json_read.h"
#include "core/json_read/json_write.h"
#include "core/state/timer_source.h"
#include "platform/platform.h"
#include "platform/preference_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

QString printerAddress(const QString& ip, int port) {
    return ip + QLatin1Char(':') + QString::number(port);
}

} // namespace

PrinterAnswers::PrinterAnswers(std::shared_ptr<PreferenceStore> store) : m_store(std::move(store)) {}

void PrinterAnswers::load() {
    if (m_loaded)
        return;
    // Set before the read, so a store that throws is not read again and the list starts empty.
    m_loaded = true;
    if (!m_store)
        return;
    QStringList stored;
    try {
        stored = m_store->textList(kStoreKey).value_or(QStringList());
    } catch (...) {
        return;
    }
    for (const QString& text : stored) {
        const QJsonObject entry = QJsonDocument::fromJson(text.toUtf8()).object();
        Known known{asStr(entry.value(u"printer")), entry.value(u"answers").toBool(),
                    int(asInt(entry.value(u"unanswered")))};
        // Entries without an address are dropped, and of two with the same address the first is
        // kept, so find has one match at most.
        if (!known.printer.isEmpty() && !find(known.printer))
            m_known.append(known);
    }
}

void PrinterAnswers::store() {
    // The front holds the least recently learnt, so with 201 entries the first one goes.
    while (m_known.size() > kLimit)
        m_known.removeFirst();
    if (!m_store)
        return;
    QStringList list;
    for (const Known& known : std::as_const(m_known)) {
        OrderedJson entry = OrderedJson::object();
        entry.add(u"printer", known.printer)
            .add(u"answers", known.answers)
            .add(u"unanswered", known.unanswered);
        list.append(QString::fromUtf8(entry.toJson()));
    }
    try {
        [[maybe_unused]] const bool written = m_store->setTextList(kStoreKey, list);
    } catch (...) {
        // Kept in memory for this run.
    }
}

// The pointer goes into m_known, so it must not be used after the list changes.
PrinterAnswers::Known* PrinterAnswers::find(const QString& printer) {
    for (Known& known : m_known) {
        if (known.printer == printer)
            return &known;
    }
    return nullptr;
}

Confirmation PrinterAnswers::confirmationFor(const QString& ip, int port) {
    load();
    const Known* known = find(printerAddress(ip, port));
    if (known && known->answers)
        return Confirmation::answer;
    // Silent sends count 1, 2, 3; from the fourth on, nothing is asked.
    if (known && known->unanswered >= kSilentAfter)
        return Confirmation::flushed;
    return Confirmation::answerOrFlush;
}

void PrinterAnswers::heard(const QString& ip, int port, bool answered) {
    load();
    const QString printer = printerAddress(ip, port);
    Known learnt{printer, false, 0};
    for (qsizetype i = 0; i < m_known.size(); ++i) {
        if (m_known[i].printer != printer)
            continue;
        // One answer is final until forget: later silence neither clears it nor counts.
        if (m_known[i].answers || (!answered && m_known[i].unanswered >= kSilentAfter))
            return; // nothing new
        // Taken out here and appended below, which moves the printer to the most recently learnt
        // end.
        learnt = m_known.takeAt(i);
        break;
    }
    if (answered)
        learnt.answers = true;
    else
        ++learnt.unanswered;
    m_known.append(learnt);
    store();
}

void PrinterAnswers::forget(const QString& ip, int port) {
    load();
    const QString printer = printerAddress(ip, port);
    if (m_known.removeIf([&printer](const Known& known) { return known.printer == printer; }) > 0)
        store();
}

const Provider<std::shared_ptr<PrinterAnswers>> printerAnswersProvider =
    Provider<std::shared_ptr<PrinterAnswers>>([](Ref&) {
        return std::make_shared<PrinterAnswers>(preferenceStore());
    }).named("printerAnswersProvider");

QCoro::Task<void> sendToPrinter(std::shared_ptr<PrinterAnswers> answers, QByteArray bytes, QString ip,
                                int port, TimerSource& timers, PrinterWaits waits,
                                std::function<void()> beforeFirstByte, bool askAnyway) {
    Confirmation confirmation = answers ? answers->confirmationFor(ip, port) : Confirmation::flushed;
    // If it stays silent again, heard leaves its count as it is; an answer makes it a printer held
    // to answering.
    if (askAnyway && confirmation == Confirmation::flushed)
        confirmation = Confirmation::answerOrFlush;
    Delivered delivered;
    try {
        auto sending = PrintTransport::send(std::move(bytes), ip, port, timers, waits, confirmation,
                                            std::move(beforeFirstByte));
        delivered = co_await std::move(sending);
    } catch (const PrintSendFailure& failure) {
        // A state such as paper out still proves that the printer answers, though the ticket
        // failed.
        if (answers && failure.answered())
            answers->heard(ip, port, true);
        throw;
    }
    // A send that asked nothing says nothing about the printer, so its silence is not counted.
    if (answers && confirmation != Confirmation::flushed)
        answers->heard(ip, port, delivered.answered);
}
