#include "features/customers/model/loyalty_reward.h"

#include "core/json_read/json_read.h"
#include "core/utils/money.h"

#include <QJsonValue>

#include <cmath>

namespace {

LoyaltyRewardType typeFrom(const QJsonValue& v) {
    // Exact words only: a type the till does not know is treated as an amount off.
    if (v == QJsonValue(QStringLiteral("FREE_ITEM")))
        return LoyaltyRewardType::FREE_ITEM;
    if (v == QJsonValue(QStringLiteral("PERCENTAGE_DISCOUNT")))
        return LoyaltyRewardType::PERCENTAGE_DISCOUNT;
    return LoyaltyRewardType::FIXED_DISCOUNT;
}

} // namespace

LoyaltyReward LoyaltyReward::fromJson(const QJsonObject& json) {
    const QJsonValue menuItem = json.value(QStringLiteral("menuItem"));
    if (!menuItem.isUndefined() && !menuItem.isNull() && !menuItem.isObject())
        throw RecordFormatError("reward field \"menuItem\" is not an object");
    const QJsonObject item = menuItem.toObject();

    LoyaltyReward r;
    r.id = asStr(json.value(QStringLiteral("id")));
    r.name = asStr(json.value(QStringLiteral("name")));
    r.pointCost = asInt(json.value(QStringLiteral("pointCost")));
    r.type = typeFrom(json.value(QStringLiteral("type")));
    r.discountAmount = asDoubleOrNull(json.value(QStringLiteral("discountAmount")));
    r.discountPercent = asDoubleOrNull(json.value(QStringLiteral("discountPercent")));
    r.freeMenuItemId = asStrOrNull(json.value(QStringLiteral("freeMenuItemId")));
    r.freeItemName = asStrOrNull(item.value(QStringLiteral("name")));
    r.freeItemPrice = asDoubleOrNull(item.value(QStringLiteral("price")));
    r.isActive = json.value(QStringLiteral("isActive")) != QJsonValue(false);
    return r;
}

QString LoyaltyReward::valueLabel(const QString& currency) const {
    switch (type) {
    case LoyaltyRewardType::FIXED_DISCOUNT: {
        const QString prefix = currency.isEmpty() ? QString() : currency + QLatin1Char(' ');
        // Fixed to two decimals first; formatMoney then only writes that figure out, without the
        // thousands separators this label does not want.
        QString amount = formatMoney(fixToTwoDecimals(discountAmount.value_or(0)));
        amount.remove(QLatin1Char(','));
        return prefix + amount + QStringLiteral(" off");
    }
    case LoyaltyRewardType::PERCENTAGE_DISCOUNT:
        // std::round works on the exact double and takes ties away from zero, as the label wants;
        // the result is a whole number, so printing it rounds nothing further.
        return QString::number(std::round(discountPercent.value_or(0)), 'f', 0) + QStringLiteral("% off");
    case LoyaltyRewardType::FREE_ITEM:
        return QStringLiteral("Free ") + freeItemName.value_or(QStringLiteral("item"));
    }
    return {};
}
