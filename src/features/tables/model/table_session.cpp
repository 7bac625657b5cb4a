/*
 * Reads the server's JSON for a table's open session into plain value records and works out the
 * counts and sums taken from them. A reply enters through TableSession::fromReply, which settles
 * what its status means, then passes through fromEnvelope to fromJson, which builds the orders,
 * items and history. Both the provider at the end and fetchTableSessionNow use that path. The
 * provider holds the result per table and drops it when the sync bus reports a change that
 * concerns it; fetchTableSessionNow asks once and then publishes such a change itself.
 */
#include "features/tables/model/table_session.h"

#include "core/api/api_constants.h"
#include "core/api/http_client.h"
#include "core/api/server_refusal.h"
#include "core/json_read/json_read.h"
#include "core/reusable_widget/text_cut.h"
#include "core/socket/sync_bus.h"
#include "core/state/provider_container.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/order/model/selected_table.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <chrono>
#include <numeric>

using namespace std::chrono_literals;

namespace {

// Each load keeps its table's session this long from its start, watched or not.
constexpr std::chrono::milliseconds kSessionKeepAlive = 120s;

const QString kSessionCancelled = QStringLiteral("CANCELLED");
const QString kServed = QStringLiteral("SERVED");

bool present(const QJsonValue& value) {
    return !value.isUndefined() && !value.isNull();
}

// Only a JSON true counts. Absent, null, 1 and "true" all read as false, so a malformed flag does
// not make a dish complimentary.
bool flag(const QJsonValue& value) {
    return value.isBool() && value.toBool();
}

// A nested object, or none when absent; any other value makes the record that holds it unreadable.
std::optional<QJsonObject> nested(const QJsonObject& json, QStringView key) {
    const QJsonValue value = json.value(key);
    if (!present(value))
        return std::nullopt;
    if (!value.isObject())
        throw std::runtime_error(QStringLiteral("\"%1\" is not an object").arg(key).toStdString());
    return value.toObject();
}

// A text inside a nested object: "openedBy"."fullName" and the like.
std::optional<QString> nestedText(const QJsonObject& json, QStringView key, QStringView field) {
    const std::optional<QJsonObject> object = nested(json, key);
    return object ? asStrOrNull(object->value(field)) : std::nullopt;
}

int whole(const QJsonValue& value, qint64 fallback = 0) {
    return int(asInt(value, fallback));
}

// The grouping key of an item: equal keys share a line.
QString lineKey(const SessionItem& item) {
    QStringList addOns;
    for (const SessionModifier& modifier : item.modifiers)
        addOns.append(modifier.name);
    // The price covers all units, so lines are compared by unit price: 2 units for 9.00 and 1 unit
    // for 4.50 both give "4.5000" and can share a line. A quantity of 0 takes the price as it is,
    // which avoids dividing by zero.
    const double unitPrice = item.quantity == 0 ? item.price : item.price / item.quantity;
    // The status is part of the key, so a served and a pending unit of one dish stay on separate
    // lines. An item with refunded units adds its own id, which keeps it apart from otherwise
    // equal items.
    const QStringList parts{
        item.name,
        item.variantName.value_or(QString()),
        item.status,
        item.note.value_or(QString()),
        QString::number(item.priority),
        addOns.join(u'|'),
        QString::number(unitPrice, 'f', 4),
        item.isComplimentary ? QStringLiteral("comp") : QString(),
        item.refundedQuantity >= 1 ? item.id : QString(),
    };
    // The null character marks where each part ends. Without it, name "Tea" with variant "Ice"
    // would give the same key as name "TeaIce" with no variant.
    return parts.join(QChar(u'\0'));
}

// Whether a change from the server concerns the session of `tableId`.
bool concerns(const SyncChange& change, const QString& tableId, const std::optional<QString>& selected) {
    const bool isSelected = selected && *selected == tableId;
    // Tested before the scopes, because such a change counts whatever it lists. Only the selected
    // table answers it, so the other sessions held at that moment do not all reload at once.
    if (change.everything)
        return isSelected;
    const bool tableWork = change.scopes.contains(u"tables") || change.scopes.contains(u"orders") ||
                           change.scopes.contains(u"kot");
    if (!tableWork)
        return false;
    return change.tableId ? *change.tableId == tableId : isSelected;
}

} // namespace

// ------------------------------------------------------------------------------------------- records

QString SessionModifier::label() const {
    // Counts of 0 and below also show the bare name.
    return count < 2 ? name : QString::number(count) + QStringLiteral("x ") + name;
}

