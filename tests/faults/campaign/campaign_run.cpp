#include "faults/campaign/campaign_run.h"

#include "faults/child_process.h"
#include "faults/fault_rig.h"

#include "support/escpos_decoder.h"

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
    if (path == QLatin1String("direct") || path == QLatin1String("hub") || path == QLatin1String("ledger"))
        kinds << QStringLiteral("power cut");
    if (path == QLatin1String("hub"))
        kinds << QStringLiteral("hub killed");
    if (path != QLatin1String("direct"))
        kinds << QStringLiteral("server killed") << QStringLiteral("link dropped");
    if (path == QLatin1String("guest"))
        kinds << QStringLiteral("approve reply lost");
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
                          QStringLiteral("guest")});
    plan.fault = rng.pick(faultsOf(plan.path));
    plan.tickets = plan.path == QLatin1String("guest") ? 1 : 1 + rng.below(3);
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
                                 {"refuseMs", kill ? 300 + rng.below(1500) : rng.below(200)}};
        plan.moment = QStringLiteral("at print frame %1 %2").arg(at).arg(direction == QLatin1String("in") ? "from a till" : "to a till");
        if (direction == QLatin1String("in"))
            plan.moment += handle ? QStringLiteral(", taken") : QStringLiteral(", not taken");
    } else if (plan.fault == QLatin1String("approve reply lost")) {
        plan.replyLost = true;
        plan.moment = QStringLiteral("an identical order of the table approved before");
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
        plan.resetAt = 1 + rng.below(60);
        plan.moment = QStringLiteral("%1 for %2 s").arg(plan.trouble).arg(plan.troubleUntilMs / 1000.0);
    }
    return plan;
}

