/*
 * Picks the widget on which a settle's result appears and words a failed settle as a toast there.
 */
#include "features/checkout/settle_outcome.h"

#include "core/api/server_refusal.h"
#include "core/reusable_widget/app_toast.h"
#include "core/window/route_host.h"
#include "features/checkout/model/checkout_service.h"
#include "features/checkout/model/settle_doubt.h"

namespace {

// A blank message would show no toast at all, and the cashier must learn that it failed.
const QString kNotSettled = QStringLiteral("The bill was not settled.");

} // namespace

QWidget* settleOutcomeHost(QWidget* screen) {
    if (screen)
        return screen;
    // May be null too; showSettleFailure then shows nothing.
    return RouteHost::instance();
}

void showSettleFailure(QWidget* host, const std::exception_ptr& error) {
    if (!host || !error)
        return;
    try {
        // The order of the handlers matters: SettleInDoubt derives from CheckoutFailure, so it
        // must be caught first or it would lose its longer display time. The null test above must
        // also come before this rethrow.
        std::rethrow_exception(error);
    } catch (const SettleInDoubt& doubt) {
        if (doubt.kind() != RefusalKind::signedOut)
            AppToast::error(host, doubt.message(), ToastDuration::extended);
    } catch (const CheckoutFailure& failure) {
        if (failure.kind() != RefusalKind::signedOut)
            AppToast::error(host, failure.message().trimmed().isEmpty() ? kNotSettled : failure.message());
    } catch (...) {
        AppToast::problem(host, error);
    }
}
