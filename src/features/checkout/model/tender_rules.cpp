/*
 * Decides whether a payment mode can be used on the current bill, and sizes the grid of tender
 * tiles. reasonFor puts the fully-paid rule first and then hands over to _unavailableReason, which
 * checks duplicates, credit and loyalty in that order. Mode names are compared trimmed and in
 * lower case throughout.
 */
#include "features/checkout/model/tender_rules.h"

#include "core/utils/money.h"

#include <algorithm>

namespace TenderRules {

const QString kFullyPaid =
    QStringLiteral("This bill is fully paid. Remove or edit a payment below to change how it was settled.");

namespace {

QString folded(const QString& text) {
    return text.trimmed().toLower();
}

} // namespace

// The name alone is not enough: a mode called "Loyalty" that is not a system mode is not treated
// as loyalty here.
bool isLoyaltyMode(const PaymentMode& mode) {
    return mode.isSystem && folded(mode.name) == QLatin1String("loyalty");
}

// A bill with nothing to pay but no tender yet does not count as fully paid.
bool isFullyPaid(const CheckoutState& state) {
    return !state.payments.isEmpty() && !isMoneyAboveZero(state.remainingBalance());
}

std::optional<QString> _unavailableReason(const PaymentMode& mode, const CheckoutState& state,
                                          const QList<LoyaltyReward>& rewards) {
    const QString n = folded(mode.name);
    const std::optional<PosCustomer>& customer = state.customer;
    // A second tender of the same name is refused, so " Cash" clashes with "cash". Loyalty is
    // exempt and may be used more than once.
    if (n != QLatin1String("loyalty")) {
        for (const PaymentItem& payment : state.payments)
            if (folded(payment.method) == n)
                return mode.name +
                       QStringLiteral(" is already added to this bill. Edit the amount below to change it.");
    }
    if (mode.isSystem && n == QLatin1String("credit")) {
        if (!customer)
            return QStringLiteral("Add a customer to sell on credit.");
        if (!customer->creditEnabled)
            return customer->name + QStringLiteral(" is not enabled for credit. Turn on \"Allow credit\" on "
                                                   "their profile first.");
        // A limit of 5000 with 5000 already owed leaves 0, which is refused.
        if (!isMoneyAboveZero(customer->creditLimit - customer->creditBalance))
            return customer->name + QStringLiteral(" has no available credit.");
    }
    if (mode.isSystem && n == QLatin1String("loyalty")) {
        if (!customer)
            return QStringLiteral("Add a customer to redeem loyalty points.");
        if (rewards.isEmpty())
            return QStringLiteral("No active loyalty rewards to redeem yet.");
        if (!(customer->loyaltyPoints > 0))
            return customer->name + QStringLiteral(" has no loyalty points to redeem.");
    }
    return std::nullopt;
}

std::optional<QString> reasonFor(const PaymentMode& mode, const CheckoutState& state,
                                 const QList<LoyaltyReward>& rewards) {
    const bool loyalty = isLoyaltyMode(mode);
    if (isFullyPaid(state) && !loyalty)
        return kFullyPaid;
    return _unavailableReason(mode, state, rewards);
}

int columnsFor(int width) {
    // Whole tiles that fit, then clamped: 800 / 190 gives 4, 300 gives 1 and becomes 2, 1200 gives
    // 6 and becomes 5.
    return std::clamp(width / kMinTileWidth, 2, 5);
}

int visibleHeight(int modes, int columns) {
    // Rounds the rows up: 7 modes in 4 columns need 2 rows, so 2 * 92 + 10 = 194. No modes still
    // take one row, and the inner max avoids a division by zero.
    const int rows = std::clamp((modes + columns - 1) / std::max(columns, 1), 1, 2);
    return rows * kTileHeight + (rows - 1) * kGap;
}

} // namespace TenderRules
