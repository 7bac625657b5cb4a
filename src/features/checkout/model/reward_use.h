#pragma once

#include "features/checkout/model/checkout_state.h"

#include <QString>

#include <optional>

// What one reward allows on the current bill for the checkout's customer.
struct RewardUse {
    // Whole redemptions the points pay for, capped by the units on the bill for a free item.
    qint64 usable = 0;
    // Why it cannot be used; none when it can.
    std::optional<QString> reason{};

    bool canUse() const { return !reason.has_value(); }
    bool operator==(const RewardUse&) const = default;
};

RewardUse rewardUseOn(const LoyaltyReward& reward, const CheckoutState& state);
