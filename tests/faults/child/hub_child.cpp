// A print hub reduced to its printing stack, for the hub scenarios of the fault suite: the real hub
// printer and spool on the fake server's live socket, over the preference store of the data folder
// LOCALAPPDATA names, on real time. The suite kills it (SIGKILL) while it holds relayed jobs and
// starts it again over the same folder.
//
//   fault_hub_child <mode> <token> <port>=<area> ...
//
// It registers as the restaurant's hub and prints on the loopback printers given. Modes: "normal";
// "stuck" (its printer list never loads and its timers stand still, so a job it took is never printed
// nor answered); "mute" (it prints, and
// every final "print:ack" is lost on the way). It tells its progress on stdout, a line each: "ready"
// once registered, "job <jobId>" for each relayed job that reached it.
//
//   fault_hub_child campaign <plan>
//
// A hub of the fault campaign: "token", "printers" [{"id", "port", "area", "areaId"}], "die" and
// "clockMs" as for the campaign's till (fault_child.cpp). Its clock moves only with the campaign's
// steps (campaign_child.h); it registers again on every connection, as hub mode does; it tells every
// print log line ("log <tag> <message> [<job>]"), and at each tock its jobs under way, the copies
// its spool waits with and the ones it holds.

#include "faults/campaign_child.h"
#include "faults/fault_till.h"
#include "faults/live_rig.h"

#include "core/socket/socket_test_kit.h"
#include "core/support/one_shot.h"
#include "features/printing/model/print_log.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

void tell(const QByteArray& line) {
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// The live socket's hub side, with the final acknowledgements lost.
class MuteHubLink final : public HubLink {
public:
    explicit MuteHubLink(std::shared_ptr<HubLink> inner) : m_inner(std::move(inner)) {}

    bool isConnected() override { return m_inner->isConnected(); }
    BroadcastStream<bool> connection() override { return m_inner->connection(); }
    BroadcastStream<QJsonObject> jobs() override { return m_inner->jobs(); }
    BroadcastStream<QJsonObject> probeRequests() override { return m_inner->probeRequests(); }
    BroadcastStream<QJsonObject> replaced() override { return m_inner->replaced(); }
    QCoro::Task<void> ack(QString jobId, bool ok, std::optional<QString> error,
                          std::optional<QString> phase) override {
        if (!phase)
            co_return;
        const std::shared_ptr<HubLink> inner = m_inner;
        auto sending = inner->ack(std::move(jobId), ok, std::move(error), std::move(phase));
        co_await std::move(sending);
    }
    void probeResult(std::optional<QString> error, QString ip, std::optional<int> latencyMs, int port,
                     QString probeId, bool reachable) override {
        m_inner->probeResult(std::move(error), std::move(ip), latencyMs, port, std::move(probeId), reachable);
    }
    QCoro::Task<HubRegistration> registerHub(QString id, QString ip, QString label,
                                             QString platform) override {
        const std::shared_ptr<HubLink> inner = m_inner;
        auto asking = inner->registerHub(std::move(id), std::move(ip), std::move(label), std::move(platform));
        HubRegistration answer = co_await std::move(asking);
        co_return answer;
    }
    void unregisterHub(bool forget) override { m_inner->unregisterHub(forget); }

private:
    std::shared_ptr<HubLink> m_inner;
};

QCoro::Task<QList<PosPrinter>> neverLoaded(Ref&) {
    OneShot<void> never;
    co_await never;
    co_return QList<PosPrinter>();
}

QCoro::Task<void> registerAsHub(std::shared_ptr<HubLink> link, std::shared_ptr<HubPrinter> printer,
                                bool oneRun = true) {
    auto asking = link->registerHub(QStringLiteral("FHUB"), QString(), QStringLiteral("Fault hub"),
                                    QStringLiteral("Windows"));
    const HubRegistration answer = co_await std::move(asking);
    if (!answer.ok) {
        tell("refused " + answer.error.value_or(QString()).toUtf8());
        if (oneRun)
            QCoreApplication::exit(3);
        co_return;
    }
    printer->noteRegistered();
    tell("ready");
}

} // namespace

