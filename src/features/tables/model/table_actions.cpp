/*
 * Sends table changes to the server and, once one is accepted, invalidates the floor plan and the
 * sessions of the tables involved so that they load again. Each action builds its JSON body,
 * passes it to the shared post or put helper and waits; a reply outside 2xx becomes a
 * TableActionFailure, which skips the reload and reaches the caller. Table ids serve the reload
 * and are sent only where the request needs them. The actions take their arguments by value
 * because they are coroutines and use them again after the wait.
 */
#include "features/tables/model/table_actions.h"

#include "core/api/api_constants.h"
#include "core/api/dish_status_body.h"
#include "core/api/server_refusal.h"
#include "core/json_read/json_read.h"
#include "features/pos/order/model/floor_plan.h"
#include "features/tables/model/table_session.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

const QString kDefaultMessage = QStringLiteral("That did not work. Try again.");

// The default stands in only when no message is found; a message that is present but blank passes
// through as it is.
QString refusalMessage(const QJsonValue& body) {
    return serverMessage(body).value_or(kDefaultMessage);
}

} // namespace

// The what() text is made from the member, since the parameter has already been moved from. This
// relies on m_message being declared before m_what, because members are initialised in declaration
// order.
TableActionFailure::TableActionFailure(QString message, RefusalKind kind)
    : m_message(std::move(message)), m_kind(kind), m_what(m_message.toUtf8()) {}

TableActions::TableActions(std::shared_ptr<HttpClient> client, ProviderContainer* container)
    : m_client(std::move(client)), m_container(container) {}

// Both 200 and 299 pass, while a redirect such as 302 counts as a refusal. The failure carries the
// kind as well as the text, so a caller can treat a signed-out refusal differently from others.
void TableActions::_throwIfRefused(const HttpReply& reply) {
    if (reply.status >= 200 && reply.status <= 299)
        return;
    throw TableActionFailure(refusalMessage(reply.body), ServerRefusal::fromResponse(reply).kind());
}

QCoro::Task<void> TableActions::_post(QString path, OrderedJson body) {
    // The local copy keeps the client alive in the coroutine's frame for the whole wait, even if
    // this object lets go of its own.
    std::shared_ptr<HttpClient> client = m_client;
    // A named task: GCC 12 may destroy the temporaries of a co_await expression twice.
    QCoro::Task<HttpReply> posting = client->post(path, body);
    const HttpReply reply = co_await std::move(posting);
    _throwIfRefused(reply);
}

QCoro::Task<void> TableActions::_put(QString path, OrderedJson body) {
    std::shared_ptr<HttpClient> client = m_client;
    // Held in a named task for the same reason as in _post.
    QCoro::Task<HttpReply> putting = client->put(path, body);
    const HttpReply reply = co_await std::move(putting);
    _throwIfRefused(reply);
}

// Reached only after the server has accepted the change, because a refusal throws before it. The
// floor plan is invalidated for every change, the sessions only for the ids passed in, so an
// action must name each table whose bill it altered.
void TableActions::_refresh(const QStringList& tableIds) {
    m_container->invalidate(floorPlanProvider);
    for (const QString& tableId : tableIds)
        m_container->invalidate(tableSessionProvider(tableId));
}

// Absent values are left out of the body rather than sent as null. Making 2 units free with no
// reason gives complimentary true and quantity 2, with no reason key.
OrderedJson TableActions::complimentaryBody(bool complimentary, const std::optional<int>& quantity,
                                            const std::optional<QString>& reason) {
    OrderedJson body = OrderedJson::object();
    body.add(u"complimentary", complimentary);
    if (reason)
        body.add(u"reason", *reason);
    if (quantity)
        body.add(u"quantity", *quantity);
    return body;
}

