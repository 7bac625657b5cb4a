#pragma once

#include <QJsonObject>
#include <QStringList>

#include <optional>

// The server's word that data changed: the areas ("scopes") to reload and, for table work, the table.
struct SyncSignal {
    QStringList scopes; // exact names, case kept: "tables", "orders", "kot", ...
    std::optional<QString> tableId;

    // Never fails on a member's type: "scopes" that is not a list reads as none, and each element of
    // one reads as its text.
    static SyncSignal fromJson(const QJsonObject& json);

    // The floor plan and a table's session follow from these.
    bool touchesFloor() const;

    bool operator==(const SyncSignal&) const = default;
};
