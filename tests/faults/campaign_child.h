#pragma once

// What a till or hub child needs in a run of the fault campaign: its clock and its event loop moved
// by the campaign, a step at a time, over its standard input ("tick <ms>", answered "tock ..." once
// the step's work settled), and its death at a counted moment: before, during or after the k-th write to its store,
// or at its k-th print log line. A power cut also loses what the journal held but the disk had not
// (the memory store's power cut, over the real files), and may keep part of a write under way.

#include "core/api/session_store.h"
#include "core/socket/pos_socket.h"
#include "core/socket/socket_io_client.h"
#include "core/state/timer_source.h"
#include "core/support/app_clock.h"
#include "features/printing/model/print_log.h"
#include "features/printing/model/printer_answers.h"
#include "features/printing/model/printers.h"
#include "platform/memory_secure_store.h"
#include "platform/platform.h"
#include "platform/preference_store.h"

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

#include <unistd.h>

namespace faults {

inline void tellParent(const QByteArray& line) {
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// SIGKILL, as from outside: nothing after it runs.
[[noreturn]] inline void dieNow() {
    std::fflush(stdout);
    std::raise(SIGKILL);
    std::abort();
}

// The death a run plans for a child, from its JSON: {"kind": "write" | "log", "at": k, "when":
// "before" | "during" | "after", "tear": 0..1, "power": bool, "text": the log line's start}.
struct DeathPlan {
    QString kind;
    int at = 0;
    QString when;
    double tear = 0;
    bool power = false;
    QString text;

    static DeathPlan from(const QJsonObject& json) {
        DeathPlan plan;
        plan.kind = json.value(QStringLiteral("kind")).toString();
        plan.at = json.value(QStringLiteral("at")).toInt();
        plan.when = json.value(QStringLiteral("when")).toString();
        plan.tear = json.value(QStringLiteral("tear")).toDouble();
        plan.power = json.value(QStringLiteral("power")).toBool();
        plan.text = json.value(QStringLiteral("text")).toString();
        return plan;
    }
};

// The child's preference store, counting its writes to die at the planned one. It keeps how much of
// each journal is on disk, so that a power cut can lose the rest.
class DyingStore final : public PreferenceStore {
public:
    DyingStore(std::shared_ptr<PreferenceStore> inner, DeathPlan plan, QString folder)
        : m_inner(std::move(inner)), m_plan(std::move(plan)), m_folder(std::move(folder)) {}

    std::optional<QString> text(const QString& key) const override { return m_inner->text(key); }
    std::optional<qint64> integer(const QString& key) const override { return m_inner->integer(key); }
    std::optional<bool> flag(const QString& key) const override { return m_inner->flag(key); }
    std::optional<QStringList> textList(const QString& key) const override { return m_inner->textList(key); }
    bool contains(const QString& key) const override { return m_inner->contains(key); }
    JournalRead journal(const QString& key) const override { return m_inner->journal(key); }
    JournalOpened openJournal(const QString& key) const override { return m_inner->openJournal(key); }

    bool setText(const QString& key, const QString& value) override {
        return plain([&] { return m_inner->setText(key, value); });
    }
    bool setInteger(const QString& key, qint64 value) override {
        return plain([&] { return m_inner->setInteger(key, value); });
    }
    bool setFlag(const QString& key, bool value) override {
        return plain([&] { return m_inner->setFlag(key, value); });
    }
    bool setTextList(const QString& key, const QStringList& value) override {
        return plain([&] { return m_inner->setTextList(key, value); });
    }
    bool remove(const QString& key) override {
        return plain([&] { return m_inner->remove(key); });
    }

    bool appendJournal(const QString& key, const QByteArrayList& lines, Durability durability) override {
        QString path = journalFile(key);
        // The journal's first write: the file is there, if only in part, once the write began.
        if (path.isEmpty() && m_plan.kind == QLatin1String("write") && m_writes + 1 == m_plan.at &&
            m_plan.when == QLatin1String("during") && m_inner->replaceJournal(key, {})) {
            path = journalFile(key);
            overwrite(path, QByteArray());
        }
        const QByteArray before = path.isEmpty() ? QByteArray() : readAll(path);
        m_onDisk.insert(key, m_onDisk.value(key, before.size()));
        QByteArray added = lines.join('\n') + '\n';
        if (!before.isEmpty() && !before.endsWith('\n'))
            added.prepend('\n');
        if (isTheWrite() && m_plan.when != QLatin1String("after"))
            fall(key, path, before + (m_plan.when == QLatin1String("during") ? added : QByteArray()),
                 before.size());
        const bool written = m_inner->appendJournal(key, lines, durability);
        if (written && durability == Durability::onDisk)
            m_onDisk.insert(key, before.size() + added.size());
        if (isAfterTheWrite())
            fall(key, journalFile(key), readAll(journalFile(key)), before.size() + added.size());
        return written;
    }
    bool replaceJournal(const QString& key, const QByteArrayList& lines) override {
        // In one step: after a fall it holds the old lines or the new ones.
        const bool newLines = m_plan.when == QLatin1String("after") || m_plan.tear >= 0.5;
        if (isTheWrite() && !newLines)
            fallElsewhere();
        const bool written = m_inner->replaceJournal(key, lines);
        if (written)
            m_onDisk.insert(key, lines.join('\n').size() + 1);
        if (m_writes == m_plan.at && m_plan.kind == QLatin1String("write"))
            fallElsewhere();
        return written;
    }

private:
    bool plain(const std::function<bool()>& write) {
        if (isTheWrite() && m_plan.when != QLatin1String("after"))
            fallElsewhere();
        const bool written = write();
        if (isAfterTheWrite())
            fallElsewhere();
        return written;
    }

    bool isTheWrite() {
        if (m_plan.kind != QLatin1String("write"))
            return false;
        ++m_writes;
        return m_writes == m_plan.at;
    }
    bool isAfterTheWrite() const {
        return m_plan.kind == QLatin1String("write") && m_writes == m_plan.at &&
               m_plan.when == QLatin1String("after");
    }

    // The journal as the fall leaves it, `bytes` as the system had them (a write under way included
    // as far as it got): a kill keeps them, cut where the tear says inside the part from `from` on; a
    // power cut keeps only what was on disk and a part of what came after it.
    [[noreturn]] void fall(const QString& key, const QString& path, const QByteArray& bytes, qsizetype from) {
        if (!path.isEmpty()) {
            overwrite(path + QStringLiteral(".written"), bytes.left(from));
            const qsizetype kept = m_plan.power ? m_onDisk.value(key, 0) : std::min(from, bytes.size());
            const qsizetype tail = bytes.size() - kept;
            overwrite(path, bytes.left(kept + qsizetype(double(tail) * std::clamp(m_plan.tear, 0.0, 1.0))));
        }
        fallElsewhere(key);
    }
    // Every other journal: beside it, for the campaign alone, what the child held written (every
    // write that returned); a power cut then loses what the disk did not have yet.
    [[noreturn]] void fallElsewhere(const QString& except = {}) {
        for (auto it = m_onDisk.cbegin(); it != m_onDisk.cend(); ++it) {
            const QString path = it.key() == except ? QString() : journalFile(it.key());
            if (path.isEmpty())
                continue;
            const QByteArray written = readAll(path);
            overwrite(path + QStringLiteral(".written"), written);
            if (m_plan.power)
                overwrite(path, written.left(it.value()));
        }
        dieNow();
    }

    QString journalFile(const QString& key) const {
        QDirIterator found(m_folder, {key + QStringLiteral(".jsonl")}, QDir::Files,
                           QDirIterator::Subdirectories);
        return found.hasNext() ? found.next() : QString();
    }
    static QByteArray readAll(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void overwrite(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }

    std::shared_ptr<PreferenceStore> m_inner;
    DeathPlan m_plan;
    QString m_folder;
    int m_writes = 0;
    QHash<QString, qsizetype> m_onDisk;
};

// The child's time and its event loop, both still until the campaign moves them: the child reads
// its commands from its standard input, blocking, so that nothing happens in it between two of them.
//   "tick <ms>"  moves the clock and the timers by ms (0: none) and settles: the loop takes what came
//                and what that set off, an attempt to connect runs to its end, and while the live
//                link is up a barrier ("campaign:sync") makes sure the server took all this child
//                sent and this child took all the server had for it (the server holds a child's
//                frames until its barrier, so they come in one read). Answers "tock
//                <requests> <state>": the HTTP requests still without an answer, and what `state` says.
//   "report"     answers with `report`'s lines and "reported"; "quit" ends the child.
class DrivenClock {
public:
    // `control`: the fake server's control port, which tells the requests it holds on purpose.
    DrivenClock(ManualTimerSource& timers, std::function<QByteArray()> state, std::function<void()> report,
                std::function<SocketIoClient*()> link = {}, std::function<int()> requests = {},
                quint16 control = 0)
        : m_timers(timers), m_state(std::move(state)), m_report(std::move(report)), m_link(std::move(link)),
          m_requests(std::move(requests)), m_control(control) {}

    // Until "quit" or the end of the input.
    int run() {
        QByteArray pending;
        char chunk[4096];
        for (;;) {
            const qsizetype end = pending.indexOf('\n');
            if (end < 0) {
                const ssize_t got = ::read(0, chunk, sizeof chunk);
                if (got <= 0)
                    return 0;
                pending.append(chunk, got);
                continue;
            }
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (!take(line))
                return 0;
        }
    }

private:
    bool take(const QByteArray& line) {
        if (line.startsWith("tick ")) {
            const std::chrono::milliseconds step(line.mid(5).toLongLong());
            if (step.count() > 0) {
                AppClock::advance(step);
                m_timers.advance(step);
            }
            settle();
            const int requests = m_requests ? m_requests() : 0;
            tellParent("tock " + QByteArray::number(requests) + ' ' + m_state());
        } else if (line == "report") {
            m_report();
            tellParent("reported");
        } else if (line == "quit") {
            return false;
        }
        return true;
    }

    // What is due now, and what that sets off, until nothing more is.
    static void turn() {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        for (int pass = 0; pass < 10000; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (!dispatcher->processEvents(QEventLoop::AllEvents))
                return;
        }
    }
    // The loop for a moment of real time, for what is under way outside this process.
    static void nap() {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // Requests the server holds without an answer on purpose; -1 when it cannot be asked.
    int held() const {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_control);
        if (!socket.waitForConnected(5000))
            return -1;
        socket.write("GET /requests/held HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray reply;
        while (socket.waitForReadyRead(5000))
            reply += socket.readAll();
        reply += socket.readAll();
        const qsizetype body = reply.indexOf("\r\n\r\n");
        return body < 0 ? -1 : QJsonDocument::fromJson(reply.mid(body + 4)).object().value(u"held").toInt(-1);
    }

    void settle() {
        for (int round = 0; round < 400; ++round) {
            turn();
            SocketIoClient* link = m_link ? m_link() : nullptr;
            if (link && link->isAttempting()) {
                nap();
                continue;
            }
            // An answer on its way is taken before anything else, so that what it sets off comes in
            // the same order in every replay.
            const int requests = m_requests ? m_requests() : 0;
            if (requests > 0 && m_control > 0 && requests > held()) {
                nap();
                continue;
            }
            if (!link || !link->isConnected())
                return;
            const quint64 sent = link->packetsSent();
            const quint64 received = link->packetsReceived();
            if (!barrier(link))
                continue;
            turn();
            // The barrier is one packet each way: nothing else came with its answer, and what came
            // before it set nothing off that left.
            if (link->packetsSent() == sent + 1 && link->packetsReceived() == received + 1)
                return;
        }
    }

    // False when the link went first.
    static bool barrier(SocketIoClient* link) {
        struct Wait {
            bool answered = false;
            QPointer<QEventLoop> loop;
        };
        auto wait = std::make_shared<Wait>();
        QEventLoop loop;
        wait->loop = &loop;
        try {
            link->emitWithAck(QStringLiteral("campaign:sync"), QJsonArray{QJsonObject()},
                              [wait](const QJsonValue&) {
                                  wait->answered = true;
                                  if (wait->loop)
                                      wait->loop->quit();
                              });
        } catch (...) {
            return false;
        }
        QObject::connect(link, &SocketIoClient::disconnected, &loop, &QEventLoop::quit);
        // Only against a server that went silent for good: the barrier decides nothing by time.
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        if (!wait->answered)
            loop.exec();
        return wait->answered;
    }

    ManualTimerSource& m_timers;
    std::function<QByteArray()> m_state;
    std::function<void()> m_report;
    std::function<SocketIoClient*()> m_link;
    std::function<int()> m_requests;
    quint16 m_control = 0;
};

// The first attempt of a child's live link to its end, before anything else starts: what the child
// does first then finds the link as it is in every replay.
inline void awaitLink(PosSocket& socket) {
    QElapsedTimer waited;
    waited.start();
    const auto attempting = [&socket] { return socket.socket() && socket.socket()->isAttempting(); };
    while (!socket.isConnected() && attempting() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// The HTTP requests of the client still without an answer.
inline int requestsUnderWay(const QObject* client) {
    const QList<QNetworkReply*> replies = client->findChildren<QNetworkReply*>();
    return int(std::count_if(replies.begin(), replies.end(), [](const QNetworkReply* r) { return !r->isFinished(); }));
}

// A campaign child's live socket: its waits and back-off on the child's timers, the back-off's
// jitter drawn from the seed.
inline std::shared_ptr<PosSocket> drivenSocket(const QString& token, TimerSource& timers, quint64 seed) {
    using namespace std::chrono_literals;
    auto secure = std::make_shared<MemorySecureStore>();
    QCoro::waitFor(secure->write(SessionStore::kAccessToken, token));
    PosSocketTimings timings;
    timings.reconnection = {20ms, 200ms, 0.5};
    timings.timers = &timers;
    auto state = std::make_shared<quint64>(seed * 0x9e3779b97f4a7c15ULL + 7);
    timings.random = [state] {
        quint64 z = (*state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return double((z ^ (z >> 31)) >> 11) / 9007199254740992.0;
    };
    return std::make_shared<PosSocket>(std::make_shared<SessionStore>(secure), timings);
}

// The printers of a plan, all on loopback.
inline QList<PosPrinter> planPrinters(const QJsonArray& list) {
    QList<PosPrinter> printers;
    for (const QJsonValue& value : list) {
        const QJsonObject p = value.toObject();
        PosPrinter printer;
        printer.id = QStringLiteral("p-") + p.value(u"id").toString();
        printer.name = QStringLiteral("Printer ") + p.value(u"id").toString();
        printer.ip = QStringLiteral("127.0.0.1");
        printer.port = p.value(u"port").toInt();
        printer.isEnabled = true;
        printer.areaId = p.value(u"areaId").toString();
        printer.areaName = p.value(u"area").toString();
        printers.append(printer);
    }
    return printers;
}

// A restaurant's printers have printed before: what this machine learnt of their answers to the
// status request is stored as their earlier tickets and test slips taught it, for every printer of
// the plan, those marked "answers" and the others as silent. Written past the death plan's store, so that no write is counted.
inline void learnAnswers(const QJsonArray& list) {
    PrinterAnswers answers(preferenceStore());
    for (const QJsonValue& value : list) {
        const QJsonObject p = value.toObject();
        if (p.value(u"answers").toBool()) {
            answers.heard(QStringLiteral("127.0.0.1"), p.value(u"port").toInt(), true);
            continue;
        }
        // Silent through its first tickets: taken at its flush from then on.
        for (int i = 0; i < PrinterAnswers::kSilentAfter; ++i)
            answers.heard(QStringLiteral("127.0.0.1"), p.value(u"port").toInt(), false);
    }
}

// The line a child tells its parent for a print log entry.
inline QByteArray logLine(const PrintLogEntry& entry) {
    QString line = QStringLiteral("log ") + entry.tag + u' ' + entry.message;
    if (entry.job)
        line += QStringLiteral(" [") + *entry.job + u']';
    return line.toUtf8();
}

} // namespace faults
