#include "features/table_bill/settle_flow.h"

#include "core/socket/sync_bus.h"
#include "core/state/provider_container.h"
#include "core/support/live_guard.h"
#include "features/auth/model/session_provider.h"
#include "features/checkout/checkout_dialog.h"
#include "features/checkout/checkout_success.h"
#include "features/checkout/model/checkout_notifier.h"
#include "features/checkout/model/checkout_service.h"
#include "features/checkout/model/settle_doubt.h"
#include "features/checkout/settle_again.h"
#include "features/table_bill/model/table_bill.h"
#include "features/tables/model/table_action_runner.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace {

const QString kDineIn = QStringLiteral("Dine in");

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
QCoro::Task<void> settleAndReset(std::shared_ptr<CheckoutService> service, CheckoutState state,
                                 QString tableId, QString sessionId,
                                 std::shared_ptr<std::optional<QString>> number, ContainerHandle container) {
    std::function<QCoro::Task<std::optional<QString>>()> post = [service, state, tableId, sessionId] {
        return service->settleTable(state, tableId, sessionId);
    };
    QCoro::Task<std::optional<QString>> sending =
        postSettle(container, tableSettleDoubtKey(sessionId), std::move(post));
    *number = co_await std::move(sending);
    if (container)
        container->notifier(checkoutProvider).reset();
}

} // namespace

QCoro::Task<void> _checkoutTable(QWidget* context, ContainerHandle container, TableSession session,
                                 SettlePosting posting) {
    const LiveGuard<QWidget> screen(context);
    beginCheckout(*container, session);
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
    if (!paid) {
        container->notifier(checkoutProvider).reset();
        co_return;
    }
    if (!screen)
        co_return;

    // A table whose last settle may have been recorded is charged again only when the cashier says so.
    QCoro::Task<bool> confirming = confirmSettleAgain(context, *container, tableSettleDoubtKey(session.id));
    const bool again = co_await std::move(confirming);
    if (!again || !screen || !container)
        co_return;

    const CheckoutState state = *paid;
    const std::shared_ptr<CheckoutService> service = container->read(checkoutServiceProvider);
    const QString tableId = session.tableId;
    const QString sessionId = session.id;
    const auto number = std::make_shared<std::optional<QString>>();
    FloorAction settling = [service, state, tableId, sessionId, number, container] {
        return settleAndReset(service, state, tableId, sessionId, number, container);
    };
    posting.set(sessionId);
    QCoro::Task<bool> reporting =
        _reportAction(screen.get(), std::move(settling), QStringLiteral("Table settled."));
    const bool settled = co_await std::move(reporting);
    posting.set(std::nullopt);
    if (!container)
        co_return;
    if (!settled) {
        reloadTable(*container, tableId);
        co_return;
    }
    if (!screen)
        co_return;
    QCoro::Task<void> showing =
        showCheckoutSuccess(screen.get(), *container, state, lines, settledBillNumber(*number, session),
                            kDineIn, std::nullopt, session.name);
    co_await std::move(showing);
}

QCoro::Task<void> checkoutTable(QWidget* context, ProviderContainer& container, TableSession session) {
    const QPointer<QWidget> screen(context);
    const ContainerHandle handle = container.handle();
    SettleBody body = [screen, handle, session](SettlePosting posting) {
        return _checkoutTable(screen, handle, session, std::move(posting));
    };
    QCoro::Task<bool> running = runSettleFlow(container, std::move(body));
    co_await std::move(running);
}
