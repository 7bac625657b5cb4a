#pragma once

// The two lists behind the takeaway board, both read from the restaurant's server and reloaded only
// by invalidation (the sync signals "orders" and "kot", a sent takeaway order, an accepted write):
// the takeaway orders, and the dishes of each takeaway order from the active kitchen tickets.

#include "core/api/http_reply.h"
#include "core/state/provider.h"
#include "features/takeaway/model/takeaway_order.h"

#include <QHash>
#include <QList>
#include <QString>

using TakeawayLines = QHash<QString, QList<TakeawayLine>>; // order id to its dishes, in server order

// The first page (100) of takeaway orders, whatever their status, in server order; empty and
// unrequested while signed out.
extern const FutureProvider<QList<TakeawayOrder>> takeawayOrdersProvider;
// The dishes of the takeaway groups of "/pos-orders/kots/active"; a later entry of an order wins.
extern const FutureProvider<TakeawayLines> takeawayLinesProvider;

// True while a dish change of any dishes dialog is being written; a second one is refused meanwhile.
extern const StateProvider<bool> takeawayItemChangeInFlightProvider;

// The replies read; a status outside 2xx throws ServerRefusal::fromResponse.
QList<TakeawayOrder> takeawayOrdersFromReply(const HttpReply& reply);
TakeawayLines takeawayLinesFromReply(const HttpReply& reply);

// The selling shell's "Takeaway" badge: the waiting orders of the last list that loaded, 0 before one
// has.
extern const Provider<int> waitingTakeawayCountProvider;

// The orders still to be collected, in server order.
QList<TakeawayOrder> waitingOrders(const QList<TakeawayOrder>& orders);
