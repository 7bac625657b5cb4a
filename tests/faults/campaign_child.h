#pragma once

// What a till or hub child needs in a run of the fault campaign: its clock moved by the campaign, a
// step at a time, over its standard input ("tick <ms>", answered "tock ..." once the step's work was
// taken), and its death at a counted moment: before, during or after the k-th write to its store,
// or at its k-th print log line. A power cut also loses what the journal held but the disk had not
// (the memory store's power cut, over the real files), and may keep part of a write under way.

#include "core/state/timer_source.h"
#include "core/support/app_clock.h"
#include "features/printing/model/print_log.h"
#include "features/printing/model/printers.h"
#include "platform/preference_store.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QString>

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
            dieNow();
        const bool written = m_inner->replaceJournal(key, lines);
        if (written)
            m_onDisk.insert(key, lines.join('\n').size() + 1);
        if (m_writes == m_plan.at && m_plan.kind == QLatin1String("write"))
            dieNow();
        return written;
    }

private:
    bool plain(const std::function<bool()>& write) {
        if (isTheWrite() && m_plan.when != QLatin1String("after"))
            dieNow();
        const bool written = write();
        if (isAfterTheWrite())
            dieNow();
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
            const qsizetype kept = m_plan.power ? m_onDisk.value(key, 0) : std::min(from, bytes.size());
            const qsizetype tail = bytes.size() - kept;
            overwrite(path, bytes.left(kept + qsizetype(double(tail) * std::clamp(m_plan.tear, 0.0, 1.0))));
        }
        if (m_plan.power)
            loseWhatIsNotOnDisk(key);
        dieNow();
    }
    void loseWhatIsNotOnDisk(const QString& except) {
        for (auto it = m_onDisk.cbegin(); it != m_onDisk.cend(); ++it) {
            const QString path = it.key() == except ? QString() : journalFile(it.key());
            if (!path.isEmpty())
                overwrite(path, readAll(path).left(it.value()));
        }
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

// The child's time: still until the campaign moves it. "tick <ms>" moves the clock and the timers,
// lets the loop take what that set off, and answers "tock" with what `state` says; "report" answers
// with `report`'s lines and "reported"; "quit" ends the child.
class DrivenClock {
public:
    DrivenClock(ManualTimerSource& timers, std::function<QByteArray()> state, std::function<void()> report)
        : m_timers(timers), m_state(std::move(state)), m_report(std::move(report)),
          m_input(0, QSocketNotifier::Read) {
        QObject::connect(&m_input, &QSocketNotifier::activated, [this] { read(); });
    }

private:
    void read() {
        char chunk[4096];
        const qint64 got = ::read(0, chunk, sizeof chunk);
        if (got <= 0) {
            m_input.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        m_pending.append(chunk, got);
        for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
            const QByteArray line = m_pending.left(end).trimmed();
            m_pending.remove(0, end + 1);
            take(line);
        }
    }
    void take(const QByteArray& line) {
        if (line.startsWith("tick ")) {
            const std::chrono::milliseconds step(line.mid(5).toLongLong());
            AppClock::advance(step);
            m_timers.advance(step);
            for (int turn = 0; turn < 3; ++turn)
                QCoreApplication::processEvents();
            tellParent("tock " + m_state());
        } else if (line == "report") {
            m_report();
            tellParent("reported");
        } else if (line == "quit") {
            QCoreApplication::exit(0);
        }
    }

    ManualTimerSource& m_timers;
    std::function<QByteArray()> m_state;
    std::function<void()> m_report;
    QSocketNotifier m_input;
    QByteArray m_pending;
};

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

// The line a child tells its parent for a print log entry.
inline QByteArray logLine(const PrintLogEntry& entry) {
    QString line = QStringLiteral("log ") + entry.tag + u' ' + entry.message;
    if (entry.job)
        line += QStringLiteral(" [") + *entry.job + u']';
    return line.toUtf8();
}

} // namespace faults
