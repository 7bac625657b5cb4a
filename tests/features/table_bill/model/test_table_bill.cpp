// ctest-label: unit
// A table's bill: what the checkout gets when the table pays (cancelled lines left out, complimentary
// ones flagged at full amount but not billed), the counts under its title, and the served lines that
// estimates and split slips print.

#include "features/table_bill/model/table_bill.h"

#include <QTest>

#include "support/test_main.h"

// QTest::addColumn and QFETCH carry values through QVariant, which needs the type declared. The
// macro has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(TableSession)

namespace {

// The price covers the whole quantity, as in dish("a", "Tea", 3, 15) for three teas at 5.00. Tests
// that care about status or complimentary override the defaults.
SessionItem dish(const QString& id, const QString& name, int quantity, double price,
                 const QString& status = QStringLiteral("SERVED"), bool comp = false) {
    SessionItem item;
    item.id = id;
    // Built from the name and not the id, so two dishes with the same name are the same menu item
    // even when their ids differ.
    item.menuItemId = QStringLiteral("m-") + name;
    item.name = name;
    item.quantity = quantity;
    item.price = price;
    item.status = status;
    item.isComplimentary = comp;
    return item;
}

SessionOrder order(const QString& number, QList<SessionItem> items) {
    SessionOrder o;
    o.id = QStringLiteral("ord-") + number;
    o.orderNumber = number;
    o.items = std::move(items);
    return o;
}

TableSession table(QList<SessionOrder> orders) {
    TableSession s;
    s.id = QStringLiteral("ses-1");
    s.tableId = QStringLiteral("tbl-1");
    s.name = QStringLiteral("T1");
    s.orders = std::move(orders);
    return s;
}

using Seen = QList<std::tuple<QString, int, double, bool>>; // name, units, amount, complimentary

// Reduces print lines to tuples that can be compared as a list in one check. Variant, modifiers,
// note and priority are not in the tuple and need checks of their own.
Seen seen(const QList<PrintLine>& lines) {
    Seen out;
    for (const PrintLine& line : lines)
        out.append({line.name, line.quantity, line.amount, line.complimentary});
    return out;
}

} // namespace

class TestTableBill : public QObject {
    Q_OBJECT

private slots:
    void settleLinesLeaveCancelledOut();
    void settleLineCarriesTheFirstItemsLook();
    void settleSubtitle_data();
    void settleSubtitle();
    void billNumberFallsBackToTheFirstOrder();
    void onlyServedLinesAreBillable();
    void partOfALineAtItsUnitPrice();
    void slipBillLeavesComplimentaryOutAndTakesTheTax();
};

void TestTableBill::settleLinesLeaveCancelledOut() {
    SessionItem momo = dish("i1", "Momo", 2, 640);
    SessionItem naan = dish("i2", "Naan", 1, 120, QStringLiteral("CANCELLED"));
    // Still pending, yet it belongs on the settled bill: settling drops cancelled items, while the
    // served-only rule applies to estimates and split slips.
    SessionItem curry = dish("i3", "Curry", 1, 650, QStringLiteral("PENDING"), true);
    const TableSession session = table({order("1", {momo, naan}), order("2", {curry})});

    QCOMPARE(seen(settleLines(session)), (Seen{{"Momo", 2, 640.0, false}, {"Curry", 1, 650.0, true}}));
    // The complimentary dish is on the bill, at its price, but bills nothing.
    QCOMPARE(settleSubtotal(session), 640.0);
}

void TestTableBill::settleLineCarriesTheFirstItemsLook() {
    SessionItem first = dish("i1", "Momo", 1, 320);
    first.variantName = QStringLiteral("Steamed");
    first.note = QStringLiteral("extra spicy");
    first.priority = 2;
    first.modifiers = {SessionModifier{QStringLiteral("Chutney"), 2},
                       SessionModifier{QStringLiteral("Mayo"), 1}};
    // Copied after all the details are set, so the two items differ in id alone and end up on one
    // line.
    SessionItem second = first;
    second.id = QStringLiteral("i2");
    const QList<PrintLine> lines = settleLines(table({order("1", {first, second})}));

    QCOMPARE(lines.size(), 1);
    // The variant is written into the name, and the separate variant field stays empty so that it
    // isn't shown twice.
    QCOMPARE(lines[0].name, QStringLiteral("Momo (Steamed)"));
    QCOMPARE(lines[0].variant, std::nullopt);
    // Units and prices are added over the items: 1 + 1 units, and 320 + 320 = 640.
    QCOMPARE(lines[0].quantity, 2);
    QCOMPARE(lines[0].amount, 640.0);
    // The count is written in front only when it is above one, hence "2x Chutney" but plain
    // "Mayo".
    QCOMPARE(lines[0].modifiers, (QStringList{"2x Chutney", "Mayo"}));
    QCOMPARE(lines[0].note, std::optional<QString>(QStringLiteral("extra spicy")));
    // The items have priority 2, but the bill line does not take it over.
    QCOMPARE(lines[0].priority, 0);
    QVERIFY(lines[0].areaIds.isEmpty());
}

