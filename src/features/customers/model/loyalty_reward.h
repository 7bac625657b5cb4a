#pragma once

#include "features/customers/model/record_format_error.h"

#include <QJsonObject>
#include <QString>

#include <optional>

enum class LoyaltyRewardType { FREE_ITEM, PERCENTAGE_DISCOUNT, FIXED_DISCOUNT };

// A reward that a customer redeems with loyalty points.
struct LoyaltyReward {
    QString id{};
    QString name{};
    qint64 pointCost = 0;
    LoyaltyRewardType type = LoyaltyRewardType::FIXED_DISCOUNT;
    std::optional<double> discountAmount{};
    std::optional<double> discountPercent{};
    std::optional<QString> freeMenuItemId{};
    std::optional<QString> freeItemName{};
    std::optional<double> freeItemPrice{};
    bool isActive = true;

    // Lenient except for "menuItem": anything there but an object throws RecordFormatError.
    static LoyaltyReward fromJson(const QJsonObject& json);

    // "USD 50.00 off", "10% off", "Free Lemonade".
    QString valueLabel(const QString& currency) const;

    bool operator==(const LoyaltyReward&) const = default;
};
