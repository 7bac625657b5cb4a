/*
 * Takes a table from its bill to a settled payment. checkoutTable hands _checkoutTable to
 * runSettleFlow, and the flow fills the shared checkout, waits for the cashier to pay, posts the
 * settlement and shows how it ended. Three endings are told apart: accepted, failed, and in doubt,
 * where the answer was lost and the table itself is looked up. The panel and the container can
 * both disappear during a wait, so they are checked again before they are used afterwards.
 */
#include "features/table_bill/settle_flow.h"

#include "core/reusable_widget/app_toast.h"
#include "core/socket/sync_bus.h"
#include "core/state/provider_container.h"
#include "core/support/live_guard.h"
#include "core/utils/money.h"
#include "features/auth/model/session_provider.h"
#include "features/checkout/checkout_dialog.h"
#include "features/checkout/checkout_success.h"
#include "features/checkout/model/checkout_notifier.h"
#include "features/checkout/model/checkout_service.h"
#include "features/checkout/model/settle_doubt.h"
#include "features/checkout/settle_again.h"
#include "features/checkout/settle_outcome.h"
#include "features/printing/model/print_service.h"
#include "features/printing/print_offer.h"
#include "features/table_bill/model/table_bill.h"
#include "features/tables/model/table_session.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace {

const QString kDineIn = QStringLiteral("Dine in");

// Loads the shared checkout with the session's subtotal, the restaurant's tax settings and the
// units per item. With nobody signed in it starts with tax off and a rate of 0.
void beginCheckout(ProviderContainer& container, const TableSession& session) {
    const std::optional<PosSession> cashier = container.read(sessionProvider);
    QHash<QString, int> counts;
    const QMap<QString, int> units = session.itemCounts();
    for (auto it = units.begin(); it != units.end(); ++it)
        counts.insert(it.key(), it.value());
    CheckoutNotifier& checkout = container.notifier(checkoutProvider);
    if (cashier)
        checkout.begin(settleSubtotal(session), 0, cashier->taxEnabled, cashier->taxName, cashier->taxPercent,
                       cashier->taxInclusive, cashier->taxApplyAll, counts);
    else
        checkout.begin(settleSubtotal(session), 0, false, QStringLiteral("Tax"), 0, false, true, counts);
}

// What a successful settle does on its own, done by hand when the answer never came.
void reloadTable(ProviderContainer& container, const QString& tableId) {
    SyncChange change;
    change.scopes = {QStringLiteral("tables")};
    change.tableId = tableId;
    container.read(syncBusProvider)->publish(change);
}

// The settle request; once the server took it, the checkout is done with.
QCoro::Task<std::optional<QString>> settleAndReset(std::shared_ptr<CheckoutService> service,
                                                   CheckoutState state, QString tableId, QString sessionId,
                                                   ContainerHandle container) {
    // The lambda holds copies and only passes on the service's task. It is no coroutine itself, so
    // no suspended body reaches back into the closure for its captures.
    std::function<QCoro::Task<std::optional<QString>>()> post = [service, state, tableId, sessionId] {
        return service->settleTable(state, tableId, sessionId);
    };
    QCoro::Task<std::optional<QString>> sending =
        postSettle(container, tableSettleDoubtKey(sessionId), std::move(post));
    std::optional<QString> number = co_await std::move(sending);
    // Reached only when the request did not throw. After a failure the checkout keeps its
    // contents, and the caller decides what becomes of them.
    if (container)
        container->notifier(checkoutProvider).reset();
    co_return number;
}

// After a settle in doubt: whether the server holds the table settled now (free, or its session
// closed and another opened). False also when the table could not be asked.
QCoro::Task<bool> settledMeanwhile(ContainerHandle container, QString tableId, QString sessionId) {
    QCoro::Task<std::optional<TableSessionNow>> asking = fetchTableSessionNow(container, tableId);
    const std::optional<TableSessionNow> now = co_await std::move(asking);
    // When the lookup itself fails, `now` is empty and the result is false, so a doubt is never
    // dropped on a guess.
    co_return now && (!now->session || now->session->id != sessionId);
}

QString currencyOf(ProviderContainer& container) {
    const std::optional<PosSession> cashier = container.read(sessionProvider);
    return cashier ? cashier->currency : QString();
}

// The settle went through though its answer was lost: no payment-complete dialog came, so the cashier
// is told, with the change to hand back, and prints the bill with one tap, once.
QCoro::Task<void> offerSettledBill(QWidget* context, ContainerHandle container, TableSession session,
                                   CheckoutState state, QList<PrintLine> lines) {
    // The server's number was lost with its answer, so this falls back to the first order's
    // number, or to an empty one when the session has no orders.
    const QString billNumber = settledBillNumber(std::nullopt, session);
    // 500.00 paid on a total of 450.00 leaves 50.00 to hand back; an exact payment leaves 0 and
    // the message says nothing of change.
    const double change = state.totalPaid() - state.grandTotal();
    QString message =
        QStringLiteral("The server took the payment, but its answer was lost on the way, so the "
                       "bill has not printed.");
    if (isMoneyAboveZero(change))
        message += QStringLiteral(" Change due: ") + formatMoney(change, currencyOf(*container)) + u'.';
    message += QStringLiteral(" Print the bill now?");
    PrintOffer offer;
    // Keyed by session and not by table, so the next guests at the same table get an offer of
    // their own.
    offer.key = QStringLiteral("bill:") + session.id;
    offer.title = session.name + QStringLiteral(" was settled.");
    offer.message = message;
    offer.printLabel = QStringLiteral("Print bill");
    offer.printingText = QStringLiteral("Printing the bill for ") + session.name + u'.';
    const std::shared_ptr<PrintService> print = container->read(printServiceProvider);
    const std::optional<QString> tableName = session.name;
    offer.print = [print, lines, billNumber, state, tableName]() -> QCoro::Task<PrintOutcome> {
        return print->bill(lines, billNumber, kDineIn, state, tableName);
    };
    QCoro::Task<bool> offering = offerPrintOnce(context, std::move(container), std::move(offer));
    co_await std::move(offering);
}

} // namespace

