#pragma once

#include "features/customers/model/loyalty_reward.h"
#include "features/customers/model/pos_customer.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// One tender of a checkout.
struct PaymentItem {
    // Unique within the checkout.
    QString id{};
    // The payment mode's name as shown; the server receives it as the tender's method.
    QString method{};
    // May exceed what is owed; the difference is change.
    double amount = 0;
    // Possibly empty; the payment modes choose the icon from it.
    QString iconKey{};

    PaymentItem copyWith(double newAmount) const { return {id, method, newAmount, iconKey}; }

    bool operator==(const PaymentItem&) const = default;
};

// The immutable checkout of one bill: what is owed and how it is being paid. Every money figure of a
// bill is computed by the getters below, on every read, and nowhere else.
//
// Other parts print bills from figures they already hold by building one directly:
//     CheckoutState{.subtotal = 120, .taxEnabled = true, .taxName = "VAT", .taxPercent = 13}
struct CheckoutState {
    double subtotal = 0;
    // An amount, or a percent of the subtotal when isPercentage.
    double discountValue = 0;
    bool isPercentage = false;
    // In the order they were added.
    QList<PaymentItem> payments{};
    bool taxEnabled = false;
    QString taxName = QStringLiteral("Tax");
    double taxPercent = 0;
    // Menu prices already include the tax.
    bool taxInclusive = false;
    // Part of the subtotal on which no tax is due.
    double exemptAmount = 0;
    std::optional<PosCustomer> customer{};
    std::optional<LoyaltyReward> reward{};
    int rewardQuantity = 1;
    // Units on the bill per menu item id; caps free-item rewards.
    QHash<QString, int> itemCounts{};

    // What copyWith may change; an unset member keeps the current value. The clear flags win over a
    // customer or reward given in the same call. Subtotal, tax settings, exempt amount and item counts
    // are fixed for the life of a checkout.
    struct Changes {
        std::optional<PosCustomer> customer{};
        std::optional<double> discountValue{};
        std::optional<bool> isPercentage{};
        std::optional<QList<PaymentItem>> payments{};
        std::optional<LoyaltyReward> reward{};
        std::optional<int> rewardQuantity{};
        bool clearCustomer = false;
        bool clearReward = false;
    };
    CheckoutState copyWith(const Changes& changes) const;

    double discountAmount() const;
    double loyaltySubtracterAmount() const;
    double netAmount() const;
    double taxAmount() const;
    double taxableAmount() const;
    double grandTotal() const;
    double totalPaid() const;
    // Positive is still owed, negative is change due.
    double remainingBalance() const;
    bool isUnderPaid() const;
    bool isOverPaid() const;
    // The reward pays the whole bill and no tender is needed.
    bool isLoyaltyCovered() const;
    // What the reward would take off if nothing capped it.
    double loyaltyRewardFaceValue() const;

    // Units of that menu item on the bill; 0 for no id or an id not on the bill.
    int availableOf(const std::optional<QString>& menuItemId) const;

    bool operator==(const CheckoutState&) const = default;

private:
    bool _taxApplies() const;
    double _taxableShare() const;
};
