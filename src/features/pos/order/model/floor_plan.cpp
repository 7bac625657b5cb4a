/*
 * Turns the server's table reply into a FloorPlan in stages. `fromReply` checks the status and
 * that the body was JSON, `fromReplyBody` unwraps "data", and the `fromJson` functions read the
 * single tables and spaces. Missing parts become empty values, while parts of the wrong shape
 * mostly throw, so that a garbled reply is not shown as an empty floor. The provider at the end
 * makes the request and runs it again on sync events.
 */
#include "features/pos/order/model/floor_plan.h"

#include "core/api/http_client.h"
#include "core/api/server_refusal.h"
#include "core/json_read/json_read.h"
#include "core/reusable_widget/text_cut.h"
#include "core/socket/sync_bus.h"

#include <QJsonArray>

#include <algorithm>
#include <stdexcept>

namespace {

// A key that is absent reads as undefined and an explicit null as null; both count as missing
// here.
bool present(const QJsonValue& value) {
    return !value.isUndefined() && !value.isNull();
}

// Each element in its text form. Present and not a list makes the table unreadable.
QStringList texts(const QJsonObject& json, QStringView key) {
    const QJsonValue value = json.value(key);
    QStringList list;
    if (!present(value))
        return list;
    if (!value.isArray())
        throw std::runtime_error(QStringLiteral("\"%1\" is not a list").arg(key).toStdString());
    for (const QJsonValue element : value.toArray())
        list.append(asStr(element));
    return list;
}


// More lenient than `texts`: a value that is not a list gives no links, and elements that are not
// objects are skipped.
QList<PosTableLink> links(const QJsonValue& value) {
    QList<PosTableLink> list;
    if (!value.isArray())
        return list;
    for (const QJsonValue element : value.toArray()) {
        if (!element.isObject())
            continue;
        const QJsonObject link = element.toObject();
        list.append({asStr(link.value(u"id")), TextCut::name(asStr(link.value(u"name")))});
    }
    return list;
}

} // namespace

PosSpace PosSpace::fromJson(const QJsonObject& json) {
    return {asStr(json.value(u"id")), TextCut::name(asStr(json.value(u"name")))};
}

QString PosTable::groupKey() const {
    if (mergedWith.isEmpty())
        return id;
    // The table's own id goes in because `mergedWith` names its partners. Table 9 linked to 10 and
    // table 10 linked to 9 both give "10|9"; in a group of three, the keys agree only if each
    // table lists the other two.
    QStringList ids{id};
    for (const PosTableLink& link : mergedWith)
        ids.append(link.id);
    // QString's operator< compares UTF-16 code units: plain text order.
    std::sort(ids.begin(), ids.end());
    return ids.join(u'|');
}

PosTable PosTable::fromJson(const QJsonObject& json) {
    PosTable table;
    table.id = asStr(json.value(u"id"));
    table.tableName = TextCut::name(asStr(json.value(u"table_name")));
    table.tableCapacity = int(asInt(json.value(u"table_capacity")));
    const QJsonValue status = json.value(u"status");
    table.busy = status.isString() && status.toString() == u"busy";
    table.spaceId = asStrOrNull(json.value(u"spaceId"));
    const QJsonValue stats = json.value(u"orderStats");
    // Without "orderStats" the total and both counts keep their defaults of 0.
    if (present(stats)) {
        if (!stats.isObject())
            throw std::runtime_error("\"orderStats\" is not an object");
        const QJsonObject figures = stats.toObject();
        table.currentTotal = asDouble(figures.value(u"currentTotal"));
        table.pending = int(asInt(figures.value(u"pending")));
        table.served = int(asInt(figures.value(u"served")));
    }
    table.lastUpdated = asLocalTimeOrNull(json.value(u"lastUpdated"));
    table.orderNumbers = texts(json, u"orderNumbers");
    table.customerName = asStrOrNull(json.value(u"customerName"));
    table.itemNames = texts(json, u"itemNames");
    table.mergedWith = links(json.value(u"mergedWith"));
    return table;
}

FloorPlan FloorPlan::fromReplyBody(const QJsonValue& body) {
    if (!present(body))
        return {};
    if (!body.isObject())
        throw FloorPlanReplyError("The floor plan reply is not a JSON object.");
    const QJsonValue data = body.toObject().value(u"data");
    if (!present(data))
        return {};
    if (!data.isObject())
        throw FloorPlanReplyError("The floor plan's \"data\" is not a JSON object.");
    const QJsonObject fields = data.toObject();
    FloorPlan plan;
    plan.tables = parseEach<PosTable>(fields.value(u"tables"), &PosTable::fromJson, u"PosTable");
    plan.spaces = parseEach<PosSpace>(fields.value(u"spaces"), &PosSpace::fromJson, u"PosSpace");
    return plan;
}

FloorPlan FloorPlan::fromReply(const HttpReply& reply) {
    // Checked before the body, because a refusal carries an error and not a plan, and its missing
    // "data" would read as an empty floor.
    if (!reply.isSuccess())
        throw ServerRefusal::fromResponse(reply);
    // An undefined body with bytes behind it is text that did not parse, such as an HTML page sent
    // with status 200. Blank bytes pass on and give the empty plan.
    if (reply.body.isUndefined() && !reply.bytes.trimmed().isEmpty())
        throw FloorPlanReplyError("The floor plan reply is not JSON.");
    return fromReplyBody(reply.body);
}

const FutureProvider<FloorPlan> floorPlanProvider =
    FutureProvider<FloorPlan>([](Ref& ref) -> QCoro::Task<FloorPlan> {
        // Tables carry order totals, order numbers and item names, so a change to orders outdates
        // the plan as much as one to the tables.
        reloadOnSync(ref, {QStringLiteral("tables"), QStringLiteral("orders"), QStringLiteral("kot")});
        // Holding the shared pointer in the coroutine keeps the client alive until the reply
        // arrives, even if its provider is rebuilt meanwhile.
        const std::shared_ptr<HttpClient> client = ref.watch(httpClientProvider);
        const HttpReply reply = co_await client->get(QStringLiteral("/pos-tables/all"));
        co_return FloorPlan::fromReply(reply);
    }).named("floorPlanProvider");
