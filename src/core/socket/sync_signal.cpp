/*
 * Reads a sync signal from JSON and tells whether it concerns the floor; a missing "scopes" gives
 * an empty list, for which touchesFloor() is false.
 */
#include "core/socket/sync_signal.h"

#include "core/json_read/json_read.h"

#include <QJsonArray>

SyncSignal SyncSignal::fromJson(const QJsonObject& json) {
    SyncSignal signal;
    const QJsonValue scopes = json.value(QStringLiteral("scopes"));
    if (scopes.isArray()) {
        for (const QJsonValue& scope : scopes.toArray())
            signal.scopes.append(asStr(scope));
    }
    signal.tableId = asStrOrNull(json.value(QStringLiteral("tableId")));
    return signal;
}

bool SyncSignal::touchesFloor() const {
    // One match is enough: "menu" with "kot" gives true.
    return scopes.contains(QLatin1String("tables")) || scopes.contains(QLatin1String("orders")) ||
           scopes.contains(QLatin1String("kot"));
}
