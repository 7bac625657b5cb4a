#include "features/checkout/model/checkout_service.h"

#include "core/api/network_failure.h"
#include "core/json_read/json_read.h"
#include "core/reusable_widget/text_cut.h"
#include "core/socket/sync_bus.h"
#include "core/utils/money.h"
#include "features/pos/order/model/floor_plan.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>

namespace {

// Far beyond any real order number, short enough for a toast and a ticket's header.
constexpr qsizetype kMaxOrderNumberChars = 64;

const QString kFallbackMessage = QStringLiteral("The bill was not settled.");

std::optional<QString> replyMessage(const QJsonValue& body) {
    if (!body.isObject())
        return std::nullopt;
    const QJsonValue message = body.toObject().value(QLatin1String("message"));
    if (message.isUndefined() || message.isNull())
        return std::nullopt;
    QString text;
    if (message.isArray()) {
        QStringList parts;
        for (const QJsonValue part : message.toArray())
            parts.append(asStr(part));
        text = parts.join(u'\n');
    } else {
        text = asStr(message);
    }
    // A blank message would make an empty toast: the cashier must still learn that it failed.
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return text;
}

OrderedJson itemsOf(const Cart& cart) {
    OrderedJson items = OrderedJson::array();
    for (const CartLine& line : cart.lines) {
        OrderedJson item = OrderedJson::object();
        item.add(u"menuItemId", line.item().id()).add(u"quantity", line.quantity());
        if (line.variant())
            item.add(u"variantId", line.variant()->id);
        if (line.note())
            item.add(u"note", *line.note());
        if (line.priority() > 0)
            item.add(u"priority", line.priority());
        if (!line.modifiers().isEmpty()) {
            OrderedJson modifiers = OrderedJson::array();
            for (const CartModifier& modifier : line.modifiers())
                modifiers.append(OrderedJson::object()
                                     .add(u"modifierId", modifier.modifier.id)
                                     .add(u"quantity", modifier.quantity));
            item.add(u"modifiers", modifiers);
        }
        items.append(item);
    }
    return items;
}

// The customer, the reward and the manual discount: the same keys, in the same order, in every settle.
void addWhoAndDiscount(OrderedJson& body, const CheckoutState& state) {
    if (state.customer)
        body.add(u"customerId", state.customer->id);
    if (state.reward) {
        body.add(u"rewardId", state.reward->id);
        body.add(u"rewardQuantity", state.rewardQuantity);
    }
    if (state.discountValue > 0) {
        body.add(u"manualDiscountValue", state.discountValue);
        body.add(u"isDiscountPercentage", state.isPercentage);
    }
}

// Looked up in the result first and in the order when the result lacks it.
QJsonValue either(const QJsonObject& result, const QJsonObject& order, QLatin1String key) {
    return result.contains(key) ? result.value(key) : order.value(key);
}

} // namespace

CheckoutFailure::CheckoutFailure(QString message, RefusalKind kind)
    : m_message(std::move(message)), m_kind(kind), m_what(m_message.toUtf8()) {}

CheckoutFailure CheckoutFailure::fromReply(const HttpReply& reply) {
    return CheckoutFailure(replyMessage(reply.body).value_or(kFallbackMessage),
                           ServerRefusal::fromResponse(reply).kind());
}

