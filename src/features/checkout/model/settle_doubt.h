#pragma once

// Settles whose outcome the till could not learn: a time-out, a link lost after the request went
// out, or a 5xx. The server takes no request id, so it cannot tell a second post of the same sale
// from a new one; the till remembers such a sale and asks before posting it again.

#include "core/state/provider.h"
#include "features/checkout/model/checkout_service.h"
#include "features/pos/order/model/cart.h"

#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

// Said under the failure of a settle that may have been recorded all the same.
extern const QString kMayHaveRecordedSale;

// A settle whose outcome is unknown, worded for the cashier: the client's words and the warning.
class SettleInDoubt : public CheckoutFailure {
public:
    using CheckoutFailure::CheckoutFailure;
};

// Whether a failed settle may have been recorded: a send or receive time-out, a link lost while
// waiting (unknown), or a reply of 500 and above. A connection never made was not.
bool settleOutcomeUnknown(const std::exception_ptr& error);

// The sale a settle posts, the same however often it is tried: the counter sale's bill (its lines
// may change, it stays the same bill until it is cleared), the table's open session, the takeaway
// order.
QString quickBillDoubtKey(const Cart& cart);
QString tableSettleDoubtKey(const QString& tableSessionId);
QString takeawaySettleDoubtKey(const QString& orderId);

// Whether the error is a settle that ended in doubt (SettleInDoubt).
bool isSettleInDoubt(const std::exception_ptr& error);

// The sales whose last settle ended in doubt, by key; a settle that the server answered (2xx or a
// refusal below 500) takes its sale off again.
extern const StateProvider<QSet<QString>> doubtfulSettlesProvider;

// A counter sale's doubt goes with its bill: once that bill is cleared, settled or replaced, a new
// bill with the same dishes is a new sale. Drops the doubts of every bill but `current`.
void dropDoubtsOfOtherBills(ProviderContainer& container, const Cart& current);

// The sale `key` is known to be settled after all (the server shows it so): no question next time.
void clearSettleDoubt(ProviderContainer& container, const QString& key);

// Runs one settle of the sale `key`: an answered settle clears the doubt; one whose outcome is unknown
// marks it and throws SettleInDoubt; any other failure passes unchanged.
QCoro::Task<std::optional<QString>> postSettle(ContainerHandle container, QString key,
                                               std::function<QCoro::Task<std::optional<QString>>()> post);
