#include "faults/campaign/campaign_run.h"

#include "faults/child_process.h"
#include "faults/fault_rig.h"

#include "support/escpos_decoder.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace campaign {

namespace {

constexpr int kStepMs = 500;
// Past the last planned event, long enough for every bound of the short durations to run out.
constexpr int kQuietMs = 45000;
constexpr int kLongestMs = 300000;
constexpr int kChildWaitMs = 20000;
constexpr qsizetype kBigFill = 8 * 1024 * 1024;
// At most this many rounds of settling a step; a big ticket to a printer that reads takes a few.
constexpr int kSettleRounds = 200;

const QString kOnce = QStringLiteral("once");
const QString kUnconfirmed = QStringLiteral("unconfirmed");
const QString kHeld = QStringLiteral("held");
const QString kTwice = QStringLiteral("twice");
const QString kLost = QStringLiteral("lost");
// The till died before it stored the ticket: it never took it.
const QString kNotHanded = QStringLiteral("not handed over");

// splitmix64: the same numbers from a seed everywhere.
struct Rng {
    quint64 state;
    quint64 next() {
        quint64 z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    int below(int n) { return int(next() % quint64(n)); }
    double unit() { return double(next() >> 11) / 9007199254740992.0; }
    QString pick(const QStringList& from) { return from.at(below(int(from.size()))); }
};

QStringList faultsOf(const QString& path) {
    QStringList kinds{QStringLiteral("till killed")};
    if (path != QLatin1String("guest"))
        kinds << QStringLiteral("power cut");
    if (path == QLatin1String("hub"))
        kinds << QStringLiteral("hub killed");
    if (path != QLatin1String("direct"))
        kinds << QStringLiteral("server killed") << QStringLiteral("link dropped");
    if (path == QLatin1String("guest"))
        kinds << QStringLiteral("approve reply lost");
    if (path == QLatin1String("order"))
        kinds << QStringLiteral("order reply lost");
    kinds << QStringLiteral("printer resets") << QStringLiteral("printer stalls") << QStringLiteral("printer refuses")
          << QStringLiteral("printer switched off");
    return kinds;
}

} // namespace

Plan Plan::draw(quint64 seed) {
    Rng rng{seed * 0x2545f4914f6cdd1dULL + 1};
    Plan plan;
    plan.seed = seed;
    plan.path = rng.pick({QStringLiteral("direct"), QStringLiteral("ledger"), QStringLiteral("hub"),
                          QStringLiteral("guest"), QStringLiteral("order")});
    plan.fault = rng.pick(faultsOf(plan.path));
    plan.tickets = plan.path == QLatin1String("guest") ? 1 : 1 + rng.below(3);
    if (plan.path == QLatin1String("hub") && rng.below(3) == 0) {
        plan.unrouted = true;
        plan.tickets = 2 + rng.below(2);
    }
    if (plan.path == QLatin1String("order"))
        plan.ledger = rng.below(2) == 1;
    plan.restartAfterMs = 500 + rng.below(8000);
    plan.troubleUntilMs = 2000 + rng.below(20000);
    const auto troubleAll = [&plan] {
        for (int i = 0; i < plan.tickets; ++i)
            plan.troubled.append(i);
    };
    if (plan.fault == QLatin1String("till killed") || plan.fault == QLatin1String("power cut")) {
        plan.power = plan.fault == QLatin1String("power cut");
        if (!plan.power && plan.path == QLatin1String("direct") && rng.below(5) == 0) {
            plan.amongTheBytes = true;
            plan.bigFill = kBigFill;
            plan.trouble = QStringLiteral("stalls");
            plan.troubled = {0};
            plan.moment = QStringLiteral("among the bytes of a ticket of 8 MiB");
        } else {
            const int at = 1 + rng.below(2 + 3 * plan.tickets);
            const QString when = rng.pick({QStringLiteral("before"), QStringLiteral("during"), QStringLiteral("after")});
            const double tear = rng.unit();
            plan.tillDeath = QJsonObject{{"kind", "write"}, {"at", at}, {"when", when}, {"tear", tear},
                                         {"power", plan.power}};
            plan.moment = when + QStringLiteral(" store write ") + QString::number(at);
            if (when == QLatin1String("during"))
                plan.moment += QStringLiteral(" (%1 % of it kept)").arg(int(tear * 100));
            // The printers meanwhile, so that the death comes in every part of a send.
            const int printers = rng.below(10);
            if (printers >= 5) {
                plan.trouble = printers < 7   ? QStringLiteral("switched off")
                               : printers < 9 ? QStringLiteral("refuses")
                                              : QStringLiteral("stalls");
                troubleAll();
                plan.moment += QStringLiteral(", printer ") + plan.trouble;
            }
        }
    } else if (plan.fault == QLatin1String("hub killed")) {
        const QString text = rng.pick({QStringLiteral("job arrived"), QStringLiteral("done")});
        const int at = 1 + rng.below(plan.tickets);
        plan.hubDeath = QJsonObject{{"kind", "log"}, {"at", at}, {"text", text}};
        plan.moment = QStringLiteral("at its log line \"%1\" %2").arg(text).arg(at);
    } else if (plan.fault == QLatin1String("server killed") || plan.fault == QLatin1String("link dropped")) {
        const bool kill = plan.fault == QLatin1String("server killed");
        const int at = 1 + rng.below(3 + 2 * plan.tickets);
        const QString direction = rng.pick({QStringLiteral("in"), QStringLiteral("out")});
        const bool handle = rng.below(2) == 1;
        plan.crash = QJsonObject{{"at", at},
                                 {"direction", direction},
                                 {"mode", kill ? "kill" : "drop"},
                                 {"handle", handle},
                                 {"refuseUntilCleared", true}};
        // Counted in steps, so that a replay keeps the server away exactly as long: a killed one from
        // half a second to 40 s (some longer than a till waits for the ledger), a dropped link for
        // at most one step.
        plan.refuseSteps = kill ? 1 + rng.below(80) : rng.below(2);
        plan.moment = QStringLiteral("at print frame %1 %2").arg(at).arg(direction == QLatin1String("in") ? "from a till" : "to a till");
        if (direction == QLatin1String("in"))
            plan.moment += handle ? QStringLiteral(", taken") : QStringLiteral(", not taken");
        if (kill)
            plan.moment += QStringLiteral(", away %1 s").arg(plan.refuseSteps * kStepMs / 1000.0);
    } else if (plan.fault == QLatin1String("approve reply lost")) {
        plan.replyLost = true;
        plan.moment = QStringLiteral("an identical order of the table approved before");
    } else if (plan.fault == QLatin1String("order reply lost")) {
        plan.replyLost = true;
        plan.moment = QStringLiteral("after the server kept the order");
    } else {
        plan.trouble = plan.fault.mid(QStringLiteral("printer ").size());
        if (plan.trouble == QLatin1String("stalls") && rng.below(2) == 1)
            plan.trouble = QStringLiteral("stalls, then off");
        for (int i = 0; i < plan.tickets; ++i) {
            if (rng.below(2) == 1)
                plan.troubled.append(i);
        }
        if (plan.troubled.isEmpty())
            plan.troubled.append(rng.below(plan.tickets));
        // A guest's two tickets differ only from the KOT number on (near byte 65): the printer
        // cuts them after it, so that every copy is told apart.
        plan.resetAt = plan.path == QLatin1String("guest") ? 80 + rng.below(400) : 1 + rng.below(60);
        plan.moment = QStringLiteral("%1 for %2 s").arg(plan.trouble).arg(plan.troubleUntilMs / 1000.0);
    }
    // Drawn last, so that every other seed keeps its run. A silent printer that takes a ticket into
    // its buffers and drops it cannot be told from one that printed it, so such runs see a stall
    // that ends with the printer reading what waits.
    const bool kinds = plan.path == QLatin1String("direct") || plan.path == QLatin1String("ledger") ||
                       (plan.path == QLatin1String("hub") && !plan.unrouted);
    if (kinds && rng.below(4) == 0) {
        plan.silent = true;
        if (plan.trouble == QLatin1String("stalls, then off")) {
            plan.trouble = QStringLiteral("stalls");
            plan.moment.replace(QLatin1String("stalls, then off"), QLatin1String("stalls"));
        }
    }
    return plan;
}

QString Plan::shownPath() const {
    if (silent)
        return path + QStringLiteral(", printers silent to status");
    if (unrouted)
        return path + QStringLiteral(", unrouted lines");
    if (path == QLatin1String("order"))
        return path + (ledger ? QStringLiteral(", ledger") : QStringLiteral(", printed here"));
    return path;
}

QString Plan::describe() const {
    return shownPath() + QStringLiteral(", ") + fault + QStringLiteral(" ") + moment + QStringLiteral(", ") +
           QString::number(tickets) + (tickets == 1 ? QStringLiteral(" ticket") : QStringLiteral(" tickets"));
}

bool Result::failed() const {
    if (unsettled || !trouble.isEmpty())
        return true;
    return std::any_of(tickets.begin(), tickets.end(), [](const TicketEnd& t) {
        return (t.outcome == kTwice && !t.allowed) || t.outcome == kLost;
    });
}

QJsonObject Result::toJson() const {
    QJsonArray ends;
    for (const TicketEnd& t : tickets)
        ends.append(QJsonObject{{"name", t.name}, {"outcome", t.outcome}, {"allowed", t.allowed}, {"cause", t.cause}});
    return QJsonObject{{"seed", QString::number(seed)},
                       {"path", path},
                       {"fault", fault},
                       {"description", description},
                       {"tickets", ends},
                       {"unsettled", unsettled},
                       {"trouble", trouble}};
}

Result Result::fromJson(const QJsonObject& json) {
    Result result;
    result.seed = json.value(u"seed").toString().toULongLong();
    result.path = json.value(u"path").toString();
    result.fault = json.value(u"fault").toString();
    result.description = json.value(u"description").toString();
    result.unsettled = json.value(u"unsettled").toBool();
    result.trouble = json.value(u"trouble").toString();
    for (const QJsonValue& value : json.value(u"tickets").toArray()) {
        const QJsonObject t = value.toObject();
        result.tickets.append(TicketEnd{t.value(u"name").toString(), t.value(u"outcome").toString(),
                                        t.value(u"allowed").toBool(), t.value(u"cause").toString()});
    }
    return result;
}

namespace {

// A child of the run with what it told over all its lives.
struct Child {
    QString program;
    QString folder;
    QJsonObject plan;
    QString startLine; // what it tells once it takes commands
    std::unique_ptr<faults::ChildProcess> process;
    QStringList told; // every line of its earlier lives
    bool idle = false;
    int requests = 0;  // its HTTP requests without an answer, at its last step
    QString state;     // what its last step told of it
    qsizetype seen = 0; // the lines it had told at its last step
    int diedAt = -1;
    int lives = 0;

