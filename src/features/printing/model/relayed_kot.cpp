/*
 * Turns the server's order JSON into RelayedKot values with their print lines, and searches the
 * active orders for one particular order. Both lookups take the same path: each wraps its matching
 * rule in an ActiveOrderChoice, lookupWith runs the tries and the pauses between them, and
 * fetchOnce makes one request and offers the rule the orders in the reply. What a failure costs
 * depends on where it happens: a bad item loses one line, a bad staff or table rejects the whole
 * order, and an exception that reaches fetchOnce turns that try into "not found". Nothing is kept
 * here between calls.
 */
#include "features/printing/model/relayed_kot.h"

#include "core/api/clock_check.h"
#include "core/api/http_client.h"
#include "core/file_log/file_log.h"
#include "core/json_read/json_read.h"
#include "core/state/provider_container.h"
#include "core/state/timer_source.h"
#include "core/state/timer_wait.h"
#include "core/support/print_durations.h"
#include "features/auth/model/session_provider.h"
#include "features/tables/model/table_session.h"

#include <QJsonArray>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// An object, null (none), or a value that makes the record unreadable.
std::optional<QJsonObject> objectOrNull(const QJsonValue& value, const char* key) {
    if (value.isObject())
        return value.toObject();
    // A missing key reads as undefined and counts as none, just like an explicit null.
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    // The reach of this throw depends on the caller: from _line it costs one item, since fromOrder
    // catches it there; for the order's own staff or table it leaves fromOrder.
    throw std::invalid_argument(std::string("\"") + key + "\" is neither an object nor null");
}