QCoro::Task<void> _checkoutTable(QWidget* context, ContainerHandle container, TableSession session,
                                 SettlePosting posting) {
    const LiveGuard<QWidget> screen(context);
    // Must come before showCheckout, which is passed no subtotal or tax settings.
    beginCheckout(*container, session);
    // Taken once: the estimate, the payment-complete dialog and the late print offer all use this
    // same list, whatever happens to the session meanwhile.
    const QList<PrintLine> lines = settleLines(session);
    CheckoutEstimate estimate;
    estimate.lines = lines;
    estimate.billRef = QString();
    estimate.kindLabel = kDineIn;
    estimate.tableName = session.name;

    QCoro::Task<std::optional<CheckoutState>> paying =
        showCheckout(context, *container, std::move(estimate), session.name, settleSubtitle(session));
    const std::optional<CheckoutState> paid = co_await std::move(paying);
    if (!container)
        co_return;
    // Closed without paying: the checkout is emptied so that nothing of this table is left in it.
    if (!paid) {
        container->notifier(checkoutProvider).reset();
        co_return;
    }
    if (!screen)
        co_return;

    // A table whose last settle may have been recorded is charged again only when the cashier says so.
    const QString doubtKey = tableSettleDoubtKey(session.id);
    QCoro::Task<bool> confirming = confirmSettleAgain(context, *container, doubtKey);
    const bool again = co_await std::move(confirming);
    if (!again || !screen || !container)
        co_return;

    const CheckoutState state = *paid;
    const std::shared_ptr<CheckoutService> service = container->read(checkoutServiceProvider);
    const QString tableId = session.tableId;
    const QString sessionId = session.id;
    // Marks the session as being posted for just as long as the request runs. Errors are caught
    // below, so the mark is taken off on both paths.
    posting.set(sessionId);
    std::optional<QString> number;
    // C++ allows no co_await inside a catch block, and a settle in doubt needs one, so the error
    // is carried out and dealt with afterwards.
    std::exception_ptr error;
    try {
        QCoro::Task<std::optional<QString>> settling =
            settleAndReset(service, state, tableId, sessionId, container);
        number = co_await std::move(settling);
    } catch (...) {
        error = std::current_exception();
    }
    posting.set(std::nullopt);
    if (!container)
        co_return;
    if (!error) {
        // Paid: the outcome shows even when the table's panel was closed meanwhile.
        QWidget* host = settleOutcomeHost(screen.get());
        if (!host)
            co_return;
        AppToast::success(host, QStringLiteral("Table settled."));
        QCoro::Task<void> showing =
            showCheckoutSuccess(host, *container, state, lines, settledBillNumber(number, session), kDineIn,
                                std::nullopt, session.name);
        co_await std::move(showing);
        co_return;
    }
    if (isSettleInDoubt(error)) {
        // The server may hold it settled: the table as it stands now tells.
        QCoro::Task<bool> asking = settledMeanwhile(container, tableId, sessionId);
        const bool settled = co_await std::move(asking);
        if (!container)
            co_return;
        if (settled) {
            // The lookup has answered the question, so the next settle need not ask about it. The
            // reset follows here because settleAndReset skipped its own when the request threw.
            clearSettleDoubt(*container, doubtKey);
            container->notifier(checkoutProvider).reset();
            QCoro::Task<void> offering =
                offerSettledBill(settleOutcomeHost(screen.get()), container, session, state, lines);
            co_await std::move(offering);
            co_return;
        }
    } else {
        reloadTable(*container, tableId);
    }
    // Shared by plain failures and by doubts the lookup could not settle. In the second case the
    // doubt key is left alone, which is what makes confirmSettleAgain ask next time.
    showSettleFailure(settleOutcomeHost(screen.get()), error);
}

QCoro::Task<void> checkoutTable(QWidget* context, ProviderContainer& container, TableSession session) {
    const QPointer<QWidget> screen(context);
    const ContainerHandle handle = container.handle();
    // Captures a QPointer and a container handle instead of raw references, because the body may
    // start after the button's handler has moved on. _checkoutTable takes its arguments by value,
    // so they live in its own frame across the waits.
    SettleBody body = [screen, handle, session](SettlePosting posting) {
        return _checkoutTable(screen, handle, session, std::move(posting));
    };
    QCoro::Task<bool> running = runSettleFlow(container, std::move(body));
    co_await std::move(running);
}
