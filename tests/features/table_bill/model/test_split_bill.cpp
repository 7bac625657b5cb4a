// ctest-label: unit
// The split of served dishes over bills: which bill a tap takes a unit from, how a smaller bill count
// folds onto bill 1, what each bill totals (complimentary dishes free, as on the slip), and what the
// confirmation, the slips and the toast say.

#include "features/table_bill/model/split_bill.h"

#include <QTest>

#include "support/test_main.h"

namespace {

// The price is for the whole line, not for one unit: 4 units at 20 make a line whose unit costs
// 5.00. The line holds one item, and its id comes from the name, so two dishes in one split need
// different names to have different ids.
SessionLine line(const QString& name, int units, double price, bool comp = false) {
    SessionItem item;
    item.id = QStringLiteral("i-") + name;
    item.name = name;
    item.quantity = units;
    item.price = price;
    item.status = QStringLiteral("SERVED");
    item.isComplimentary = comp;
    SessionLine l;
    l.items = {item};
    return l;
}

// Reads bill 1 up to the current bill count, so the length of the list checks the count too: {3,
// 1, 0, 0} means four bills in use, two of them empty.
QList<int> unitsOf(const SplitBill& split, int row = 0) {
    QList<int> units;
    for (int bill = 1; bill <= split.billCount(); ++bill)
        units.append(split.units(row, bill));
    return units;
}

// "b3" sets 3 bills, "t2" taps bill 2 of the first line.
void run(SplitBill& split, const QStringList& steps) {
    for (const QString& step : steps) {
        // What follows the letter is the number. toInt gives 0 for text it can't read, which is
        // neither a bill nor a valid count, so a mistyped step shows up as a wrong split.
        const int n = step.mid(1).toInt();
        // Any step that doesn't start with b is taken as a tap, and taps here reach row 0 alone.
        // Tests with a second line call move themselves.
        if (step.startsWith(u'b'))
            split.setBillCount(n);
        else
            split.move(0, n);
    }
}

} // namespace

// Qt Test runs the private slots in order. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row, so the two names must stay paired.
class TestSplitBill : public QObject {
    Q_OBJECT

private slots:
    void taps_data();
    void taps();
    void aTapWithNothingElsewhereChangesNothing();
    void countsOutsideTwoToFiveAreIgnored();
    void billTotalsAtUnitPriceWithComplimentaryFree();
    void sharesAddUpToTheCent_data();
    void sharesAddUpToTheCent();
    void confirmationAndSlips_data();
    void confirmationAndSlips();
    void slipLinesCarryTheUnitsOnThatBill();
};

void TestSplitBill::taps_data() {
    QTest::addColumn<int>("units");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("expected");
    // With no steps, a new split already has two bills and all units on bill 1.
    QTest::newRow("opens on bill 1") << 3 << QStringList{} << QList<int>{3, 0};
    QTest::newRow("three taps on bill 2") << 3 << QStringList{"t2", "t2", "t2"} << QList<int>{0, 3};
    QTest::newRow("a fourth tap changes nothing")
        << 3 << QStringList{"t2", "t2", "t2", "t2"} << QList<int>{0, 3};
    // 1, 2, 2 first: then bills 2 and 3 tie and the lower one gives.
    QTest::newRow("a tie gives from the lower bill")
        << 5 << QStringList{"b3", "t2", "t2", "t3", "t3"} << QList<int>{1, 2, 2};
    // The five steps before t1 leave 1, 2, 2. Bills 2 and 3 tie as givers, so bill 2 loses the
    // unit and the result is 2, 1, 2.
    QTest::newRow("tap bill 1 of 1, 2, 2")
        << 5 << QStringList{"b3", "t2", "t2", "t3", "t3", "t1"} << QList<int>{2, 1, 2};
    // After three taps on bill 3 the split is 1, 0, 3. The tap on bill 2 takes from bill 3, which
    // holds the most, and not from bill 1 just because it comes first.
    QTest::newRow("most units give") << 4 << QStringList{"b3", "t3", "t3", "t3", "t2"} << QList<int>{1, 1, 2};
    // The taps spread the units as 1, 1, 1, 1. Going down to two bills moves the units of bills 3
    // and 4 onto bill 1 and leaves bill 2 alone: 1 + 1 + 1 = 3.
    QTest::newRow("four bills down to two")
        << 4 << QStringList{"b4", "t2", "t3", "t4", "b2"} << QList<int>{3, 1};
    // Folding is not undone by raising the count again: the bills come back empty.
    QTest::newRow("and back to four")
        << 4 << QStringList{"b4", "t2", "t3", "t4", "b2", "b4"} << QList<int>{3, 1, 0, 0};
    QTest::newRow("the current count again keeps all")
        << 4 << QStringList{"b3", "t2", "t3", "b3"} << QList<int>{2, 1, 1};
    // Before the last step each of the five bills has one unit. Bills 2 and 3 stay in use and keep
    // theirs, and bill 1 ends with 1 + 1 + 1.
    QTest::newRow("five to three folds 4 and 5 onto 1")
        << 5 << QStringList{"b5", "t2", "t3", "t4", "t5", "b3"} << QList<int>{3, 1, 1};
}

