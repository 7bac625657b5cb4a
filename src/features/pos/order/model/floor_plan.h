#pragma once

// The restaurant's tables and floor areas as the server reports them. Never changed by hand: a
// change on the server reloads the whole plan.

#include "core/api/http_reply.h"
#include "core/state/provider.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

struct PosSpace {
    QString id;
    QString name;

    static PosSpace fromJson(const QJsonObject& json);
};

// A table pushed together with another one.
struct PosTableLink {
    QString id;
    QString name;
};

struct PosTable {
    QString id;
    QString tableName;
    int tableCapacity = 0;
    bool busy = false; // only the exact status "busy"
    std::optional<QString> spaceId;
    double currentTotal = 0;
    int pending = 0;
    int served = 0;
    std::optional<QDateTime> lastUpdated; // local time
    QStringList orderNumbers;
    std::optional<QString> customerName;
    QStringList itemNames;
    QList<PosTableLink> mergedWith;

    // The shared key of a merge group: the sorted ids joined by "|" (plain text order, so "10"
    // before "9"); the id alone for a table on its own.
    QString groupKey() const;

    // Throws when "orderStats" is not an object, or "orderNumbers" / "itemNames" not a list.
    static PosTable fromJson(const QJsonObject& json);
};

struct FloorPlan {
    QList<PosTable> tables;
    QList<PosSpace> spaces;

    // The body of a 2xx reply to "/pos-tables/all". An absent body or "data" (or a null one) gives
    // the empty plan; a body that is not an object, or a "data" that is not one, throws
    // FloorPlanReplyError.
    static FloorPlan fromReplyBody(const QJsonValue& body);
    // A reply of any status below 500. Anything but 2xx throws its ServerRefusal: a refused load must
    // not look like a floor without tables. A body that is not JSON throws FloorPlanReplyError.
    static FloorPlan fromReply(const HttpReply& reply);
};

class FloorPlanReplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The restaurant's floor from GET "/pos-tables/all": loaded on first read, again whenever it is
// invalidated (the sync listener, "Try again", the till's own table changes) or the HTTP client is
// rebuilt. The last plan stays while it reloads.
extern const FutureProvider<FloorPlan> floorPlanProvider;
