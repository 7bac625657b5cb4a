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
//   fault_child campaign <plan>           a run of the fault campaign (its plan is a JSON object,
//                                         below): the clock moved by the campaign over stdin, and a
//                                         death at a counted moment (campaign_child.h)
//
// It tells its progress on stdout, a line each: "ready", "answered <sent> <queued>", every line of
// the print log as "log <tag> <message> [<job>]", "held <id>" for each job left held, and "idle" (the
// spool has nothing more to do by itself: empty, or holding jobs for a person); in resume it exits 0
// when idle.

#include "faults/campaign_child.h"
#include "faults/fault_till.h"
#include "faults/live_rig.h"

#include "core/api/http_client.h"
#include "core/api/http_timers.h"
#include "core/api/session_store_provider.h"
#include "core/socket/socket_test_kit.h"
#include "core/reusable_widget/app_toast.h"
#include "core/state/timer_wait.h"
#include "core/window/route_host.h"
#include "features/pos/order/model/cart.h"
#include "features/pos/order/model/charge_request.h"
#include "features/pos/order/model/order_type.h"
#include "flows/charge_flow.h"
#include "features/guest/model/guest_requests.h"
#include "features/printing/model/awaiting_ledger.h"
#include "features/printing/model/hub_status.h"
#include "features/printing/model/print_log.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

void say(const QByteArray& line) {
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

} // namespace


