/*
 * Asks whether to print a ticket, prints it on a yes and shows the outcome as a toast. The keys
 * already offered are shared through printOffersProvider. The context and the container may go
 * away during the waits, so they are checked again before use.
 */
#include "features/printing/print_offer.h"

#include "core/reusable_widget/app_toast.h"
#include "core/reusable_widget/confirm_action.h"
#include "core/state/provider_container.h"
#include "core/support/live_guard.h"
#include "core/window/route_host.h"
#include "features/printing/model/print_offers.h"

const QString kNoPrinterForOffer = QStringLiteral("No printer is set up to print it.");

namespace {

QWidget* offerHost(const LiveGuard<QWidget>& context) {
    return context ? context.get() : RouteHost::instance();
}

} // namespace

QCoro::Task<bool> offerPrintOnce(QWidget* contextArg, ContainerHandle container, PrintOffer offer) {
    const LiveGuard<QWidget> context(contextArg);
    if (!container)
        co_return false;
    QSet<QString> offered = container->read(printOffersProvider);
    if (offered.contains(offer.key))
        co_return false; // asked already: a second offer must not print it a second time
    // Stored before the first co_await, so a second call made while the question is still open
    // finds the key. "Not now" uses up the key as well.
    offered.insert(offer.key);
    container->set(printOffersProvider, offered);

    QWidget* host = offerHost(context);
    if (!host)
        co_return false;
    QCoro::Task<bool> asking =
        confirmAction(host, offer.title, offer.message, offer.printLabel, QStringLiteral("Not now"));
    const bool print = co_await std::move(asking);
    if (!print || !container)
        co_return false;
    QCoro::Task<PrintOutcome> printing = offer.print();
    const PrintOutcome outcome = co_await std::move(printing);
    // Without a host the toast is dropped, but the result is still returned.
    if (QWidget* after = offerHost(context)) {
        if (outcome.noPrinter)
            AppToast::error(after, kNoPrinterForOffer);
        else
            AppToast::success(after, offer.printingText);
    }
    co_return !outcome.noPrinter;
}
