#pragma once

// What every fault scenario shares: kitchen tickets that each go to a fake printer of their own, so
// that every copy that reached a printer is told apart from the others; the count of those copies
// per ticket; and the table row each scenario leaves in the faults folder of the build.

#include "core/state/timer_source.h"
#include "core/support/app_clock.h"
#include "core/support/print_durations.h"
#include "features/printing/model/print_job.h"
#include "features/printing/model/printers.h"

#include "support/fake_printer.h"
#include "support/full_backlog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTest>

#include <chrono>
#include <memory>
#include <vector>

#ifndef KELVANE_FAULTS_DIR
#define KELVANE_FAULTS_DIR "faults"
#endif

namespace faults {

using namespace std::chrono_literals;

// Every wait of the printing side short, so that a scenario passes all of them in a few hundred
// steps of the hand-moved timers.
inline PrintDurations shortDurations() {
    PrintDurations d;
    d.printerConnect = 1000ms;
    d.printerFlush = 2000ms;
    d.printerClose = 500ms;
    d.spoolTick = 2000ms;
    d.spoolBackoff = {{1000ms, 1000ms, 2000ms, 2000ms, 3000ms}};
    d.hubSilence = 20000ms;
    d.relayHubWait = 3000ms;
    d.hubJobBound = 15000ms;
    d.hubReceivedEvery = 5000ms;
    return d;
}

// A ticket of its own printer: "FAULT <id>" first, "END <id>" just before the cut, so a copy that
// reached the printer whole ends in the cut after its end line (the source label goes in between).
struct Ticket {
    QString id;
    QString area;
    QByteArray bytes;
    std::unique_ptr<FakePrinter> printer;

    PosPrinter record() const {
        PosPrinter p;
        p.id = QStringLiteral("p-") + id;
        p.name = QStringLiteral("Printer ") + id;
        p.ip = printer->address();
        p.port = printer->port();
        p.isEnabled = true;
        p.areaId = QStringLiteral("pa-") + id;
        p.areaName = area;
        return p;
    }
    PrintJob job(bool relayable = true) const {
        return PrintJob::make(QStringLiteral("order:") + id + QStringLiteral(":p-") + id,
                              QStringLiteral("KOT"), QStringLiteral("KOT ") + id,
                              QStringLiteral("Printer ") + id, printer->address(), printer->port(), area,
                              bytes, AppClock::now(), relayable);
    }
};

// The tickets' jobs, in order.
inline QList<PrintJob> jobsOf(const std::vector<Ticket>& tickets) {
    QList<PrintJob> jobs;
    for (const Ticket& t : tickets)
        jobs.append(t.job());
    return jobs;
}

// Far larger than the loopback buffers: the send stalls while the printer does not read.
inline constexpr qsizetype kStallingFill = FakePrinter::kStallingWrite;

inline QByteArray ticketBytes(const QString& id, qsizetype fill = 64) {
    QByteArray bytes("\x1b@", 2);
    bytes += "FAULT " + id.toLatin1() + "\n";
    bytes += QByteArray(fill, '.') + "\n";
    bytes += "END " + id.toLatin1() + "\n";
    bytes += QByteArray("\x1dV\x00", 3);
    return bytes;
}

// One ticket that every printer of the tickets prints whole: each one's end line is in it.
inline QByteArray ticketForAll(const std::vector<Ticket>& tickets) {
    QByteArray bytes("\x1b@", 2);
    bytes += "FAULT ALL\n" + QByteArray(64, '.') + "\n";
    for (const Ticket& t : tickets)
        bytes += "END " + t.id.toLatin1() + "\n";
    bytes += QByteArray("\x1dV\x00", 3);
    return bytes;
}

inline std::vector<Ticket> makeTickets(const QString& prefix, int count, qsizetype fill = 64) {
    std::vector<Ticket> tickets;
    for (int i = 1; i <= count; ++i) {
        Ticket t;
        t.id = prefix + QString::number(i);
        t.area = QStringLiteral("Area ") + t.id;
        t.bytes = ticketBytes(t.id, fill);
        t.printer = std::make_unique<FakePrinter>();
        tickets.push_back(std::move(t));
    }
    return tickets;
}

inline QList<PosPrinter> recordsOf(const std::vector<Ticket>& tickets) {
    QList<PosPrinter> records;
    for (const Ticket& t : tickets)
        records.append(t.record());
    return records;
}

// A printer switched off: its connect hangs. Switched on, it is a fake printer on the same port.
struct SwitchedPrinter {
    std::unique_ptr<FullBacklog> off = std::make_unique<FullBacklog>();
    quint16 port = off->port();