QString Plan::describe() const {
    return path + QStringLiteral(", ") + fault + QStringLiteral(" ") + moment + QStringLiteral(", ") +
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
    std::unique_ptr<faults::ChildProcess> process;
    QStringList told; // every line of its earlier lives
    bool idle = false;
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
        if (again)
            life.remove(QStringLiteral("die"));
        if (process)
            told += process->lines();
        process = std::make_unique<faults::ChildProcess>(
            program, folder,
            QStringList{QStringLiteral("campaign"), QString::fromUtf8(QJsonDocument(life).toJson(QJsonDocument::Compact))});
        ++lives;
        diedAt = -1;
        return process->next(QStringLiteral("ready"), kChildWaitMs).has_value();
    }
    bool alive() const { return process && process->running(); }
    QStringList allLines() const { return told + (process ? process->lines() : QStringList()); }
    bool said(const QString& start) const {
        const QStringList lines = allLines();
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(start); });
    }
    // One step of its clock; false when it died before answering.
    bool tick(const std::function<bool(const QStringList&)>& quiet) {
        process->send("tick " + QByteArray::number(kStepMs));
        const std::optional<QString> tock = process->next(QStringLiteral("tock"), kChildWaitMs);
        if (!tock)
            return false;
        idle = quiet(tock->split(u' ').mid(1));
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

QJsonObject printerJson(const QString& id, quint16 port, const QString& area, const QString& areaId) {
    return QJsonObject{{"id", id}, {"port", port}, {"area", area}, {"areaId", areaId}};
}

// One copy that reached a printer: whole or cut short, and who sent it (the source label stamped
// before the cut).
struct Copy {
    bool whole = false;
    QString source;
    QString kot; // the KOT number of a rendered kitchen ticket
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
        copies.append(copy);
    }
    return copies;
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
    result.path = plan.path;
    result.fault = plan.fault;
    result.description = plan.describe();
    const bool live = plan.path != QLatin1String("direct");
    const bool guest = plan.path == QLatin1String("guest");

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
    }
    std::vector<std::unique_ptr<faults::SwitchedPrinter>> switched(tickets.size());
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
        printers.append(printerJson(t.id, port, t.area, guest ? QStringLiteral("pa-kitchen") : QStringLiteral("pa-") + t.id));
        handed.append(QJsonObject{{"id", t.id}, {"fill", plan.bigFill > 0 && i == 0 ? plan.bigFill : 64}});
    }

    FakeServer& server = m_live.server;
    if (live) {
        if (!m_live.reset(plan.path != QLatin1String("hub"))) {
            result.trouble = QStringLiteral("the fake server did not reset");
            return result;
        }
        server.control("POST", "/printing/ledger", {{"dispatch", plan.path != QLatin1String("hub")}});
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
    }

    QTemporaryDir tillFolder;
    QTemporaryDir hubFolder;
    Child till{QStringLiteral(KELVANE_FAULT_CHILD), tillFolder.path(), {}, {}, {}, false, -1, 0};
    till.plan = QJsonObject{{"path", plan.path},
                            {"printers", printers},
                            {"tickets", handed},
                            {"token", m_live.token()},
                            {"die", plan.tillDeath},
                            {"boot", "boot-1"},
                            {"guest", QJsonObject{{"older", "rv-old"}, {"review", "rv-new"}}}};
    Child hub{QStringLiteral(KELVANE_FAULT_HUB_CHILD), hubFolder.path(), {}, {}, {}, false, -1, 0};
    hub.plan = QJsonObject{{"printers", printers}, {"token", m_live.token()}, {"die", plan.hubDeath}};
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
    bool firstDeath = false;
    std::optional<QByteArray> stored;
    int lastEvent = plan.troubleUntilMs;
    bool troubleOver = false;
    for (int at = 0;; at += kStepMs) {
        if (!troubleOver && at >= plan.troubleUntilMs) {
            troubleOver = true;
            for (int i : plan.troubled) {
                faults::Ticket& t = tickets[std::size_t(i)];
                if (switched[std::size_t(i)])
                    switched[std::size_t(i)]->switchOn(t);
                else if (plan.trouble == QLatin1String("stalls, then off"))
                    t.printer->dropUnread();
                else if (plan.trouble == QLatin1String("stalls"))
                    t.printer->drain();
                if (t.printer)
                    t.printer->normal();
            }
        }
        for (Child* child : {&till, &hub}) {
            if (child == &hub && !withHub)
                continue;
            if (child->alive() && !child->tick(child == &till ? tillQuiet : hubQuiet)) {
                child->process->kill();
                child->diedAt = at;
            }
            if (!child->alive() && child->diedAt < 0)
                child->diedAt = at;
            if (!child->alive() && at >= child->diedAt + plan.restartAfterMs) {
                if (child->lives > 3 || !child->start(at, true, plan.power && child == &till)) {
                    result.trouble = QStringLiteral("a child did not start again");
                    return result;
                }
                lastEvent = std::max(lastEvent, at);
            }
        }
        // What the first life of the till left stored when it died before it answered: a ticket of
        // which not even the id reached the store was never handed over.
        if (!till.alive() && till.lives == 1 && !firstDeath && !till.said(QStringLiteral("answered"))) {
            firstDeath = true;
            QDirIterator found(tillFolder.path(), {QStringLiteral("pos.printQueue.v1.jsonl")}, QDir::Files,
                               QDirIterator::Subdirectories);
            stored = QByteArray();
            if (found.hasNext()) {
                QFile journal(found.next());
                if (journal.open(QIODevice::ReadOnly))
                    stored = journal.readAll();
            }
        }
        if (plan.amongTheBytes && till.lives == 1 && till.alive() && tickets[0].printer &&
            tickets[0].printer->connectionCount() > 0 && tickets[0].printer->unreadBytes(0) > 0) {
            till.process->kill();
            till.diedAt = at;
        }
        for (int spin = 0; spin < 3; ++spin) {
            QCoreApplication::processEvents();
            QTest::qWait(1);
        }
        const bool quiet = till.alive() && till.idle && (!withHub || (hub.alive() && hub.idle));
        if (quiet && at >= lastEvent + kQuietMs && at % 2000 == 0) {
            bool ledgerQuiet = true;
            if (live) {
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

    // What is shown to the cashier: held or waiting copies in a spool, tickets the ledger has not
    // printed, and a guest order offered to print.
    QStringList shown;
    for (Child* child : {&till, &hub}) {
        for (const QString& line : child->report()) {
            const QStringList parts = line.split(u' ');
            if (parts.size() >= 4 && parts[0] == u"job" && parts[2] != u"relayed")
                shown.append(parts.mid(3).join(u' '));
        }
    }
    const QJsonArray ledger = live ? m_live.ledger() : QJsonArray();
    for (const QJsonValue& t : ledger) {
        const QString status = t["status"].toString();
        if (status != u"PRINTED" && status != u"DISCARDED")
            shown.append(t["label"].toString());
    }
    for (const QString& line : till.allLines()) {
        if (line.startsWith(QLatin1String("unprinted ")))
            shown.append(QStringLiteral("KOT ") + line.mid(10));
    }
    const QStringList tillLines = till.allLines();
    const auto tillSaid = [&tillLines](const QString& text) {
        return std::any_of(tillLines.begin(), tillLines.end(), [&](const QString& l) { return l.contains(text); });
    };

    const auto judge = [&](const QString& name, const QList<Copy>& copies, bool troubled, const QString& jobEnd) {
        TicketEnd end;
        end.name = name;
        const qsizetype whole = std::count_if(copies.begin(), copies.end(), [](const Copy& c) { return c.whole; });
        // The till knew the bytes left and were not confirmed, and by its rule never sends them again.
        const bool unconfirmedByRule = std::any_of(tillLines.begin(), tillLines.end(), [&](const QString& l) {
            return l.contains(QLatin1String("did not confirm")) && l.contains(jobEnd);
        });
        if (copies.size() >= 2) {
            end.outcome = kTwice;
            // The hub printed it and its result never reached the till (the hub died first, or the
            // link lost it): the till printed it after the hub's silence or the hand-back, as it must
            // when the hub may not have printed.
            const QString job = QStringLiteral("[order:") + name.mid(4) + QStringLiteral(":p-") + name.mid(4) + u']';
            const QStringList hubLines = hub.allLines();
            const bool hubPrinted = std::any_of(hubLines.begin(), hubLines.end(), [&](const QString& l) {
                return l.endsWith(QStringLiteral("done ") + job);
            });
            const bool tillTookIt = std::any_of(tillLines.begin(), tillLines.end(), [&](const QString& l) {
                return l.endsWith(job) && (l.contains(QLatin1String("hub went quiet")) ||
                                           l.contains(QLatin1String("handed back; printing here")));
            });
            end.allowed = plan.path == QLatin1String("hub") && hubPrinted && tillTookIt;
            if (!end.allowed)
                end.cause = QStringLiteral("unexplained");
        } else if (copies.size() == 1) {
            end.outcome = whole == 1 ? kOnce : kUnconfirmed;
        } else if (stored && !jobEnd.startsWith(u'\x01') &&
                   !stored->contains((QStringLiteral("order:") + name.mid(4) + jobEnd.chopped(1)).toUtf8())) {
            end.outcome = kNotHanded;
        } else if (shown.contains(name)) {
            end.outcome = kHeld;
        } else if (unconfirmedByRule) {
            end.outcome = kUnconfirmed;
        } else {
            end.outcome = kLost;
            if (tillSaid(QStringLiteral("ignored the last stored line, cut short")))
                end.cause = QStringLiteral("hole 6: the stored queue's torn last line dropped with a log line");
            else if (plan.path == QLatin1String("ledger") && troubled && plan.trouble == QLatin1String("switched off") &&
                     tillSaid(QStringLiteral("may have printed before the till stopped")))
                end.cause = QStringLiteral("hole 1: the executor's mark stored before the connect");
            else if (troubled && plan.trouble == QLatin1String("stalls, then off"))
                end.cause = QStringLiteral("hole 3: counted as printed by a printer that never read it");
            else if (guest && plan.replyLost)
                end.cause = QStringLiteral("hole 4: the lost reply matched to an older identical order");
            else
                end.cause = QStringLiteral("unexplained");
        }
        return end;
    };

    if (guest) {
        // One kitchen ticket per approved order, told apart by its KOT number.
        const QJsonObject state = server.control("POST", "/guest/state").toObject();
        const QList<Copy> copies = tickets[0].printer ? copiesAt(*tickets[0].printer, QString()) : QList<Copy>();
        for (const QJsonValue& order : state.value(u"approved").toArray()) {
            const QString number = order["orderNumber"].toString();
            QList<Copy> mine;
            for (const Copy& c : copies) {
                if (c.kot == number)
                    mine.append(c);
            }
            result.tickets.append(judge(QStringLiteral("KOT ") + number, mine, plan.troubled.contains(0),
                                        QStringLiteral("\x01")));
        }
    } else {
        for (std::size_t i = 0; i < tickets.size(); ++i) {
            const faults::Ticket& t = tickets[i];
            const QList<Copy> copies =
                t.printer ? copiesAt(*t.printer, QStringLiteral("END ") + t.id + u'\n') : QList<Copy>();
            result.tickets.append(judge(QStringLiteral("KOT ") + t.id, copies, plan.troubled.contains(int(i)),
                                        QStringLiteral(":p-") + t.id + u']'));
        }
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
                err << "printer " << t.id << ": " << (c.whole ? "whole " : "cut ") << c.source << ' ' << c.kot << '\n';
        }
        for (const QJsonValue& t : ledger)
            err << "ledger: " << t["id"].toString() << ' ' << t["label"].toString() << ' ' << t["status"].toString() << '\n';
    }
    return result;
}

QString tableOf(const QList<Result>& results, quint64 seed, int runs) {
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
    QString out = QStringLiteral("Fault campaign: %1 runs from seed %2\n\n").arg(runs).arg(seed);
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
