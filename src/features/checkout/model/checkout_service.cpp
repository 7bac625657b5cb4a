#include "features/checkout/model/checkout_service.h"

#include "core/json_read/json_read.h"
#include "core/socket/sync_bus.h"
#include "features/pos/order/model/floor_plan.h"

#include <QJsonArray>
#include <QStringList>

namespace {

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

QJsonArray itemsOf(const Cart& cart) {
    QJsonArray items;
    for (const CartLine& line : cart.lines) {
        QJsonObject item{{QStringLiteral("menuItemId"), line.item().id()},
                         {QStringLiteral("quantity"), line.quantity()}};
        if (line.variant())
            item.insert(QStringLiteral("variantId"), line.variant()->id);
        if (line.note())
            item.insert(QStringLiteral("note"), *line.note());
        if (line.priority() > 0)
            item.insert(QStringLiteral("priority"), line.priority());
        if (!line.modifiers().isEmpty()) {
            QJsonArray modifiers;
            for (const CartModifier& modifier : line.modifiers())
                modifiers.append(QJsonObject{{QStringLiteral("modifierId"), modifier.modifier.id},
                                             {QStringLiteral("quantity"), modifier.quantity}});
            item.insert(QStringLiteral("modifiers"), modifiers);
        }
        items.append(item);
    }
    return items;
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

CheckoutService::CheckoutService(std::shared_ptr<HttpClient> client, ProviderContainer* container)
    : m_client(std::move(client)), m_container(container ? container->handle() : ContainerHandle()) {}

QJsonObject CheckoutService::orderBody(const Cart& cart, const OrderTarget& target) {
    QJsonObject body{{QStringLiteral("orderType"), wire(target.type)}};
    if (target.tableId)
        body.insert(QStringLiteral("tableId"), *target.tableId);
    if (target.guestCount)
        body.insert(QStringLiteral("guestCount"), *target.guestCount);
    if (cart.orderNote)
        body.insert(QStringLiteral("orderNote"), *cart.orderNote);
    body.insert(QStringLiteral("items"), itemsOf(cart));
    return body;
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
    sent.orderNumber = asStrOrNull(order.value(QLatin1String("orderNumber")));
    sent.id = asStrOrNull(order.value(QLatin1String("id")));
    sent.printTicketId = asStrOrNull(either(*result, order, QLatin1String("printTicketId")));
    // Only the JSON value true: a text "true" is not the server's flag.
    const QJsonValue hub = either(*result, order, QLatin1String("printRoutedToHub"));
    sent.routedToHub = hub.isBool() && hub.toBool();
    return sent;
}

QCoro::Task<SentOrder> CheckoutService::sendToKitchen(Cart cart, OrderTarget target) {
    const QJsonObject body = orderBody(cart, target);
    std::shared_ptr<HttpClient> client = m_client;
    const ContainerHandle container = m_container;
    QCoro::Task<HttpReply> posting = client->post(QStringLiteral("/pos-orders/create"), body);
    const HttpReply reply = co_await std::move(posting);
    const std::optional<QJsonObject> result = _unwrap(reply);
    // What this order changed, as the server's own signal would say it: the floor plan, and the
    // table's session or the takeaway lists, reload themselves.
    SyncChange change;
    change.scopes = {target.tableId ? QStringLiteral("tables") : QStringLiteral("orders")};
    change.tableId = target.tableId;
    container->read(syncBusProvider)->publish(change);
    co_return sentOrderFrom(result);
}

std::shared_ptr<CheckoutService> buildCheckoutService(Ref& ref) {
    return std::make_shared<CheckoutService>(ref.watch(httpClientProvider), &ref.container());
}
