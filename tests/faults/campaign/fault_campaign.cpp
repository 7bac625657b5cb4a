// The print fault campaign: N runs, each drawn from its own seed, of the till's printing path in
// child processes (fault_child, fault_hub_child) against the fake server and fake printers on
// loopback. Each run takes one path (direct to a printer, the ledger and the executor, a relay
// through the hub, a guest approval) and one fault at a counted moment (a death at the k-th write of
// the store or the k-th log line, a power cut, the server going down or a link dropping at the k-th
// print frame, a printer that resets, stalls, refuses or is switched off), moves every clock until
// all has settled, and counts each kitchen ticket at its printer.
//
//   fault_campaign [--seed S] [--runs N] [--jobs J] [--table FILE]
//   fault_campaign --results FILE... [--seed S --runs N]
//
// Runs the seeds S .. S+N-1 over J worker processes and prints the table: per path and fault,
// tickets handed over, printed once, unconfirmed (bytes left, the printer did not take them whole,
// never sent again), held for the cashier (may have printed), printed twice or more by itself, never
// printed and not shown; then every run that lost or doubled a ticket, with its seed, what happened
// and the cause it shows. Exits 1 when there is one. `--seed S --runs 1` runs one seed alone.
// `--results` makes the table of the result lines workers left in files (a worker, `--worker`,
// writes one line per run as it ends it, so a long campaign can be read while it runs).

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
    int jobs = 1;
    QString table;
    bool worker = false;
};

Options parse(const QStringList& args) {
    Options options;
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        const QString& name = args.at(i);
        const QString& value = args.at(i + 1);
        if (name == QLatin1String("--seed"))
            options.seed = value.toULongLong();
        else if (name == QLatin1String("--runs"))
            options.runs = value.toInt();
        else if (name == QLatin1String("--jobs"))
            options.jobs = std::max(1, value.toInt());
        else if (name == QLatin1String("--table"))
            options.table = value;
        else
            continue;
        ++i;
    }
    options.worker = args.contains(QStringLiteral("--worker"));
    return options;
}

// One worker: the runs of its seeds, one result line each (a JSON object) on stdout.
int work(const Options& options) {
    campaign::Bench bench;
    if (!bench.start()) {
        std::fprintf(stderr, "fault campaign: %s\n", qPrintable(bench.error()));
        return 2;
    }
    for (int i = 0; i < options.runs; ++i) {
        const campaign::Plan plan = campaign::Plan::draw(options.seed + quint64(i) * quint64(options.jobs));
        const campaign::Result result = bench.run(plan);
        std::fputs((QJsonDocument(result.toJson()).toJson(QJsonDocument::Compact) + '\n').constData(), stdout);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Options options = parse(app.arguments());
    if (options.worker)
        return work(options);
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
        QTextStream(stdout) << campaign::tableOf(results, options.seed, int(results.size()));
        return campaign::anyFailed(results) ? 1 : 0;
    }

    // Worker w takes the seeds S + w, S + w + J, ...: neighbouring seeds spread over the workers.
    std::vector<std::unique_ptr<QProcess>> workers;
    for (int w = 0; w < options.jobs && w < options.runs; ++w) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const int runs = (options.runs - w + options.jobs - 1) / options.jobs;
        process->start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--worker"), QStringLiteral("--seed"), QString::number(options.seed + quint64(w)),
                        QStringLiteral("--runs"), QString::number(runs), QStringLiteral("--jobs"),
                        QString::number(options.jobs)});
        workers.push_back(std::move(process));
    }
    QList<campaign::Result> results;
    int broken = 0;
    for (const auto& process : workers) {
        process->waitForFinished(-1);
        for (const QByteArray& line : process->readAllStandardOutput().split('\n')) {
            if (!line.trimmed().isEmpty())
                results.append(campaign::Result::fromJson(QJsonDocument::fromJson(line).object()));
        }
        if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
            ++broken;
    }
    const QString table = campaign::tableOf(results, options.seed, options.runs);
    QTextStream(stdout) << table;
    if (!options.table.isEmpty()) {
        QFile file(options.table);
        if (file.open(QIODevice::WriteOnly | QIODevice::Text))
            file.write(table.toUtf8());
    }
    if (broken > 0 || results.size() != options.runs) {
        std::fprintf(stderr, "fault campaign: %d of %d runs did not report\n", options.runs - int(results.size()),
                     options.runs);
        return 1;
    }
    return campaign::anyFailed(results) ? 1 : 0;
}
