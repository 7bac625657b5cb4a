// A till reduced to its printing stack, for the kill scenarios of the fault suite: the real print
// service and spool over the preference store of the data folder LOCALAPPDATA names, its timers
// moved on quickly by itself. The suite kills it (SIGKILL) at chosen moments and starts it again
// over the same folder.
//
//   fault_child send <port> <id> <fill>   hands one kitchen ticket to the print service
//   fault_child sendall <fill> <connectMs> <id>:<port>...
//                                         hands one ticket per printer to the print service in one
//                                         call, a printer's connect waiting up to connectMs
//   fault_child resume <port> [release]   only restores the spool and lets it print; with release,
//                                         a person then prints what it holds ("Print all")
//
// It tells its progress on stdout, a line each: "ready", "answered <sent> <queued>", every line of
// the print log as "log <tag> <message> [<job>]", "held <id>" for each job left held, and "idle" (the
// spool has nothing more to do by itself: empty, or holding jobs for a person); in resume it exits 0
// when idle.

#include "faults/fault_till.h"
#include "features/printing/model/print_log.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

void say(const QByteArray& line) {
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString mode = args.at(1);
    const quint16 port = quint16(args.at(2).toUInt());

    // The flush waits long here: a kill must find the bytes still on their way.
    PrintDurations waits = faults::shortDurations();
    waits.printerFlush = std::chrono::milliseconds(60000);
    if (mode == QLatin1String("sendall") && args.size() >= 4)
        waits.printerConnect = std::chrono::milliseconds(args.at(3).toLongLong());
    PrintDurations::TestOverride durations(waits);
    // The same wall time in every run, a minute later in the second, well inside the age a
    // restored ticket prints at.
    AppClock::TestOverride clock(
        QDateTime(QDate(2024, 5, 6), QTime(19, mode == QLatin1String("resume") ? 31 : 30)));
    ManualTimerSource timers;
    PosPrinter printer;
    printer.id = QStringLiteral("p-k");
    printer.name = QStringLiteral("Kitchen");
    printer.ip = QStringLiteral("127.0.0.1");
    printer.port = port;
    printer.isEnabled = true;
    printer.areaId = QStringLiteral("pa-k");
    printer.areaName = QStringLiteral("Kitchen");

    // sendall: one printer per ticket, "Printer <id>" in "Area <id>".
    QList<PosPrinter> printers{printer};
    QList<PrintJob> tickets;
    if (mode == QLatin1String("sendall")) {
        printers.clear();
        const qsizetype fill = args.size() >= 3 ? args.at(2).toLongLong() : 64;
        for (const QString& pair : args.mid(4)) {
            PosPrinter own;
            const QString id = pair.section(u':', 0, 0);
            own.id = QStringLiteral("p-") + id;
            own.name = QStringLiteral("Printer ") + id;
            own.ip = QStringLiteral("127.0.0.1");
            own.port = pair.section(u':', 1, 1).toInt();
            own.isEnabled = true;
            own.areaId = QStringLiteral("pa-") + id;
            own.areaName = QStringLiteral("Area ") + id;
            printers.append(own);
            tickets.append(PrintJob::make(QStringLiteral("order:") + id + QStringLiteral(":p-") + id,
                                          QStringLiteral("KOT"), QStringLiteral("KOT ") + id, own.name,
                                          own.ip, own.port, own.areaName, faults::ticketBytes(id, fill),
                                          AppClock::now(), true));
        }
    }

    auto link = std::make_shared<FakeSpoolLink>();
    std::vector<Override> overrides{
        spoolLinkProvider.overrideWithValue(std::shared_ptr<SpoolLink>(link)),
        printersProvider.overrideWithValue(printers),
        posSocketProvider.overrideWithValue(faults::neverConnected()),
    };
    auto container = std::make_unique<ProviderContainer>(std::move(overrides), &timers);
    const auto logged = container->listen(printLogProvider, [](const auto*, const auto& entries) {
        if (entries.isEmpty())
            return;
        const PrintLogEntry& newest = entries.first();
        QString line = QStringLiteral("log ") + newest.tag + u' ' + newest.message;
        if (newest.job)
            line += QStringLiteral(" [") + *newest.job + u']';
        say(line.toUtf8());
    });
    PrintSpool& spool = container->notifier(printSpoolProvider);

    // Time runs here some fifty times faster than on the wall.
    QTimer clockwork;
    QObject::connect(&clockwork, &QTimer::timeout, [&] {
        AppClock::advance(std::chrono::milliseconds(250));
        timers.advance(std::chrono::milliseconds(250));
    });
    clockwork.start(5);

    bool answered = mode == QLatin1String("resume");
    const bool release = mode == QLatin1String("resume") && args.size() >= 4 && args.at(3) == u"release";
    bool released = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const auto& jobs = container->read(printSpoolProvider).jobs;
        const bool allHeld = std::all_of(jobs.begin(), jobs.end(), [](const auto& job) { return job->held; });
        if (!answered || !allHeld || spool.isPumping())
            return;
        if (!jobs.isEmpty() && release && !released) {
            released = true;
            runDetached(spool.releaseHeld(), QStringLiteral("fault child"));
            return;
        }
        for (const auto& job : jobs)
            say("held " + job->id.toUtf8());
        say("idle");
        if (mode == QLatin1String("resume"))
            app.exit(0);
        watch.stop();
    });
    // The restored queue is read on the first turn of the event loop.
    QTimer::singleShot(50, [&] { watch.start(20); });
    say("ready");

    if (mode == QLatin1String("send") && args.size() >= 5) {
        const QString id = args.at(3);
        const QByteArray bytes = faults::ticketBytes(id, args.at(4).toLongLong());
        const PrintJob job =
            PrintJob::make(QStringLiteral("order:") + id + QStringLiteral(":p-k"), QStringLiteral("KOT"),
                           QStringLiteral("KOT ") + id, printer.name, printer.ip, printer.port,
                           printer.areaName, bytes, AppClock::now(), true);
        const auto service = container->read(printServiceProvider);
        auto handing = [](std::shared_ptr<PrintService> service, PrintJob job,
                          bool* answered) -> QCoro::Task<void> {
            auto sending = service->sendJobs({job});
            const PrintOutcome outcome = co_await std::move(sending);
            say("answered " + QByteArray::number(outcome.sent) + ' ' + QByteArray::number(outcome.queued));
            *answered = true;
        };
        auto task = handing(service, job, &answered);
        runDetached(std::move(task), QStringLiteral("fault child"));
    }
    if (mode == QLatin1String("sendall")) {
        const auto service = container->read(printServiceProvider);
        auto handing = [](std::shared_ptr<PrintService> service, QList<PrintJob> jobs,
                          bool* answered) -> QCoro::Task<void> {
            auto sending = service->sendJobs(std::move(jobs));
            const PrintOutcome outcome = co_await std::move(sending);
            say("answered " + QByteArray::number(outcome.sent) + ' ' + QByteArray::number(outcome.queued));
            *answered = true;
        };
        auto task = handing(service, tickets, &answered);
        runDetached(std::move(task), QStringLiteral("fault child"));
    }
    const int code = app.exec();
    container.reset();
    return code;
}
