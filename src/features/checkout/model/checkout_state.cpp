/*
 * Computes the figures of a bill from the stored inputs, in a fixed chain: the subtotal less the
 * manual discount, less the reward, gives the net; tax on the taxable part of the net leads to the
 * grand total; the tenders are then held against that. Nothing is cached, so a copy made by
 * copyWith gives figures that match its own fields. The total does not depend on the tenders,
 * which lets them be refitted to it.
 */
#include "features/checkout/model/checkout_state.h"

#include "core/utils/money.h"

#include <algorithm>

CheckoutState CheckoutState::copyWith(const Changes& changes) const {
    CheckoutState next = *this;
    if (changes.customer)
        next.customer = changes.customer;
    if (changes.discountValue)
        next.discountValue = *changes.discountValue;
    if (changes.isPercentage)
        next.isPercentage = *changes.isPercentage;
    if (changes.payments)
        next.payments = *changes.payments;
    if (changes.reward)
        next.reward = changes.reward;
    if (changes.rewardQuantity)
        next.rewardQuantity = *changes.rewardQuantity;
    // The clears come after the assignments above; in the other order a value given in the same
    // call would survive.
    if (changes.clearCustomer)
        next.customer.reset();
    if (changes.clearReward)
        next.reward.reset();
    return next;
}

double CheckoutState::discountAmount() const {
    // A percent is deliberately not capped; netAmount floors the result at 0 instead.
    if (isPercentage)
        return subtotal * (discountValue / 100);
    // A fixed discount stops at the subtotal: 100 off a bill of 80 takes off 80.
    return std::min(discountValue, subtotal);
}

double CheckoutState::loyaltySubtracterAmount() const {
    if (!reward)
        return 0;
    // The reward works on what the manual discount left. With a subtotal of 200 and 10% off, the
    // base is 180, and a 25% reward taken twice gives 90.
    const double base = subtotal - discountAmount();
    if (!(base > 0))
        return 0;
    double each = 0;
    switch (reward->type) {
    case LoyaltyRewardType::FIXED_DISCOUNT:
        each = reward->discountAmount.value_or(0);
        break;
    case LoyaltyRewardType::PERCENTAGE_DISCOUNT:
        each = (reward->discountPercent.value_or(0) / 100) * base;
        break;
    case LoyaltyRewardType::FREE_ITEM:
        each = reward->freeItemPrice.value_or(0);
        break;
    }
    // The cap applies after multiplying by the quantity, so several rewards together take off no
    // more than the base.
    return std::min(each * rewardQuantity, base);
}

double CheckoutState::netAmount() const {
    // A 150% discount on 80 gives 80 - 120 = -40, which becomes 0.
    const double net = subtotal - discountAmount() - loyaltySubtracterAmount();
    return net < 0 ? 0 : net;
}

bool CheckoutState::_taxApplies() const {
    return taxEnabled && taxPercent > 0 && isMoneyAboveZero(netAmount());
}

double CheckoutState::_taxableShare() const {
    if (!_taxApplies())
        return 0;
    const double base = std::max(subtotal - exemptAmount, 0.0);
    // Guards the division below.
    if (!(subtotal > 0))
        return 0;
    // Discount and reward shrink the taxable part in proportion to the bill.
    return roundToCents(base * (netAmount() / subtotal));
}

double CheckoutState::taxAmount() const {
    if (!_taxApplies())
        return 0;
    const double share = _taxableShare();
    if (taxInclusive)
        return roundToCents(share * taxPercent / (taxPercent + 100));
    // With a subtotal of 100, 20 of it exempt and a net of 90, the share is 80 * 0.9 = 72. At 13%
    // that is 9.36 of tax on top, or 8.28 when the price already contains it.
    return roundToCents(share * taxPercent / 100);
}

double CheckoutState::taxableAmount() const {
    // Taken as the share less the rounded tax, so the two add up to the share again: 72 - 8.28 =
    // 63.72.
    if (taxInclusive)
        return roundToCents(_taxableShare() - taxAmount());
    return _taxableShare();
}

double CheckoutState::grandTotal() const {
    // Included tax is already inside the net.
    if (_taxApplies() && !taxInclusive)
        return roundToCents(netAmount() + taxAmount());
    return roundToCents(netAmount());
}

double CheckoutState::totalPaid() const {
    double sum = 0;
    for (const PaymentItem& p : payments)
        sum += p.amount;
    return sum;
}

double CheckoutState::remainingBalance() const {
    // Rounding removes the residue that summing doubles leaves, such as 0.3 - (0.1 + 0.2).
    return fixToTwoDecimals(grandTotal() - totalPaid());
}

bool CheckoutState::isUnderPaid() const {
    return isMoneyAboveZero(remainingBalance());
}

bool CheckoutState::isOverPaid() const {
    return isMoneyBelowZero(remainingBalance());
}

bool CheckoutState::isLoyaltyCovered() const {
    // One tender in the list, even of 0, makes this false.
    return reward && grandTotal() < kMoneyZeroTolerance && payments.isEmpty();
}

double CheckoutState::loyaltyRewardFaceValue() const {
    if (!reward)
        return 0;
    switch (reward->type) {
    case LoyaltyRewardType::FIXED_DISCOUNT:
        return reward->discountAmount.value_or(0) * rewardQuantity;
    case LoyaltyRewardType::FREE_ITEM:
        return reward->freeItemPrice.value_or(0) * rewardQuantity;
    case LoyaltyRewardType::PERCENTAGE_DISCOUNT:
        // A percent reward still starts from the discounted subtotal; what is left out here is the
        // cap at that base.
        return (subtotal - discountAmount()) * (reward->discountPercent.value_or(0) / 100) * rewardQuantity;
    }
    return 0;
}

int CheckoutState::availableOf(const std::optional<QString>& menuItemId) const {
    if (!menuItemId)
        return 0;
    return itemCounts.value(*menuItemId, 0);
}