SessionModifier SessionModifier::fromJson(const QJsonObject& json) {
    SessionModifier modifier;
    const std::optional<QJsonObject> chosen = nested(json, u"modifier");
    // The nested "modifier" record's name wins; without one the add-on's own "name" is used, so
    // both shapes of the JSON can be read.
    modifier.name = chosen && present(chosen->value(u"name")) ? asStr(chosen->value(u"name"))
                                                              : asStr(json.value(u"name"));
    // An add-on sent without a count is taken as one, unlike an item's quantity, which falls back
    // to 0.
    modifier.count = whole(json.value(u"count"), 1);
    return modifier;
}

bool SessionItem::isCancelled() const {
    return status == kSessionCancelled;
}

// The price is already for all units, so it is not multiplied: 3 units with a price of 12.00 add
// 12.00.
double SessionItem::billed() const {
    return isComplimentary || isCancelled() ? 0 : price;
}

QString SessionItem::displayName() const {
    if (variantName && !variantName->isEmpty())
        return name + QStringLiteral(" (") + *variantName + u')';
    return name;
}

SessionItem SessionItem::fromJson(const QJsonObject& json) {
    SessionItem item;
    item.id = asStr(json.value(u"id"));
    item.menuItemId = asStrOrNull(json.value(u"menuItemId"));
    const std::optional<QJsonObject> menuItem = nested(json, u"menuItem");
    // The name recorded with the order comes first, then the menu item's present name, then the
    // custom name of an off-menu dish. When none is given, the default "Item" stays.
    if (present(json.value(u"itemNameAtOrder")))
        item.name = TextCut::name(asStr(json.value(u"itemNameAtOrder")));
    else if (menuItem && present(menuItem->value(u"name")))
        item.name = TextCut::name(asStr(menuItem->value(u"name")));
    else if (present(json.value(u"customName")))
        item.name = TextCut::name(asStr(json.value(u"customName")));
    item.variantName = nestedText(json, u"variant", u"name");
    item.quantity = whole(json.value(u"quantity"));
    item.price = asDouble(json.value(u"price"));
    item.status = asStr(json.value(u"status"));
    item.note = asStrOrNull(json.value(u"note"));
    item.priority = whole(json.value(u"priority"));
    item.refundedQuantity = whole(json.value(u"refundedQuantity"));
    item.isComplimentary = flag(json.value(u"isComplimentary"));
    item.modifiers = parseEach<SessionModifier>(json.value(u"orderItemModifiers"), &SessionModifier::fromJson,
                                                u"SessionModifier");
    return item;
}

int SessionLine::quantity() const {
    return std::accumulate(items.begin(), items.end(), 0,
                           [](int sum, const SessionItem& item) { return sum + item.quantity; });
}

// The starting value must be 0.0: accumulate sums in the type of its start, and a plain 0 would
// cut the fraction off at every step.
double SessionLine::price() const {
    return std::accumulate(items.begin(), items.end(), 0.0,
                           [](double sum, const SessionItem& item) { return sum + item.price; });
}

// Adds billed(), not price, so this can be lower than the sum of the order's line prices, which
// keep complimentary and cancelled items.
double SessionOrder::total() const {
    return std::accumulate(items.begin(), items.end(), 0.0,
                           [](double sum, const SessionItem& item) { return sum + item.billed(); });
}

// Counts units: an item of 2 served and one of 3 cancelled give 2.
int SessionOrder::liveCount() const {
    return std::accumulate(items.begin(), items.end(), 0, [](int sum, const SessionItem& item) {
        return item.isCancelled() ? sum : sum + item.quantity;
    });
}

// One pass over the items: A, B, A gives the lines [A, A] and [B]. A group is created together
// with its first item, which is what lets SessionLine::first() read the front without a check.
QList<SessionLine> SessionOrder::lines() const {
    QList<SessionLine> groups;
    // Holds positions in `groups` rather than pointers, since appending a group can move the
    // others in memory.
    QHash<QString, qsizetype> groupOfKey;
    for (const SessionItem& item : items) {
        const QString key = lineKey(item);
        const auto found = groupOfKey.constFind(key);
        if (found == groupOfKey.constEnd()) {
            // The size before the append is the position the new group is about to take, so this
            // must come first.
            groupOfKey.insert(key, groups.size());
            groups.append(SessionLine{{item}});
        } else {
            groups[*found].items.append(item);
        }
    }
    return groups;
}

SessionOrder SessionOrder::fromJson(const QJsonObject& json) {
    SessionOrder order;
    order.id = asStr(json.value(u"id"));
    order.orderNumber = asStr(json.value(u"orderNumber"));
    order.createdAt = asLocalTimeOrNull(json.value(u"createdAt"));
    order.staffName = nestedText(json, u"staff", u"fullName");
    order.note = asStrOrNull(json.value(u"note"));
    order.items = parseEach<SessionItem>(json.value(u"orderItems"), &SessionItem::fromJson, u"SessionItem");
    return order;
}