    // A start after a power cut is a new boot of the machine.
    bool start(int clockMs, bool again, bool newBoot = false) {
        QJsonObject life = plan;
        life.insert(QStringLiteral("clockMs"), clockMs);
        life.insert(QStringLiteral("again"), again);
        if (newBoot)
            plan.insert(QStringLiteral("boot"), plan.value(u"boot").toString() + u'+');
        life.insert(QStringLiteral("boot"), plan.value(u"boot"));
        // Each life draws its own back-off jitter, the same in every replay.
        life.insert(QStringLiteral("seed"), plan.value(u"seed").toDouble() + lives * 1000);
        if (again)
            life.remove(QStringLiteral("die"));
        if (process)
            told += process->lines();
        process = std::make_unique<faults::ChildProcess>(
            program, folder,
            QStringList{QStringLiteral("campaign"), QString::fromUtf8(QJsonDocument(life).toJson(QJsonDocument::Compact))});
        ++lives;
        diedAt = -1;
        seen = 0;
        state.clear();
        requests = 0;
        return process->next(startLine, kChildWaitMs).has_value();
    }
    bool alive() const { return process && process->running(); }
    QStringList allLines() const { return told + (process ? process->lines() : QStringList()); }
    bool said(const QString& start) const {
        const QStringList lines = allLines();
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(start); });
    }
    // One step of its clock (0: only what came meanwhile), settled inside the child; false when it
    // died before answering. `moved` tells whether it did or told anything since its last step.
    bool tick(int ms, const std::function<bool(const QStringList&)>& quiet, bool* moved = nullptr) {
        process->send("tick " + QByteArray::number(ms));
        const std::optional<QString> tock = process->next(QStringLiteral("tock"), kChildWaitMs, false);
        if (!tock)
            return false;
        QStringList parts = tock->split(u' ').mid(1);
        requests = parts.isEmpty() ? 0 : parts.takeFirst().toInt();
        const QString now = parts.join(u' ');
        const qsizetype lines = process->lines().size();
        if (moved)
            *moved = now != state || lines != seen + 1;
        state = now;
        seen = lines;
        idle = quiet(parts);
        return true;
    }
    QStringList report() {
        if (!alive())
            return {};
        const qsizetype from = process->lines().size();
        process->send("report");
        process->next(QStringLiteral("reported"), kChildWaitMs);
        return process->lines().mid(from);
    }
};

