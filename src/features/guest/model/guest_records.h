#pragma once

// What guests send from their phones through a table's QR code: orders waiting for staff to approve
// them, and calls for a waiter. Read leniently from the server's JSON: a field of the wrong type reads
// as its fallback, never as a failure.

#include "features/printing/model/relayed_kot.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

enum class WaiterCallReason { water, bill, help, other };

// "WATER", "BILL", "HELP", "OTHER".
QString wireOf(WaiterCallReason reason);
// "Water", "Wants the bill", "Needs help", "Something else".
QString labelOf(WaiterCallReason reason);
// The icon glyph shown on the call card, one per reason.
QString iconOf(WaiterCallReason reason);
// The reason whose wire text equals the text in upper case; `other` for none or no match.
WaiterCallReason waiterCallReasonFromWire(const std::optional<QString>& text);

struct WaiterCall {
    QString id;
    WaiterCallReason reason = WaiterCallReason::other;
    std::optional<QString> note; // trimmed, never empty
    QString tableName;
    QDateTime calledAt; // local time; the moment of reading when the server sent none

    static WaiterCall fromJson(const QJsonObject& json);
    bool operator==(const WaiterCall&) const = default;
};

struct PendingReviewItem {
    QString name;
    std::optional<QString> variantName;
    int quantity = 1;
    double price = 0;
    std::optional<QString> note; // trimmed, never empty

    static PendingReviewItem fromJson(const QJsonObject& json);
    bool operator==(const PendingReviewItem&) const = default;
};

struct PendingReviewOrder {
    QString id;
    QString tableName;
    std::optional<QString> note; // trimmed, never empty
    double totalAmount = 0;
    QDateTime createdAt; // local time; the moment of reading when the server sent none
    QList<PendingReviewItem> items;

    // The units of all its dishes.
    int quantity() const;

    static PendingReviewOrder fromJson(const QJsonObject& json);
    bool operator==(const PendingReviewOrder&) const = default;
};

// What an approve came to: ok with the number the server gave the order, or the reason it failed.
struct ApproveResult {
    bool ok = false;
    std::optional<QString> message;
    std::optional<QString> orderNumber;
    // The server approved the order for printing but its answer was lost, so nothing printed here:
    // the order as the server lists it, for the cashier to print.
    std::optional<RelayedKot> unprinted;

    bool operator==(const ApproveResult&) const = default;
};
