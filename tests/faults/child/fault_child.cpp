// A till reduced to its printing stack, for the kill scenarios of the fault suite: the real print
// service and spool over the preference store of the data folder LOCALAPPDATA names, its timers
// moved on quickly by itself. The suite kills it (SIGKILL) at chosen moments and starts it again
// over the same folder.
//
//   fault_child send <port> <id> <fill>   hands one kitchen ticket to the print service
//   fault_child resume <port>             only restores the spool and lets it print
//
// It tells its progress on stdout, a line each: "ready", "answered <sent> <queued>", "idle" (the
// spool is empty) and, in resume, exits 0 when idle.

#include "faults/fault_till.h"

#include <QCoreApplication>
#include <QTimer>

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
    PrintDurations::TestOverride durations(waits);
    // The same wall time in every run, a minute later in the second, well inside the age a
    // restored ticket prints at.
    AppClock::TestOverride clock(
        QDateTime(QDate(2024, 5, 6), QTime(19, mode == QLatin1String("send") ? 30 : 31)));
    ManualTimerSource timers;
    PosPrinter printer;
    printer.id = QStringLiteral("p-k");
    printer.name = QStringLiteral("Kitchen");
    printer.ip = QStringLiteral("127.0.0.1");
    printer.port = port;
    printer.isEnabled = true;
    printer.areaId = QStringLiteral("pa-k");
    printer.areaName = QStringLiteral("Kitchen");

    auto link = std::make_shared<FakeSpoolLink>();
    std::vector<Override> overrides{
        spoolLinkProvider.overrideWithValue(std::shared_ptr<SpoolLink>(link)),
        printersProvider.overrideWithValue(QList<PosPrinter>{printer}),
        posSocketProvider.overrideWithValue(faults::neverConnected()),
    };
    auto container = std::make_unique<ProviderContainer>(std::move(overrides), &timers);
    PrintSpool& spool = container->notifier(printSpoolProvider);

    // Time runs here some fifty times faster than on the wall.
    QTimer clockwork;
    QObject::connect(&clockwork, &QTimer::timeout, [&] {
        AppClock::advance(std::chrono::milliseconds(250));
        timers.advance(std::chrono::milliseconds(250));
    });
    clockwork.start(5);

    bool answered = mode != QLatin1String("send");
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (answered && container->read(printSpoolProvider).jobs.isEmpty() && !spool.isPumping()) {
            say("idle");
            if (mode == QLatin1String("resume"))
                app.exit(0);
            watch.stop();
        }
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
    const int code = app.exec();
    container.reset();
    return code;
}
