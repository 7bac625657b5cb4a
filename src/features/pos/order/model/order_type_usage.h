#pragma once

// How often this computer's cashiers picked each order type in the "New Order" dialog, so that the
// most used type is offered first. The counts live in the preference store and never decay.

#include "features/pos/order/model/order_type.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

class OrderTypeUsage {
public:
    OrderTypeUsage() = delete;

    // "pos.orderTypeUses." and the type's wire value.
    static QString _key(PosOrderType type);

    // Counts one more use. Never fails to its caller: a store that cannot be read or written changes
    // nothing.
    static void record(PosOrderType type);

    // The same types, most used first; equal counts keep the given order. Anything failing on the
    // way gives the list as it was.
    static QCoro::Task<QList<PosOrderType>> ranked(QList<PosOrderType> types);
};
