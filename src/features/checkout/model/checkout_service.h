#pragma once

// The till's writer of orders: a cart and its target become a kitchen order on the server. Each call
// is one POST through the shared HTTP client; the server computes the bill, so bodies carry lines,
// never totals.

#include "core/api/http_client.h"
#include "core/api/server_refusal.h"
#include "core/state/provider.h"
#include "features/pos/order/model/cart.h"
#include "features/pos/order/model/order_type.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

// What the server said about a kitchen order it accepted. Fields are none when the reply lacked them.
struct SentOrder {
    std::optional<QString> orderNumber;
    std::optional<QString> id;
    std::optional<QString> printTicketId; // the server's print ledger delivers the tickets
    bool routedToHub = false;             // the print hub prints this order

    bool operator==(const SentOrder&) const = default;
};

// A refused checkout call (a status below 500 outside 2xx), with the server's words for the cashier.
class CheckoutFailure : public std::exception {
public:
    CheckoutFailure(QString message, RefusalKind kind);

    const QString& message() const { return m_message; }
    RefusalKind kind() const { return m_kind; }
    const char* what() const noexcept override { return m_what.constData(); }

    // The body's "message" (a list joined by line breaks, anything else as text), or "The bill was not
    // settled." without one; the kind as ServerRefusal::fromResponse gives it.
    static CheckoutFailure fromReply(const HttpReply& reply);

private:
    QString m_message;
    RefusalKind m_kind;
    QByteArray m_what;
};

class CheckoutService {
public:
    // The container is where the service reloads what an order changes. An order answered after the
    // container went fails with std::logic_error.
    CheckoutService(std::shared_ptr<HttpClient> client, ProviderContainer* container);
    virtual ~CheckoutService() = default;

    // POST "/pos-orders/create". On 2xx it reloads the floor plan (and the table's session) and gives
    // what the reply said; another status below 500 throws CheckoutFailure; a 5xx or a transport
    // failure throws the client's HttpFailure. Nothing is reloaded on a failure.
    virtual QCoro::Task<SentOrder> sendToKitchen(Cart cart, OrderTarget target);

    // The body of "/pos-orders/create" for a cart and its target.
    static QJsonObject orderBody(const Cart& cart, const OrderTarget& target);
    // The result of an accepted reply ("data" when it is an object), or none; throws CheckoutFailure
    // for any other status.
    static std::optional<QJsonObject> _unwrap(const HttpReply& reply);
    static SentOrder sentOrderFrom(const std::optional<QJsonObject>& result);

private:
    std::shared_ptr<HttpClient> m_client;
    ContainerHandle m_container;
};

std::shared_ptr<CheckoutService> buildCheckoutService(Ref& ref);
// One service per HTTP client, for the whole run.
inline const auto checkoutServiceProvider =
    Provider<std::shared_ptr<CheckoutService>>(buildCheckoutService).named("checkoutServiceProvider");
