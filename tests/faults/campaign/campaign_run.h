#pragma once

// One run of the fault campaign: its plan, drawn from the seed alone, the bench that plays it (the
// fake server, the printers and the children) and what became of each ticket.

#include "faults/live_rig.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace campaign {

struct Plan {
    quint64 seed = 0;
    QString path;  // direct, ledger, hub, guest, order
    QString fault; // the kind, as the table shows it
    // A hub run whose lines have no area of a printer: one ticket for every printer, the last of
    // which has no area itself.
    bool unrouted = false;
    bool ledger = true; // an order run: whether the server keeps a ledger, or the till prints it
    // The printers never answer the status request, and the till learnt so: each ticket counts as
    // printed once flushed.
    bool silent = false;
    QString moment;
    int tickets = 1;
    qsizetype bigFill = 0; // the first ticket's fill, when it is large
    // The printers' trouble from the start until troubleUntilMs: resets, stalls, "stalls, then off",
    // refuses, "switched off"; for the tickets in `troubled`.
    QString trouble;
    QList<int> troubled;
    int troubleUntilMs = 0;
    qsizetype resetAt = 0;
    QJsonObject tillDeath;
    QJsonObject hubDeath;
    bool amongTheBytes = false; // the till dies once bytes of the first ticket wait at its printer
    bool power = false;
    int restartAfterMs = 0;
    QJsonObject crash; // the server's, for POST /printing/crash
    int refuseSteps = 0; // how long it refuses new links after it went, in steps
    bool replyLost = false;

    static Plan draw(quint64 seed);
    QString describe() const;
    // The path with its variant, as the table's row shows it.
    QString shownPath() const;
};

// What became of one ticket: once, unconfirmed, held, twice, lost; allowed when a rule of the till
// allows a double; the cause a failure shows.
struct TicketEnd {
    QString name;
    QString outcome;
    bool allowed = false;
    QString cause;
};

struct Result {
    quint64 seed = 0;
    QString path;
    QString fault;
    QString description;
    QList<TicketEnd> tickets;
    bool unsettled = false;
    QString trouble; // the bench could not play the run

    bool failed() const;
    QJsonObject toJson() const;
    static Result fromJson(const QJsonObject& json);
};

class Bench {
public:
    bool start();
    QString error() const { return m_error; }
    Result run(const Plan& plan);

private:
    faults::LiveServer m_live;
    QString m_error;
};

QString tableOf(const QList<Result>& results, const QString& heading);
bool anyFailed(const QList<Result>& results);

} // namespace campaign