// Items keep the order in which they were picked. A dish without a quantity is sent with its id
// alone; with a quantity of 2 its object also carries that number. The target key appears only
// when a table was given.
OrderedJson TableActions::transferItemsBody(const QList<PickedDish>& items,
                                            const std::optional<QString>& targetTableId) {
    OrderedJson list = OrderedJson::array();
    for (const PickedDish& dish : items) {
        OrderedJson item = OrderedJson::object();
        item.add(u"orderItemId", dish.orderItemId);
        if (dish.quantity)
            item.add(u"quantity", *dish.quantity);
        list.append(item);
    }
    OrderedJson body = OrderedJson::object();
    body.add(u"items", list);
    if (targetTableId)
        body.add(u"targetTableId", *targetTableId);
    return body;
}

// The lock works only while a shared_ptr owns this object; otherwise it yields null and keeps
// nothing alive. It is taken before the first wait because the owner may drop its pointer while
// the request is under way, and _refresh still needs the members afterwards.
QCoro::Task<void> TableActions::voidSession(QString tableId, QString reason) {
    const std::shared_ptr<TableActions> keep = weak_from_this().lock(); // lives until the reload
    OrderedJson body = OrderedJson::object();
    body.add(u"tableId", tableId).add(u"reason", reason);
    QCoro::Task<void> call = _post(QStringLiteral("/pos-tables/void-session"), body);
    co_await std::move(call);
    _refresh({tableId});
}

// Only the table taken out is reloaded along with the floor plan; the ids of the others in the
// group are not known here.
QCoro::Task<void> TableActions::unmergeTable(QString tableId) {
    const std::shared_ptr<TableActions> keep = weak_from_this().lock(); // lives until the reload
    OrderedJson body = OrderedJson::object();
    body.add(u"tableId", tableId).add(u"dissolveGroup", false);
    QCoro::Task<void> call = _post(QStringLiteral("/pos-tables/unmerge-table"), body);
    co_await std::move(call);
    _refresh({tableId});
}

// Both tables are reloaded, since each of them now belongs to the shared bill.
QCoro::Task<void> TableActions::mergeTables(QString sourceTableId, QString targetTableId) {
    const std::shared_ptr<TableActions> keep = weak_from_this().lock(); // lives until the reload
    OrderedJson body = OrderedJson::object();
    body.add(u"sourceTableId", sourceTableId).add(u"targetTableId", targetTableId);
    QCoro::Task<void> call = _post(QStringLiteral("/pos-tables/merge-tables"), body);
    co_await std::move(call);
    _refresh({sourceTableId, targetTableId});
}

// The old table is reloaded as well as the new one, because its bill has left it.
QCoro::Task<void> TableActions::changeTable(QString currentTableId, QString newTableId) {
    const std::shared_ptr<TableActions> keep = weak_from_this().lock(); // lives until the reload
    OrderedJson body = OrderedJson::object();
    body.add(u"currentTableId", currentTableId).add(u"newTableId", newTableId);
    QCoro::Task<void> call = _post(QStringLiteral("/pos-tables/change-table"), body);
    co_await std::move(call);
    _refresh({currentTableId, newTableId});
}

QCoro::Task<void> TableActions::transferItems(QString sourceTableId, QList<PickedDish> items,
                                              std::optional<QString> targetTableId) {
    const std::shared_ptr<TableActions> keep = weak_from_this().lock(); // lives until the reload
    const OrderedJson body = transferItemsBody(items, targetTableId);
    QCoro::Task<void> call = _post(QStringLiteral("/pos-tables/transfer-items"), body);
    co_await std::move(call);
    // The source has lost dishes in either case; the target joins the reload only when one was
    // named, matching the request body.
    QStringList reload{sourceTableId};
    if (targetTableId)
        reload.append(*targetTableId);
    _refresh(reload);
}