// The campaign's till. Its plan: "path" (direct: no live link, the spool prints; ledger: the ledger
// and this till's executor; hub: relayed to the hub; guest: an approved guest order), "again" (a
// start after a death: nothing is handed over), "printers" [{"id", "port", "area", "areaId"}],
// "tickets" [{"id", "fill"}], "guest" {"older", "review"} (approved in that order), "token", "die"
// (campaign_child.h), "boot" (the machine's boot id), "clockMs" (how far the campaign's time is).
// Besides the log lines it tells "answered <sent> <queued>", "approved <id> ok <number> | failed",
// "unprinted <number>", and at each tock: jobs waiting, jobs held, tickets the executor prints,
// and 1 while the spool works by itself.
namespace campaign {

// The older order first; the other once the older one's tickets had their time to go out, so that
// the two never cross within one step.
QCoro::Task<void> approveBoth(PendingReviews* reviews, TimerSource* timers, QString older, QString review) {
    auto refreshing = reviews->refresh();
    co_await std::move(refreshing);
    for (const QString& id : {older, review}) {
        if (id.isEmpty())
            continue;
        if (id == review) {
            auto pausing = pauseOn(*timers, std::chrono::seconds(5));
            co_await std::move(pausing);
        }
        auto approving = reviews->approve(id, true);
        const ApproveResult result = co_await std::move(approving);
        QByteArray line = "approved " + id.toUtf8() + (result.ok ? " ok " : " failed ");
        line += result.ok ? result.orderNumber.value_or(QString()).toUtf8() : result.message.value_or(QString()).toUtf8();
        say(line);
        if (result.unprinted)
            say("unprinted " + result.unprinted->orderNumber.toUtf8());
    }
}

// A dine-in order sent at the counter, as the charge button does: one dish per ticket, each in its
// ticket's area.
QCoro::Task<void> sendOrder(ProviderContainer* container, QWidget* screen) {
    auto charging = runChargeFlow(screen, *container);
    const bool sent = co_await std::move(charging);
    QByteArray line = sent ? "order sent" : "order failed";
    if (const ToastView* toast = AppToast::current())
        line += ' ' + toast->message().toUtf8().replace('\n', ' ');
    say(line);
}

// The cashier, at the offer to print a KOT whose order's answer was lost: taps "Print KOT", as a
// cashier does the moment it shows (it comes once, so it is tapped once).
void actOnOffer(RouteHost& host) {
    Route* top = host.topRoute();
    if (!top || top->objectName() != QLatin1String("confirmAction") || !top->content())
        return;
    const auto* title = top->content()->findChild<QWidget*>(QStringLiteral("dialogTitle"));
    auto* print = top->content()->findChild<QAbstractButton*>(QStringLiteral("confirmButton"));
    if (!title || !print || title->accessibleName() != QLatin1String("The KOT did not print"))
        return;
    say("offered " + print->text().toUtf8());
    print->click();
}

void fillOrder(ProviderContainer& container, const QJsonArray& tickets) {
    CartNotifier& cart = container.notifier(cartProvider);
    for (const QJsonValue& value : tickets) {
        const QString id = value.toObject().value(u"id").toString();
        MenuItem::Fields fields;
        fields.id = QStringLiteral("itm-") + id;
        fields.name = QStringLiteral("Dish ") + id;
        fields.price = 100;
        fields.printingAreaIds = {QStringLiteral("pa-") + id};
        cart.add(MenuItem(fields));
    }
    container.notifier(orderTargetProvider).setType(PosOrderType::dineIn);
    container.notifier(orderTargetProvider).setTable(QStringLiteral("tbl-t1"), QStringLiteral("T1"));
}

// Dishes of no printer's area: the service makes one ticket of them for every printer, and hands
// those over.
QCoro::Task<void> handUnrouted(faults::Till* till, std::shared_ptr<PrintService> service, int dishes) {
    QList<PrintLine> lines;
    for (int i = 1; i <= dishes; ++i) {
        PrintLine line;
        line.name = QStringLiteral("Dish ") + QString::number(i);
        lines.append(line);
    }
    KotPrint options;
    options.idFor = [](const PosPrinter& printer) -> std::optional<QString> {
        return QStringLiteral("order:U:") + printer.id;
    };
    auto making = service->kotJobs(std::move(lines), QStringLiteral("U"), QStringLiteral("Dine in"), options);
    QList<PrintJob> jobs = co_await std::move(making);
    till->hand(std::move(jobs));
}

int run(const QJsonObject& plan) {
    const QString path = plan.value(u"path").toString();
    const bool again = plan.value(u"again").toBool();
    const bool live = path != QLatin1String("direct");
    const faults::DeathPlan death = faults::DeathPlan::from(plan.value(u"die").toObject());

    PrintDurations waits = faults::shortDurations();
    // Long enough for a ticket of megabytes on a busy machine; a stalled printer still runs it out.
    waits.printerFlush = std::chrono::milliseconds(30000);
    waits.printAck = std::chrono::milliseconds(2000);
    waits.ticketCreate = std::chrono::milliseconds(2000);
    const PrintDurations::TestOverride durations(waits);
    const AppClock::TestOverride clock(QDateTime(QDate(2024, 5, 6), QTime(19, 30))
                                           .addMSecs(qint64(plan.value(u"clockMs").toDouble())));
    ManualTimerSource timers;
    const HttpTimers::TestOverride httpTimers(timers);

    faults::learnAnswers(plan.value(u"printers").toArray());
    Platform own = platform();
    own.preferenceStore = std::make_shared<faults::DyingStore>(preferenceStore(), death, localAppDataFolder());
    const QByteArray boot = plan.value(u"boot").toString().toUtf8();
    own.bootId = [boot] { return boot; };
    const ScopedPlatform scoped(own);

    const QList<PosPrinter> printers = faults::planPrinters(plan.value(u"printers").toArray());
    QList<PrintJob> tickets;
    for (const QJsonValue& value : plan.value(u"tickets").toArray()) {
        const QString id = value.toObject().value(u"id").toString();
        for (const PosPrinter& printer : printers) {
            if (printer.id == QStringLiteral("p-") + id)
                tickets.append(PrintJob::make(QStringLiteral("order:") + id + QStringLiteral(":p-") + id,
                                              QStringLiteral("KOT"), QStringLiteral("KOT ") + id, printer.name,
                                              printer.ip, printer.port, printer.areaName,
                                              faults::ticketBytes(id, value.toObject().value(u"fill").toInt(64)),
                                              AppClock::now(), true));
        }
    }

    std::shared_ptr<PosSocket> socket = faults::neverConnected();
    std::vector<Override> extra;
    if (live) {
        const QString token = plan.value(u"token").toString();
        socket = faults::drivenSocket(token, timers, quint64(plan.value(u"seed").toDouble()));
        auto secure = std::make_shared<MemorySecureStore>();
        QCoro::waitFor(secure->write(SessionStore::kAccessToken, token));
        extra.push_back(secureStorageProvider.overrideWithValue(std::shared_ptr<SecureStore>(secure)));
        extra.push_back(httpClientProvider.overrideWith([](Ref& ref) {
            HttpClientOptions options;
            options.receiveTimeout = std::chrono::milliseconds(2000);
            return buildHttpClient(ref.watch(sessionStoreProvider), {}, {}, {}, options);
        }));
    }
    faults::Till till(timers, printers, live ? nullptr : std::make_shared<FakeSpoolLink>(), extra, socket);
    ProviderContainer& container = *till.container;
    int logged = 0;
    const auto logging = container.listen(printLogProvider, [&](const auto*, const auto& entries) {
        if (entries.isEmpty())
            return;
        const PrintLogEntry& newest = entries.first();
        say(faults::logLine(newest));
        if (death.kind == QLatin1String("log") && newest.message.startsWith(death.text) && ++logged == death.at)
            faults::dieNow();
    });
    PrintSpool& spool = container.notifier(printSpoolProvider);
    StreamSubscription linkTold;
    // Each job the spool takes, once, so that the campaign knows the ids a ticket went by.
    QSet<QString> spooled;
    const auto spooling = container.listen(printSpoolProvider, [&spooled](const auto*, const auto& state) {
        for (const auto& job : state.jobs) {
            if (!spooled.contains(job->id)) {
                spooled.insert(job->id);
                say("spooled " + job->id.toUtf8() + ' ' + QByteArray::number(job->port) + ' ' + job->label.toUtf8());
            }
        }
    });
    if (live) {
        container.read(ticketExecutorProvider);
        container.notifier(awaitingLedgerProvider);
        container.read(hubStatusProvider);
        // A refused first connect is the client's to try again, as after the server went down.
        linkTold = socket->connection().listen([](bool up) { say(up ? "link up" : "link down"); });
        QCoro::waitFor(socket->connect(faults::kLiveRestaurant));
        faults::awaitLink(*socket);
    }

    const bool order = path == QLatin1String("order");
    bool handed = again || path == QLatin1String("guest") || order;
    bool told = false;
    std::unique_ptr<RouteHost> host;
    faults::DrivenClock driven(
        timers,
        [&] {
            if (host)
                actOnOffer(*host);
            // The hub path waits until this till knows of the hub, as a till does from the server.
            if (!handed && (path != QLatin1String("hub") || container.read(hubStatusProvider).online)) {
                handed = true;
                if (plan.value(u"unrouted").toBool())
                    runDetached(handUnrouted(&till, container.read(printServiceProvider), int(tickets.size())),
                                QStringLiteral("campaign hand"));
                else
                    till.hand(tickets);
            }
            if (!told && !till.answers().isEmpty()) {
                told = true;
                const PrintOutcome& answer = till.answers().first();
                say("answered " + QByteArray::number(answer.sent) + ' ' + QByteArray::number(answer.queued));
            }
            const auto& jobs = till.spooled();
            const qsizetype held = std::count_if(jobs.begin(), jobs.end(), [](const auto& j) { return j->held; });
            return QByteArray::number(jobs.size() - held) + ' ' + QByteArray::number(held) + ' ' +
                   QByteArray::number(container.read(ticketExecutorProvider)) + ' ' +
                   QByteArray::number(spool.isPumping() || !handed || container.read(chargeBusyProvider) ? 1 : 0);
        },
        [&] {
            for (const auto& job : till.spooled())
                say("job " + job->id.toUtf8() + (job->held ? " held " : job->relayed ? " relayed " : " waiting ") +
                    QByteArray::number(job->port) + ' ' + job->label.toUtf8());
        },
        [socket] { return socket->socket(); },
        [&container, live] { return live ? faults::requestsUnderWay(container.read(httpClientProvider).get()) : 0; },
        quint16(plan.value(u"control").toInt()));
    if (order && !again) {
        host = std::make_unique<RouteHost>();
        auto* screen = new QLabel(QStringLiteral("Sell screen"));
        host->setScreen(screen);
        host->show();
        RouteHost::setInstance(host.get());
        fillOrder(container, plan.value(u"tickets").toArray());
        runDetached(sendOrder(&container, screen), QStringLiteral("campaign order"));
    }
    if (path == QLatin1String("guest") && !again) {
        const QJsonObject guest = plan.value(u"guest").toObject();
        runDetached(approveBoth(&container.notifier(pendingReviewsProvider), &timers, guest.value(u"older").toString(),
                                guest.value(u"review").toString()),
                    QStringLiteral("campaign approve"));
    }
    say("ready");
    const int code = driven.run();
    RouteHost::setInstance(nullptr);
    return code;
}

} // namespace campaign

int main(int argc, char** argv) {
    if (argc >= 3 && QByteArray(argv[1]) == "campaign") {
        const QJsonObject plan = QJsonDocument::fromJson(QByteArray(argv[2])).object();
        // An order goes through the charge flow, which shows its toasts on a screen of its own.
        if (plan.value(u"path").toString() == QLatin1String("order")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
                qputenv("XDG_RUNTIME_DIR", qgetenv("LOCALAPPDATA"));
            QApplication app(argc, argv);
            return campaign::run(plan);
        }
        QCoreApplication app(argc, argv);
        return campaign::run(plan);
    }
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
        say(faults::logLine(newest));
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
