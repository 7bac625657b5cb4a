/*
 * Turns a table session into lines and figures for the till. Two selections stand apart: the
 * checkout takes lines whose first item is not cancelled, while estimates and split bills take
 * only served ones. Both are written out through printLineOf, so a dish reads the same on either,
 * and slipBill adds up finished print lines.
 */
#include "features/table_bill/model/table_bill.h"

namespace {

const QString kServed = QStringLiteral("SERVED");

// Name, modifiers, note and the complimentary flag come from the first item alone; quantity and
// amount are the caller's, which lets a split bill print part of a line.
PrintLine printLineOf(const SessionLine& line, int quantity, double amount) {
    const SessionItem& first = line.first();
    PrintLine print;
    print.name = first.displayName(); // already holds the variant
    print.quantity = quantity;
    print.amount = amount;
    for (const SessionModifier& modifier : first.modifiers)
        print.modifiers.append(modifier.label());
    print.note = first.note;
    print.priority = 0;
    print.complimentary = first.isComplimentary;
    return print;
}

} // namespace

QList<PrintLine> settleLines(const TableSession& session) {
    QList<PrintLine> lines;
    for (const SessionOrder& order : session.orders)
        for (const SessionLine& line : order.lines())
            if (!line.first().isCancelled())
                lines.append(printLineOf(line, line.quantity(), line.price()));
    return lines;
}

// Adds the orders' own totals, not the amounts of settleLines, which still carry the price of
// complimentary lines.
double settleSubtotal(const TableSession& session) {
    double subtotal = 0;
    for (const SessionOrder& order : session.orders)
        subtotal += order.total();
    return subtotal;
}

QString settleSubtitle(const TableSession& session) {
    const int items = session.itemCount();
    const int kots = int(session.orders.size());
    return QString::number(items) + (items == 1 ? QStringLiteral(" item") : QStringLiteral(" items")) +
           QStringLiteral(" · ") + QString::number(kots) +
           (kots == 1 ? QStringLiteral(" KOT") : QStringLiteral(" KOTs"));
}

QString settledBillNumber(const std::optional<QString>& returned, const TableSession& session) {
    if (returned)
        return *returned;
    return session.orders.isEmpty() ? QString() : session.orders.front().orderNumber;
}

QList<SessionLine> billableLines(const TableSession& session) {
    QList<SessionLine> billable;
    for (const SessionOrder& order : session.orders)
        for (const SessionLine& line : order.lines())
            if (line.first().status == kServed)
                billable.append(line);
    return billable;
}

double unitPriceOf(const SessionLine& line) {
    const int units = line.quantity();
    return units == 0 ? line.price() : line.price() / units;
}

// Two units of a three-unit line priced 300.00 print at 200.00; a line of no units prints at 0.
PrintLine _toPrintLine(const SessionLine& line, std::optional<int> quantity) {
    const int units = quantity.value_or(line.quantity());
    return printLineOf(line, units, unitPriceOf(line) * units);
}

PrintLine _toPrintLine(const SessionLine& line, int quantity, double amount) {
    return printLineOf(line, quantity, amount);
}

// Complimentary lines stay on the slip but add nothing here. Without a cashier the tax fields keep
// the defaults of CheckoutState.
CheckoutState slipBill(const QList<PrintLine>& lines, const std::optional<PosSession>& cashier) {
    CheckoutState bill;
    for (const PrintLine& line : lines)
        if (!line.complimentary)
            bill.subtotal += line.amount;
    if (cashier) {
        bill.taxEnabled = cashier->taxEnabled;
        bill.taxName = cashier->taxName.trimmed().isEmpty() ? QStringLiteral("Tax") : cashier->taxName;
        bill.taxPercent = cashier->taxPercent;
        bill.taxInclusive = cashier->taxInclusive;
    }
    return bill;
}