// `answers`: the printer answers the status request, and the children learnt so before the run.
QJsonObject printerJson(const QString& id, quint16 port, const QString& area, const QString& areaId,
                        bool answers) {
    return QJsonObject{{"id", id}, {"port", port}, {"area", area}, {"areaId", areaId}, {"answers", answers}};
}

// One copy that reached a printer: whole or cut short, and who sent it (the source label stamped
// before the cut).
struct Copy {
    bool whole = false;
    QString source;
    QString kot; // the KOT number of a rendered kitchen ticket
    qsizetype size = 0;
    qsizetype numberAt = -1;
};

QString sourceOf(const QByteArray& bytes) {
    for (const char* source : {"HUB", "LAN"}) {
        if (bytes.contains(QByteArray("\x1b\x61\x02") + source + '\n'))
            return QString::fromLatin1(source);
    }
    return {};
}

QList<Copy> copiesAt(const FakePrinter& printer, const QString& endLine) {
    QList<Copy> copies;
    for (const QByteArray& bytes : printer.connections()) {
        if (bytes.isEmpty())
            continue;
        Copy copy;
        copy.size = bytes.size();
        copy.source = sourceOf(bytes);
        const EscPosDecoder decoder(bytes);
        const auto& events = decoder.events();
        const bool cut = !events.isEmpty() && events.last().kind == EscPosDecoder::EventKind::Cut;
        copy.whole = cut && (endLine.isEmpty() || bytes.contains(endLine.toLatin1()));
        // The KOT number stands on a line of its own.
        static const QRegularExpression number(QStringLiteral("^\\d+$"));
        for (const QString& line : decoder.lines()) {
            if (copy.kot.isEmpty() && number.match(line.trimmed()).hasMatch())
                copy.kot = line.trimmed();
        }
        if (!copy.kot.isEmpty())
            copy.numberAt = bytes.indexOf(copy.kot.toLatin1() + '\n');
        copies.append(copy);
    }
    return copies;
}

// What the printers hold so far: connections and bytes, so that a step settles once it stops
// changing.
QByteArray printed(const std::vector<faults::Ticket>& tickets) {
    QByteArray digest;
    for (const faults::Ticket& t : tickets) {
        if (!t.printer) {
            digest += "off;";
            continue;
        }
        digest += QByteArray::number(t.printer->connectionCount()) + ':' + QByteArray::number(t.printer->closedCount());
        for (const QByteArray& bytes : t.printer->connections())
            digest += ',' + QByteArray::number(bytes.size());
        digest += ';';
    }
    return digest;
}

