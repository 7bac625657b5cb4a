// The print fault campaign: N runs, each drawn from its own seed, of the till's printing path in
// child processes (fault_child, fault_hub_child) against the fake server and fake printers on
// loopback. Each run takes one path (direct to a printer, the ledger and the executor, a relay
// through the hub, a guest approval, an order sent at the counter) and one fault at a counted moment
// (a death at the k-th write of the store or the k-th log line, a power cut, the server going down
// or a link dropping at the k-th print frame, a lost reply, a printer that resets, stalls, refuses
// or is switched off), moves every clock until all has settled, and counts each kitchen ticket at
// its printer.
//
//   fault_campaign [--seed S] [--runs N | --seeds A,B,...] [--jobs J] [--table FILE]
//   fault_campaign --replay [--seed S] [--runs N | --seeds A,B,...] [--jobs J]
//   fault_campaign --results FILE...
//   fault_campaign --plans [--seed S] [--runs N]
//
// Runs the seeds S .. S+N-1 (or the ones listed) over J worker processes and prints the table: per
// path and fault, tickets handed over, printed once, unconfirmed (bytes left, the printer did not
// take them whole, never sent again), held for the cashier (may have printed), printed twice or more
// by itself, never printed and not shown; then every run that lost or doubled a ticket, with its
// seed, what happened and the cause it shows. Exits 1 when there is one. `--seed S --runs 1` runs
// one seed alone. `--replay` runs the seeds in a batch and then each alone, and exits 1 unless every
// ticket of every seed ended the same both times. `--results` makes the table of the result lines
// workers left in files (a worker, `--worker`, writes one line per run as it ends it, so a long
// campaign can be read while it runs). `--plans` only tells what each seed's run would do.

#include "faults/campaign/campaign_run.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTextStream>

#include <cstdio>
#include <map>

namespace {

struct Options {
    quint64 seed = 1;
    int runs = 1;
    QList<quint64> seeds; // when listed
    int jobs = 1;
    QString table;
    bool worker = false;
    bool plans = false;
    bool replay = false;

    QList<quint64> all() const {
        if (!seeds.isEmpty())
            return seeds;
        QList<quint64> list;
        for (int i = 0; i < runs; ++i)
            list.append(seed + quint64(i));
        return list;
    }
};

QList<quint64> seedList(const QString& text) {
    QList<quint64> list;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts))
        list.append(part.trimmed().toULongLong());
    return list;
}

QString listText(const QList<quint64>& seeds) {
    QStringList parts;
    for (quint64 seed : seeds)
        parts.append(QString::number(seed));
    return parts.join(u',');
}

Options parse(const QStringList& args) {
    Options options;
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        const QString& name = args.at(i);
        const QString& value = args.at(i + 1);
        if (name == QLatin1String("--seed"))
            options.seed = value.toULongLong();
        else if (name == QLatin1String("--runs"))
            options.runs = value.toInt();
        else if (name == QLatin1String("--seeds"))
            options.seeds = seedList(value);
        else if (name == QLatin1String("--jobs"))
            options.jobs = std::max(1, value.toInt());
        else if (name == QLatin1String("--table"))
            options.table = value;
        else
            continue;
        ++i;
    }
    options.worker = args.contains(QStringLiteral("--worker"));
    options.plans = args.contains(QStringLiteral("--plans"));
    options.replay = args.contains(QStringLiteral("--replay"));
    return options;
}

// One worker: the runs of its seeds, one result line each (a JSON object) on stdout.
int work(const Options& options) {
    campaign::Bench bench;
    if (!bench.start()) {
        std::fprintf(stderr, "fault campaign: %s\n", qPrintable(bench.error()));
        return 2;
    }
    for (quint64 seed : options.all()) {
        const campaign::Result result = bench.run(campaign::Plan::draw(seed));
        std::fputs((QJsonDocument(result.toJson()).toJson(QJsonDocument::Compact) + '\n').constData(), stdout);
        std::fflush(stdout);
    }
    return 0;
}

