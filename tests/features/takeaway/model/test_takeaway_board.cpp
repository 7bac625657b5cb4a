// ctest-label: unit
// What the takeaway board decides over the records: columns, a card's dish rows and money row, when
// the pay button may be pressed, the bill of a settle, and what a dish change in the dishes dialog
// sends and says.

#include "features/takeaway/model/takeaway_board.h"

#include <QTest>

#include "support/test_main.h"

// Checks the pure decisions behind the takeaway board without a window or a server: each test
// builds records in memory, passes them to a function and compares the returned value. The helpers
// dish() and order() supply fixed field values, and many expected strings and amounts come
// straight from them, so changing a helper default breaks tests further down. Table-driven tests
// are pairs in which the _data slot fills the rows and the slot of the same name fetches them by
// column name. The metatype declaration lets an optional int be stored in such a column.
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// The price grows with the quantity, so it stands for the whole line and not for one piece: a
// quantity of 2 gives 200, which the bill test expects unchanged. The name is built from the id,
// so id "a" gives the "Dish a" seen in the toasts.
TakeawayLine dish(const QString& id, const QString& status, int quantity = 1) {
    TakeawayLine line;
    line.id = id;
    line.name = QStringLiteral("Dish ") + id;
    line.status = status;
    line.quantity = quantity;
    line.price = 100 * quantity;
    return line;
}

// The defaults feed expected values elsewhere: number 17 becomes "#17" in the toasts, the item
// count of 3 becomes "3 items", and the total of 1000 is the amount a paid card shows.
TakeawayOrder order(double remaining, double total = 1000) {
    TakeawayOrder o;
    o.id = QStringLiteral("o1");
    o.orderNumber = QStringLiteral("17");
    o.status = QStringLiteral("READY");
    o.remainingAmount = remaining;
    o.totalAmount = total;
    o.itemsCount = 3;
    return o;
}

} // namespace

// Qt Test finds the private slots through the meta-object, so a test must be declared here to run.
// A slot ending in _data is not run as a test of its own; it is called before its partner, which
// then runs once per row.
class TestTakeawayBoard : public QObject {
    Q_OBJECT

private slots:
    void columns_data();
    void columns();
    void dishRows_data();
    void dishRows();
    void theDishesBlock();
    void money_data();
    void money();
    void texts();
    void theBillLeavesOffCancelledDishes();
    void theCustomerPaysWithoutCredit();
    void dishChange_data();
    void dishChange();
};

// The pair 639 and 640 pins the exact width at which a second column appears. Widths 0 and 250
// still give one column, so a layout that has no size yet never gets zero columns.
void TestTakeawayBoard::columns_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::newRow("1000") << 1000 << 3;
    QTest::newRow("250") << 250 << 1;
    QTest::newRow("2500") << 2500 << 6;
    QTest::newRow("639") << 639 << 1;
    QTest::newRow("640") << 640 << 2;
    QTest::newRow("0") << 0 << 1;
}

void TestTakeawayBoard::columns() {
    QFETCH(int, width);
    QFETCH(int, columns);
    QCOMPARE(TakeawayLayout::columnsFor(width), columns);
}

// With no height limit the answer is four rows, and a height of 200 gives the same four. A height
// of 10 still gives one row, so a cramped card keeps its dish area.
void TestTakeawayBoard::dishRows_data() {
    QTest::addColumn<std::optional<int>>("height");
    QTest::addColumn<int>("rows");
    QTest::newRow("unbounded") << std::optional<int>() << 4;
    QTest::newRow("10") << std::optional<int>(10) << 1;
    QTest::newRow("45") << std::optional<int>(45) << 2;
    QTest::newRow("200") << std::optional<int>(200) << 4;
}

void TestTakeawayBoard::dishRows() {
    QFETCH(std::optional<int>, height);
    QFETCH(int, rows);
    QCOMPARE(TakeawayLayout::dishRowsFor(height), rows);
}

void TestTakeawayBoard::theDishesBlock() {
    const TakeawayOrder o = order(100);
    // Not loaded: the item count.
    QCOMPARE(dishRowsOf(o, std::nullopt, 4).message, std::optional<QString>(QStringLiteral("3 items")));
    // All cancelled, or none at all.
    const QList<TakeawayLine> gone = {dish("a", "CANCELLED")};
    QCOMPARE(dishRowsOf(o, gone, 4).message,
             std::optional<QString>(QStringLiteral("Nothing left on this order.")));
    // An empty list means the dishes have loaded and there are none, which reads differently from
    // nullopt, where only the order's own item count is known.
    QCOMPARE(dishRowsOf(o, QList<TakeawayLine>(), 4).message,
             std::optional<QString>(QStringLiteral("Nothing left on this order.")));

    // 5 dishes, 2 cancelled: 3 rows hold them all; 2 rows hold the first and "+2 more".
    const QList<TakeawayLine> five = {dish("a", "READY"), dish("b", "CANCELLED"), dish("c", "PENDING"),
                                      dish("d", "CANCELLED"), dish("e", "SERVED")};
    // The live dishes are a, c and e. They fill the three rows exactly, so no row is given up for
    // a "more" text.
    const DishRows all = dishRowsOf(o, five, 3);
    QCOMPARE(all.shown.size(), 3);
    // Index 1 is c because the cancelled b is dropped before the rows are filled, while the order
    // of the others is kept.
    QCOMPARE(all.shown.at(1).id, QStringLiteral("c"));
    QVERIFY(!all.more);
    // A height of 40 gives two rows. The "more" text takes one of them, leaving room for a alone,
    // and c and e make up the 2 in "+2 more"; the cancelled dishes are not counted.
    const DishRows two = dishRowsOf(o, five, TakeawayLayout::dishRowsFor(40));
    QCOMPARE(two.shown.size(), 1);
    QCOMPARE(two.shown.at(0).id, QStringLiteral("a"));
    QCOMPARE(two.more, std::optional<QString>(QStringLiteral("+2 more")));
}

