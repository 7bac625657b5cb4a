#pragma once

// A print spool over a fake link to the hub, an in-memory preference store, a fixed clock and
// hand-moved timers. Printers are FakePrinters on loopback.

#include "core/state/timer_source.h"
#include "core/support/app_clock.h"
#include "features/printing/model/print_log.h"
#include "features/printing/model/print_spool.h"
#include "platform/memory_preference_store.h"
#include "platform/platform.h"

#include "support/log_capture.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <functional>

// Whether a journal line marks that the job's bytes are about to leave: the mark's own line, or a
// change written with it.
inline bool marksSending(const QByteArray& line, const QString& id) {
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    return object.value(u"sending") == QJsonValue(id) ||
           (object.value(u"changed") == QJsonValue(id) && object.value(u"sending") == QJsonValue(true));
}

// The hub side as the tests want it: whether a hub serves, how the server routes a submit, and
// events pushed as the server would.
class FakeSpoolLink final : public SpoolLink {
public:
    bool hub = false;
    QString routed = QStringLiteral("none");
    // Pushed right after a submit is answered, as a hub that answers quickly would.
    std::function<void(const QString& jobId)> afterSubmit;
    QList<QJsonObject> submitted;
    QStringList announced;
    BroadcastChannel<QJsonObject> received;
    BroadcastChannel<QJsonObject> results;
    BroadcastChannel<QJsonObject> fallbacks;

    bool hubServesElsewhere() override { return hub; }
    QCoro::Task<QString> submit(OrderedJson payload) override {
        const QJsonObject sent = payload.toValue().toObject();
        submitted.append(sent);
        if (afterSubmit)
            afterSubmit(sent.value(QStringLiteral("jobId")).toString());
        QString answer = routed;
        co_return answer;
    }
    BroadcastStream<QJsonObject> printReceived() override { return received.stream(); }
    BroadcastStream<QJsonObject> printResult() override { return results.stream(); }
    BroadcastStream<QJsonObject> printFallback() override { return fallbacks.stream(); }
    void announcePrintedHere(const QString& serverId) override { announced.append(serverId); }
};

// A store whose next writes fail, as when the till is killed between two writes.
class FlakyPreferenceStore final : public MemoryPreferenceStore {
public:
    int failNext = 0;
    bool setTextList(const QString& key, const QStringList& value) override {
        if (failNext > 0) {
            --failNext;
            return false;
        }
        return MemoryPreferenceStore::setTextList(key, value);
    }
    bool appendJournal(const QString& key, const QByteArrayList& lines, Durability durability) override {
        if (failNext > 0) {
            --failNext;
            return false;
        }
        return MemoryPreferenceStore::appendJournal(key, lines, durability);
    }
    bool replaceJournal(const QString& key, const QByteArrayList& lines) override {
        if (failNext > 0) {
            --failNext;
            return false;
        }
        return MemoryPreferenceStore::replaceJournal(key, lines);
    }
};

// The ids a journal holds, in order, as a reader of the file finds them: a job's line adds it or
// changes it in place, {"removed": id} drops it; a last line without its line break does not count.
inline QStringList journalIds(const QByteArray& bytes) {
    QStringList ids;
    QByteArrayList lines = bytes.split('\n');
    lines.removeLast();
    for (const QByteArray& line : lines) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains(QStringLiteral("removed"))) {
            ids.removeAll(object.value(QStringLiteral("removed")).toString());
            continue;
        }
        const QString id = object.value(QStringLiteral("id")).toString();
        if (!id.isEmpty() && !ids.contains(id))
            ids.append(id);
    }
    return ids;
}

class SpoolRig {
public:
    static QDateTime start() { return QDateTime(QDate(2024, 5, 6), QTime(12, 0, 0)); }

