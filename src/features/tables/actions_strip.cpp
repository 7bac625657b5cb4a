/*
 * Shows the two buttons of an open table and carries out the actions behind the second one. "Add
 * dishes" makes the table the order target and switches to selling. "Actions" turns the action
 * catalogue into drawer rows, each enabled one bound to a flow and to a FlowContext copied at that
 * moment. The flows that change the table put their questions one after another, stop when an
 * answer is missing or the strip has gone, and send the call through runFloorAction. While such a
 * call is under way floorActionBusyProvider keeps "Actions" disabled.
 */
#include "features/tables/actions_strip.h"

#include "core/reusable_widget/confirm_action.h"
#include "core/reusable_widget/painted_button.h"
#include "core/reusable_widget/text_cut.h"
#include "core/state/container_handle.h"
#include "core/state/provider_container.h"
#include "core/state/widget_binding.h"
#include "core/theme/app_colors_theme.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/order/model/order_type.h"
#include "features/pos/order/model/pos_mode.h"
#include "features/table_bill/split_bill_panel.h"
#include "features/tables/action_dialogs.h"
#include "features/tables/custom_item_dialog.h"
#include "features/tables/history_drawer.h"
#include "features/tables/model/table_action_menu.h"
#include "features/tables/model/table_action_runner.h"
#include "features/tables/model/table_actions.h"
#include "features/tables/table_qr_panel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>

