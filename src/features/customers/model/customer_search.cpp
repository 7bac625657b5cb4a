/*
 * Turns a typed query into a request for customers, and the JSON that comes back into a list. The
 * provider picks one of two endpoints by whether the trimmed query is blank, awaits the reply and
 * hands its body to customersFromReply, which finds the list and lets PosCustomer::fromJson read
 * each element in turn.
 */
#include "features/customers/model/customer_search.h"

#include "core/api/http_client.h"
#include "features/auth/model/session_provider.h"

#include <QJsonArray>
#include <QJsonObject>

QList<PosCustomer> customersFromReply(const QJsonValue& body) {
    if (!body.isObject())
        return {};
    QJsonValue data = body.toObject().value(QLatin1String("data"));
    // Unwraps one level at most: {"data": {"data": [...]}} gives the inner list, while a third
    // nested object is still no array below and reads as no customers.
    if (data.isObject())
        data = data.toObject().value(QLatin1String("data"));
    if (!data.isArray())
        return {};
    QList<PosCustomer> customers;
    for (const QJsonValue element : data.toArray()) {
        if (!element.isObject())
            throw RecordFormatError("a customer in the search reply is not an object");
        customers.append(PosCustomer::fromJson(element.toObject()));
    }
    return customers;
}

const ProviderFamily<FutureProvider<QList<PosCustomer>>, QString> customerSearchProvider =
    FutureProvider<QList<PosCustomer>>::family<QString>(
        [](Ref& ref, const QString& query) -> QCoro::Task<QList<PosCustomer>> {
            ref.keepAliveFor(kCustomerSearchKeep); // from the start of this load
            ref.watch(servedRestaurantProvider);   // another restaurant's customers are not these
            const std::shared_ptr<HttpClient> client = ref.read(httpClientProvider);
            const QString trimmed = query.trimmed();
            HttpQuery params;
            QString path;
            // A query of nothing but spaces trims to empty, so it takes the list endpoint with its
            // limit and is not sent as a search.
            if (trimmed.isEmpty()) {
                path = QStringLiteral("/pos-customers/all");
                params.append({QStringLiteral("limit"), QStringLiteral("30")});
            } else {
                path = QStringLiteral("/pos-customers/search");
                params.append({QStringLiteral("query"), trimmed});
            }
            QCoro::Task<HttpReply> searching = client->get(path, params);
            const HttpReply reply = co_await std::move(searching);
            // The status is not tested: a refusal carries no list and reads as nobody.
            co_return customersFromReply(reply.body);
        })
        .autoDispose()
        .named("customerSearchProvider");