// The source table is not part of the request, which identifies the ticket by its order id; it is
// passed in so that its session can be reloaded.
QCoro::Task<void> TableActions::transferKot(QString sourceTableId, QString orderId, QString targetTableId) {
    const std::shared_ptr<TableActions> keep = weak_from_this().lock(); // lives until the reload
    OrderedJson body = OrderedJson::object();
    body.add(u"orderId", orderId).add(u"targetTableId", targetTableId);
    QCoro::Task<void> call = _post(QStringLiteral("/pos-tables/transfer-kot"), body);
    co_await std::move(call);
    _refresh({sourceTableId, targetTableId});
}

// The order id goes into the path and the table id is used for the reload alone, so a wrong table
// id would still change the KOT but leave its table's session stale.
QCoro::Task<void> TableActions::setKotStatus(QString orderId, QString status, std::optional<QString> reason,
                                             QString tableId) {
    const std::shared_ptr<TableActions> keep = weak_from_this().lock(); // lives until the reload
    QCoro::Task<void> call = _put(ApiConstants::orderItemsStatus(orderId), dishStatusBody(status, reason));
    co_await std::move(call);
    _refresh({tableId});
}

// Takes two different ids: the session id addresses the request, the table id picks which session
// provider to invalidate.
QCoro::Task<void> TableActions::setSessionStatus(QString sessionId, QString status,
                                                 std::optional<QString> reason, QString tableId) {
    const std::shared_ptr<TableActions> keep = weak_from_this().lock(); // lives until the reload
    QCoro::Task<void> call = _put(ApiConstants::sessionItemsStatus(sessionId), dishStatusBody(status, reason));
    co_await std::move(call);
    _refresh({tableId});
}

QCoro::Task<void> TableActions::setItemStatus(QString orderItemId, QString status,
                                              std::optional<QString> reason, bool refresh, QString tableId) {
    const std::shared_ptr<TableActions> keep = weak_from_this().lock(); // lives until the reload
    QCoro::Task<void> call = _put(ApiConstants::updateItemStatus(orderItemId), dishStatusBody(status, reason));
    co_await std::move(call);
    // With refresh false an accepted change leaves the floor plan and session as they were loaded,
    // so the caller has to bring them up to date. A refusal throws before this point whatever the
    // flag says.
    if (refresh)
        _refresh({tableId});
}

// Changes part of a line: for a line of 5, a quantity of 2 asks for the new status on 2 units. The
// quantity is passed on unchecked, so its range is the caller's concern.
QCoro::Task<void> TableActions::setPartialStatus(QString orderItemId, int quantity, QString status,
                                                 std::optional<QString> reason, bool refresh,
                                                 QString tableId) {
    const std::shared_ptr<TableActions> keep = weak_from_this().lock(); // lives until the reload
    QCoro::Task<void> call =
        _put(ApiConstants::partialItemStatus(orderItemId), partialDishStatusBody(quantity, status, reason));
    co_await std::move(call);
    if (refresh)
        _refresh({tableId});
}

// The flag works both ways: true makes the dish complimentary, false takes that back. Without a
// quantity the body names no number of units.
QCoro::Task<void> TableActions::setComplimentary(QString orderItemId, bool complimentary,
                                                 std::optional<int> quantity, std::optional<QString> reason,
                                                 bool refresh, QString tableId) {
    const std::shared_ptr<TableActions> keep = weak_from_this().lock(); // lives until the reload
    QCoro::Task<void> call = _put(ApiConstants::itemComplimentary(orderItemId),
                                  complimentaryBody(complimentary, quantity, reason));
    co_await std::move(call);
    if (refresh)
        _refresh({tableId});
}

// Creating the object through make_shared is what lets the actions lock a pointer to themselves.
// The container is handed over as a plain address, so it must outlive the actions and the requests
// they have running.
std::shared_ptr<TableActions> buildTableActions(Ref& ref) {
    return std::make_shared<TableActions>(ref.watch(httpClientProvider), &ref.container());
}

const Provider<std::shared_ptr<TableActions>> tableActionsProvider =
    Provider<std::shared_ptr<TableActions>>(buildTableActions).named("tableActionsProvider");
