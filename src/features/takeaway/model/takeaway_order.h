#pragma once

// The records of the takeaway board: one to-go order as the orders overview lists it, and one dish of
// it as the active kitchen tickets list it. Read leniently; only a nested record of the wrong type
// (a "customer", "menuItem", "variant" or modifier that is not an object) fails the element.

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

struct TakeawayOrder {
    QString id;
    QString orderNumber;
    QString status;
    double totalAmount = 0;
    double remainingAmount = 0;
    int itemsCount = 0;
    std::optional<QDateTime> createdAt; // local time
    std::optional<QString> customerId;
    std::optional<QString> customerName;
    std::optional<QString> customerPhone;
    double loyaltyPoints = 0;

    // Throws std::runtime_error when "customer" is present but not an object.
    static TakeawayOrder fromJson(const QJsonObject& json);

    bool isCancelled() const;
    // Neither cancelled nor completed: a served order still waits to be collected.
    bool isWaiting() const;
    bool hasCustomer() const;

    bool operator==(const TakeawayOrder&) const = default;
};

struct TakeawayLine {
    QString id;
    QString name = QStringLiteral("Item");
    int quantity = 1;
    double price = 0;
    QString status = QStringLiteral("PENDING");
    std::optional<QString> variant;
    QStringList modifiers;
    bool isComplimentary = false;

    // Throws std::runtime_error when "menuItem", "variant" or a modifier's "modifier" is present but
    // not an object.
    static TakeawayLine fromJson(const QJsonObject& json);

    bool isCancelled() const;
    // The name, with " (variant)" when the variant has a name.
    QString displayName() const;

    bool operator==(const TakeawayLine&) const = default;
};

// One add-on's label: "" without a name, the name for a count below 2, else "3x Cheese".
QString _modLabel(const QJsonObject& element);
