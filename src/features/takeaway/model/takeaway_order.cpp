/*
 * Reads server JSON into the order and dish records and answers questions about their status. Both
 * fromJson methods take plain fields through the lenient readers and nested records through
 * nested(), whose exception leaves fromJson and so fails that one element. Statuses stay the
 * server's strings and are compared exactly, so an unknown one is kept rather than rejected.
 */
#include "features/takeaway/model/takeaway_order.h"

#include "core/json_read/json_read.h"

#include <QJsonArray>

#include <stdexcept>

namespace {

const QString kOrderCancelled = QStringLiteral("CANCELLED");

// A nested record: absent or null reads as empty; any other non-object fails the element.
QJsonObject nested(const QJsonObject& json, QStringView key) {
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isObject())
        throw std::runtime_error(QStringLiteral("\"%1\" is not an object").arg(key).toStdString());
    return value.toObject();
}


} // namespace

TakeawayOrder TakeawayOrder::fromJson(const QJsonObject& json) {
    TakeawayOrder order;
    order.id = asStr(json.value(u"id"));
    order.orderNumber = asStr(json.value(u"orderNumber"));
    order.status = asStr(json.value(u"status"));
    order.totalAmount = asDouble(json.value(u"totalAmount"));
    order.remainingAmount = asDouble(json.value(u"remainingAmount"));
    order.itemsCount = int(asInt(json.value(u"itemsCount")));
    order.createdAt = asLocalTimeOrNull(json.value(u"createdAt"));
    // The raw value is kept because nested() returns an empty object for both null and absent. It
    // alone tells whether a customer came, while the nested() call rejects a wrong type. Without a
    // customer the optionals stay unset and the points stay 0.
    const QJsonValue customerValue = json.value(u"customer");
    const QJsonObject customer = nested(json, u"customer");
    if (customerValue.isObject()) {
        order.customerId = asStrOrNull(customer.value(u"id"));
        order.customerName = asStrOrNull(customer.value(u"name"));
        order.customerPhone = asStrOrNull(customer.value(u"phoneNumber"));
        order.loyaltyPoints = asDouble(customer.value(u"loyaltyPoints"));
    }
    return order;
}

bool TakeawayOrder::isCancelled() const {
    return status == kOrderCancelled;
}

bool TakeawayOrder::isWaiting() const {
    // Everything else counts as waiting, including a status this code does not know.
    return !isCancelled() && status != QLatin1String("COMPLETED");
}

bool TakeawayOrder::hasCustomer() const {
    // An empty id counts as no customer, even when a name or phone came with it.
    return customerId && !customerId->isEmpty();
}

QString _modLabel(const QJsonObject& element) {
    const QString name = asStr(nested(element, u"modifier").value(u"name"));
    if (name.isEmpty())
        return {};
    // A missing count is read as 1. Zero and negative counts also fall below 2 and give the bare
    // name.
    const qint64 count = asInt(element.value(u"count"), 1);
    if (count < 2)
        return name;
    return QString::number(count) + QStringLiteral("x ") + name;
}

TakeawayLine TakeawayLine::fromJson(const QJsonObject& json) {
    TakeawayLine line;
    line.id = asStr(json.value(u"id"));
    line.name = asStr(nested(json, u"menuItem").value(u"name"), QStringLiteral("Item"));
    line.quantity = int(asInt(json.value(u"quantity"), 1));
    line.price = asDouble(json.value(u"price"));
    // A dish without a status becomes pending, so cardMoneyOf counts it as not ready.
    line.status = asStr(json.value(u"status"), QStringLiteral("PENDING"));
    line.variant = asStrOrNull(nested(json, u"variant").value(u"name"));
    // An entry that is not an object is skipped, whereas an object whose "modifier" has the wrong
    // type throws and fails the whole dish.
    for (const QJsonValue element : asList(json.value(u"orderItemModifiers"))) {
        if (!element.isObject())
            continue;
        const QString label = _modLabel(element.toObject());
        // Nameless add-ons are dropped here, so joining the labels leaves no blank between two
        // commas.
        if (!label.isEmpty())
            line.modifiers.append(label);
    }
    const QJsonValue complimentary = json.value(u"isComplimentary");
    // Only a JSON true makes the dish free; a 1 or the text "true" leaves it charged.
    line.isComplimentary = complimentary.isBool() && complimentary.toBool();
    return line;
}

bool TakeawayLine::isCancelled() const {
    return status == kOrderCancelled;
}

QString TakeawayLine::displayName() const {
    // A dish "Latte" with the variant "Large" becomes "Latte (Large)"; an empty variant name adds
    // no brackets.
    if (variant && !variant->isEmpty())
        return name + QStringLiteral(" (") + *variant + u')';
    return name;
}