bool sendMayHaveArrived(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const HttpFailure& failure) {
        switch (failure.kind()) {
        case HttpFailureKind::sendTimeout:
        case HttpFailureKind::receiveTimeout:
        case HttpFailureKind::unknown:  // e.g. the link closed while waiting for the answer
        case HttpFailureKind::tooLarge: // it answered, with something unreadable
            return true;
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

CheckoutService::CheckoutService(std::shared_ptr<HttpClient> client, ProviderContainer* container)
    : m_client(std::move(client)), m_container(container ? container->handle() : ContainerHandle()) {}

OrderedJson CheckoutService::orderBody(const Cart& cart, const OrderTarget& target) {
    OrderedJson body = OrderedJson::object();
    body.add(u"orderType", wire(target.type));
    if (target.tableId)
        body.add(u"tableId", *target.tableId);
    if (target.guestCount)
        body.add(u"guestCount", *target.guestCount);
    if (cart.orderNote)
        body.add(u"orderNote", *cart.orderNote);
    body.add(u"items", itemsOf(cart));
    return body;
}

OrderedJson CheckoutService::_payments(const CheckoutState& state) {
    OrderedJson payments = OrderedJson::array();
    double left = state.grandTotal();
    for (const PaymentItem& payment : state.payments) {
        if (!isMoneyAboveZero(left))
            break;
        const double amount = std::min(payment.amount, left);
        payments.append(
            OrderedJson::object().add(u"method", payment.method).add(u"amount", fixToTwoDecimals(amount)));
        left -= amount;
    }
    return payments;
}

OrderedJson CheckoutService::quickBillBody(const CheckoutState& state, const Cart& cart) {
    OrderedJson body = OrderedJson::object();
    body.add(u"items", itemsOf(cart));
    body.add(u"payments", _payments(state));
    addWhoAndDiscount(body, state);
    if (cart.orderNote)
        body.add(u"orderNote", *cart.orderNote);
    return body;
}

OrderedJson CheckoutService::tableSettleBody(const CheckoutState& state, const QString& tableSessionId) {
    OrderedJson body = OrderedJson::object();
    body.add(u"tableSessionId", tableSessionId);
    body.add(u"payments", _payments(state));
    addWhoAndDiscount(body, state);
    return body;
}

OrderedJson CheckoutService::takeawaySettleBody(const CheckoutState& state, const QString& orderId) {
    OrderedJson body = OrderedJson::object();
    body.add(u"orderId", orderId);
    body.add(u"payments", _payments(state));
    addWhoAndDiscount(body, state);
    return body;
}

std::optional<QString> CheckoutService::billNumberFrom(const QJsonObject& result) {
    if (std::optional<QString> number = asStrOrNull(result.value(QLatin1String("orderNumber"))))
        return number;
    return asStrOrNull(asMap(result.value(QLatin1String("order"))).value(QLatin1String("orderNumber")));
}

std::optional<QJsonObject> CheckoutService::_unwrap(const HttpReply& reply) {
    if (!reply.isSuccess())
        throw CheckoutFailure::fromReply(reply);
    if (!reply.body.isObject())
        return std::nullopt;
    const QJsonValue data = reply.body.toObject().value(QLatin1String("data"));
    if (!data.isObject())
        return std::nullopt;
    return data.toObject();
}

SentOrder CheckoutService::sentOrderFrom(const std::optional<QJsonObject>& result) {
    SentOrder sent;
    if (!result)
        return sent;
    const QJsonValue nested = result->value(QLatin1String("order"));
    const QJsonObject order = nested.isObject() ? nested.toObject() : *result;
    // Shown in the toast and printed on the KOT: a text or a number only, and never a whole page.
    if (const std::optional<QString> number = asPlainTextOrNull(order.value(QLatin1String("orderNumber"))))
        sent.orderNumber = TextCut::head(*number, kMaxOrderNumberChars);
    sent.id = asPlainTextOrNull(order.value(QLatin1String("id")));
    // Whether the server's ledger prints this order: only a ticket id that is a text says so; anything
    // else would leave the order printed nowhere.
    const QJsonValue ticket = either(*result, order, QLatin1String("printTicketId"));
    if (ticket.isString() && !ticket.toString().trimmed().isEmpty())
        sent.printTicketId = ticket.toString();
    // Only the JSON value true: a text "true" is not the server's flag.
    const QJsonValue hub = either(*result, order, QLatin1String("printRoutedToHub"));
    sent.routedToHub = hub.isBool() && hub.toBool();
    return sent;
}

QCoro::Task<SentOrder> CheckoutService::sendToKitchen(Cart cart, OrderTarget target) {
    const OrderedJson body = orderBody(cart, target);
    std::shared_ptr<HttpClient> client = m_client;
    const ContainerHandle container = m_container;
    // What this order changed, as the server's own signal would say it: the floor plan, and the
    // table's session or the takeaway lists, reload themselves.
    SyncChange change;
    change.scopes = {target.tableId ? QStringLiteral("tables") : QStringLiteral("orders")};
    change.tableId = target.tableId;
    QCoro::Task<HttpReply> posting = client->post(QStringLiteral("/pos-orders/create"), body);
    std::optional<HttpReply> reply;
    try {
        reply = co_await std::move(posting);
    } catch (...) {
        if (sendMayHaveArrived(std::current_exception()) && container)
            container->read(syncBusProvider)->publish(change);
        throw;
    }
    const std::optional<QJsonObject> result = _unwrap(*reply);
    container->read(syncBusProvider)->publish(change);
    co_return sentOrderFrom(result);
}

QCoro::Task<std::optional<QJsonObject>> CheckoutService::settle(QString path, OrderedJson body) {
    std::shared_ptr<HttpClient> client = m_client;
    QCoro::Task<HttpReply> posting = client->post(path, body);
    std::optional<HttpReply> reply;
    try {
        reply = co_await std::move(posting);
    } catch (const HttpFailure& failure) {
        // The server said 2xx before its body went wrong (too large, cut short): the bill is settled,
        // only its number is not known.
        if (failure.answeredStatus() / 100 != 2)
            throw;
    }
    if (!reply)
        co_return std::nullopt;
    co_return _unwrap(*reply);
}

std::optional<QString> CheckoutService::billNumberOf(const std::optional<QJsonObject>& result) {
    // A 2xx settled the bill whatever its body says: without a result there is only no number.
    if (!result)
        return std::nullopt;
    return billNumberFrom(*result);
}

QCoro::Task<std::optional<QString>> CheckoutService::quickBill(CheckoutState state, Cart cart) {
    QCoro::Task<std::optional<QJsonObject>> settling =
        settle(QStringLiteral("/pos-checkout/quick-bill"), quickBillBody(state, cart));
    const std::optional<QJsonObject> result = co_await std::move(settling);
    co_return billNumberOf(result);
}

QCoro::Task<std::optional<QString>> CheckoutService::settleTable(CheckoutState state, QString tableId,
                                                                 QString tableSessionId) {
    // Copied before the wait: the service may go while the server answers.
    const ContainerHandle container = m_container;
    QCoro::Task<std::optional<QJsonObject>> settling =
        settle(QStringLiteral("/pos-checkout"), tableSettleBody(state, tableSessionId));
    const std::optional<QJsonObject> result = co_await std::move(settling);
    // Accepted, readable or not: the floor plan and the table's session reload and show what the
    // server now holds.
    SyncChange change;
    change.scopes = {QStringLiteral("tables")};
    change.tableId = tableId;
    container->read(syncBusProvider)->publish(change);
    co_return billNumberOf(result);
}

QCoro::Task<std::optional<QString>> CheckoutService::settleExistingOrder(CheckoutState state,
                                                                         QString orderId) {
    QCoro::Task<std::optional<QJsonObject>> settling =
        settle(QStringLiteral("/pos-checkout/takeaway-delivery"), takeawaySettleBody(state, orderId));
    const std::optional<QJsonObject> result = co_await std::move(settling);
    co_return billNumberOf(result);
}

std::shared_ptr<CheckoutService> buildCheckoutService(Ref& ref) {
    return std::make_shared<CheckoutService>(ref.watch(httpClientProvider), &ref.container());
}

const Provider<std::shared_ptr<CheckoutService>> checkoutServiceProvider =
    Provider<std::shared_ptr<CheckoutService>>(buildCheckoutService).named("checkoutServiceProvider");
