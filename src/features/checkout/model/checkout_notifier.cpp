/*
 * Holds the checkout being paid and replaces it whole on every edit: an edit reads state(), builds
 * a changed copy and hands it to setState. Customer, reward and discount edits can move the total,
 * so they go through publishRebalanced, which refits the tenders first. Edits of the tenders
 * themselves skip that step, so the bill may stay under- or overpaid. begin has to come before
 * them, since it supplies the subtotal and tax settings from which the total is computed.
 */
#include "features/checkout/model/checkout_notifier.h"

#include "features/auth/model/session_provider.h"

#include "core/support/app_clock.h"
#include "core/utils/money.h"

#include <algorithm>
#include <cmath>

namespace {

// The last tender absorbs every change of the total; trailing tenders go only while the ones before
// them already pay more than the new total.
QList<PaymentItem> rebalanced(const CheckoutState& state) {
    QList<PaymentItem> tenders = state.payments;
    if (tenders.isEmpty())
        return tenders;
    const double target = fixToTwoDecimals(state.grandTotal());
    // With tenders of 30 and 40, a new total of 50 leaves 20 for the last one. A total of 25 gives
    // 25 - 30 = -5, so the 40 is dropped and the 30 becomes 25. For a lone tender before is 0, so
    // it takes the whole total and stays in the list even at 0.
    while (!tenders.isEmpty()) {
        double before = 0;
        for (qsizetype i = 0; i + 1 < tenders.size(); ++i)
            before += tenders[i].amount;
        const double difference = target - before;
        if (!isMoneyBelowZero(difference)) {
            // Exactly half a cent is a cent; only exactly half a cent over could turn the last tender
            // negative, and a tender never goes below 0.
            const double amount =
                std::abs(difference) < kMoneyZeroTolerance ? 0 : std::max(0.0, fixToTwoDecimals(difference));
            tenders.last() = tenders.last().copyWith(amount);
            break;
        }
        tenders.removeLast();
    }
    return tenders;
}

// Microseconds since the epoch. Two tenders added within the same clock tick still get distinct ids,
// because removing one by id must not remove the other.
QString freshPaymentId(const QList<PaymentItem>& existing) {
    // Milliseconds scaled up leave 1000 ids per clock tick for the search below to step through.
    qint64 micros = AppClock::nowMs() * 1000;
    const auto taken = [&](const QString& id) {
        for (const PaymentItem& p : existing)
            if (p.id == id)
                return true;
        return false;
    };
    QString id = QString::number(micros);
    while (taken(id))
        id = QString::number(++micros);
    return id;
}

} // namespace

CheckoutState CheckoutNotifier::build() {
    ref().watch(servedRestaurantProvider); // another restaurant's checkout starts over
    return CheckoutState{};
}

void CheckoutNotifier::begin(double subtotal, double exemptSubtotal, bool taxEnabled, const QString& taxName,
                             double taxPercent, bool taxInclusive, bool taxApplyAll,
                             const QHash<QString, int>& itemCounts) {
    // An exempt amount of 0 makes the whole subtotal taxable, which is how taxApplyAll takes
    // effect.
    setState(CheckoutState{.subtotal = subtotal,
                           .taxEnabled = taxEnabled,
                           .taxName = taxName,
                           .taxPercent = taxPercent,
                           .taxInclusive = taxInclusive,
                           .exemptAmount = taxApplyAll ? 0 : exemptSubtotal,
                           .itemCounts = itemCounts});
}

CheckoutState CheckoutNotifier::reset() {
    setState(CheckoutState{});
    return state();
}

void CheckoutNotifier::setCustomer(const std::optional<PosCustomer>& customer) {
    // copyWith reads an empty optional as "keep the current value", so removing the customer needs
    // the clear flags.
    if (customer)
        publishRebalanced(state().copyWith({.customer = customer}));
    else
        publishRebalanced(state().copyWith({.clearCustomer = true, .clearReward = true}));
}

void CheckoutNotifier::setReward(const std::optional<LoyaltyReward>& reward, int quantity) {
    if (reward)
        publishRebalanced(state().copyWith({.reward = reward, .rewardQuantity = quantity}));
    else
        publishRebalanced(state().copyWith({.rewardQuantity = 1, .clearReward = true}));
}

void CheckoutNotifier::setDiscount(double value, bool isPercentage) {
    // Both values change in one step because the number means nothing without its unit: on a
    // subtotal of 200, 10 takes off 10 as an amount and 20 as a percent.
    publishRebalanced(state().copyWith({.discountValue = value, .isPercentage = isPercentage}));
}

void CheckoutNotifier::clearDiscount() {
    publishRebalanced(state().copyWith({.discountValue = 0, .isPercentage = false}));
}

void CheckoutNotifier::addPayment(const QString& method, const QString& iconKey) {
    const CheckoutState& current = state();
    const double remaining = current.remainingBalance();
    const double amount = fixToTwoDecimals(remaining > 0 ? remaining : 0);

    QList<PaymentItem> tenders = current.payments;
    bool merged = false;
    for (PaymentItem& p : tenders) {
        // On a bill of 100 with 60 already on "Cash", adding " cash" raises that tender to 100. It
        // keeps its id, icon and place in the list.
        if (_sameMethod(p.method, method)) {
            p = p.copyWith(fixToTwoDecimals(p.amount + amount));
            merged = true;
            break;
        }
    }
    // A new tender goes to the end, which makes it the one that rebalanced adjusts when the total
    // changes.
    if (!merged)
        tenders.append(PaymentItem{freshPaymentId(tenders), method, amount, iconKey});
    setState(current.copyWith({.payments = tenders}));
}

void CheckoutNotifier::removePayment(const QString& id) {
    QList<PaymentItem> tenders = state().payments;
    // The other tenders keep their amounts, so what this one covered is owed again. An unknown id
    // removes nothing.
    tenders.removeIf([&](const PaymentItem& p) { return p.id == id; });
    setState(state().copyWith({.payments = tenders}));
}

void CheckoutNotifier::updatePaymentAmount(const QString& id, double amount) {
    QList<PaymentItem> tenders = state().payments;
    for (PaymentItem& p : tenders)
        if (p.id == id)
            p = p.copyWith(amount);
    setState(state().copyWith({.payments = tenders}));
}

bool CheckoutNotifier::_sameMethod(const QString& a, const QString& b) {
    return a.trimmed().toLower() == b.trimmed().toLower();
}

// The tenders are refitted before the single setState, so no state is published in which a new
// total stands beside tenders fitted to the old one.
void CheckoutNotifier::publishRebalanced(CheckoutState next) {
    next.payments = rebalanced(next);
    setState(std::move(next));
}

const NotifierProvider<CheckoutNotifier> checkoutProvider =
    NotifierProvider<CheckoutNotifier>().named("checkoutProvider");
