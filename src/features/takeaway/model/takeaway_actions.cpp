/*
 * Turns a status change into a path and a JSON body, which the public setters hand to one shared
 * coroutine, put. That coroutine sends the request, lets _check throw on a refused reply, and only
 * then has _refresh invalidate the lists. Errors travel back to the caller through the awaited
 * tasks.
 */
#include "features/takeaway/model/takeaway_actions.h"

#include "core/api/api_constants.h"
#include "core/api/dish_status_body.h"
#include "core/api/server_refusal.h"
#include "core/state/provider_container.h"
#include "features/takeaway/model/takeaway_lists.h"

TakeawayActions::TakeawayActions(std::shared_ptr<HttpClient> client, ContainerHandle container)
    : m_client(std::move(client)), m_container(std::move(container)) {}

// The reason is not tied to the status: a given but empty one still adds the key, while nullopt
// leaves it out.
OrderedJson TakeawayActions::orderStatusBody(const QString& status, const std::optional<QString>& reason) {
    OrderedJson body = OrderedJson::object();
    body.add(u"status", status);
    if (reason)
        body.add(u"reason", *reason);
    return body;
}

void TakeawayActions::_check(const HttpReply& reply) {
    if (!reply.isSuccess())
        throw ServerRefusal::fromResponse(reply);
}

void TakeawayActions::_refresh() {
    // The reply can arrive after the container has gone; the write still counts as done.
    if (!m_container)
        return;
    m_container->invalidate(takeawayOrdersProvider);
    m_container->invalidate(takeawayLinesProvider);
}

// Path and body are taken by value because the coroutine outlives the caller's expression. The
// object must be owned by a shared_ptr, or shared_from_this throws.
QCoro::Task<void> TakeawayActions::put(QString path, OrderedJson body) {
    const std::shared_ptr<TakeawayActions> keep = shared_from_this(); // lives until the reload
    std::shared_ptr<HttpClient> client = m_client;
    // A named task: GCC 12 may destroy the temporaries of a co_await expression twice.
    QCoro::Task<HttpReply> putting = client->put(path, body);
    const HttpReply reply = co_await std::move(putting);
    _check(reply);
    keep->_refresh();
}

QCoro::Task<void> TakeawayActions::setStatus(QString orderId, QString status, std::optional<QString> reason) {
    QCoro::Task<void> call = put(ApiConstants::orderStatus(orderId), orderStatusBody(status, reason));
    co_await std::move(call);
}

QCoro::Task<void> TakeawayActions::setItemStatus(QString itemId, QString status,
                                                 std::optional<QString> reason) {
    QCoro::Task<void> call = put(ApiConstants::updateItemStatus(itemId), dishStatusBody(status, reason));
    co_await std::move(call);
}

QCoro::Task<void> TakeawayActions::setPartialItemStatus(QString itemId, int quantity, QString status,
                                                        std::optional<QString> reason) {
    QCoro::Task<void> call =
        put(ApiConstants::partialItemStatus(itemId), partialDishStatusBody(quantity, status, reason));
    co_await std::move(call);
}

std::shared_ptr<TakeawayActions> buildTakeawayActions(Ref& ref) {
    // Watching the client rebuilds the service when the client changes; a put already under way
    // keeps its old service and client.
    return std::make_shared<TakeawayActions>(ref.watch(httpClientProvider), ref.container().handle());
}

const Provider<std::shared_ptr<TakeawayActions>> takeawayActionsProvider =
    Provider<std::shared_ptr<TakeawayActions>>(buildTakeawayActions).named("takeawayActionsProvider");