QByteArray fileIn(const QString& folder, const QString& name) {
    QDirIterator found(folder, {name}, QDir::Files, QDirIterator::Subdirectories);
    if (!found.hasNext())
        return {};
    QFile file(found.next());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString kQueueFile = QStringLiteral("pos.printQueue.v1.jsonl");

QByteArray storedQueue(const QString& folder) {
    return fileIn(folder, kQueueFile);
}

// The print queue the till held written: what its writes that returned left, which its planned
// death keeps beside the queue, or else the queue itself (a kill from outside keeps every write).
QByteArray writtenQueue(const QString& folder) {
    QDirIterator found(folder, {kQueueFile + QStringLiteral(".written")}, QDir::Files, QDirIterator::Subdirectories);
    return found.hasNext() ? fileIn(folder, kQueueFile + QStringLiteral(".written")) : storedQueue(folder);
}

// Whether a job line of the queue has this label and port.
bool queueHolds(const QByteArray& queue, const QString& label, int port) {
    for (const QByteArray& line : queue.split('\n')) {
        const QJsonObject job = QJsonDocument::fromJson(line).object();
        if (job.value(u"label").toString() == label && job.value(u"port").toInt() == port)
            return true;
    }
    return false;
}

// The printers take what reached them, and what that sets off, until nothing more is due.
void serve() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int pass = 0; pass < 10000 && dispatcher->processEvents(QEventLoop::AllEvents); ++pass) {
    }
}

} // namespace

bool Bench::start() {
    if (!m_live.start()) {
        m_error = QStringLiteral("the fake server did not start: ") + m_live.server.errorString();
        return false;
    }
    return true;
}

