/*
 * Turns the signed-in session's rights into the order types a cashier may start, and holds the
 * target of the current bill. A change of session goes through availableOrderTypesProvider into
 * the list, and the notifier reads that list when it needs a default. Its state is replaced whole
 * by setState, with table and guest count carried over only by a switch to dine in.
 */
#include "features/pos/order/model/order_type.h"

#include "features/auth/model/session_provider.h"

QString wire(PosOrderType type) {
    switch (type) {
    case PosOrderType::quickOrder:
        return QStringLiteral("QUICK_ORDER");
    case PosOrderType::dineIn:
        return QStringLiteral("DINE_IN");
    case PosOrderType::takeaway:
        return QStringLiteral("TAKEAWAY");
    }
    // Reached only by a value outside the enum, which gives an empty string.
    return {};
}

QString label(PosOrderType type) {
    switch (type) {
    case PosOrderType::quickOrder:
        return QStringLiteral("Quick order");
    case PosOrderType::dineIn:
        return QStringLiteral("Dine in");
    case PosOrderType::takeaway:
        return QStringLiteral("Takeaway");
    }
    return {};
}

QList<PosOrderType> availableOrderTypes(const std::optional<PosSession>& session) {
    if (!session)
        return {PosOrderType::quickOrder};
    QList<PosOrderType> types;
    if (session->canManageOrders())
        types.append(PosOrderType::quickOrder);
    // Dine in needs three things at once: the right to manage orders, the right to see tables, and
    // table service switched on. Takeaway below depends on its own switch alone.
    if (session->canManageOrders() && session->canSeeTables() && session->enableTableService)
        types.append(PosOrderType::dineIn);
    if (session->enableTakeaway)
        types.append(PosOrderType::takeaway);
    // A session that allows nothing still gets quick order, so callers may take the first entry.
    if (types.isEmpty())
        types.append(PosOrderType::quickOrder);
    return types;
}

OrderTarget OrderTargetNotifier::build() {
    ref().watch(servedRestaurantProvider); // starts over for another restaurant, with its cashier's rights
    return defaultTarget();
}

OrderTarget OrderTargetNotifier::defaultTarget() {
    const QList<PosOrderType>& types = ref().read(availableOrderTypesProvider);
    OrderTarget target;
    // Quick order wins whenever it is allowed. With takeaway as the one type allowed, the target
    // starts as takeaway.
    target.type = types.contains(PosOrderType::quickOrder) || types.isEmpty() ? PosOrderType::quickOrder
                                                                              : types.first();
    return target;
}

void OrderTargetNotifier::setType(PosOrderType type) {
    const OrderTarget& now = state();
    if (type == now.type)
        return;
    // Copies the present target and changes the type alone, so a table already set survives.
    if (type == PosOrderType::dineIn) {
        OrderTarget next = now;
        next.type = type;
        setState(next);
        return;
    }
    setState(OrderTarget{type, std::nullopt, std::nullopt, std::nullopt});
}

void OrderTargetNotifier::setTable(const QString& tableId, const QString& tableName,
                                   std::optional<int> guestCount) {
    setState(OrderTarget{PosOrderType::dineIn, tableId, tableName, guestCount});
}

void OrderTargetNotifier::clearTable() {
    setState(OrderTarget{state().type, std::nullopt, std::nullopt, std::nullopt});
}

void OrderTargetNotifier::reset() {
    setState(defaultTarget());
}

const Provider<QList<PosOrderType>> availableOrderTypesProvider =
    Provider<QList<PosOrderType>>([](Ref& ref) {
        return availableOrderTypes(ref.watch(sessionProvider));
    }).named("availableOrderTypesProvider");

const NotifierProvider<OrderTargetNotifier> orderTargetProvider =
    NotifierProvider<OrderTargetNotifier>().named("orderTargetProvider");
