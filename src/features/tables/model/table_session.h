#pragma once

// The open session of a table as the server describes it: its orders (KOTs), their items, the merged
// tables and the history. Read-only: every change is a server call, after which the session is loaded
// again. A table without a session is std::nullopt, never an empty session.

#include "core/api/http_reply.h"
#include "core/state/container_handle.h"
#include "core/state/provider.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

// One chosen add-on of an item (also of the orders relayed for printing).
struct SessionModifier {
    QString name;
    int count = 1;

    // The name, or "2x " and the name from two up.
    QString label() const;

    static SessionModifier fromJson(const QJsonObject& json);
    friend bool operator==(const SessionModifier&, const SessionModifier&) = default;
};

struct SessionItem {
    QString id;
    std::optional<QString> menuItemId; // none for off-menu items
    QString name = QStringLiteral("Item");
    std::optional<QString> variantName;
    int quantity = 0;
    double price = 0; // all units together
    QString status;
    std::optional<QString> note;
    int priority = 0;
    int refundedQuantity = 0;
    bool isComplimentary = false;
    QList<SessionModifier> modifiers;

    bool isCancelled() const;
    // What the item adds to the bill: nothing when complimentary or cancelled.
    double billed() const;
    // The name, and the variant in brackets when there is one.
    QString displayName() const;

    static SessionItem fromJson(const QJsonObject& json);
    friend bool operator==(const SessionItem&, const SessionItem&) = default;
};

// Equal items of one order, shown and billed as one line.
struct SessionLine {
    QList<SessionItem> items; // never empty

    // Every display of the line takes this item's name, variant, add-ons, note, status and flags.
    const SessionItem& first() const { return items.front(); }
    int quantity() const;
    double price() const; // complimentary and cancelled items included

    friend bool operator==(const SessionLine&, const SessionLine&) = default;
};

// One order of the session, one KOT in the kitchen.
struct SessionOrder {
    QString id;
    QString orderNumber;
    std::optional<QDateTime> createdAt; // local time
    std::optional<QString> staffName;
    std::optional<QString> note;
    QList<SessionItem> items;

    double total() const;
    int liveCount() const; // units not cancelled
    // Equal items grouped, in the order their first item appears.
    QList<SessionLine> lines() const;

    static SessionOrder fromJson(const QJsonObject& json);
    friend bool operator==(const SessionOrder&, const SessionOrder&) = default;
};

struct MergedTable {
    QString name;

    static MergedTable fromJson(const QJsonObject& json);
    friend bool operator==(const MergedTable&, const MergedTable&) = default;
};

struct SessionHistory {
    QString type;
    QString description;
    QStringList itemNames;
    std::optional<QDateTime> createdAt; // local time
    std::optional<QString> actorName;

    static SessionHistory fromJson(const QJsonObject& json);
    friend bool operator==(const SessionHistory&, const SessionHistory&) = default;
};

struct TableSession {
    QString id;      // the session id that settling and session-wide changes send
    QString tableId; // the key of the table's entry in tableSessionProvider
    QString name;    // the table's name
    std::optional<int> guestCount;
    std::optional<QString> openedBy;
    bool isMerged = false;
    QList<MergedTable> mergedTables;
    QList<SessionOrder> orders; // in the server's order
    QList<SessionHistory> histories;

    int itemCount() const;    // units not cancelled, complimentary ones included
    double total() const;     // neither complimentary nor cancelled items count
    int pendingCount() const; // items (not units) neither served nor cancelled
    // Units per status, only "PENDING", "PREPARING", "READY" and "SERVED", in that order, when above 0.
    std::vector<std::pair<QString, int>> statusCounts() const;
    // Units per menu item id of what is billed, for checkout.
    QMap<QString, int> itemCounts() const;
    QList<SessionOrder> ordersNewestFirst() const;

    // The decoded body of the session request: none when its "data"."session" is not an object.
    // Throws when the session object cannot be read.
    static std::optional<TableSession> fromEnvelope(const QJsonObject& body);
    // A reply of any status below 500. A 2xx reads its body (an empty one is a free table); a 404 is
    // a free table; every other status throws its ServerRefusal, so a refused load never shows a busy
    // table as free. A 2xx body that is not JSON throws TableSessionReplyError.
    static std::optional<TableSession> fromReply(const HttpReply& reply);

    static TableSession fromJson(const QJsonObject& json);
    friend bool operator==(const TableSession&, const TableSession&) = default;
};

class TableSessionReplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A table's session as the server holds it this moment, and the reply it came in: for a flow whose
// request's answer was lost and that must know now what the server did (the reply's date ties what
// it finds to that request, SentMoment).
struct TableSessionNow {
    std::optional<TableSession> session; // none: the table is free
    HttpReply reply;
};
// Asks the server at once; the table's holder and the floor reload as well. None when the server
// could not be asked, refused, or answered something unreadable.
QCoro::Task<std::optional<TableSessionNow>> fetchTableSessionNow(ContainerHandle container, QString tableId);

// One member per table id, loaded from "/pos-tables/session/<id>" on first read. Each load keeps its
// member 120 s from the start of that load; after that it goes once nothing watches it. It reloads
// when the server names this table in a change of "tables", "orders" or "kot", on such a change that
// names no table while this is the selected table, and for the selected table after a reconnection.
extern const ProviderFamily<FutureProvider<std::optional<TableSession>>, QString> tableSessionProvider;