void TestSplitBill::taps() {
    QFETCH(int, units);
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, expected);
    SplitBill split({line(QStringLiteral("Momo"), units, 100.0 * units)});
    run(split, steps);
    QCOMPARE(unitsOf(split), expected);
    // Every unit is on some bill, none past the count.
    int sum = 0;
    // Goes to 6, one past the largest count, so units left behind on a bill that is no longer in
    // use would push the sum over the line's quantity.
    for (int bill = 1; bill <= 6; ++bill)
        sum += split.units(0, bill);
    QCOMPARE(sum, units);
}

void TestSplitBill::aTapWithNothingElsewhereChangesNothing() {
    SplitBill split({line(QStringLiteral("Tea"), 1, 60), line(QStringLiteral("Naan"), 2, 240)});
    // Both units lines start on bill 1, so no other bill can give to it and move reports false.
    QVERIFY(!split.move(0, 1));
    QVERIFY(split.move(0, 2));
    QVERIFY(!split.move(0, 2));
    QCOMPARE(unitsOf(split, 0), (QList<int>{0, 1}));
    QCOMPARE(unitsOf(split, 1), (QList<int>{2, 0}));
    QVERIFY(!split.move(0, 3)); // bill 3 is not in use
    // There is no row 5. The call must return false and leave the split as it was.
    QVERIFY(!split.move(5, 1));
}

void TestSplitBill::countsOutsideTwoToFiveAreIgnored() {
    SplitBill split({line(QStringLiteral("Tea"), 2, 120)});
    split.setBillCount(3);
    split.move(0, 3);
    // Ignored means not clamped. Clamping 6 to 5 would change the count, and clamping 1 to 2 would
    // fold bill 3 onto bill 1 and give {2, 0}.
    split.setBillCount(6);
    split.setBillCount(1);
    QCOMPARE(split.billCount(), 3);
    QCOMPARE(unitsOf(split), (QList<int>{1, 0, 1}));
}

void TestSplitBill::billTotalsAtUnitPriceWithComplimentaryFree() {
    // 4 units for 20.00 give 5.00 a unit; the complimentary cake is free on screen as on the slip.
    SplitBill split({line(QStringLiteral("Tea"), 4, 20), line(QStringLiteral("Cake"), 1, 10, true)});
    split.move(0, 2);
    QCOMPARE(split.billTotal(1), 15.0);
    QCOMPARE(split.billTotal(2), 5.0);
    QCOMPARE(split.slipLines(1).size(), 2);
    QVERIFY(split.slipLines(1)[1].complimentary);
    // The slip line keeps the cake's price of 10 and its flag, while the bill total above leaves
    // it out: 3 teas at 5.00 are 15, not 25.
    QCOMPARE(split.slipLines(1)[1].amount, 10.0);
}

void TestSplitBill::sharesAddUpToTheCent_data() {
    QTest::addColumn<int>("units");
    QTest::addColumn<double>("price");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<double>>("totals");
    // A third of 1000 cents is 333.33, so rounding down gives 999. The remainders are equal, and
    // the missing cent goes to bill 1.
    QTest::newRow("10.00 over three bills, one unit each")
        << 3 << 10.0 << QStringList{"b3", "t2", "t3"} << QList<double>{3.34, 3.33, 3.33};
    // The exact shares are 666.67 and 333.33 cents. Rounded down they leave one cent, which goes
    // to bill 1 for its larger remainder.
    QTest::newRow("10.00 as two units and one")
        << 3 << 10.0 << QStringList{"t2"} << QList<double>{6.67, 3.33};
    // The units lie 3, 2, 2, so the shares are 428.57, 285.71 and 285.71 cents. Rounding down
    // leaves two cents, which go to bills 2 and 3. Plain rounding would charge 429 + 286 + 286,
    // one cent too much.
    QTest::newRow("leftover cents to the largest remainders")
        << 7 << 10.0 << QStringList{"b3", "t2", "t2", "t3", "t3"} << QList<double>{4.28, 2.86, 2.86};
    QTest::newRow("an even split has nothing left over")
        << 4 << 20.0 << QStringList{"t2", "t2"} << QList<double>{10.0, 10.0};
    QTest::newRow("all on bill 1 is the whole price")
        << 3 << 10.0 << QStringList{"b3"} << QList<double>{10.0, 0.0, 0.0};
}

