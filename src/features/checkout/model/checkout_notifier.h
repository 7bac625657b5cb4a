#pragma once

#include "core/state/providers.h"
#include "features/checkout/model/checkout_state.h"

// Edits the one current checkout. Every operation publishes a whole new CheckoutState.
class CheckoutNotifier : public Notifier<CheckoutState> {
public:
    // Starts a new checkout and drops everything of the previous one. The caller passes the signed-in
    // session's tax settings, or false, "Tax", 0, false and true without a session.
    void begin(double subtotal, double exemptSubtotal, bool taxEnabled, const QString& taxName,
               double taxPercent, bool taxInclusive, bool taxApplyAll, const QHash<QString, int>& itemCounts);
    CheckoutState reset();

    // None clears the customer and the reward together; another customer keeps the reward.
    void setCustomer(const std::optional<PosCustomer>& customer);
    // None clears the reward and sets the quantity back to 1.
    void setReward(const std::optional<LoyaltyReward>& reward, int quantity = 1);
    void setDiscount(double value, bool isPercentage);
    void clearDiscount();

    // A tender for what is still owed (0 when nothing is), or that much more on the tender of the
    // same method. Never rebalances.
    void addPayment(const QString& method, const QString& iconKey);
    void removePayment(const QString& id);
    // Sets the amount as given, unrounded, and leaves the other tenders alone: the bill may then be
    // under- or overpaid.
    void updatePaymentAmount(const QString& id, double amount);

    // Trimmed and case-blind.
    static bool _sameMethod(const QString& a, const QString& b);

protected:
    CheckoutState build() override;

private:
    void publishRebalanced(CheckoutState next);
};

// The one checkout of the till: created on first use and kept for the whole run, not tied to a screen.
extern const NotifierProvider<CheckoutNotifier> checkoutProvider;
