#pragma once

// A table's bill as the till prints and settles it: the lines handed to the checkout when the table
// pays, and the served lines that estimates and split bills print. Nothing here talks to the server.

#include "features/auth/model/auth_models.h"
#include "features/checkout/model/checkout_state.h"
#include "features/printing/model/print_line.h"
#include "features/tables/model/table_session.h"

#include <QList>
#include <QString>

#include <optional>

// The lines of the checkout: every grouped line whose first item is not cancelled, for all its units
// and its whole amount (complimentary ones included, flagged).
QList<PrintLine> settleLines(const TableSession& session);
// What the orders bill: cancelled and complimentary items count nothing.
double settleSubtotal(const TableSession& session);
// "3 items · 2 KOTs", each count choosing its own word.
QString settleSubtitle(const TableSession& session);
// The number the server gave, else the first order's number, else "".
QString settledBillNumber(const std::optional<QString>& returned, const TableSession& session);

// Served lines only, in the order of the orders and of each order's lines. A line goes by its first
// item: cancelled or not yet served, it is never billed; complimentary and served, it is, as free.
QList<SessionLine> billableLines(const TableSession& session);
// The line's price over its units; the price itself for a line of no units.
double unitPriceOf(const SessionLine& line);
// The line for `quantity` of its units (all of them when none), at its unit price.
PrintLine _toPrintLine(const SessionLine& line, std::optional<int> quantity = std::nullopt);
// The line for `quantity` of its units at the given amount (a split bill's share of it).
PrintLine _toPrintLine(const SessionLine& line, int quantity, double amount);
// The bill model of an estimate slip: what its lines bill, under the signed-in restaurant's tax.
CheckoutState slipBill(const QList<PrintLine>& lines, const std::optional<PosSession>& cashier);
