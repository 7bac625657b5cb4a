#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One rendered ticket for one network printer. The spool owns the record and changes its delivery
// fields (attempts, lastError, nextAttemptAt, relayed, relayedAt, held) in place; the rest never
// changes once the job is made.
struct PrintJob {
    QString id;
    QString kind; // "Bill", "KOT" ...; shown when the label is empty
    QString label;
    QString printerName;
    QString ip;
    int port = 9100;
    std::optional<QString> areaName;
    QByteArray bytes; // ESC/POS, without a source label
    QDateTime createdAt;
    int attempts = 0;
    std::optional<QString> lastError;
    QDateTime nextAttemptAt; // not stored
    bool relayable = true;
    bool relayed = false;               // not stored: the hub owns it for now
    std::optional<QDateTime> relayedAt; // not stored
    bool held = false;
    std::optional<QDateTime> queuedAt;
    // Not stored: the id of the job this copy went to the hub with (one relay per area and ticket),
    // so the hub's outcome for that id reaches this copy too.
    std::optional<QString> relayedAs;
    // Not a stored field: its bytes may be on their way (to the printer or the hub) and no outcome
    // is known yet. The stored queue keeps a mark for it, so that a restart after a kill holds the
    // job for a person instead of sending it again.
    bool sending = false;
    // Not a stored field either: an attempt is about to connect to the printer, and no byte has left
    // yet. Its mark in the stored queue lets a restart in the same boot of the machine send it again
    // (a kill keeps every later mark), and holds it after a power cut.
    bool connecting = false;
    // Set while the server's print ledger may hold the ticket under this key (its answer was lost):
    // the job waits, is put on the ledger again once the link is back, and prints here only when
    // the ledger stays out of reach. Stored, so a restart keeps waiting rather than printing.
    std::optional<QString> ledgerKey;
    // Stored: only part of the job could be read back (its line was cut short when the till
    // stopped), its ticket's bytes not among it. It waits, held, for a person; it cannot print.
    bool unreadable = false;

    // A new job, due at once, not relayed.
    static PrintJob make(QString id, QString kind, QString label, QString printerName, QString ip, int port,
                         std::optional<QString> areaName, QByteArray bytes, QDateTime createdAt,
                         bool relayable, int attempts = 0, std::optional<QString> lastError = std::nullopt,
                         bool held = false, std::optional<QDateTime> queuedAt = std::nullopt);

    // "Kitchen (192.168.1.50:9100)"
    QString where() const;

    // The stored form: one compact JSON object, keys in their stored order, the ticket's bytes last
    // (so a line cut short still names its ticket).
    QByteArray toStoredText() const;
    // A stored object read back, not relayed and due now; none (with the reason) when it cannot be read.
    // `now` is the moment of reading (the clock's when not given); one reading serves a whole queue,
    // as asking the clock for local time costs more than reading a job.
    static std::optional<PrintJob> fromJson(const QJsonObject& json, QString* why = nullptr,
                                            const std::optional<QDateTime>& now = std::nullopt);

    // The id of a job without an id of its own making: microseconds since the epoch, "-", ip, ":",
    // port. Never the same twice in a run, even within one microsecond.
    static QString defaultId(const QString& ip, int port);
    // When one order gives one printer more than one ticket under one id, the second and later
    // ones get ":2", ":3" ... so that none is dropped as a repeat and the order's id still covers them.
    static void numberRepeats(QList<PrintJob>& jobs);
    // The id the server knows a relayed job by: "order:<id>" for any copy of an order, else the id.
    static QString serverIdOf(const QString& id);
};

// Whether the id `key` covers a job id: equal, or the job id begins with key followed by ":".
// So "order:12" covers "order:12" and "order:12:p7", not "order:123".
bool jobIdCovers(const QString& key, const QString& jobId);
