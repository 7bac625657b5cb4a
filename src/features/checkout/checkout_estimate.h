#pragma once

#include "features/printing/model/print_line.h"

#include <QList>
#include <QString>

#include <optional>

// What a checkout is about, as its caller gives it: the bill panel prints its estimate from this.
struct CheckoutEstimate {
    QList<PrintLine> lines{};
    // "" for a counter sale and a table, the order number for a takeaway order.
    QString billRef{};
    // "Counter sale", "Dine in" or "Takeaway".
    QString kindLabel{};
    std::optional<QString> tableName{};
    std::optional<QString> customerName{};
};