void TestTakeawayBoard::money_data() {
    QTest::addColumn<double>("remaining");
    QTest::addColumn<QStringList>("statuses"); // empty: the dishes have not loaded
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("pay");
    QTest::addColumn<bool>("enabled");
    const QStringList ready = {"READY", "SERVED", "CANCELLED"};
    // The border between paid and due lies between 0.004 and 0.006, so a rounding remainder does
    // not keep an order open. A paid card shows the order's total, here 1000, instead of the
    // remainder.
    QTest::newRow("0.004 is paid") << 0.004 << ready << false << "Paid" << 1000.0 << "Paid" << false;
    QTest::newRow("0.006 is due") << 0.006 << ready << false << "Due" << 0.006 << "Take payment" << true;
    // One dish still preparing replaces "Due" with the count and blocks the button, though the
    // amount shown stays the 500 owed.
    QTest::newRow("one preparing") << 500.0 << QStringList{"READY", "PREPARING"} << false << "1 not ready"
                                   << 500.0 << "Take payment" << false;
    // A status the code does not know counts as not ready, just like PENDING, so it holds back the
    // payment.
    QTest::newRow("unknown status counts") << 500.0 << QStringList{"ON_HOLD", "PENDING"} << false
                                           << "2 not ready" << 500.0 << "Take payment" << false;
    // Dishes that have not loaded do not block the payment; only dishes known to be unready do.
    QTest::newRow("dishes not loaded")
        << 500.0 << QStringList() << false << "Due" << 500.0 << "Take payment" << true;
    QTest::newRow("all cancelled can be paid")
        << 500.0 << QStringList{"CANCELLED"} << false << "Due" << 500.0 << "Take payment" << true;
    QTest::newRow("a settle runs") << 500.0 << ready << true << "Due" << 500.0 << "Take payment" << false;
    // A remaining amount that is not a number falls on the due side and leaves the button enabled,
    // so it is never shown as paid.
    QTest::newRow("not a number is due")
        << std::nan("") << ready << false << "Due" << std::nan("") << "Take payment" << true;
}

void TestTakeawayBoard::money() {
    QFETCH(double, remaining);
    QFETCH(QStringList, statuses);
    QFETCH(bool, busy);
    QFETCH(QString, label);
    QFETCH(double, amount);
    QFETCH(QString, pay);
    QFETCH(bool, enabled);
    std::optional<QList<TakeawayLine>> dishes;
    // An empty status list leaves the optional unset. The emplace has to come first, since
    // appending needs a list to exist inside it.
    if (!statuses.isEmpty()) {
        dishes.emplace();
        for (int i = 0; i < statuses.size(); ++i)
            dishes->append(dish(QString::number(i), statuses.at(i)));
    }
    // The busy flag is not part of the card's money; it goes only to payEnabled, so a running
    // settle changes the button and leaves label and amount alone.
    const CardMoney money = cardMoneyOf(order(remaining), dishes);
    QCOMPARE(money.label, label);
    if (std::isnan(amount))
        QVERIFY(std::isnan(money.amount));
    else
        QCOMPARE(money.amount, amount);
    QCOMPARE(payLabel(money), pay);
    QCOMPARE(payEnabled(money, busy), enabled);
}

void TestTakeawayBoard::texts() {
    QCOMPARE(waitingText(0), QStringLiteral("Nothing waiting"));
    QCOMPARE(waitingText(1), QStringLiteral("1 order waiting"));
    QCOMPARE(waitingText(3), QStringLiteral("3 orders waiting"));
    // The order itself is READY in both toast calls, so the CANCELLED one shows that the wording
    // follows the status passed in, not the one stored on the order.
    QCOMPARE(orderStatusToast(order(0), QStringLiteral("READY")), QStringLiteral("#17 ready."));
    QCOMPARE(orderStatusToast(order(0), QStringLiteral("CANCELLED")), QStringLiteral("#17 cancelled."));
    QCOMPARE(quantityQuestion(QStringLiteral("READY")), QStringLiteral("How many are ready?"));
    const QList<TakeawayLine> four = {dish("a", "READY"), dish("b", "CANCELLED"), dish("c", "PENDING"),
                                      dish("d", "PENDING")};
    // Four dishes with one cancelled make "3 items", since a cancelled dish is left out of the
    // count.
    QCOMPARE(
        dishesHeaderText(four),
        QStringLiteral("3 items · each one has to be ready or cancelled before this order can be paid."));
    QCOMPARE(dishesHeaderText({dish("a", "READY")}),
             QStringLiteral("1 item · each one has to be ready or cancelled before this order can be paid."));
}

