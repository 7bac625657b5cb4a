/*
 * Carries out the two bulk status changes, one for a KOT and one for a table's session, as
 * coroutines of the same shape. Each asks for a status, asks for a reason when the answer is a
 * cancellation, and hands a single action to runFloorAction. What the later steps need is read
 * from the container before the first suspension or held by value, so the container reference is
 * not used once a dialog is open. After each question both the answer and the screen are tested
 * before the flow goes on.
 */
#include "features/tables/status_flows.h"

#include "core/state/container_handle.h"
#include "core/state/provider_container.h"
#include "features/auth/model/session_provider.h"
#include "features/tables/action_dialogs.h"
#include "features/tables/model/status_flow_text.h"
#include "features/tables/model/table_action_runner.h"
#include "features/tables/model/table_actions.h"

#include <QPointer>

#include <memory>

namespace {

const QString kCancelled = QStringLiteral("CANCELLED");

} // namespace

QCoro::Task<void> showKotStatusDialog(QWidget* context, ProviderContainer& container, SessionOrder order,
                                      QString tableId) {
    // The screen can be destroyed while a dialog is open; the QPointer then turns null, where the
    // raw context would dangle.
    const QPointer<QWidget> screen(context);
    const std::optional<PosSession> cashier = container.read(sessionProvider);
    // The shared pointer keeps the actions alive across the dialogs, and later inside the action's
    // capture.
    const std::shared_ptr<TableActions> actions = container.read(tableActionsProvider);
    const bool canCancel = cashier && cashier->canCancelItems();

    QCoro::Task<std::optional<QString>> choosing =
        showStatusChoice(screen, KotStatusText::title(order), KotStatusText::subtitle(order),
                         KotStatusText::options(), std::nullopt, canCancel, false);
    const std::optional<QString> chosen = co_await std::move(choosing);
    if (!chosen || !screen)
        co_return;
    const QString status = *chosen;
    // Stays empty for every status but CANCELLED, so the call then carries no reason.
    std::optional<QString> reason;
    if (status == kCancelled) {
        QCoro::Task<std::optional<QString>> asking =
            askReason(screen, KotStatusText::cancelTitle(order), KotStatusText::cancelSubtitle(order),
                      QStringLiteral("Why is this ticket being cancelled?"), cancelReasonPresets,
                      QStringLiteral("Cancel them"), QStringLiteral("Keep them"));
        reason = co_await std::move(asking);
        if (!reason || !screen)
            co_return;
    }
    const QString orderId = order.id;
    // Captures copies only, so the action does not depend on this coroutine's locals.
    FloorAction action = [actions, orderId, status, reason, tableId] {
        return actions->setKotStatus(orderId, status, reason, tableId);
    };
    QCoro::Task<bool> running = runFloorAction(screen, std::move(action), KotStatusText::done(order));
    co_await std::move(running);
}

QCoro::Task<void> showSessionStatusDialog(QWidget* context, ProviderContainer& container,
                                          TableSession session, std::optional<QString> because) {
    const QPointer<QWidget> screen(context);
    const std::optional<PosSession> cashier = container.read(sessionProvider);
    // Has to come before cashier is dereferenced below: that line relies on a missing cashier
    // being turned away here.
    if (!SessionStatusText::offered(cashier, session))
        co_return;
    const std::shared_ptr<TableActions> actions = container.read(tableActionsProvider);
    const bool canCancel = cashier->canCancelItems();

    QCoro::Task<std::optional<QString>> choosing = showStatusChoice(
        screen, QStringLiteral("Mark all items"), SessionStatusText::subtitle(session, because),
        SessionStatusText::options(session), std::nullopt, canCancel, false);
    const std::optional<QString> chosen = co_await std::move(choosing);
    if (!chosen || !screen)
        co_return;
    const QString status = *chosen;
    std::optional<QString> reason;
    if (status == kCancelled) {
        QCoro::Task<std::optional<QString>> asking = askReason(
            screen, SessionStatusText::cancelTitle(session), SessionStatusText::cancelSubtitle(session),
            QStringLiteral("Why is this table being cancelled?"), cancelReasonPresets,
            QStringLiteral("Cancel them"), QStringLiteral("Keep them"));
        reason = co_await std::move(asking);
        if (!reason || !screen)
            co_return;
    }
    // The ids are copied out so that the action carries two strings instead of the whole session.
    const QString sessionId = session.id;
    const QString tableId = session.tableId;
    FloorAction action = [actions, sessionId, status, reason, tableId] {
        return actions->setSessionStatus(sessionId, status, reason, tableId);
    };
    QCoro::Task<bool> running = runFloorAction(screen, std::move(action), SessionStatusText::done(status));
    co_await std::move(running);
}