Result Bench::run(const Plan& plan) {
    Result result;
    result.seed = plan.seed;
    result.path = plan.shownPath();
    result.fault = plan.fault;
    result.description = plan.describe();
    const bool live = plan.path != QLatin1String("direct");
    const bool guest = plan.path == QLatin1String("guest");
    const bool order = plan.path == QLatin1String("order");

    // The printers: one per ticket, each in an area of its own; the guest's order prints in the
    // demo menu's kitchen area.
    std::vector<faults::Ticket> tickets;
    if (guest) {
        faults::Ticket grill;
        grill.id = QStringLiteral("G");
        grill.area = QStringLiteral("Grill");
        grill.printer = std::make_unique<FakePrinter>();
        tickets.push_back(std::move(grill));
    } else {
        tickets = faults::makeTickets(QStringLiteral("K"), plan.tickets);
        if (plan.bigFill > 0)
            tickets[0].bytes = faults::ticketBytes(tickets[0].id, plan.bigFill);
        if (plan.unrouted)
            tickets.back().area.clear();
    }
    std::vector<std::unique_ptr<faults::SwitchedPrinter>> switched(tickets.size());
    std::vector<quint16> ports(tickets.size());
    QJsonArray printers;
    QJsonArray handed;
    for (std::size_t i = 0; i < tickets.size(); ++i) {
        faults::Ticket& t = tickets[i];
        const bool troubled = plan.troubled.contains(int(i));
        quint16 port = t.printer->port();
        if (troubled && plan.trouble == QLatin1String("switched off")) {
            switched[i] = std::make_unique<faults::SwitchedPrinter>();
            port = switched[i]->port;
            t.printer.reset();
        } else if (troubled && plan.trouble == QLatin1String("resets")) {
            t.printer->resetAfter(plan.resetAt);
        } else if (troubled && plan.trouble.startsWith(QLatin1String("stalls"))) {
            t.printer->neverRead();
        } else if (troubled && plan.trouble == QLatin1String("refuses")) {
            t.printer->refuse();
        }
        ports[i] = port;
        const QString areaId = guest             ? QStringLiteral("pa-kitchen")
                               : t.area.isEmpty() ? QString()
                                                  : QStringLiteral("pa-") + t.id;
        // The fake printers answer as receipt printers, a switched-off one too once it is on; or
        // never, in a silent run.
        if (plan.silent && t.printer)
            t.printer->answerStatus(FakePrinter::Status::never);
        printers.append(printerJson(t.id, port, t.area, areaId, !plan.silent));
        handed.append(QJsonObject{{"id", t.id}, {"fill", plan.bigFill > 0 && i == 0 ? plan.bigFill : 64}});
    }

    FakeServer& server = m_live.server;
    // Whether the server hands its ledger's tickets out; when it does not, the tickets it kept
    // wait there for a person, shown in the print queue.
    const bool dispatching = live && plan.path != QLatin1String("hub") && plan.ledger;
    if (live) {
        if (!m_live.reset(dispatching)) {
            result.trouble = QStringLiteral("the fake server did not reset");
            return result;
        }
        server.control("POST", "/printing/ledger", {{"dispatch", dispatching}});
        // Frames to a child wait for its step's barrier: it takes them at the same point of its step
        // in every replay.
        server.control("POST", "/printing/hold", {{"on", true}});
        server.control("POST", "/printing/hub/fallback", {{"onHubLoss", true}});
        if (guest) {
            for (const char* id : {"rv-old", "rv-new"})
                server.control("POST", "/guest/order", {{"id", id}, {"quiet", true}});
            if (plan.replyLost) {
                FakeServer::Failure lost;
                lost.path = QStringLiteral("/pos-qr/pending-reviews/rv-new/approve");
                lost.mode = FakeServer::FailMode::lose;
                server.failNext(lost);
            }
        }
        if (order && plan.replyLost) {
            FakeServer::Failure lost;
            lost.path = QStringLiteral("/pos-orders/create");
            lost.mode = FakeServer::FailMode::lose;
            server.failNext(lost);
        }
    }

    QTemporaryDir tillFolder;
    QTemporaryDir hubFolder;
    Child till;
    till.program = QStringLiteral(KELVANE_FAULT_CHILD);
    till.folder = tillFolder.path();
    till.startLine = QStringLiteral("ready");
    till.plan = QJsonObject{{"path", plan.path},
                            {"seed", double(plan.seed * 2)},
                            {"printers", printers},
                            {"tickets", handed},
                            {"token", m_live.token()},
                            {"control", server.controlPort()},
                            {"die", plan.tillDeath},
                            {"unrouted", plan.unrouted},
                            {"boot", "boot-1"},
                            {"guest", QJsonObject{{"older", "rv-old"}, {"review", "rv-new"}}}};
    Child hub;
    hub.program = QStringLiteral(KELVANE_FAULT_HUB_CHILD);
    hub.folder = hubFolder.path();
    hub.startLine = QStringLiteral("started");
    hub.plan = QJsonObject{{"printers", printers},
                           {"seed", double(plan.seed * 2 + 1)},
                           {"token", m_live.token()},
                           {"die", plan.hubDeath}};
    const bool withHub = plan.path == QLatin1String("hub");
    if (withHub && !hub.start(0, false)) {
        result.trouble = QStringLiteral("the hub did not start: ") + hub.allLines().join(u'|');
        return result;
    }
    if (!plan.crash.isEmpty())
        server.control("POST", "/printing/crash", plan.crash);
    if (!till.start(0, false)) {
        result.trouble = QStringLiteral("the till did not start: ") + till.allLines().join(u'|');
        return result;
    }

    const auto tillQuiet = [](const QStringList& state) {
        return state.size() >= 4 && state[0] == u"0" && state[2] == u"0" && state[3] == u"0";
    };
    const auto hubQuiet = [](const QStringList& state) {
        return state.size() >= 3 && state[0].toInt() <= 0 && state[1] == u"0";
    };
    int settled = 0;
    int crashedAt = -1;
    bool refusing = false;
    std::optional<QByteArray> stored;
    int lastEvent = plan.troubleUntilMs;
    bool troubleOver = false;
    for (int at = 0;; at += kStepMs) {
        if (!troubleOver && at >= plan.troubleUntilMs) {
            troubleOver = true;
            for (int i : plan.troubled) {
                faults::Ticket& t = tickets[std::size_t(i)];
                if (switched[std::size_t(i)]) {
                    switched[std::size_t(i)]->switchOn(t);
                    if (plan.silent)
                        t.printer->answerStatus(FakePrinter::Status::never);
                }
                else if (plan.trouble == QLatin1String("stalls, then off"))
                    t.printer->dropUnread();
                else if (plan.trouble == QLatin1String("stalls"))
                    t.printer->drain();
                if (t.printer)
                    t.printer->normal();
            }
        }
        // The server takes links again once the steps of its absence passed.
        if (refusing && at >= crashedAt + plan.refuseSteps * kStepMs) {
            refusing = false;
            server.control("POST", "/sockets/refuse", QJsonObject{{"ms", 0}});
        }
        const auto died = [&](Child* child) {
            child->diedAt = at;
            // What the first life of the till held written when it died: a ticket not even there was
            // never handed over.
            if (child == &till && till.lives == 1 && !stored) {
                stored = writtenQueue(tillFolder.path());
                if (qEnvironmentVariableIsSet("KELVANE_CAMPAIGN_TRACE")) {
                    QTextStream(stderr) << "till died at " << at << " ms; its queue as written:\n"
                                        << *stored << "its queue as kept:\n"
                                        << storedQueue(tillFolder.path()) << '\n';
                }
            }
        };
        const auto step = [&](Child* child, int ms, bool* moved) {
            if (child->alive() && !child->tick(ms, child == &till ? tillQuiet : hubQuiet, moved)) {
                child->process->kill();
                died(child);
            }
        };
        for (Child* child : {&till, &hub}) {
            if (child == &hub && !withHub)
                continue;
            step(child, kStepMs, nullptr);
            if (!child->alive() && child->diedAt < 0)
                died(child);
            if (!child->alive() && at >= child->diedAt + plan.restartAfterMs) {
                if (child->lives > 3 || !child->start(at, true, plan.power && child == &till)) {
                    result.trouble = QStringLiteral("a child did not start again");
                    return result;
                }
                lastEvent = std::max(lastEvent, at);
            }
        }
        if (plan.amongTheBytes && till.lives == 1 && till.alive() && tickets[0].printer &&
            tickets[0].printer->connectionCount() > 0 && tickets[0].printer->unreadBytes(0) > 0) {
            till.process->kill();
            died(&till);
        }
        // Nothing of the step may still be on its way when the clocks move on: every child takes
        // what came (each settles with the server inside its step: its requests answered or held on
        // purpose, its frames taken), and the printers read what reached them.
        for (int round = 0; round < kSettleRounds; ++round) {
            bool moved = false;
            for (Child* child : {&till, &hub}) {
                bool childMoved = false;
                if (child != &hub || withHub)
                    step(child, 0, &childMoved);
                moved = moved || childMoved;
            }
            const QByteArray before = printed(tickets);
            serve();
            moved = moved || printed(tickets) != before;
            if (!moved)
                break;
        }
        if (!plan.crash.isEmpty() && crashedAt < 0 && !server.control("GET", "/printing/crash")["pending"].toBool()) {
            crashedAt = at;
            refusing = true;
        }
        const bool quiet = till.alive() && till.idle && (!withHub || (hub.alive() && hub.idle));
        if (quiet && at >= lastEvent + kQuietMs && at % 2000 == 0) {
            bool ledgerQuiet = true;
            if (dispatching) {
                for (const QJsonValue& t : m_live.ledger()) {
                    const QString status = t["status"].toString();
                    ledgerQuiet = ledgerQuiet && status != u"PENDING" && status != u"ASSIGNED";
                }
            }
            settled = ledgerQuiet ? settled + 1 : 0;
        } else if (!quiet) {
            settled = 0;
        }
        if (settled >= 2)
            break;
        if (at > kLongestMs) {
            result.unsettled = true;
            break;
        }
    }

    // What is shown to the cashier as needing a look: held or waiting copies in a spool, tickets on
    // the server's queue not printed (the print queue lists them, and the server holds a late one
    // for a person), and a guest order offered to print.
    struct Shown {
        QString label;
        int port = -1;  // a spool's copy
        QString area;   // a ledger ticket
        bool anywhere = false;
    };
    QList<Shown> shown;
    for (Child* child : {&till, &hub}) {
        for (const QString& line : child->report()) {
            const QStringList parts = line.split(u' ');
            if (parts.size() >= 5 && parts[0] == u"job" && parts[2] != u"relayed")
                shown.append(Shown{parts.mid(4).join(u' '), parts[3].toInt(), {}, false});
        }
    }
    const QJsonArray ledger = live ? m_live.ledger() : QJsonArray();
    for (const QJsonValue& t : ledger) {
        const QString status = t["status"].toString();
        if (status != u"PRINTED" && status != u"DISCARDED")
            shown.append(Shown{t["label"].toString(), -1, t["areaName"].toString(), false});
    }
    const QStringList tillLines = till.allLines();
    const QStringList hubLines = hub.allLines();
    for (const QString& line : tillLines) {
        if (line.startsWith(QLatin1String("unprinted ")))
            shown.append(Shown{QStringLiteral("KOT ") + line.mid(10), -1, {}, true});
    }
    const auto tillSaid = [&tillLines](const QString& text) {
        return std::any_of(tillLines.begin(), tillLines.end(), [&](const QString& l) { return l.contains(text); });
    };

    // The tickets of the run, each at its printer.
    struct Expected {
        QString name;
        QString label;
        QString area;
        std::size_t printer = 0;
        QString kot; // a guest's order number, which tells its copies apart
        QString job; // its job's id, when the bench made the job
    };
    QList<Expected> expected;
    // An order the server never kept: its tickets were never made.
    bool noOrder = false;
    if (guest) {
        const QJsonObject state = server.control("POST", "/guest/state").toObject();
        for (const QJsonValue& o : state.value(u"approved").toArray()) {
            const QString number = o["orderNumber"].toString();
            expected.append(Expected{QStringLiteral("KOT ") + number, QStringLiteral("KOT ") + number,
                                     tickets[0].area, 0, number, {}});
        }
    } else {
        QString label;
        if (order) {
            const QJsonArray orders = server.data().value(u"orders").toArray();
            noOrder = orders.isEmpty();
            label = noOrder ? QStringLiteral("KOT -") : QStringLiteral("KOT ") + orders.last()["orderNumber"].toString();
        } else if (plan.unrouted) {
            label = QStringLiteral("KOT U");
        }
        for (std::size_t i = 0; i < tickets.size(); ++i) {
            const faults::Ticket& t = tickets[i];
            const QString own = label.isEmpty() ? QStringLiteral("KOT ") + t.id : label;
            QString job;
            if (plan.unrouted)
                job = QStringLiteral("order:U:p-") + t.id;
            else if (!order)
                job = QStringLiteral("order:") + t.id + QStringLiteral(":p-") + t.id;
            expected.append(Expected{label.isEmpty() ? own : own + QStringLiteral(" at ") + t.id, own, t.area, i, {}, job});
        }
    }

    // The ids a ticket went by: its jobs in the till's spool and its tickets on the ledger.
    const auto idsOf = [&](const Expected& e) {
        QStringList ids;
        if (!e.job.isEmpty())
            ids.append(e.job);
        for (const QString& line : tillLines) {
            const QStringList parts = line.split(u' ');
            if (parts.size() >= 4 && parts[0] == u"spooled" && parts[2].toInt() == ports[e.printer] &&
                parts.mid(3).join(u' ') == e.label)
                ids.append(parts[1]);
        }
        for (const QJsonValue& t : ledger) {
            if (t["label"].toString() == e.label && t["areaName"].toString() == e.area)
                ids.append(t["id"].toString());
        }
        return ids;
    };
    const auto saidOf = [](const QStringList& lines, const QStringList& ids, const std::function<bool(const QString&)>& what) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
            return what(l) && std::any_of(ids.begin(), ids.end(), [&](const QString& id) {
                       return l.endsWith(QStringLiteral("[") + id + u']');
                   });
        });
    };

    const auto judge = [&](const Expected& e, const QList<Copy>& copies) {
        TicketEnd end;
        end.name = e.name;
        const bool troubled = plan.troubled.contains(int(e.printer));
        const QStringList ids = idsOf(e);
        const qsizetype whole = std::count_if(copies.begin(), copies.end(), [](const Copy& c) { return c.whole; });
        if (copies.size() >= 2) {
            end.outcome = kTwice;
            // The hub printed it and its result never reached the till (the hub died first, or the
            // link lost it): the till printed it after the hub's silence or the hand-back, as it must
            // when the hub may not have printed.
            // A copy that went with another's relay (the same ticket without an area, which the hub
            // prints on every printer) was printed by the hub as that relay.
            QStringList relays = ids;
            for (const QString& l : tillLines) {
                const qsizetype at = l.indexOf(QLatin1String(" relay goes with "));
                if (at >= 0 && saidOf({l}, ids, [](const QString&) { return true; }))
                    relays.append(l.mid(at + 17).section(u' ', 0, 0));
            }
            const bool hubPrinted = saidOf(
                hubLines, relays, [](const QString& l) { return l.contains(QLatin1String(" done [")); });
            const bool tillTookIt = saidOf(tillLines, relays, [](const QString& l) {
                return l.contains(QLatin1String("hub went quiet")) || l.contains(QLatin1String("handed back; printing here"));
            });
            end.allowed = plan.path == QLatin1String("hub") && hubPrinted && tillTookIt;
            // The job of the printer without an area reached the hub, which prints it on every printer.
            const QString blankJob = QStringLiteral("[order:U:p-") + tickets.back().id + u']';
            const bool blankRelayed = std::any_of(hubLines.begin(), hubLines.end(), [&](const QString& l) {
                return l.contains(QLatin1String(" job arrived: ")) && l.endsWith(blankJob);
            });
            if (end.allowed)
                end.cause.clear();
            else if (plan.unrouted && !e.area.isEmpty() && blankRelayed)
                end.cause = QStringLiteral("hole 2: the hub printed the relay without an area on printers with one");
            else if (tillSaid(QStringLiteral("ignored the last stored line, cut short")))
                end.cause = QStringLiteral("hole 6: the stored queue's torn last line (the mark that bytes left) "
                                           "dropped, so the ticket was sent again");
            else
                end.cause = QStringLiteral("unexplained");
        } else if (copies.size() == 1) {
            end.outcome = whole == 1 ? kOnce : kUnconfirmed;
        } else if (noOrder && stored) {
            // The till died before the server kept the order.
            end.outcome = kNotHanded;
        } else if (stored && !queueHolds(*stored, e.label, ports[e.printer]) &&
                   !std::any_of(ledger.begin(), ledger.end(), [&](const QJsonValue& t) {
                       return t["label"].toString() == e.label && t["areaName"].toString() == e.area;
                   })) {
            // The till died before its print queue or the server's ledger held the ticket.
            end.outcome = kNotHanded;
        } else if (std::any_of(shown.begin(), shown.end(), [&](const Shown& s) {
                       return s.label == e.label && (s.anywhere || s.port == ports[e.printer] ||
                                                     (s.port < 0 && s.area == e.area));
                   })) {
            end.outcome = kHeld;
        } else if (saidOf(tillLines, ids, [](const QString& l) { return l.contains(QLatin1String("did not confirm")); })) {
            // The till knew the bytes left and were not confirmed, and by its rule never sends them again.
            end.outcome = kUnconfirmed;
        } else {
            end.outcome = kLost;
            if (noOrder)
                end.cause = QStringLiteral("unexplained: the server never kept the order");
            else if (tillSaid(QStringLiteral("ignored the last stored line, cut short")))
                end.cause = QStringLiteral("hole 6: the stored queue's torn last line dropped with a log line");
            else if (saidOf(tillLines, ids, [](const QString& l) {
                         return l.contains(QLatin1String("may have printed before the till stopped"));
                     }))
                end.cause = QStringLiteral("hole 1: the executor's mark stored before the connect");
            else if (troubled && plan.trouble == QLatin1String("stalls, then off"))
                end.cause = QStringLiteral("hole 3: counted as printed by a printer that never read it");
            else if (guest && plan.replyLost)
                end.cause = QStringLiteral("hole 4: the lost reply matched to an older identical order");
            else if (order && plan.replyLost)
                end.cause = QStringLiteral("hole 5: the lost order reply printed no KOT");
            else
                end.cause = QStringLiteral("unexplained");
        }
        return end;
    };

    // A ticket rendered by the till ends in its cut; the bench's own tickets also in their end line.
    const bool rendered = guest || order || plan.unrouted;
    std::vector<QList<Copy>> atPrinter(tickets.size());
    for (std::size_t i = 0; i < tickets.size(); ++i) {
        const faults::Ticket& t = tickets[i];
        if (t.printer)
            atPrinter[i] = copiesAt(*t.printer, rendered ? QString() : QStringLiteral("END ") + t.id + u'\n');
    }
    // A guest's copy that cannot be told apart would be counted for no ticket.
    if (guest && std::any_of(atPrinter[0].begin(), atPrinter[0].end(), [](const Copy& c) { return c.kot.isEmpty(); }))
        result.trouble = QStringLiteral("a copy at the printer shows no KOT number");
    for (const Expected& e : expected) {
        QList<Copy> mine;
        for (const Copy& c : atPrinter[e.printer]) {
            if (e.kot.isEmpty() || c.kot == e.kot)
                mine.append(c);
        }
        result.tickets.append(judge(e, mine));
    }
    for (Child* child : {&till, &hub}) {
        if (child->alive())
            child->process->kill();
    }
    // KELVANE_CAMPAIGN_TRACE=1: what the children told and what each printer got, to look into a run.
    if (qEnvironmentVariableIsSet("KELVANE_CAMPAIGN_TRACE")) {
        QTextStream err(stderr);
        for (const QString& line : till.allLines())
            err << "till: " << line << '\n';
        for (const QString& line : hub.allLines())
            err << "hub: " << line << '\n';
        for (const faults::Ticket& t : tickets) {
            for (const Copy& c : t.printer ? copiesAt(*t.printer, QString()) : QList<Copy>())
                err << "printer " << t.id << ": " << (c.whole ? "whole " : "cut ") << c.source << ' ' << c.kot << ' '
                    << c.size << " bytes, the number at " << c.numberAt << '\n';
        }
        for (const QJsonValue& t : ledger)
            err << "ledger: " << t["id"].toString() << ' ' << t["label"].toString() << ' ' << t["status"].toString() << '\n';
    }
    return result;
}

