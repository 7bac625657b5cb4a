/*
 * Works out how often a loyalty reward can be redeemed on the current bill and, when it cannot,
 * gives one reason to show.
 */
#include "features/checkout/model/reward_use.h"

#include <algorithm>
#include <cmath>

RewardUse rewardUseOn(const LoyaltyReward& reward, const CheckoutState& state) {
    const double points = state.customer ? state.customer->loyaltyPoints : 0;
    RewardUse use;
    // Rounds down to whole redemptions: 250 points at a cost of 100 give 2. A cost of zero or less
    // gives 0 and avoids the division.
    use.usable = reward.pointCost > 0 ? qint64(std::floor(points / double(reward.pointCost))) : 0;
    const bool freeItem = reward.type == LoyaltyRewardType::FREE_ITEM;
    const int available = freeItem ? state.availableOf(reward.freeMenuItemId) : 0;
    if (freeItem)
        use.usable = std::min<qint64>(use.usable, available);

    // The first test that holds gives the reason, so missing points are named before a missing
    // item. The last one catches the rest, such as a reward with no cost.
    if (points < double(reward.pointCost))
        use.reason = QStringLiteral("Needs ") + QString::number(reward.pointCost) + QStringLiteral(" points");
    else if (freeItem && available == 0)
        use.reason = (reward.freeItemName.value_or(QString()).isEmpty() ? QStringLiteral("That item")
                                                                        : *reward.freeItemName) +
                     QStringLiteral(" is not on this bill");
    else if (use.usable <= 0)
        use.reason = QStringLiteral("Cannot be used on this bill");
    return use;
}