int runCampaign(const QJsonObject& plan) {
    const faults::DeathPlan death = faults::DeathPlan::from(plan.value(u"die").toObject());
    PrintDurations waits = faults::shortDurations();
    waits.printAck = std::chrono::milliseconds(2000);
    const PrintDurations::TestOverride durations(waits);
    const AppClock::TestOverride clock(QDateTime(QDate(2024, 5, 6), QTime(19, 30))
                                           .addMSecs(qint64(plan.value(u"clockMs").toDouble())));
    ManualTimerSource timers;
    faults::learnAnswers(plan.value(u"printers").toArray());
    const QList<PosPrinter> printers = faults::planPrinters(plan.value(u"printers").toArray());
    const std::shared_ptr<PosSocket> socket =
        faults::drivenSocket(plan.value(u"token").toString(), timers, quint64(plan.value(u"seed").toDouble()));
    const std::shared_ptr<HubLink> link = socketHubLink(socket);
    std::vector<Override> overrides{
        posSocketProvider.overrideWithValue(socket),
        hubLinkProvider.overrideWithValue(link),
        printersProvider.overrideWithValue(printers),
    };
    auto container = std::make_unique<ProviderContainer>(std::move(overrides), &timers);
    int underWay = 0;
    int logged = 0;
    const auto logging = container->listen(printLogProvider, [&](const auto*, const auto& entries) {
        if (entries.isEmpty())
            return;
        const PrintLogEntry& newest = entries.first();
        tell(faults::logLine(newest));
        if (newest.tag == QLatin1String("hub") && newest.message.startsWith(QLatin1String("job arrived")))
            ++underWay;
        if (newest.tag == QLatin1String("hub") &&
            (newest.message == QLatin1String("done") || newest.message.startsWith(QLatin1String("failed: "))))
            --underWay;
        if (death.kind == QLatin1String("log") && newest.message.startsWith(death.text) && ++logged == death.at)
            faults::dieNow();
    });
    container->read(printSpoolProvider);
    const std::shared_ptr<HubPrinter> printer = container->read(hubPrinterProvider);
    printer->start();
    const StreamSubscription registering = socket->connection().listen([link, printer](bool up) {
        if (up)
            runDetached(registerAsHub(link, printer, false), QStringLiteral("campaign hub"));
    });
    QCoro::waitFor(socket->connect(faults::kLiveRestaurant));
    faults::awaitLink(*socket);
    faults::DrivenClock driven(
        timers,
        [&] {
            const auto& jobs = container->read(printSpoolProvider).jobs;
            const qsizetype held = std::count_if(jobs.begin(), jobs.end(), [](const auto& j) { return j->held; });
            return QByteArray::number(underWay) + ' ' + QByteArray::number(jobs.size() - held) + ' ' +
                   QByteArray::number(held);
        },
        [&] {
            for (const auto& job : container->read(printSpoolProvider).jobs)
                tell("job " + job->id.toUtf8() + (job->held ? " held " : " waiting ") +
                     QByteArray::number(job->port) + ' ' + job->label.toUtf8());
        },
        [socket] { return socket->socket(); });
    tell("started");
    const int code = driven.run();
    container.reset();
    return code;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString mode = args.at(1);
    if (mode == QLatin1String("campaign"))
        return runCampaign(QJsonDocument::fromJson(args.at(2).toUtf8()).object());
    const QString token = args.at(2);
    const PrintDurations::TestOverride durations(faults::shortDurations());

    QList<PosPrinter> printers;
    for (qsizetype i = 3; i < args.size(); ++i) {
        const QString port = args.at(i).section(QLatin1Char('='), 0, 0);
        PosPrinter printer;
        printer.id = QStringLiteral("hp-") + QString::number(i);
        printer.name = QStringLiteral("Hub printer ") + port;
        printer.ip = QStringLiteral("127.0.0.1");
        printer.port = port.toInt();
        printer.isEnabled = true;
        printer.areaId = QStringLiteral("pa-") + QString::number(i);
        printer.areaName = args.at(i).section(QLatin1Char('='), 1);
        printers.append(printer);
    }

    const std::shared_ptr<PosSocket> socket = socket_test::signedInSocket(token);
    if (!socket_test::connectLive(*socket, QStringLiteral("rst-saffron-lane")))
        return 4;
    std::shared_ptr<HubLink> link = socketHubLink(socket);
    if (mode == QLatin1String("mute"))
        link = std::make_shared<MuteHubLink>(link);
    const StreamSubscription arrivals = socket->printJobs().listen([](const QJsonObject& job) {
        tell("job " + job.value(QStringLiteral("jobId")).toString().toUtf8());
    });

    std::vector<Override> overrides{
        posSocketProvider.overrideWithValue(socket),
        hubLinkProvider.overrideWithValue(link),
        mode == QLatin1String("stuck") ? printersProvider.overrideWith(neverLoaded)
                                       : printersProvider.overrideWithValue(printers),
    };
    // A stuck hub holds its jobs until the suite kills it: its timers stand still, so the bound on a
    // job cannot run out first on a slow run and make it answer after all.
    ManualTimerSource standing;
    TimerSource* timers = mode == QLatin1String("stuck") ? &standing : nullptr;
    auto container = std::make_unique<ProviderContainer>(std::move(overrides), timers);
    // The hub's own spool restores what an earlier run of the hub left.
    container->read(printSpoolProvider);
    const std::shared_ptr<HubPrinter> printer = container->read(hubPrinterProvider);
    printer->start();
    runDetached(registerAsHub(link, printer), QStringLiteral("fault hub"));
    const int code = app.exec();
    container.reset();
    return code;
}