    void switchOn(Ticket& t) {
        off.reset();
        t.printer = std::make_unique<FakePrinter>(port);
    }
};

struct Tally {
    int handed = 0;
    int once = 0;
    int twice = 0; // twice or more
    int never = 0;
    int unconfirmed = 0;
};

// What reached one ticket's printer: whole copies and cut-short ones. A cut-short copy may be on
// paper, so it counts as a copy; one cut-short copy alone is the unconfirmed ticket.
inline void count(const Ticket& t, Tally& tally) {
    t.printer->drain();
    const QByteArray end = "END " + t.id.toLatin1() + "\n";
    // Let drained connections hand over what their kernels held.
    for (int spin = 0; spin < 40; ++spin) {
        QCoreApplication::processEvents();
        QTest::qWait(2);
    }
    int whole = 0;
    int cut = 0;
    for (const QByteArray& bytes : t.printer->connections()) {
        if (bytes.isEmpty())
            continue;
        if (bytes.contains(end) && bytes.endsWith(QByteArray("\x1dV\x00", 3)))
            ++whole;
        else
            ++cut;
    }
    ++tally.handed;
    if (whole + cut == 0)
        ++tally.never;
    else if (whole + cut >= 2)
        ++tally.twice;
    else if (whole == 1)
        ++tally.once;
    else
        ++tally.unconfirmed;
}

inline Tally countAll(const std::vector<Ticket>& tickets) {
    Tally tally;
    for (const Ticket& t : tickets)
        count(t, tally);
    return tally;
}

// Where a row may show a double or a loss: the rule that allows it, shown in the row.
struct Allowance {
    bool twice = false;
    bool never = false;
    QString why;
};

// The rows of one test class, one file per class so that classes running side by side never share
// a file: "path<TAB>scenario<TAB>handed<TAB>once<TAB>twice<TAB>never<TAB>unconfirmed<TAB>note".
class Table {
public:
    explicit Table(const QString& name) {
        QString folder = qEnvironmentVariable("KELVANE_FAULTS_DIR");
        if (folder.isEmpty())
            folder = QStringLiteral(KELVANE_FAULTS_DIR);
        QDir().mkpath(folder);
        m_file = folder + QLatin1Char('/') + name + QStringLiteral(".tsv");
        QFile::remove(m_file);
    }

    void add(const QString& path, const QString& scenario, const Tally& t, const QString& note) const {
        QFile file(m_file);
        if (!file.open(QIODevice::Append | QIODevice::Text))
            return;
        const QStringList cells{path,
                                scenario,
                                QString::number(t.handed),
                                QString::number(t.once),
                                QString::number(t.twice),
                                QString::number(t.never),
                                QString::number(t.unconfirmed),
                                note};
        file.write(cells.join(QLatin1Char('\t')).toUtf8() + '\n');
    }

private:
    QString m_file;
};

} // namespace faults

// The bar of a row: nothing printed twice or lost unless the row's rule allows it, and every ticket
// handed over accounted for.
#define FAULTS_CHECK(table, path, scenario, tally, allowance)                                                \
    do {                                                                                                     \
        const faults::Tally& checked_ = (tally);                                                             \
        const faults::Allowance& allowed_ = (allowance);                                                     \
        (table).add((path), (scenario), checked_, allowed_.why);                                             \
        QCOMPARE(checked_.once + checked_.twice + checked_.never + checked_.unconfirmed, checked_.handed);   \
        if (!allowed_.twice)                                                                                 \
            QCOMPARE(checked_.twice, 0);                                                                     \
        if (!allowed_.never)                                                                                 \
            QCOMPARE(checked_.never, 0);                                                                     \
    } while (false)
