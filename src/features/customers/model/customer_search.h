#pragma once

#include "core/state/provider.h"
#include "features/customers/model/pos_customer.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <chrono>

// How long a search is kept from the start of its load, so that the same query asked again is
// answered without a new request.
inline constexpr std::chrono::seconds kCustomerSearchKeep{30};

// The customers of a search reply, in the server's order: the reply's "data", or the "data" inside
// it, when that is a list; anything else is no customers. A customer that cannot be read throws
// RecordFormatError: a half-read list would hide who the cashier is looking for.
QList<PosCustomer> customersFromReply(const QJsonValue& body);

// The customers matching a query (trimmed; blank lists everyone, at most 30). Dropped once nobody
// watches it and its keep has run out; searched again when the till serves another restaurant.
extern const ProviderFamily<FutureProvider<QList<PosCustomer>>, QString> customerSearchProvider;