QString tableOf(const QList<Result>& results, const QString& heading) {
    struct Row {
        int runs = 0;
        int handed = 0;
        std::map<QString, int> ends;
        int allowed = 0;
    };
    std::map<std::pair<QString, QString>, Row> rows;
    for (const Result& r : results) {
        Row& row = rows[{r.path, r.fault}];
        ++row.runs;
        for (const TicketEnd& t : r.tickets) {
            if (t.outcome == kNotHanded)
                continue;
            ++row.handed;
            ++row.ends[t.outcome];
            row.allowed += t.allowed ? 1 : 0;
        }
    }
    QString out = heading + QStringLiteral("\n\n");
    out += QStringLiteral("| path | fault | runs | handed over | printed once | unconfirmed | held (may have printed) | "
                          "printed twice or more by itself | never printed and not shown |\n");
    out += QStringLiteral("|---|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const auto& [key, row] : rows) {
        const auto n = [&row](const QString& end) { return row.ends.count(end) ? row.ends.at(end) : 0; };
        QString twice = QString::number(n(kTwice));
        if (row.allowed > 0)
            twice += QStringLiteral(" (%1 allowed)").arg(row.allowed);
        out += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 |\n")
                   .arg(key.first, key.second)
                   .arg(row.runs)
                   .arg(row.handed)
                   .arg(n(kOnce))
                   .arg(n(kUnconfirmed))
                   .arg(n(kHeld))
                   .arg(twice)
                   .arg(n(kLost));
    }
    std::map<QString, QStringList> byCause;
    QString failures;
    for (const Result& r : results) {
        if (!r.failed())
            continue;
        QStringList what;
        for (const TicketEnd& t : r.tickets) {
            if (t.outcome == kLost || (t.outcome == kTwice && !t.allowed)) {
                what.append(t.name + (t.outcome == kLost ? QStringLiteral(" never printed and not shown")
                                                         : QStringLiteral(" printed twice or more")) +
                            QStringLiteral(" (") + t.cause + u')');
                byCause[t.cause.section(u':', 0, 0)].append(QString::number(r.seed));
            }
        }
        if (r.unsettled) {
            what.append(QStringLiteral("not settled within %1 s").arg(kLongestMs / 1000));
            byCause[QStringLiteral("unsettled")].append(QString::number(r.seed));
        }
        if (!r.trouble.isEmpty()) {
            what.append(QStringLiteral("the bench failed: ") + r.trouble);
            byCause[QStringLiteral("bench")].append(QString::number(r.seed));
        }
        failures += QStringLiteral("- seed %1: %2: %3\n").arg(r.seed).arg(r.description, what.join(QStringLiteral("; ")));
    }
    if (failures.isEmpty()) {
        out += QStringLiteral("\nNo run lost or doubled a ticket.\n");
        return out;
    }
    out += QStringLiteral("\nFailing runs (run one alone with --seed S --runs 1):\n\n") + failures;
    out += QStringLiteral("\nBy cause:\n\n");
    for (const auto& [cause, seeds] : byCause) {
        QStringList unique = seeds;
        unique.removeDuplicates();
        out += QStringLiteral("- %1: %2\n").arg(cause, unique.join(QStringLiteral(", ")));
    }
    return out;
}

bool anyFailed(const QList<Result>& results) {
    return std::any_of(results.begin(), results.end(), [](const Result& r) { return r.failed(); });
}

} // namespace campaign
