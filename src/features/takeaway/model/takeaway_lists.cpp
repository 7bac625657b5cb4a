/*
 * Fetches the takeaway orders and their dishes as two separate providers and reads the replies
 * into records. Each provider subscribes to the same sync scopes, waits for a restaurant id, sends
 * one request and hands the reply to its own reading function, which throws on a refused one. The
 * waiting count is derived from the orders provider through waitingOrders and sends no request.
 * The in-flight flag is kept here as shared state for the dishes dialogs.
 */
#include "features/takeaway/model/takeaway_lists.h"

#include "core/api/http_client.h"
#include "core/api/server_refusal.h"
#include "core/json_read/json_read.h"
#include "core/socket/sync_bus.h"
#include "features/auth/model/session_provider.h"

#include <QJsonArray>

namespace {

// Both providers pass this same list to reloadOnSync, so orders and dishes answer to the same
// signals.
const QStringList kScopes = {QStringLiteral("orders"), QStringLiteral("kot")};

} // namespace

QList<TakeawayOrder> takeawayOrdersFromReply(const HttpReply& reply) {
    if (!reply.isSuccess())
        throw ServerRefusal::fromResponse(reply);
    // The order array sits two levels down, under "data" inside "data", unlike the kitchen
    // tickets, whose groups sit directly under "data".
    const QJsonValue list = asMap(asMap(reply.body).value(u"data")).value(u"data");
    return parseEach<TakeawayOrder>(list, &TakeawayOrder::fromJson, u"TakeawayOrder");
}

TakeawayLines takeawayLinesFromReply(const HttpReply& reply) {
    if (!reply.isSuccess())
        throw ServerRefusal::fromResponse(reply);
    TakeawayLines lines;
    // The groups are flattened into one hash keyed by order id, and those of other types are
    // passed over.
    for (const QJsonValue group : asList(asMap(reply.body).value(u"data"))) {
        if (!group.isObject() || asStr(group.toObject().value(u"groupType")) != QLatin1String("TAKEAWAY"))
            continue;
        for (const QJsonValue order : asList(group.toObject().value(u"orders"))) {
            if (!order.isObject())
                continue;
            const QJsonObject fields = order.toObject();
            // The entry is made even when no dish was read, so dishesOf then finds an empty list
            // rather than nothing.
            lines.insert(asStr(fields.value(u"id")),
                         parseEach<TakeawayLine>(fields.value(u"orderItems"), &TakeawayLine::fromJson,
                                                 u"TakeawayLine"));
        }
    }
    return lines;
}

QList<TakeawayOrder> waitingOrders(const QList<TakeawayOrder>& orders) {
    QList<TakeawayOrder> waiting;
    for (const TakeawayOrder& order : orders)
        if (order.isWaiting())
            waiting.append(order);
    return waiting;
}

const FutureProvider<QList<TakeawayOrder>> takeawayOrdersProvider =
    FutureProvider<QList<TakeawayOrder>>([](Ref& ref) -> QCoro::Task<QList<TakeawayOrder>> {
        // Registered ahead of the early return, so a run that ends without a request has still
        // subscribed.
        reloadOnSync(ref, kScopes);
        const QString restaurantId = ref.watch(restaurantIdProvider);
        if (restaurantId.isEmpty())
            co_return QList<TakeawayOrder>();
        // The shared pointer stays in the coroutine, so the client outlives the suspension while
        // the request is under way.
        const std::shared_ptr<HttpClient> client = ref.watch(httpClientProvider);
        const HttpQuery query = {{QStringLiteral("type"), QStringLiteral("TAKEAWAY")},
                                 {QStringLiteral("restaurantId"), restaurantId},
                                 {QStringLiteral("limit"), QStringLiteral("100")},
                                 {QStringLiteral("page"), QStringLiteral("1")}};
        QCoro::Task<HttpReply> loading = client->get(QStringLiteral("/pos-overview/orders"), query);
        const HttpReply reply = co_await std::move(loading);
        co_return takeawayOrdersFromReply(reply);
    }).named("takeawayOrdersProvider");

const FutureProvider<TakeawayLines> takeawayLinesProvider =
    FutureProvider<TakeawayLines>([](Ref& ref) -> QCoro::Task<TakeawayLines> {
        reloadOnSync(ref, kScopes);
        const QString restaurantId = ref.watch(restaurantIdProvider);
        if (restaurantId.isEmpty())
            co_return TakeawayLines();
        const std::shared_ptr<HttpClient> client = ref.watch(httpClientProvider);
        // No order type is sent with this request, so takeawayLinesFromReply does the filtering on
        // the group type.
        const HttpQuery query = {{QStringLiteral("restaurantId"), restaurantId},
                                 {QStringLiteral("limit"), QStringLiteral("100")}};
        QCoro::Task<HttpReply> loading = client->get(QStringLiteral("/pos-orders/kots/active"), query);
        const HttpReply reply = co_await std::move(loading);
        co_return takeawayLinesFromReply(reply);
    }).named("takeawayLinesProvider");

// Starts false. The dishes dialog raises it around its writes and reads it before starting one.
const StateProvider<bool> takeawayItemChangeInFlightProvider =
    StateProvider<bool>([](Ref&) { return false; }).named("takeawayItemChangeInFlightProvider");

// The shell's badge: the waiting orders of the last list that loaded, 0 before one has.
const Provider<int> waitingTakeawayCountProvider =
    Provider<int>([](Ref& ref) {
        const AsyncValue<QList<TakeawayOrder>>& orders = ref.watch(takeawayOrdersProvider);
        return orders.hasValue() ? int(waitingOrders(orders.value()).size()) : 0;
    }).named("waitingTakeawayCountProvider");