namespace {

// 44 high, rounded, icon then label centred; the primary one filled in the primary colour.
class FloorActionButton : public PaintedButton {
public:
    FloorActionButton(const QString& icon, const QString& label, bool primary, QWidget* parent)
        : PaintedButton(parent), m_icon(icon), m_primary(primary) {
        // The label is kept as the button's own text, which paintEvent reads, so a later setText
        // changes what is drawn.
        setText(label);
        setFixedHeight(44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return QSize(120, 44); }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColorsTheme& colors = AppColorsContext::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Set before anything is drawn, so background, icon and label all fade together.
        if (!isEnabled())
            painter.setOpacity(0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_primary ? colors.primary : colors.surfaceAlt);
        painter.drawRoundedRect(QRectF(rect()), Metrics::Radius::control, Metrics::Radius::control);
        const QColor ink = m_primary ? colors.onPrimary : colors.textPrimary;
        const QFont label = AppFonts::text(Metrics::TextSize::body, QFont::DemiBold);
        const QFontMetrics metrics(label);
        const int iconSize = 20;
        // The 32 is the gap of 8 between icon and label plus 24 of side room. At a width of 200
        // the label may take 148; one 80 wide makes a total of 108, so the icon starts at 46 and
        // the label at 74.
        const QString shown = TextCut::elidedLine(text(), metrics, std::max(0, width() - iconSize - 32));
        const int total = iconSize + 8 + metrics.horizontalAdvance(shown);
        const int left = (width() - total) / 2;
        painter.setPen(ink);
        painter.setFont(AppFonts::icons(iconSize));
        painter.drawText(QRect(left, 0, iconSize, height()), Qt::AlignCenter, m_icon);
        painter.setFont(label);
        painter.drawText(QRect(left + iconSize + 8, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
                         shown);
    }

private:
    QString m_icon;
    bool m_primary;
};

// What every flow works on: the snapshot taken when "Actions" was pressed.
struct FlowContext {
    // Turns null when the strip is destroyed. A question can stay open for any length of time, so
    // the flows test this after an answer before they go on.
    QPointer<QWidget> strip;
    ContainerHandle container;
    // Shared ownership keeps the object alive for a call still running after the strip has gone.
    std::shared_ptr<TableActions> actions;
    TableSession session;
    QString currency;
};

// Which KOT, which table, a confirmation, then the call. With exactly one KOT on the table the
// first question is skipped. The context is taken by value, as in the other flows, so that it
// lives in the coroutine's frame across the awaits and does not depend on the drawer row that
// started it.
QCoro::Task<void> moveKotFlow(FlowContext c) {
    std::optional<SessionOrder> order;
    if (c.session.orders.size() == 1) {
        order = c.session.orders.front();
    } else {
        QCoro::Task<std::optional<SessionOrder>> picking = pickKot(c.strip, c.currency, c.session.orders);
        order = co_await std::move(picking);
        if (!order || !c.strip || !c.container)
            co_return;
    }
    const QString number = order->orderNumber;
    QCoro::Task<std::optional<QString>> choosing =
        pickTable(c.strip, *c.container, c.session.tableId, QStringLiteral("It lands on that bill."),
                  TableFlowText::moveKotPickTitle(number));
    const std::optional<QString> target = co_await std::move(choosing);
    if (!target || !c.strip || !c.container)
        co_return;
    const QString targetName = tableNameFor(*c.container, *target);
    QCoro::Task<bool> asking =
        confirmAction(c.strip, TableFlowText::moveKotConfirmTitle(number),
                      TableFlowText::moveKotConfirmMessage(order->liveCount(), c.session.name, targetName),
                      QStringLiteral("Move KOT"));
    // The container is no longer needed from here on, since the call goes through c.actions; only
    // the strip is tested.
    if (!co_await std::move(asking) || !c.strip)
        co_return;
    const std::shared_ptr<TableActions> actions = c.actions;
    const QString tableId = c.session.tableId;
    const QString orderId = order->id;
    const QString targetId = *target;
    // The call captures copies, the shared pointer included, so it does not refer back to this
    // coroutine's frame.
    FloorAction call = [actions, tableId, orderId, targetId] {
        return actions->transferKot(tableId, orderId, targetId);
    };
    QCoro::Task<bool> running = runFloorAction(c.strip, std::move(call), TableFlowText::moveKotDone(number));
    co_await std::move(running);
}

// Which dishes, which table, a confirmation, then the call. An empty pick ends the flow just like
// a closed picker. The count in the texts is the number of entries in the picked list.
QCoro::Task<void> moveDishesFlow(FlowContext c) {
    QCoro::Task<std::optional<QList<PickedDish>>> picking = pickItems(c.strip, c.currency, c.session);
    const std::optional<QList<PickedDish>> dishes = co_await std::move(picking);
    if (!dishes || dishes->isEmpty() || !c.strip || !c.container)
        co_return;
    const int count = int(dishes->size());
    QCoro::Task<std::optional<QString>> choosing =
        pickTable(c.strip, *c.container, c.session.tableId,
                  TableFlowText::moveDishesSubtitle(count, c.session.name), QStringLiteral("Move to"));
    const std::optional<QString> target = co_await std::move(choosing);
    if (!target || !c.strip || !c.container)
        co_return;
    const QString targetName = tableNameFor(*c.container, *target);
    QCoro::Task<bool> asking = confirmAction(
        c.strip, TableFlowText::moveDishesConfirmTitle(count),
        TableFlowText::moveDishesConfirmMessage(c.session.name, targetName), QStringLiteral("Move dishes"));
    if (!co_await std::move(asking) || !c.strip)
        co_return;
    const std::shared_ptr<TableActions> actions = c.actions;
    const QString tableId = c.session.tableId;
    const QList<PickedDish> picked = *dishes;
    // Kept as an optional, unlike the target in the other flows, but it holds a value here because
    // a missing one has ended the flow above.
    const std::optional<QString> targetId = *target;
    FloorAction call = [actions, tableId, picked, targetId] {
        return actions->transferItems(tableId, picked, targetId);
    };
    QCoro::Task<bool> running = runFloorAction(c.strip, std::move(call), QStringLiteral("Dishes moved."));
    co_await std::move(running);
}

// Passes true for freeOnly, so the picker offers free tables only: the whole bill moves and must
// not land on a table in use.
QCoro::Task<void> changeTableFlow(FlowContext c) {
    QCoro::Task<std::optional<QString>> choosing =
        pickTable(c.strip, *c.container, c.session.tableId,
                  QStringLiteral("The whole bill moves. Only a free table can take it."),
                  QStringLiteral("Move this table to"), true);
    const std::optional<QString> target = co_await std::move(choosing);
    if (!target || !c.strip || !c.container)
        co_return;
    const QString targetName = tableNameFor(*c.container, *target);
    QCoro::Task<bool> asking = confirmAction(
        c.strip, TableFlowText::changeTableConfirmTitle(targetName),
        TableFlowText::changeTableConfirmMessage(c.session.name, targetName), QStringLiteral("Move table"));
    if (!co_await std::move(asking) || !c.strip)
        co_return;
    const std::shared_ptr<TableActions> actions = c.actions;
    const QString tableId = c.session.tableId;
    const QString targetId = *target;
    FloorAction call = [actions, tableId, targetId] { return actions->changeTable(tableId, targetId); };
    QCoro::Task<bool> running = runFloorAction(c.strip, std::move(call), QStringLiteral("Table moved."));
    co_await std::move(running);
}

// Leaves freeOnly at its default of false, so occupied tables can be chosen too; both keep their
// own orders.
QCoro::Task<void> mergeFlow(FlowContext c) {
    QCoro::Task<std::optional<QString>> choosing =
        pickTable(c.strip, *c.container, c.session.tableId,
                  QStringLiteral("Both tables keep their own orders and pay together."),
                  QStringLiteral("Share a bill with"));
    const std::optional<QString> target = co_await std::move(choosing);
    if (!target || !c.strip || !c.container)
        co_return;
    const QString targetName = tableNameFor(*c.container, *target);
    QCoro::Task<bool> asking = confirmAction(c.strip, QStringLiteral("Share one bill?"),
                                             TableFlowText::mergeConfirmMessage(c.session.name, targetName),
                                             QStringLiteral("Merge tables"));
    if (!co_await std::move(asking) || !c.strip)
        co_return;
    const std::shared_ptr<TableActions> actions = c.actions;
    const QString tableId = c.session.tableId;
    const QString targetId = *target;
    FloorAction call = [actions, tableId, targetId] { return actions->mergeTables(tableId, targetId); };
    QCoro::Task<bool> running =
        runFloorAction(c.strip, std::move(call), QStringLiteral("Tables share one bill now."));
    co_await std::move(running);
}

// Asks nothing: the tap on the row leads straight to the call.
QCoro::Task<void> unmergeFlow(FlowContext c) {
    const std::shared_ptr<TableActions> actions = c.actions;
    const QString tableId = c.session.tableId;
    FloorAction call = [actions, tableId] { return actions->unmergeTable(tableId); };
    QCoro::Task<bool> running =
        runFloorAction(c.strip, std::move(call), QStringLiteral("Taken out of the shared bill."));
    co_await std::move(running);
}

// The reason panel also serves as the confirmation, so no second question follows. Its confirm
// button needs at least 3 characters after trimming, so a reason that arrives here is not blank.
QCoro::Task<void> voidFlow(FlowContext c) {
    QCoro::Task<std::optional<QString>> asking = askReason(
        c.strip, TableFlowText::voidTitle(c.session.name),
        QStringLiteral(
            "The session closes and everything on it is cleared. The reason is kept for the owner."),
        QStringLiteral("Why is this table being cleared?"), voidReasonPresets, QStringLiteral("Void table"));
    const std::optional<QString> reason = co_await std::move(asking);
    if (!reason || !c.strip)
        co_return;
    const std::shared_ptr<TableActions> actions = c.actions;
    const QString tableId = c.session.tableId;
    const QString why = *reason;
    FloorAction call = [actions, tableId, why] { return actions->voidSession(tableId, why); };
    QCoro::Task<bool> running = runFloorAction(c.strip, std::move(call), QStringLiteral("Table cleared."));
    co_await std::move(running);
}

QCoro::Task<void> offMenuFlow(FlowContext c) {
    // The drawer closes and a turn of the event loop passes before a flow starts, so the strip or
    // the container may already be gone at the first step.
    if (!c.strip || !c.container)
        co_return;
    QCoro::Task<bool> adding = showCustomItemDialog(c.strip, *c.container, c.session.tableId, c.session.name);
    co_await std::move(adding);
}

// Needs no container: the drawer is given the session as it was when "Actions" was pressed.
QCoro::Task<void> historyFlow(FlowContext c) {
    QCoro::Task<void> showing = showHistoryDrawer(c.strip, c.session);
    co_await std::move(showing);
}

QCoro::Task<void> qrFlow(FlowContext c) {
    if (!c.strip || !c.container)
        co_return;
    QCoro::Task<void> showing = showTableQr(c.strip, *c.container, c.session.tableId, c.session.name);
    co_await std::move(showing);
}

QCoro::Task<void> splitBillFlow(FlowContext c) {
    if (!c.strip || !c.container)
        co_return;
    QCoro::Task<void> showing = showSplitBill(c.strip, *c.container, c.session);
    co_await std::move(showing);
}

using Flow = QCoro::Task<void> (*)(FlowContext);

// There is no default case, so a compiler can warn when a new kind is not handled. A kind without
// a flow gives null, and _groupsFor then leaves its row without a handler, which the drawer shows
// disabled.
Flow flowOf(TableActionKind kind) {
    switch (kind) {
    case TableActionKind::offMenu:
        return offMenuFlow;
    case TableActionKind::moveKot:
        return moveKotFlow;
    case TableActionKind::moveDishes:
        return moveDishesFlow;
    case TableActionKind::changeTable:
        return changeTableFlow;
    case TableActionKind::merge:
        return mergeFlow;
    case TableActionKind::unmerge:
        return unmergeFlow;
    case TableActionKind::history:
        return historyFlow;
    case TableActionKind::qr:
        return qrFlow;
    case TableActionKind::voidTable:
        return voidFlow;
    case TableActionKind::splitBill:
        return splitBillFlow;
    }
    return nullptr;
}

} // namespace

// The container is kept by reference and must outlive the strip.
ActionsStrip::ActionsStrip(ProviderContainer& container, TableSession session, QWidget* parent)
    : QWidget(parent), m_container(container), m_session(std::move(session)) {
    setObjectName(QStringLiteral("actionsStrip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_addDishes = new FloorActionButton(QStringLiteral("add"), QStringLiteral("Add dishes"), true, this);
    m_addDishes->setObjectName(QStringLiteral("addDishes"));
    m_actions = new FloorActionButton(QStringLiteral("more_horiz"), QStringLiteral("Actions"), false, this);
    m_actions->setObjectName(QStringLiteral("tableActions"));
    // The stretch factors share the width 7 to 3: of 508, less the gap of 8, they get 350 and 150.
    row->addWidget(m_addDishes, 7);
    row->addWidget(m_actions, 3);

    connect(m_addDishes, &QAbstractButton::clicked, this, [this] {
        // The target is set before the mode changes, so whatever reacts to the switch already
        // finds this table. The session is read at the click and thus follows setSession.
        m_container.notifier(orderTargetProvider)
            .setTable(m_session.tableId, m_session.name, m_session.guestCount);
        m_container.set(posModeProvider, PosMode::sell);
    });
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without an
    // owner. The rows are built anew at each press, from the session held then.
    connect(m_actions, &QAbstractButton::clicked, this,
            [this] { showActionsDrawer(this, _groupsFor(), m_session); });
    // While a table change is being sent the actions wait for it, and say so.
    watch(m_container, this, floorActionBusyProvider, [this](bool busy) {
        // Only this button is held back; "Add dishes" stays usable during a call.
        m_actions->setEnabled(!busy);
        m_actions->setText(busy ? QStringLiteral("Sending...") : QStringLiteral("Actions"));
    });
}

// Takes effect at the next press. An open drawer and running flows keep the copy they started
// with, and nothing is repainted because the strip shows no session data.
void ActionsStrip::setSession(TableSession session) {
    m_session = std::move(session);
}

// Takes one snapshot for all rows. The const_cast is needed because the method is const while the
// flows use the strip as the parent context of their dialogs. The currency stays blank when there
// is no cashier session.
QList<TableActionGroup> ActionsStrip::_groupsFor() const {
    FlowContext context{const_cast<ActionsStrip*>(this), m_container.handle(),
                        m_container.read(tableActionsProvider), m_session, QString()};
    const std::optional<PosSession>& cashier = m_container.read(sessionProvider);
    if (cashier)
        context.currency = cashier->currency;
    QList<TableActionGroup> groups;
    for (const TableActionEntryGroup& entries : tableActionCatalogue(cashier, m_session)) {
        TableActionGroup group{entries.title, {}};
        for (const TableActionEntry& entry : entries.entries) {
            // Starts without a handler; one is added below only if the entry is enabled and its
            // kind has a flow.
            TableAction action{entry.icon, entry.label, entry.description, {}, entry.destructive};
            const Flow flow = entry.enabled ? flowOf(entry.kind) : nullptr;
            // Each handler holds its own copy of the context and passes a further copy to the
            // flow, so the actions share no state that one of them could change for another.
            if (flow)
                action.onTap = [flow, context] { return flow(context); };
            group.actions.append(action);
        }
        // A group without entries is added too; the drawer leaves out its heading.
        groups.append(group);
    }
    return groups;
}
