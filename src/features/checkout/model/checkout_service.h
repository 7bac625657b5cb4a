#pragma once

// The till's writer of orders and settlements: a cart and its target become a kitchen order, a finished
// checkout settles a counter sale, a table's open session or a takeaway order. Each call is one POST
// through the shared HTTP client; the server computes the bill, so bodies carry lines, tenders,
// customer, reward and manual discount, never totals or tax.

#include "core/api/http_client.h"
#include "core/api/server_refusal.h"
#include "core/state/provider.h"
#include "features/checkout/model/checkout_state.h"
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

// Whether a failed send may still have reached the server: it timed out, or its link broke, after
// the request went out. A refused connection or a refusal did not.
bool sendMayHaveArrived(const std::exception_ptr& error);

class CheckoutService {
public:
    // The container is where the service reloads what an order changes. An order answered after the
    // container went fails with std::logic_error.
    CheckoutService(std::shared_ptr<HttpClient> client, ProviderContainer* container);
    virtual ~CheckoutService() = default;

    // POST "/pos-orders/create". On 2xx it reloads the floor plan (and the table's session) and gives
    // what the reply said; another status below 500 throws CheckoutFailure; a 5xx or a transport
    // failure throws the client's HttpFailure. Nothing is reloaded on a failure, except one that may
    // have reached the server (sendMayHaveArrived): then the same reload shows what the kitchen got.
    virtual QCoro::Task<SentOrder> sendToKitchen(Cart cart, OrderTarget target);

    // The settlements give the bill number, or none when the server named none. Every 2xx settled
    // the bill, whatever its body (no "data" object, no JSON at all, a body too large or cut short
    // gives no number). A refusal
    // below 500 throws CheckoutFailure; a 5xx or a transport failure throws the client's HttpFailure.
    //
    // POST "/pos-checkout/quick-bill": a counter sale, its lines and payment in one call.
    virtual QCoro::Task<std::optional<QString>> quickBill(CheckoutState state, Cart cart);
    // POST "/pos-checkout": a table's open session. On success the floor and that table reload.
    virtual QCoro::Task<std::optional<QString>> settleTable(CheckoutState state, QString tableId,
                                                            QString tableSessionId);
    // POST "/pos-checkout/takeaway-delivery": a takeaway order that already went to the kitchen.
    virtual QCoro::Task<std::optional<QString>> settleExistingOrder(CheckoutState state, QString orderId);

    // The body of "/pos-orders/create" for a cart and its target.
    static OrderedJson orderBody(const Cart& cart, const OrderTarget& target);
    static OrderedJson quickBillBody(const CheckoutState& state, const Cart& cart);
    static OrderedJson tableSettleBody(const CheckoutState& state, const QString& tableSessionId);
    static OrderedJson takeawaySettleBody(const CheckoutState& state, const QString& orderId);
    // The tenders as the server takes them: each cut to what was still owed, none once the bill is
    // covered, so change is never sent; a bill the reward covers sends [].
    static OrderedJson _payments(const CheckoutState& state);
    // The result of an accepted reply ("data" when it is an object), or none; throws CheckoutFailure
    // for any other status.
    static std::optional<QJsonObject> _unwrap(const HttpReply& reply);
    static SentOrder sentOrderFrom(const std::optional<QJsonObject>& result);
    // "orderNumber" of the result, else of its "order", as text.
    static std::optional<QString> billNumberFrom(const QJsonObject& result);

private:
    QCoro::Task<std::optional<QJsonObject>> settle(QString path, OrderedJson body);
    static std::optional<QString> billNumberOf(const std::optional<QJsonObject>& result);

    std::shared_ptr<HttpClient> m_client;
    ContainerHandle m_container;
};

std::shared_ptr<CheckoutService> buildCheckoutService(Ref& ref);
// One service per HTTP client, for the whole run.
extern const Provider<std::shared_ptr<CheckoutService>> checkoutServiceProvider;