// Blank text counts as none: " T4 " gives "T4", while "   " gives no value.
std::optional<QString> trimmedText(const QJsonValue& value) {
    const QString text = asStr(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Tests presence, not content: an empty text or a zero is present.
bool present(const QJsonValue& value) {
    return !value.isNull() && !value.isUndefined();
}

// When the server made a record, by its "createdAt"; none when missing or unreadable.
std::optional<QDateTime> createdAtOf(const QJsonValue& value) {
    // Qt reads an ISO text without "Z" or an offset as local time, so the zone in the server's
    // text matters when this moment is compared.
    const QDateTime at = QDateTime::fromString(asStr(value), Qt::ISODateWithMs);
    if (!at.isValid())
        return std::nullopt;
    return at;
}

// One fetch of the active KOTs: the chosen order of those read, none when none was chosen, or on any
// error. `choose` sees each order with its table name (a dine-in group's) and the reply it came in,
// and may throw for an order it cannot read.
using ActiveOrderChoice = std::function<std::optional<RelayedKot>(
    const QJsonObject& order, const std::optional<QString>& tableName, const HttpReply& reply)>;

QCoro::Task<std::optional<RelayedKot>> fetchOnce(ProviderContainer& container, ActiveOrderChoice choose) {
    const std::optional<PosSession>& session = container.read(sessionProvider);
    // The id is copied out before the co_await below, so nothing is read through `session` once
    // the coroutine resumes.
    const QString restaurantId = session ? session->restaurantId : QString();
    if (restaurantId.isEmpty())
        co_return std::nullopt;
    try {
        std::shared_ptr<HttpClient> client = container.read(httpClientProvider);
        QCoro::Task<HttpReply> fetching =
            client->get(QStringLiteral("/pos-orders/kots/active"),
                        HttpQuery{{QStringLiteral("restaurantId"), restaurantId},
                                  {QStringLiteral("limit"), QStringLiteral("200")}});
        const HttpReply reply = co_await std::move(fetching);
        // A reply whose body is not an object gives null here and ends as "not found", the same as
        // one without "data".
        const QJsonValue data = reply.body.isObject() ? reply.body.toObject().value(u"data") : QJsonValue();
        if (!present(data))
            co_return std::nullopt;
        if (!data.isArray())
            co_return std::nullopt;
        std::optional<RelayedKot> chosen;
        for (const QJsonValue& groupValue : data.toArray()) {
            if (!groupValue.isObject())
                continue;
            const QJsonObject group = groupValue.toObject();
            const bool dineIn = group.value(u"groupType").toString() == QLatin1String("DINE_IN");
            const QJsonValue orders = group.value(u"orders");
            if (!present(orders))
                continue;
            // One malformed group gives up the whole try, including a match already found in an
            // earlier group; a group without orders is merely skipped above.
            if (!orders.isArray())
                co_return std::nullopt;
            for (const QJsonValue& orderValue : orders.toArray()) {
                if (!orderValue.isObject())
                    continue;
                std::optional<QString> tableName;
                if (dineIn)
                    tableName = asStr(group.value(u"tableName"));
                // The loop goes on after a match and a later one replaces it: with matches at the
                // second and fifth order, the fifth is returned. An exception from `choose` also
                // drops what was chosen so far.
                if (std::optional<RelayedKot> found = choose(orderValue.toObject(), tableName, reply))
                    chosen = std::move(found);
            }
        }
        co_return chosen;
    } catch (...) {
        // Not found is all the callers need to know.
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<RelayedKot>> lookupWith(ProviderContainer& container, ActiveOrderChoice choose) {
    // Each pause starts when the try before it has ended, so request time adds to it. Waits of 0,
    // 500 and 1500 ms would give one try at once, one 500 ms after the first answer and one 1500
    // ms after the second. An empty list would mean no request at all.
    for (const std::chrono::milliseconds wait : PrintDurations::current().relayedLookupWaits) {
        if (wait > std::chrono::milliseconds(0)) {
            QCoro::Task<bool> waiting = pauseOn(container.timers(), wait);
            // The timers went with the container: nothing is left to ask for.
            if (!co_await std::move(waiting))
                co_return std::nullopt;
        }
        // `choose` is passed by copy, so it is still whole for the next try. The session is read
        // again in each one: a signed-out till goes through the remaining waits and can still find
        // the order if somebody signs in meanwhile.
        QCoro::Task<std::optional<RelayedKot>> fetching = fetchOnce(container, choose);
        std::optional<RelayedKot> found = co_await std::move(fetching);
        if (found)
            co_return found;
    }
    co_return std::nullopt;
}

} // namespace

std::optional<RelayedKot> RelayedKot::fromJob(const QJsonObject& payload) {
    const QJsonValue order = payload.value(u"order");
    if (!order.isObject())
        return std::nullopt;
    std::optional<QString> tableName;
    // When asStrOrNull gives none for the payload's name, fromOrder falls back to the order's own
    // table.
    if (payload.contains(u"tableName"))
        tableName = asStrOrNull(payload.value(u"tableName"));
    return fromOrder(order.toObject(), tableName);
}

RelayedKot RelayedKot::fromOrder(const QJsonObject& order, std::optional<QString> tableName) {
    RelayedKot kot;
    for (const QJsonValue& value : asList(order.value(u"orderItems"))) {
        if (!value.isObject())
            continue;
        // Caught per item, so that one unreadable dish does not keep the others off the ticket.
        try {
            if (std::optional<PrintLine> line = _line(value.toObject()))
                kot.lines.append(std::move(*line));
        } catch (const std::exception& error) {
            FileLog::write(QStringLiteral("print"),
                           QStringLiteral("skipped a bad KOT line: ") + QString::fromUtf8(error.what()));
        }
    }
    if (const std::optional<QJsonObject> staff = objectOrNull(order.value(u"staff"), "staff"))
        kot.staffName = trimmedText(staff->value(u"fullName"));
    // Read even when `tableName` is given, so a malformed table rejects the order in both cases.
    const std::optional<QJsonObject> table = objectOrNull(order.value(u"table"), "table");
    // A name passed in wins even when blank: "  " leaves the ticket without a table instead of
    // falling back to the order's.
    if (tableName)
        kot.tableName = trimmedText(*tableName);
    else if (table)
        kot.tableName = trimmedText(table->value(u"name"));
    kot.orderNumber = asStr(order.value(u"orderNumber"));
    kot.note = asStrOrNull(order.value(u"note"));
    kot.qrOrder = order.value(u"source").toString() == QLatin1String("QR_TABLE");
    return kot;
}

std::optional<PrintLine> RelayedKot::_line(const QJsonObject& item) {
    // Checked before the nested objects are read, so a cancelled item with a malformed "menuItem"
    // is left out quietly rather than logged as bad.
    const qint64 quantity = asInt(item.value(u"quantity"));
    if (asStr(item.value(u"status")) == QLatin1String("CANCELLED") || quantity <= 0)
        return std::nullopt;
    const std::optional<QJsonObject> menuItem = objectOrNull(item.value(u"menuItem"), "menuItem");
    const std::optional<QJsonObject> variant = objectOrNull(item.value(u"variant"), "variant");

    PrintLine line;
    line.quantity = int(quantity);
    const QJsonValue atOrder = item.value(u"itemNameAtOrder");
    const QJsonValue menuName = menuItem ? menuItem->value(u"name") : QJsonValue();
    const QJsonValue customName = item.value(u"customName");
    // The first name present wins, whatever its content: with "itemNameAtOrder" null and a menu
    // name "Soup" the line says "Soup", but an empty "itemNameAtOrder" is still taken.
    line.name = present(atOrder)      ? asStr(atOrder)
                : present(menuName)   ? asStr(menuName)
                : present(customName) ? asStr(customName)
                                      : QStringLiteral("Item");
    // The item's own areas replace the menu item's and are not merged with them. The menu item's
    // are used when the item's list is missing, empty or holds no readable id.
    line.areaIds = _areaIds(item.value(u"customPrintingAreas"));
    if (line.areaIds.isEmpty() && menuItem)
        line.areaIds = _areaIds(menuItem->value(u"printingAreas"));
    line.amount = asDouble(item.value(u"price"));
    if (variant)
        line.variant = asStr(variant->value(u"name"));
    for (const SessionModifier& modifier : parseEach<SessionModifier>(
             item.value(u"orderItemModifiers"), &SessionModifier::fromJson, u"SessionModifier"))
        line.modifiers.append(modifier.label());
    line.note = asStrOrNull(item.value(u"note"));
    line.priority = int(asInt(item.value(u"priority")));
    line.complimentary = item.value(u"isComplimentary").isBool() && item.value(u"isComplimentary").toBool();
    return line;
}

// Accepts several shapes for one area: "a1", {"printingArea":{"id":"a1"}}, {"printingAreaId":"a1"}
// and {"id":"a1"}. The element's own "id" comes last, so {"id":"x","printingAreaId":"a1"} gives
// "a1". Elements without a text id are dropped, and duplicates stay.
QStringList RelayedKot::_areaIds(const QJsonValue& value) {
    QStringList ids;
    if (!value.isArray())
        return ids;
    for (const QJsonValue& element : value.toArray()) {
        if (element.isString()) {
            ids.append(element.toString());
            continue;
        }
        if (!element.isObject())
            continue;
        const QJsonObject area = element.toObject();
        const QJsonValue nested = area.value(u"printingArea");
        if (nested.isObject() && nested.toObject().value(u"id").isString())
            ids.append(nested.toObject().value(u"id").toString());
        else if (area.value(u"printingAreaId").isString())
            ids.append(area.value(u"printingAreaId").toString());
        else if (area.value(u"id").isString())
            ids.append(area.value(u"id").toString());
    }
    return ids;
}

QCoro::Task<std::optional<RelayedKot>> lookupRelayedKot(ProviderContainer& container, QString orderId) {
    const ActiveOrderChoice byId = [orderId](const QJsonObject& order,
                                             const std::optional<QString>& tableName,
                                             const HttpReply&) -> std::optional<RelayedKot> {
        // The id is compared before the order is parsed, so a malformed staff or table in some
        // other order cannot throw and end the try. In the wanted order it does, and the next try
        // reads it afresh.
        if (asStr(order.value(u"id")) != orderId)
            return std::nullopt;
        return RelayedKot::fromOrder(order, tableName);
    };
    QCoro::Task<std::optional<RelayedKot>> looking = lookupWith(container, byId);
    std::optional<RelayedKot> found = co_await std::move(looking);
    co_return found;
}

QCoro::Task<std::optional<RelayedKot>> lookupGuestKot(ProviderContainer& container, QString tableName,
                                                      QList<std::pair<QString, int>> dishes,
                                                      SentMoment approvedFrom) {
    // Read once, so the tries all judge an order's age by the same skew.
    const std::optional<ClockSkew> skew = container.read(clockSkewProvider);
    const ActiveOrderChoice sameOrder = [tableName, dishes, approvedFrom,
                                         skew](const QJsonObject& order,
                                               const std::optional<QString>& groupTable,
                                               const HttpReply& reply) -> std::optional<RelayedKot> {
        // An older order of the table with the same dishes is not this approval's.
        if (!approvedFrom.madeSince(createdAtOf(order.value(u"createdAt")), reply, skew))
            return std::nullopt;
        std::optional<RelayedKot> kot;
        try {
            kot = RelayedKot::fromOrder(order, groupTable);
        } catch (const std::invalid_argument&) {
            return std::nullopt; // another order, unreadable: not the one looked for
        }
        // The parsed table name is already trimmed, hence the trim on the other side; an order
        // without a table equals an empty name. Cancelled and unreadable items are not in `lines`,
        // so an order of three items with one cancelled matches two dishes.
        if (!kot->qrOrder || kot->tableName.value_or(QString()) != tableName.trimmed() ||
            kot->lines.size() != dishes.size())
            return std::nullopt;
        // Compared position by position, with exact names: 2 Tea then 1 Cake does not match an
        // order listing 1 Cake then 2 Tea.
        for (qsizetype i = 0; i < dishes.size(); ++i) {
            if (kot->lines.at(i).name != dishes.at(i).first ||
                kot->lines.at(i).quantity != dishes.at(i).second)
                return std::nullopt;
        }
        return kot;
    };
    QCoro::Task<std::optional<RelayedKot>> looking = lookupWith(container, sameOrder);
    std::optional<RelayedKot> found = co_await std::move(looking);
    co_return found;
}