MergedTable MergedTable::fromJson(const QJsonObject& json) {
    // Read without nested(), so a "table" of the wrong kind does not throw here; the record's own
    // "name" is used instead.
    const QJsonValue table = json.value(u"table");
    if (table.isObject() && present(table.toObject().value(u"name")))
        return {asStr(table.toObject().value(u"name"))};
    return {asStr(json.value(u"name"))};
}

SessionHistory SessionHistory::fromJson(const QJsonObject& json) {
    SessionHistory history;
    history.type = asStr(json.value(u"type"));
    history.description = asStr(json.value(u"description"));
    // The list may come under either spelling. "item_names" wins unless it is absent or null.
    const QJsonValue names =
        present(json.value(u"item_names")) ? json.value(u"item_names") : json.value(u"itemNames");
    if (present(names)) {
        if (!names.isArray())
            throw std::runtime_error("the item names are not a list");
        for (const QJsonValue name : names.toArray())
            history.itemNames.append(asStr(name));
    }
    history.createdAt = asLocalTimeOrNull(json.value(u"createdAt"));
    history.actorName = nestedText(json, u"actionBy", u"fullName");
    return history;
}

// ------------------------------------------------------------------------------------------- session

int TableSession::itemCount() const {
    return std::accumulate(orders.begin(), orders.end(), 0,
                           [](int sum, const SessionOrder& order) { return sum + order.liveCount(); });
}

double TableSession::total() const {
    return std::accumulate(orders.begin(), orders.end(), 0.0,
                           [](double sum, const SessionOrder& order) { return sum + order.total(); });
}

// An item of 3 units still being prepared adds 1 here, but 3 to itemCount().
int TableSession::pendingCount() const {
    int pending = 0;
    for (const SessionOrder& order : orders)
        for (const SessionItem& item : order.items)
            pending += item.status != kSessionCancelled && item.status != kServed ? 1 : 0;
    return pending;
}

std::vector<std::pair<QString, int>> TableSession::statusCounts() const {
    QHash<QString, int> units;
    for (const SessionOrder& order : orders)
        for (const SessionItem& item : order.items)
            if (!item.isCancelled())
                units[item.status] += item.quantity;
    std::vector<std::pair<QString, int>> counts;
    // This list fixes both the order, which the hash does not keep, and the statuses reported;
    // units under any other status are left out.
    for (const QString& status :
         {QStringLiteral("PENDING"), QStringLiteral("PREPARING"), QStringLiteral("READY"), kServed}) {
        // value() gives 0 for a status that no item has, without adding an entry.
        const int sum = units.value(status);
        if (sum > 0)
            counts.emplace_back(status, sum);
    }
    return counts;
}

// Adds up across orders: 2 units of a menu item in one order and 1 in another give 3. Items
// without a menu item id have no key to be counted under and are skipped.
QMap<QString, int> TableSession::itemCounts() const {
    QMap<QString, int> counts;
    for (const SessionOrder& order : orders)
        for (const SessionItem& item : order.items)
            if (!item.isCancelled() && !item.isComplimentary && item.menuItemId)
                counts[*item.menuItemId] += item.quantity;
    return counts;
}

QList<SessionOrder> TableSession::ordersNewestFirst() const {
    // Positions are sorted instead of the orders, which keeps each order's place in the server's
    // list at hand for breaking ties.
    std::vector<qsizetype> positions(orders.size());
    std::iota(positions.begin(), positions.end(), qsizetype(0));
    std::sort(positions.begin(), positions.end(), [this](qsizetype i, qsizetype j) {
        const std::optional<QDateTime>& a = orders[i].createdAt;
        const std::optional<QDateTime>& b = orders[j].createdAt;
        if (a && b && *a != *b)
            return *a > *b;
        // Orders without a time go after all those with one.
        if (a.has_value() != b.has_value())
            return a.has_value();
        // With equal times, or none on either side, the later in the server's list counts as
        // newer. Times of 10:00, none, 10:05, 10:00 come out as positions 2, 3, 0, 1. Two
        // positions are never equal, so the result does not depend on std::sort, which may reorder
        // ties.
        return i > j;
    });
    QList<SessionOrder> sorted;
    sorted.reserve(orders.size());
    for (const qsizetype i : positions)
        sorted.append(orders[i]);
    return sorted;
}