void TestTableBill::settleSubtitle_data() {
    QTest::addColumn<TableSession>("session");
    QTest::addColumn<QString>("subtitle");
    // The cancelled Naan is not counted as an item, but its order still counts as a KOT.
    QTest::newRow("one unit over two KOTs")
        << table({order("1", {dish("a", "Tea", 1, 60)}), order("2", {dish("b", "Naan", 1, 1, "CANCELLED")})})
        << "1 item · 2 KOTs";
    // Items are counted in units, not lines: one line of three teas gives 3.
    QTest::newRow("three units on one KOT")
        << table({order("1", {dish("a", "Tea", 3, 180)})}) << "3 items · 1 KOT";
    QTest::newRow("nothing") << table({}) << "0 items · 0 KOTs";
}

void TestTableBill::settleSubtitle() {
    QFETCH(TableSession, session);
    QFETCH(QString, subtitle);
    // The leading :: is needed because the test slot has the same name and would hide the free
    // function.
    QCOMPARE(::settleSubtitle(session), subtitle);
}

void TestTableBill::billNumberFallsBackToTheFirstOrder() {
    const TableSession session = table({order("104", {dish("a", "Tea", 1, 60)}), order("107", {})});
    QCOMPARE(settledBillNumber(QStringLiteral("512"), session), QStringLiteral("512"));
    QCOMPARE(settledBillNumber(std::nullopt, session), QStringLiteral("104"));
    // With neither a bill number nor an order to fall back on, the result is an empty string.
    QCOMPARE(settledBillNumber(std::nullopt, table({})), QString());
}

void TestTableBill::onlyServedLinesAreBillable() {
    const TableSession session =
        table({order("1", {dish("a", "Tea", 1, 60), dish("b", "Naan", 1, 120, "READY"),
                           dish("c", "Soup", 1, 90, "CANCELLED")}),
               order("2", {dish("d", "Cake", 1, 10, "SERVED", true), dish("e", "Rice", 2, 200, "PENDING")})});
    QStringList names;
    // Reads the name from the first item of each line. Ready, cancelled and pending dishes must be
    // gone by now, while the complimentary cake stays because it was served.
    for (const SessionLine& line : billableLines(session))
        names.append(line.first().name);
    QCOMPARE(names, (QStringList{"Tea", "Cake"}));
    QVERIFY(billableLines(table({order("1", {dish("e", "Rice", 2, 200, "PENDING")})})).isEmpty());
}

void TestTableBill::partOfALineAtItsUnitPrice() {
    // Four units for 20.00 in all, over two items of the line.
    const TableSession session = table({order("1", {dish("a", "Tea", 3, 15), dish("b", "Tea", 1, 5)})});
    const SessionLine line = billableLines(session).front();
    QCOMPARE(unitPriceOf(line), 5.0);
    // With a unit count the amount is that many units at the unit price. Without one, as in the
    // next check, the whole line is printed.
    QCOMPARE(seen({_toPrintLine(line, 1)}), (Seen{{"Tea", 1, 5.0, false}}));
    QCOMPARE(seen({_toPrintLine(line)}), (Seen{{"Tea", 4, 20.0, false}}));

    SessionLine none;
    // Quantity 0 would mean dividing by zero, so the unit price falls back to the line's price of
    // 30.
    none.items = {dish("z", "Water", 0, 30)};
    QCOMPARE(unitPriceOf(none), 30.0);
}

void TestTableBill::slipBillLeavesComplimentaryOutAndTakesTheTax() {
    PrintLine paid;
    paid.amount = 200;
    PrintLine free;
    free.amount = 10;
    free.complimentary = true;
    // Without a signed-in session there are no tax settings, so tax is off at 0 percent and the
    // name falls back to "Tax".
    const CheckoutState alone = slipBill({paid, free}, std::nullopt);
    QCOMPARE(alone.subtotal, 200.0);
    QVERIFY(!alone.taxEnabled);
    QCOMPARE(alone.taxName, QStringLiteral("Tax"));
    QCOMPARE(alone.taxPercent, 0.0);
    QVERIFY(alone.payments.isEmpty());
    QCOMPARE(alone.discountValue, 0.0);

    PosSession cashier;
    cashier.taxEnabled = true;
    cashier.taxName = QStringLiteral("VAT");
    cashier.taxPercent = 13;
    cashier.taxInclusive = true;
    const CheckoutState taxed = slipBill({paid, free}, cashier);
    // Still 200 and not 210: the tax settings don't bring the complimentary 10 back into the
    // subtotal.
    QCOMPARE(taxed.subtotal, 200.0);
    QVERIFY(taxed.taxEnabled);
    QCOMPARE(taxed.taxName, QStringLiteral("VAT"));
    QCOMPARE(taxed.taxPercent, 13.0);
    QVERIFY(taxed.taxInclusive);
    // The complimentary amount is left out altogether. It is not carried as a tax-exempt amount.
    QCOMPARE(taxed.exemptAmount, 0.0);
}

KELVANE_TEST_GUILESS_MAIN(TestTableBill)
#include "test_table_bill.moc"