void TestTakeawayBoard::theBillLeavesOffCancelledDishes() {
    TakeawayLine burger = dish("a", "READY", 2);
    burger.name = QStringLiteral("Burger");
    burger.variant = QStringLiteral("Large");
    burger.modifiers = {QStringLiteral("2x Cheese")};
    burger.isComplimentary = true;
    // The cancelled dish b yields no bill line, so one line remains out of two.
    const QList<PrintLine> lines = takeawayBillLines(QList<TakeawayLine>{burger, dish("b", "CANCELLED")});
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.at(0).name, QStringLiteral("Burger (Large)"));
    QCOMPARE(lines.at(0).quantity, 2);
    // The line price is taken as it stands: 100 times 2 is already 200 and is not multiplied by
    // the quantity again. Being complimentary sets a flag and does not zero the amount.
    QCOMPARE(lines.at(0).amount, 200.0);
    QCOMPARE(lines.at(0).modifiers, QStringList{QStringLiteral("2x Cheese")});
    QVERIFY(lines.at(0).complimentary);
    // The variant is already folded into the name as "Burger (Large)", so the separate field stays
    // unset and the size is not given twice.
    QVERIFY(!lines.at(0).variant);
    QCOMPARE(lines.at(0).priority, 0);
    QVERIFY(lines.at(0).areaIds.isEmpty());
    QVERIFY(takeawayBillLines(std::nullopt).isEmpty());
}

void TestTakeawayBoard::theCustomerPaysWithoutCredit() {
    TakeawayOrder o = order(100);
    // Without a customer id there is no customer at all, even though the order is otherwise
    // complete.
    QVERIFY(!takeawayCustomer(o));
    o.customerId = QStringLiteral("c1");
    o.customerName = QStringLiteral("Anita");
    o.loyaltyPoints = 250;
    const std::optional<PosCustomer> customer = takeawayCustomer(o);
    QVERIFY(customer);
    QCOMPARE(customer->name, QStringLiteral("Anita"));
    // The order carries no phone, which becomes an empty string here and does not stop the
    // customer from being built.
    QCOMPARE(customer->phone, QString());
    QCOMPARE(customer->loyaltyPoints, 250.0);
    QVERIFY(!customer->creditEnabled);
}

void TestTakeawayBoard::dishChange_data() {
    QTest::addColumn<QString>("other"); // the status of the order's other dish, "" for none
    QTest::addColumn<int>("dishQuantity");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<bool>("partial");
    QTest::addColumn<bool>("voids");
    QTest::addColumn<QString>("toast");
    QTest::newRow("3 ready with 2") << "" << 3 << "READY" << 2 << true << false << "Dish a ready.";
    QTest::newRow("all 3 ready") << "" << 3 << "READY" << 3 << false << false << "Dish a ready.";
    // Cancelling 1 of 2 leaves one piece alive, so the order is not voided even though this is its
    // only dish, and the toast gives the number cancelled instead of "Item cancelled."
    QTest::newRow("1 of 2 of the last dish")
        << "" << 2 << "CANCELLED" << 1 << true << false << "1 cancelled.";
    QTest::newRow("the last dish whole") << "" << 2 << "CANCELLED" << 2 << false << true << "Item cancelled.";
    // The other dish is already cancelled and cannot keep the order alive, so cancelling this one
    // voids it. The next row differs only in that the other dish is PENDING, and there the order
    // stands.
    QTest::newRow("the last live dish")
        << "CANCELLED" << 1 << "CANCELLED" << 1 << false << true << "Item cancelled.";
    QTest::newRow("another live dish")
        << "PENDING" << 1 << "CANCELLED" << 1 << false << false << "Item cancelled.";
}

void TestTakeawayBoard::dishChange() {
    QFETCH(QString, other);
    QFETCH(int, dishQuantity);
    QFETCH(QString, status);
    QFETCH(int, quantity);
    QFETCH(bool, partial);
    QFETCH(bool, voids);
    QFETCH(QString, toast);
    const TakeawayLine line = dish("a", "PENDING", dishQuantity);
    // The changed dish is itself in the list, still PENDING, so the decision to void must look
    // past it and weigh only the others.
    QList<TakeawayLine> dishes = {line};
    if (!other.isEmpty())
        dishes.append(dish("b", other));
    const DishChange change = dishChangeOf(line, dishes, status, quantity);
    QCOMPARE(change.partial, partial);
    QCOMPARE(change.voidsOrder, voids);
    QCOMPARE(dishChangeToast(line, change), toast);
}

// The class is declared in a .cpp file, so its generated meta-object code is included here, after
// the full class definition.
KELVANE_TEST_GUILESS_MAIN(TestTakeawayBoard)
#include "test_takeaway_board.moc"