TableSession TableSession::fromJson(const QJsonObject& json) {
    TableSession session;
    session.id = asStr(json.value(u"id"));
    const QJsonValue tableValue = json.value(u"table");
    // Anything but an object becomes an empty one, so the lookups below find nothing: the id then
    // comes from the session's "tableId".
    const QJsonObject table = tableValue.isObject() ? tableValue.toObject() : QJsonObject();
    session.tableId = present(table.value(u"id")) ? asStr(table.value(u"id")) : asStr(json.value(u"tableId"));
    session.name = TextCut::name(asStr(table.value(u"name")));
    const QJsonValue guests = json.value(u"guestCount");
    // Left as none when not sent, so an unknown guest count stays distinct from 0.
    if (present(guests))
        session.guestCount = whole(guests);
    session.openedBy = nestedText(json, u"openedBy", u"fullName");
    session.isMerged = flag(json.value(u"isMerged"));
    session.mergedTables =
        parseEach<MergedTable>(json.value(u"mergedTables"), &MergedTable::fromJson, u"MergedTable");
    session.orders = parseEach<SessionOrder>(json.value(u"orders"), &SessionOrder::fromJson, u"SessionOrder");
    session.histories = parseEach<SessionHistory>(json.value(u"tableHistories"), &SessionHistory::fromJson,
                                                  u"SessionHistory");
    return session;
}

std::optional<TableSession> TableSession::fromEnvelope(const QJsonObject& body) {
    const QJsonValue session = asMap(body.value(u"data")).value(u"session");
    if (!session.isObject())
        return std::nullopt;
    return fromJson(session.toObject());
}

std::optional<TableSession> TableSession::fromReply(const HttpReply& reply) {
    // Must come before the success test, which would turn the 404 into a thrown refusal.
    if (reply.status == 404)
        return std::nullopt; // the server knows no open session for this table
    if (!reply.isSuccess())
        throw ServerRefusal::fromResponse(reply);
    // Bytes arrived but no JSON value was decoded from them. This has to throw before the next
    // test, which would otherwise report the table as free.
    if (reply.body.isUndefined() && !reply.bytes.trimmed().isEmpty())
        throw TableSessionReplyError("The table's session reply is not JSON.");
    if (!reply.body.isObject())
        return std::nullopt;
    return fromEnvelope(reply.body.toObject());
}

QCoro::Task<std::optional<TableSessionNow>> fetchTableSessionNow(ContainerHandle container, QString tableId) {
    std::optional<TableSessionNow> now;
    // Covers a failed connection, a refusal and an unreadable session alike; `now` then stays
    // empty.
    try {
        const std::shared_ptr<HttpClient> client = container->read(httpClientProvider);
        QCoro::Task<HttpReply> loading = client->get(ApiConstants::tableSession(tableId));
        HttpReply reply = co_await std::move(loading);
        std::optional<TableSession> session = TableSession::fromReply(reply);
        // The reply is moved only here, after fromReply has read it.
        now = TableSessionNow{std::move(session), std::move(reply)};
    } catch (...) {
        // Not known: the caller keeps what it knew before.
    }
    // The container may have gone during the wait, so it is tested again before it is used to
    // publish.
    if (!container)
        co_return std::nullopt;
    // What the cashier looks at shows the same.
    SyncChange change;
    // This scope together with the table's id is what concerns() looks for, so that table's
    // provider reloads. It is published after a failed request too.
    change.scopes = {QStringLiteral("tables")};
    change.tableId = tableId;
    container->read(syncBusProvider)->publish(change);
    co_return now;
}

// ------------------------------------------------------------------------------------------- holder

const ProviderFamily<FutureProvider<std::optional<TableSession>>, QString> tableSessionProvider =
    FutureProvider<std::optional<TableSession>>::family<QString>(
        [](Ref& ref, const QString& tableIdArg) -> QCoro::Task<std::optional<TableSession>> {
            const QString tableId = tableIdArg; // the coroutine keeps its own copy across the await
            ref.keepAliveFor(kSessionKeepAlive);
            // The value itself is not used; the watch ties the session to the restaurant being
            // served.
            ref.watch(servedRestaurantProvider);
            Ref* self = &ref; // the subscription ends with this build, so the Ref outlives every call
            followSync(ref, [self, tableId](const SyncChange& change) {
                // The selection is looked up when a change arrives, so the test goes by the table
                // selected then, not the one selected when the load began.
                if (concerns(change, tableId, self->read(selectedTableProvider)))
                    self->invalidateSelf();
            });
            const std::shared_ptr<HttpClient> client = ref.watch(httpClientProvider);
            // The sync subscription is already in place, so a change that arrives while the
            // request is under way is still heard. `ref` is not used after this point, and the
            // wait relies only on the coroutine's own locals.
            QCoro::Task<HttpReply> loading = client->get(ApiConstants::tableSession(tableId));
            const HttpReply reply = co_await std::move(loading);
            co_return TableSession::fromReply(reply);
        })
        .autoDispose()
        .named("tableSessionProvider");