// The seeds over `jobs` workers, worker w taking the w-th, the (w+J)-th, ...: neighbouring seeds
// spread over the workers. The results in the order of the seeds; false when a worker broke down.
bool runAll(const QList<quint64>& seeds, int jobs, QList<campaign::Result>* results) {
    std::vector<std::unique_ptr<QProcess>> workers;
    for (int w = 0; w < jobs && w < seeds.size(); ++w) {
        QList<quint64> mine;
        for (qsizetype i = w; i < seeds.size(); i += jobs)
            mine.append(seeds.at(i));
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--worker"), QStringLiteral("--seeds"), listText(mine)});
        workers.push_back(std::move(process));
    }
    // Every worker's output read as it comes: a worker whose pipe filled would stop until the ones
    // before it ended, and the runs would go one worker at a time.
    std::vector<QByteArray> outputs(workers.size());
    for (bool running = true; running;) {
        running = false;
        for (std::size_t w = 0; w < workers.size(); ++w) {
            QProcess& process = *workers[w];
            if (process.state() != QProcess::NotRunning) {
                running = true;
                process.waitForReadyRead(20);
            }
            outputs[w] += process.readAllStandardOutput();
        }
    }
    std::map<quint64, campaign::Result> bySeed;
    bool broken = false;
    for (std::size_t w = 0; w < workers.size(); ++w) {
        const auto& process = workers[w];
        process->waitForFinished(-1);
        outputs[w] += process->readAllStandardOutput();
        for (const QByteArray& line : outputs[w].split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            const campaign::Result result = campaign::Result::fromJson(QJsonDocument::fromJson(line).object());
            bySeed[result.seed] = result;
        }
        broken = broken || process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0;
    }
    for (quint64 seed : seeds) {
        if (const auto it = bySeed.find(seed); it != bySeed.end())
            results->append(it->second);
    }
    return !broken && results->size() == seeds.size();
}

// What became of each ticket of a run, in one line.
QString endsOf(const campaign::Result& result) {
    QStringList ends;
    for (const campaign::TicketEnd& t : result.tickets)
        ends.append(t.name + u'=' + t.outcome);
    if (result.unsettled)
        ends.append(QStringLiteral("unsettled"));
    if (!result.trouble.isEmpty())
        ends.append(QStringLiteral("bench: ") + result.trouble);
    return ends.join(QStringLiteral(", "));
}

// The seeds in a batch over the workers, then each alone: every ticket must end the same.
int replay(const Options& options) {
    const QList<quint64> seeds = options.all();
    QList<campaign::Result> batch;
    const bool batchRan = runAll(seeds, options.jobs, &batch);
    QList<campaign::Result> alone;
    bool aloneRan = true;
    for (quint64 seed : seeds) {
        QList<campaign::Result> one;
        aloneRan = runAll({seed}, 1, &one) && aloneRan;
        alone.append(one);
    }
    QTextStream out(stdout);
    if (!batchRan || !aloneRan) {
        out << "fault campaign: runs did not report\n";
        return 1;
    }
    int differ = 0;
    for (qsizetype i = 0; i < seeds.size(); ++i) {
        const QString first = endsOf(batch.at(i));
        const QString second = endsOf(alone.at(i));
        if (first == second) {
            out << "seed " << seeds.at(i) << ": " << first << '\n';
            continue;
        }
        ++differ;
        out << "seed " << seeds.at(i) << " (" << batch.at(i).description << ") ended otherwise alone:\n  in the batch: "
            << first << "\n  alone:        " << second << '\n';
    }
    out << (differ == 0 ? QStringLiteral("Every seed replayed exactly.\n")
                        : QStringLiteral("%1 of %2 seeds did not replay.\n").arg(differ).arg(seeds.size()));
    return differ == 0 ? 0 : 1;
}

QString heading(const Options& options, qsizetype runs) {
    if (!options.seeds.isEmpty())
        return QStringLiteral("Fault campaign: %1 runs of the seeds %2").arg(runs).arg(listText(options.seeds));
    return QStringLiteral("Fault campaign: %1 runs from seed %2").arg(runs).arg(options.seed);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Options options = parse(app.arguments());
    if (options.worker)
        return work(options);
    if (options.plans) {
        QTextStream out(stdout);
        for (quint64 seed : options.all())
            out << seed << ": " << campaign::Plan::draw(seed).describe() << '\n';
        return 0;
    }
    if (options.replay)
        return replay(options);
    if (const qsizetype at = app.arguments().indexOf(QStringLiteral("--results")); at > 0) {
        QList<campaign::Result> results;
        for (const QString& name : app.arguments().mid(at + 1)) {
            QFile file(name);
            if (name.startsWith(QLatin1String("--")) || !file.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (!line.trimmed().isEmpty())
                    results.append(campaign::Result::fromJson(QJsonDocument::fromJson(line).object()));
            }
        }
        QTextStream(stdout) << campaign::tableOf(results, QStringLiteral("Fault campaign: %1 runs").arg(results.size()));
        return campaign::anyFailed(results) ? 1 : 0;
    }

    const QList<quint64> seeds = options.all();
    QList<campaign::Result> results;
    const bool ran = runAll(seeds, options.jobs, &results);
    const QString table = campaign::tableOf(results, heading(options, seeds.size()));
    QTextStream(stdout) << table;
    if (!options.table.isEmpty()) {
        QFile file(options.table);
        if (file.open(QIODevice::WriteOnly | QIODevice::Text))
            file.write(table.toUtf8());
    }
    if (!ran) {
        std::fprintf(stderr, "fault campaign: %d of %d runs did not report\n", int(seeds.size() - results.size()),
                     int(seeds.size()));
        return 1;
    }
    return campaign::anyFailed(results) ? 1 : 0;
}