    explicit SpoolRig(std::shared_ptr<PreferenceStore> store = std::make_shared<FlakyPreferenceStore>())
        : m_store(std::move(store)), m_platform(platformWith(m_store, m_boot)) {
        AppClock::setForTest(start());
        makeContainer();
    }
    ~SpoolRig() {
        m_container.reset();
        AppClock::reset();
    }

    // A new run over the same store: the old spool and its container end.
    void restart() {
        m_container.reset();
        link = std::make_shared<FakeSpoolLink>();
        makeContainer();
    }
    // The machine loses power: what the store had not put on disk is gone, and it boots anew.
    void powerCut() {
        m_container.reset();
        static_cast<MemoryPreferenceStore&>(*m_store).loseWhatIsNotOnDisk();
        *m_boot += '+';
        restart();
    }

    PrintSpool& spool() { return m_container->notifier(printSpoolProvider); }
    const QList<std::shared_ptr<PrintJob>>& jobs() { return m_container->read(printSpoolProvider).jobs; }
    QStringList ids() {
        QStringList found;
        for (const auto& job : jobs())
            found.append(job->id);
        return found;
    }
    std::shared_ptr<PrintJob> job(const QString& id) {
        for (const auto& job : jobs()) {
            if (job->id == id)
                return job;
        }
        return nullptr;
    }

    // The ids in the store, in order.
    QStringList storedIds() const { return journalIds(m_store->journal(PrintSpool::kStoreKey).bytes); }
    PreferenceStore& store() { return *m_store; }
    std::shared_ptr<PreferenceStore> sharedStore() const { return m_store; }
    template <class T> T& storeAs() { return static_cast<T&>(*m_store); }

    // Messages of the print log under `tag`, oldest first.
    QStringList logged(const QString& tag) {
        QStringList found;
        const auto& entries = m_container->read(printLogProvider);
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (it->tag == tag)
                found.append(it->message + (it->job ? QStringLiteral(" [") + *it->job + u']' : QString()));
        }
        return found;
    }

    // Time moves on the clock and the timers alike.
    void advance(std::chrono::milliseconds by) {
        AppClock::advance(by);
        m_timers.advance(by);
        QCoreApplication::processEvents();
    }
    ManualTimerSource& timers() { return m_timers; }
    ProviderContainer& container() { return *m_container; }

    std::shared_ptr<FakeSpoolLink> link = std::make_shared<FakeSpoolLink>();

private:
    static Platform platformWith(std::shared_ptr<PreferenceStore> store, std::shared_ptr<QByteArray> boot) {
        Platform platform;
        platform.preferenceStore = std::move(store);
        platform.bootId = [boot] { return *boot; };
        return platform;
    }
    void makeContainer() {
        m_container = std::make_unique<ProviderContainer>(
            std::vector<Override>{spoolLinkProvider.overrideWithValue(std::shared_ptr<SpoolLink>(link))},
            &m_timers);
    }

    LogCapture m_log;
    std::shared_ptr<PreferenceStore> m_store;
    std::shared_ptr<QByteArray> m_boot = std::make_shared<QByteArray>("boot-1");
    ScopedPlatform m_platform;
    ManualTimerSource m_timers;
    std::unique_ptr<ProviderContainer> m_container;
};

inline PrintJob ticketFor(const QString& id, quint16 port, const QString& area = QStringLiteral("Kitchen"),
                          const QByteArray& bytes = QByteArray("\x1b@KOT 12\n2 x Momo\n\x1dV\x00", 20)) {
    return PrintJob::make(id, QStringLiteral("KOT"), QStringLiteral("KOT 12"),
                          QStringLiteral("Printer ") + QString::number(port), QStringLiteral("127.0.0.1"),
                          port, area.isNull() ? std::nullopt : std::optional<QString>(area), bytes,
                          AppClock::now(), true);
}

// A stand-by copy of an order the hub is printing.
inline PrintJob standbyFor(const QString& id, quint16 port) {
    PrintJob job = ticketFor(id, port);
    job.relayable = false;
    job.relayed = true;
    job.relayedAt = AppClock::now();
    return job;
}
