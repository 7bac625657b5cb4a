/*
 * Stands between a settle button and the post: a sale marked in doubtfulSettlesProvider needs the
 * cashier's confirmation, any other passes at once.
 */
#include "features/checkout/settle_again.h"

#include "core/reusable_widget/confirm_action.h"
#include "core/state/provider_container.h"
#include "features/checkout/model/settle_doubt.h"

QCoro::Task<bool> confirmSettleAgain(QWidget* context, ProviderContainer& container, QString key) {
    if (!container.read(doubtfulSettlesProvider).contains(key))
        co_return true;
    if (!context)
        co_return false; // nobody to ask: the sale is not posted again unasked
    QCoro::Task<bool> asking = confirmAction(
        context, QStringLiteral("Charge this sale again?"),
        QStringLiteral("The last try may have been recorded by the server. Check the day book first, and "
                       "charge again only if this sale is not there."),
        QStringLiteral("Charge again"), QStringLiteral("Cancel"), DialogButtonStyle::danger);
    // A yes does not clear the doubt. The mark stays until a later settle is answered or the
    // sale's key is dropped.
    co_return co_await std::move(asking);
}
