/*
 * Turns takeaway orders and their dishes into texts, row counts and decisions, without a widget
 * and without state kept between calls. dishesOf looks up one order, and its optional result is
 * what dishRowsOf, cardMoneyOf and takeawayBillLines take, so "not at hand" stays distinct from
 * "at hand but empty". The CardMoney worked out by cardMoneyOf then drives payLabel and
 * payEnabled. For a dish change, dishChangeOf decides first and dishChangeToast words the outcome
 * from that decision.
 */
#include "features/takeaway/model/takeaway_board.h"

#include "features/tables/model/item_status.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kCancelled = QStringLiteral("CANCELLED");

// The match is exact, so an unfamiliar or empty status counts as not ready and keeps payEnabled
// false.
bool isReadyOrGone(const QString& status) {
    return status == kCancelled || status == QLatin1String("READY") || status == QLatin1String("SERVED");
}

} // namespace

int TakeawayLayout::columnsFor(int width) {
    // Integer division drops the partial column: 1000 / 320 gives 3. A width of 200 gives 0 and is
    // raised to 1, and 2600 gives 8 and is cut to 6.
    return std::clamp(width / kColumnWidth, kMinColumns, kMaxColumns);
}

int TakeawayLayout::dishRowsFor(std::optional<int> height) {
    if (!height)
        return kMaxDishRows;
    // A height of 75 gives 3 rows. One of 10 gives 0, which the clamp raises to 1.
    return std::clamp(*height / kDishRowHeight, 1, kMaxDishRows);
}

QString waitingText(int count) {
    if (count <= 0)
        return QStringLiteral("Nothing waiting");
    return QString::number(count) + (count == 1 ? QStringLiteral(" order") : QStringLiteral(" orders")) +
           QStringLiteral(" waiting");
}

