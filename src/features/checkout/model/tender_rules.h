#pragma once

// Which payment modes the checkout offers now, and how its tender tiles are laid out.

#include "features/checkout/model/checkout_state.h"
#include "features/checkout/model/payment_mode.h"
#include "features/customers/model/loyalty_reward.h"

#include <QList>
#include <QString>

#include <optional>

namespace TenderRules {

inline constexpr int kTileHeight = 92;
inline constexpr int kGap = 10;
inline constexpr int kMinTileWidth = 190;

extern const QString kFullyPaid;

// A system mode named "loyalty" (trimmed, any case): it redeems a reward instead of adding a tender.
bool isLoyaltyMode(const PaymentMode& mode);
// At least one tender and nothing left to pay.
bool isFullyPaid(const CheckoutState& state);
// Why the mode cannot be used now, the first rule that applies; none when it can.
std::optional<QString> _unavailableReason(const PaymentMode& mode, const CheckoutState& state,
                                          const QList<LoyaltyReward>& rewards);
// Its reason, with the fully-paid note for every mode but loyalty once the bill is paid.
std::optional<QString> reasonFor(const PaymentMode& mode, const CheckoutState& state,
                                 const QList<LoyaltyReward>& rewards);

// Columns for an available width: one per 190, between 2 and 5.
int columnsFor(int width);
// The grid's height: at most two rows of tiles show, the rest scroll.
int visibleHeight(int modes, int columns);

} // namespace TenderRules