void TestSplitBill::sharesAddUpToTheCent() {
    QFETCH(int, units);
    QFETCH(double, price);
    QFETCH(QStringList, steps);
    QFETCH(QList<double>, totals);
    SplitBill split({line(QStringLiteral("Momo"), units, price)});
    run(split, steps);
    QList<double> shown;
    double sum = 0;
    for (int bill = 1; bill <= split.billCount(); ++bill) {
        shown.append(split.billTotal(bill));
        sum += split.billTotal(bill);
        // The slip charges what the screen shows.
        double slip = 0;
        for (const PrintLine& printed : split.slipLines(bill))
            slip += printed.amount;
        QCOMPARE(slip, split.billTotal(bill));
    }
    QCOMPARE(shown, totals);
    // Compared in whole cents, because adding doubles such as 3.34 and 3.33 can miss 10.0 by a
    // tiny fraction.
    QCOMPARE(qRound64(sum * 100), qRound64(price * 100));
}

void TestSplitBill::confirmationAndSlips_data() {
    QTest::addColumn<int>("bills");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("filled");
    QTest::addColumn<QString>("message");
    const QString tail =
        QStringLiteral(" Each prints as an estimate. Nothing is charged and the table stays open.");
    // Three units for 300 cost 100 each, and one tap moves a single unit to bill 3. Bill 2 is left
    // out of the list, and the bills around it keep their numbers.
    QTest::newRow("bill 2 of 3 empty")
        << 3 << QStringList{"t3"} << QList<int>{1, 3}
        << QStringLiteral("Bill 1: Rs 200.00  ·  Bill 3: Rs 100.00. 1 empty bill is not printed.") + tail;
    QTest::newRow("all on bill 1 of 2")
        << 2 << QStringList{} << QList<int>{1}
        << QStringLiteral("Bill 1: Rs 300.00. 1 empty bill is not printed.") + tail;
    QTest::newRow("two empty of four")
        << 4 << QStringList{"t4"} << QList<int>{1, 4}
        << QStringLiteral("Bill 1: Rs 200.00  ·  Bill 4: Rs 100.00. 2 empty bills are not printed.") + tail;
    QTest::newRow("none empty") << 2 << QStringList{"t2"} << QList<int>{1, 2}
                                << QStringLiteral("Bill 1: Rs 200.00  ·  Bill 2: Rs 100.00.") + tail;
}

void TestSplitBill::confirmationAndSlips() {
    QFETCH(int, bills);
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, filled);
    QFETCH(QString, message);
    SplitBill split({line(QStringLiteral("Momo"), 3, 300)});
    // Must come before the steps: a tap on bill 3 or 4 does nothing while only two bills are in
    // use.
    split.setBillCount(bills);
    run(split, steps);
    QCOMPARE(split.filledBills(), filled);
    // The title counts the bills in use, empty ones included, so it asks about 3 bills even when
    // the message says one isn't printed.
    QCOMPARE(split.confirmTitle(), QStringLiteral("Print %1 bills?").arg(bills));
    QCOMPARE(split.confirmMessage(QStringLiteral("Rs")), message);
    for (int bill = 1; bill <= bills; ++bill)
        QCOMPARE(split.slipLines(bill).isEmpty(), !filled.contains(bill));
}

void TestSplitBill::slipLinesCarryTheUnitsOnThatBill() {
    SplitBill split({line(QStringLiteral("Momo"), 2, 640), line(QStringLiteral("Naan"), 1, 120)});
    split.setBillCount(3);
    split.move(0, 2);
    split.move(1, 3);
    // Momo has one unit on bills 1 and 2, and Naan sits on bill 3, so bill 2 lists Momo alone. A
    // line with no unit on a bill is dropped, not printed with quantity 0.
    const QList<PrintLine> second = split.slipLines(2);
    QCOMPARE(second.size(), 1);
    QCOMPARE(second[0].name, QStringLiteral("Momo"));
    QCOMPARE(second[0].quantity, 1);
    QCOMPARE(second[0].amount, 320.0);
    QCOMPARE(split.slipLines(3)[0].name, QStringLiteral("Naan"));
    QCOMPARE(SplitBill::slipLabel(3, 3), QStringLiteral("BILL 3 OF 3"));
    QCOMPARE(SplitBill::printedText(1), QStringLiteral("Printed 1 bill."));
    QCOMPARE(SplitBill::printedText(2), QStringLiteral("Printed 2 bills."));
}

KELVANE_TEST_GUILESS_MAIN(TestSplitBill)
#include "test_split_bill.moc"
