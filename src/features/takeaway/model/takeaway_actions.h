#pragma once

// The three status writes of the takeaway board and its dishes dialog. Each completes on a 2xx reply
// and then reloads both takeaway lists; another status below 500 throws ServerRefusal::fromResponse,
// and the client's HttpFailure (5xx, time-out, no connection) passes through; neither reloads.

#include "core/api/http_client.h"
#include "core/json_read/json_write.h"
#include "core/state/container_handle.h"
#include "core/state/provider.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class TakeawayActions : public std::enable_shared_from_this<TakeawayActions> {
public:
    TakeawayActions(std::shared_ptr<HttpClient> client, ContainerHandle container);
    virtual ~TakeawayActions() = default;

    // The whole order; the reason goes whenever one is given.
    virtual QCoro::Task<void> setStatus(QString orderId, QString status, std::optional<QString> reason);
    // One dish, all of it; the reason goes only with "CANCELLED".
    virtual QCoro::Task<void> setItemStatus(QString itemId, QString status, std::optional<QString> reason);
    // Part of one dish; the reason goes only with "CANCELLED".
    virtual QCoro::Task<void> setPartialItemStatus(QString itemId, int quantity, QString status,
                                                   std::optional<QString> reason);

    // The bodies, keys in the server's order.
    static OrderedJson orderStatusBody(const QString& status, const std::optional<QString>& reason);

    static void _check(const HttpReply& reply);

protected:
    void _refresh();

private:
    QCoro::Task<void> put(QString path, OrderedJson body);

    std::shared_ptr<HttpClient> m_client;
    ContainerHandle m_container;
};

std::shared_ptr<TakeawayActions> buildTakeawayActions(Ref& ref);
// One service per HTTP client.
extern const Provider<std::shared_ptr<TakeawayActions>> takeawayActionsProvider;