QString itemsText(int count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

std::optional<QList<TakeawayLine>> dishesOf(const TakeawayLines* lines, const QString& orderId) {
    if (!lines)
        return std::nullopt;
    const auto found = lines->constFind(orderId);
    // An order with an entry but no dishes does not end here: it returns an empty list, which
    // dishRowsOf words differently from a missing one.
    if (found == lines->constEnd())
        return std::nullopt;
    return *found;
}

DishRows dishRowsOf(const TakeawayOrder& order, const std::optional<QList<TakeawayLine>>& dishes, int rows) {
    DishRows block;
    // Without the dishes the card falls back on the count that came with the order itself.
    if (!dishes) {
        block.message = itemsText(order.itemsCount);
        return block;
    }
    QList<TakeawayLine> live;
    for (const TakeawayLine& line : *dishes)
        if (!line.isCancelled())
            live.append(line);
    if (live.isEmpty()) {
        block.message = QStringLiteral("Nothing left on this order.");
        return block;
    }
    // Below 1, rows - 1 would turn negative, and mid() with a negative length returns the whole
    // list instead of none.
    rows = std::max(rows, 1);
    if (live.size() <= rows) {
        block.shown = live;
        return block;
    }
    // One row is given up for the "more" text: 6 live dishes in 4 rows show 3 and "+3 more". With
    // a single row nothing is listed and that text stands alone.
    block.shown = live.mid(0, rows - 1);
    block.more = u'+' + QString::number(live.size() - (rows - 1)) + QStringLiteral(" more");
    return block;
}

CardMoney cardMoneyOf(const TakeawayOrder& order, const std::optional<QList<TakeawayLine>>& dishes) {
    CardMoney money;
    // A remaining amount that is not a number also counts as due.
    money.due = !(order.remainingAmount <= 0.005);
    // When the dishes are not at hand, notReady stays 0 and the label follows the amount alone.
    if (dishes)
        for (const TakeawayLine& line : *dishes)
            if (!isReadyOrGone(line.status))
                ++money.notReady;
    // Unready dishes take precedence over the payment state, so a fully paid order with 2 dishes
    // in preparation reads "2 not ready" beside its total.
    if (money.notReady > 0)
        money.label = QString::number(money.notReady) + QStringLiteral(" not ready");
    else
        money.label = money.due ? QStringLiteral("Due") : QStringLiteral("Paid");
    money.amount = money.due ? order.remainingAmount : order.totalAmount;
    return money;
}

QString payLabel(const CardMoney& money) {
    return money.due ? QStringLiteral("Take payment") : QStringLiteral("Paid");
}

bool payEnabled(const CardMoney& money, bool settleBusy) {
    return money.due && money.notReady == 0 && !settleBusy;
}

QString orderStatusToast(const TakeawayOrder& order, const QString& status) {
    if (status == kCancelled)
        return u'#' + order.orderNumber + QStringLiteral(" cancelled.");
    return u'#' + order.orderNumber + u' ' + statusLabelFor(status).toLower() + u'.';
}

QList<PrintLine> takeawayBillLines(const std::optional<QList<TakeawayLine>>& dishes) {
    QList<PrintLine> lines;
    if (!dishes)
        return lines;
    for (const TakeawayLine& dish : *dishes) {
        if (dish.isCancelled())
            continue;
        PrintLine line;
        line.name = dish.displayName();
        line.quantity = dish.quantity;
        // The price is passed on as it came, not multiplied by the quantity. A complimentary dish
        // keeps its price too, and only the flag marks it.
        line.amount = dish.price;
        line.modifiers = dish.modifiers;
        line.complimentary = dish.isComplimentary;
        lines.append(line);
    }
    return lines;
}

std::optional<PosCustomer> takeawayCustomer(const TakeawayOrder& order) {
    if (!order.hasCustomer())
        return std::nullopt;
    PosCustomer customer;
    // The dereference relies on hasCustomer() having found an id above. Name and phone carry no
    // such guarantee, hence their fallbacks.
    customer.id = *order.customerId;
    customer.name = order.customerName.value_or(QString());
    customer.phone = order.customerPhone.value_or(QString());
    customer.loyaltyPoints = order.loyaltyPoints;
    customer.creditEnabled = false;
    customer.creditLimit = 0;
    customer.creditBalance = 0;
    return customer;
}

QString dishesHeaderText(const QList<TakeawayLine>& dishes) {
    // Cancelled dishes are left out of the count, so an order with 3 dishes of which 1 is
    // cancelled reads "2 items".
    const auto live =
        std::count_if(dishes.begin(), dishes.end(), [](const TakeawayLine& l) { return !l.isCancelled(); });
    return itemsText(int(live)) +
           QStringLiteral(" · each one has to be ready or cancelled before this order can be paid.");
}

DishChange dishChangeOf(const TakeawayLine& line, const QList<TakeawayLine>& dishes, const QString& status,
                        int quantity) {
    DishChange change;
    change.status = status;
    change.quantity = quantity;
    // Changing 2 of a line of 3 is partial. One piece then stays live, which is why a partial
    // cancel cannot void the order.
    change.partial = quantity < line.quantity;
    // The changed line is excluded by id, because the list still holds it with its old status.
    const bool othersLive = std::any_of(dishes.begin(), dishes.end(), [&line](const TakeawayLine& other) {
        return other.id != line.id && !other.isCancelled();
    });
    change.voidsOrder = status == kCancelled && !change.partial && !othersLive;
    return change;
}

QString quantityQuestion(const QString& status) {
    return QStringLiteral("How many are ") + statusLabelFor(status).toLower() + u'?';
}

QString dishChangeToast(const TakeawayLine& line, const DishChange& change) {
    // Just a partial cancel states a number; the other statuses name the dish, without its
    // variant.
    if (change.status == kCancelled)
        return change.partial ? QString::number(change.quantity) + QStringLiteral(" cancelled.")
                              : QStringLiteral("Item cancelled.");
    return line.name + u' ' + statusLabelFor(change.status).toLower() + u'.';
}
