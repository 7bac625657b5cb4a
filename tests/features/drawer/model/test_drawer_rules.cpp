// ctest-label: unit
// What the drawer panels work out before they draw: the clocks and day titles, the half-cent bounds of
// a count, the keypad's typed amount, note captions, party initials and search, the salary head, the
// memos, and the copy of a settled bill.

#include "features/checkout/model/amount_entry.h"
#include "features/drawer/model/drawer_rules.h"

#include <QTest>

#include "support/test_main.h"

// Calls the drawer's rule functions with hand-built values and compares the texts, amounts and
// choices they return. No server or running clock takes part: where a result depends on the
// present moment, the test passes that moment in. Small builders make heads, parties and bill
// lines with just the fields a case needs. The last test builds one settled bill and sends it
// through both the printed lines and the checkout state, whose subtotal must agree with the bill's
// own total.
Q_DECLARE_METATYPE(CountOutcome)

namespace {

// Makes a local time with seconds at zero, the kind of time the clock and day texts are built
// from.
QDateTime at(int year, int month, int day, int hour, int minute) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

// Sets the three fields the salary rule's cases differ in; the rest keep their defaults.
FinanceAccount head(const QString& id, const QString& name, const QString& type) {
    FinanceAccount account;
    account.id = id;
    account.name = name;
    account.type = type;
    return account;
}

// Leaving the phone out makes a party without one, which the search has to cope with as well.
FinanceParty party(const QString& id, const QString& name, const QString& type,
                   std::optional<QString> phone = std::nullopt) {
    FinanceParty made;
    made.id = id;
    made.name = name;
    made.type = type;
    made.phone = std::move(phone);
    return made;
}

// The price is that of the whole line: the bill below sets a quantity of 2 on a line of 640 and
// still expects the amount 640.
PastLine pastLine(const QString& name, double price, std::optional<QString> variant = std::nullopt) {
    PastLine line;
    line.name = name;
    line.price = price;
    line.variant = std::move(variant);
    return line;
}

} // namespace

// The slots keep nothing between them, so a new case can be added to one table without touching
// the others.
class TestDrawerRules : public QObject {
    Q_OBJECT

private slots:
    void clocks_data();
    void clocks();
    void dayTitles_data();
    void dayTitles();
    void countOutcomes_data();
    void countOutcomes();
    void typedAmounts_data();
    void typedAmounts();
    void noteCaptions();
    void initials_data();
    void initials();
    void salaryHead_data();
    void salaryHead();
    void partySearch_data();
    void partySearch();
    void memos();
    void settledBillCopy();
};

void TestDrawerRules::clocks_data() {
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("spaced");
    QTest::addColumn<QString>("tight");
    // Hour 0 is written as 12, never as 0.
    QTest::newRow("ten past midnight") << QTime(0, 10) << "12:10 am"
                                       << "12:10am";
    // The hour has no leading zero but the minute keeps its own: 9:05, not 09:05 or 9:5.
    QTest::newRow("morning") << QTime(9, 5) << "9:05 am"
                             << "9:05am";
    // Noon is the other edge: 12 stays 12 and already reads pm, while 13 in the next row becomes
    // 1.
    QTest::newRow("half past noon") << QTime(12, 30) << "12:30 pm"
                                    << "12:30pm";
    QTest::newRow("afternoon") << QTime(13, 5) << "1:05 pm"
                               << "1:05pm";
    QTest::newRow("last minute") << QTime(23, 59) << "11:59 pm"
                                 << "11:59pm";
}

void TestDrawerRules::clocks() {
    QFETCH(QTime, time);
    QFETCH(QString, spaced);
    QFETCH(QString, tight);
    // The date plays no part in either text; the functions simply take a full date and time.
    const QDateTime when(QDate(2026, 3, 3), time);
    QCOMPARE(drawerClock(when), spaced);
    QCOMPARE(drawerClockTight(when), tight);
}

void TestDrawerRules::dayTitles_data() {
    QTest::addColumn<QDateTime>("opened");
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("row");
    // The rows are measured against 20 March 2026, 10:00, set in the test. Ten past midnight is
    // the earliest edge of that day.
    QTest::newRow("today") << at(2026, 3, 20, 0, 10) << "Today - 12:10 am"
                           << "Today";
    // This is just 12 hours and 20 minutes before now, yet it is yesterday: the calendar day
    // decides, not a span of 24 hours.
    QTest::newRow("yesterday evening") << at(2026, 3, 19, 21, 40) << "Yesterday - 9:40 pm"
                                       << "Yesterday";
    // Older shifts show the date in both places, but the card adds the time and leaves the year
    // out, while the row shows the year and no time.
    QTest::newRow("earlier") << at(2026, 3, 3, 9, 5) << "3 Mar - 9:05 am"
                             << "3 Mar 2026";
    // The card gives no year even for a shift of another year; the row is where the year can be
    // seen.
    QTest::newRow("another year") << at(2025, 12, 31, 23, 0) << "31 Dec - 11:00 pm"
                                  << "31 Dec 2025";
}

void TestDrawerRules::dayTitles() {
    QFETCH(QDateTime, opened);
    QFETCH(QString, card);
    QFETCH(QString, row);
    const QDateTime now = at(2026, 3, 20, 10, 0);
    QCOMPARE(shiftCardDay(opened, now), card);
    QCOMPARE(shiftRowDay(opened, now), row);
    // The day comes before the month and neither has a leading zero. This check does not depend on
    // the row and simply repeats.
    QCOMPARE(dayMonth(at(2026, 3, 5, 9, 0)), QStringLiteral("5/3"));
}

void TestDrawerRules::countOutcomes_data() {
    QTest::addColumn<double>("variance");
    QTest::addColumn<CountOutcome>("outcome");
    // The bound itself belongs to a balanced count, on both sides: -0.005 and 0.005 match, and
    // -0.006 is the first value here that is short.
    QTest::newRow("half a cent short still matches") << -0.005 << CountOutcome::balanced;
    QTest::newRow("less than half a cent short") << -0.004 << CountOutcome::balanced;
    QTest::newRow("just past half a cent short") << -0.006 << CountOutcome::shortCount;
    QTest::newRow("half a cent over") << 0.005 << CountOutcome::balanced;
    QTest::newRow("short") << -12.5 << CountOutcome::shortCount;
    QTest::newRow("over") << 3.0 << CountOutcome::over;
    // In binary this difference is only close to -0.004, so an exact comparison with zero would
    // call the drawer short.
    QTest::newRow("expected 10.004, counted 10") << 10.0 - 10.004 << CountOutcome::balanced;
}

void TestDrawerRules::countOutcomes() {
    QFETCH(double, variance);
    QFETCH(CountOutcome, outcome);
    // The variance is counted minus expected, so a negative value means money is missing.
    QCOMPARE(countOutcomeOf(variance), outcome);
}

void TestDrawerRules::typedAmounts_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("amount");
    // A zero is put before the point, so the text is a readable number from the first key on.
    QTest::newRow("a point first") << QStringList{"."} << "0." << 0.0;
    // A second point is ignored and does not clear or change what is there.
    QTest::newRow("a second point") << QStringList{"1", ".", "."} << "1." << 1.0;
    // The 7 is dropped after two decimals. The text keeps its final zero as typed, while the
    // amount is simply 1.5.
    QTest::newRow("a third decimal is refused") << QStringList{"1", ".", "5", "0", "7"} << "1.50" << 1.5;
    QTest::newRow("backspace on nothing") << QStringList{"<"} << "" << 0.0;
    QTest::newRow("clear") << QStringList{"4", "2", "C"} << "" << 0.0;
    // The text is left as typed, zeros included; only the amount drops them.
    QTest::newRow("leading zeros stay") << QStringList{"0", "0", "7"} << "007" << 7.0;
    QTest::newRow("a lone zero") << QStringList{"0"} << "0" << 0.0;
    QTest::newRow("a trailing point") << QStringList{"2", "5", "."} << "25." << 25.0;
    QTest::newRow("a cent") << QStringList{"0", ".", "0", "1"} << "0.01" << 0.01;
    // The limit of two digits applies after the point alone, so seven whole digits pass.
    QTest::newRow("no limit before the point")
        << QStringList{"1", "2", "3", "4", "5", "6", "7"} << "1234567" << 1234567.0;
}

void TestDrawerRules::typedAmounts() {
    QFETCH(QStringList, keys);
    QFETCH(QString, text);
    QFETCH(double, amount);
    QString typed;
    // Each key works on the text the key before it left, so a row plays a whole typing sequence
    // and not single presses.
    for (const QString& key : keys)
        typed = AmountEntry::amountKey(typed, key);
    QCOMPARE(typed, text);
    // The amount must be readable at each stage of typing: an empty text and "0." give 0, and
    // "25." gives 25.
    QCOMPARE(typedAmount(typed), amount);
}

void TestDrawerRules::noteCaptions() {
    // With nothing counted the caption is an instruction; from one note on it becomes a count,
    // with the singular for exactly one.
    QCOMPARE(notesCountedCaption(0), QStringLiteral("How many of each. The total adds itself up."));
    QCOMPARE(notesCountedCaption(1), QStringLiteral("1 note counted."));
    QCOMPARE(notesCountedCaption(2), QStringLiteral("2 notes counted."));
    // 2 x 500 + 3 x 20 = 1060.
    QCOMPARE(notesTotal(NoteCounts{{500, 2}, {20, 3}}), 1060.0);
}

void TestDrawerRules::initials_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("initials");
    // The double space must not count as an empty word, and the letters stop at two: three words
    // give NS, not NSG.
    QTest::newRow("two spaces inside") << "north  side glass"
                                       << "NS";
    QTest::newRow("one word") << "asha"
                              << "A";
    // A name of spaces has no letter to show, so a question mark stands in.
    QTest::newRow("blank") << "   "
                           << "?";
    QTest::newRow("spaces around") << "  Valley   Vegetables  "
                                   << "VV";
}

void TestDrawerRules::initials() {
    QFETCH(QString, name);
    QFETCH(QString, initials);
    QCOMPARE(partyInitials(name), initials);
}

void TestDrawerRules::salaryHead_data() {
    QTest::addColumn<bool>("cashIn");
    QTest::addColumn<bool>("headChosen");
    QTest::addColumn<QString>("partyType");
    QTest::addColumn<std::optional<QString>>("picked");
    // The one row that picks a head. The three rows after it each change a single condition, the
    // direction, the head already chosen or the party's type, and expect none.
    QTest::newRow("paying an employee") << false << false << "STAFF" << std::optional<QString>("fa-salaries");
    QTest::newRow("cash in from an employee") << true << false << "STAFF" << std::optional<QString>();
    QTest::newRow("a head already chosen") << false << true << "STAFF" << std::optional<QString>();
    QTest::newRow("paying a supplier") << false << false << "SUPPLIER" << std::optional<QString>();
}

void TestDrawerRules::salaryHead() {
    QFETCH(bool, cashIn);
    QFETCH(bool, headChosen);
    QFETCH(QString, partyType);
    QFETCH(std::optional<QString>, picked);
    // An income head named like a salary comes first: only an expense head counts.
    const QList<FinanceAccount> heads{
        head("fa-salary-refund", "Salary refunds", "INCOME"), head("fa-rent", "Rent", "EXPENSE"),
        head("fa-salaries", "Staff Salaries", "EXPENSE"), head("fa-salary-2", "Salary advances", "EXPENSE")};
    // Two expense heads here have a salary name; the one that comes earlier in the list is
    // expected, so the order of the heads matters.
    const std::optional<FinanceAccount> chosen =
        salaryHeadFor(cashIn, headChosen, party("p1", "Asha Rai", partyType), heads);
    // Reduces the choice to its id, so that "no head" and a wrong head are both caught by one
    // comparison.
    QCOMPARE(chosen ? std::optional<QString>(chosen->id) : std::nullopt, picked);
    // Money going out is offered the three expense heads, money coming in the single income head.
    QCOMPARE(headsFor(false, heads).size(), 3);
    QCOMPARE(headsFor(true, heads).size(), 1);
}

void TestDrawerRules::partySearch_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("ids");
    // An empty search filters nothing, and the parties keep the order of the list.
    QTest::newRow("the tab alone") << "SUPPLIER"
                                   << "" << QStringList{"s1", "s2", "s3"};
    // The spaces are trimmed first. Then s1 matches by its phone number and s3 by the 98 in its
    // name, although it has no phone; s2 has neither.
    QTest::newRow("by phone, spaces around") << "SUPPLIER"
                                             << " 98 " << QStringList{"s1", "s3"};
    QTest::newRow("by name, any case") << "SUPPLIER"
                                       << "GLASS" << QStringList{"s2"};
    // The suppliers with 98 are ruled out by the type, and the one employee's number does not
    // contain it.
    QTest::newRow("only the tab's type") << "STAFF"
                                         << "98" << QStringList{};
}

void TestDrawerRules::partySearch() {
    QFETCH(QString, type);
    QFETCH(QString, search);
    QFETCH(QStringList, ids);
    const QList<FinanceParty> parties{
        party("s1", "Valley Vegetables", "SUPPLIER", QStringLiteral("9801000101")),
        party("s2", "North Glass", "SUPPLIER"), party("s3", "Bakery 98", "SUPPLIER"),
        party("e1", "Asha Rai", "STAFF", QStringLiteral("7741"))};
    // The ids are gathered in the order returned, so the comparison checks the order as well as
    // the choice.
    QStringList found;
    for (const FinanceParty& match : partiesMatching(parties, type, search))
        found.append(match.id);
    QCOMPARE(found, ids);
}

void TestDrawerRules::memos() {
    // Typed text wins over the head and the party, and is trimmed.
    QCOMPARE(
        cashMoveMemo(QStringLiteral("  Tips  "), QStringLiteral("Repairs"), QStringLiteral("North Glass")),
        QStringLiteral("Tips"));
    // Without a party the head stands alone, with no dash left hanging after it.
    QCOMPARE(cashMoveMemo(QStringLiteral(""), QStringLiteral("Repairs"), std::nullopt),
             QStringLiteral("Repairs"));
    // A line break counts as blank too, so the memo is put together from the head and the party.
    QCOMPARE(cashMoveMemo(QStringLiteral(" \n "), QStringLiteral("Repairs"), QStringLiteral("North Glass")),
             QStringLiteral("Repairs - North Glass"));
    // A blank memo for a transfer falls back to naming the two accounts, from first and to second.
    QCOMPARE(transferMemo(QStringLiteral("   "), QStringLiteral("Cash"), QStringLiteral("Bank")),
             QStringLiteral("Cash to Bank"));
    QCOMPARE(transferMemo(QStringLiteral("  float top-up "), QStringLiteral("Cash"), QStringLiteral("Bank")),
             QStringLiteral("float top-up"));
}

void TestDrawerRules::settledBillCopy() {
    // The bill is made to balance: 640 + 120 + 60 = 820 is charged, and the payments of 500, 100
    // and 220 also come to 820.
    PastSession bill;
    bill.tableName = QStringLiteral("T3");
    PastOrder first;
    first.orderNumber = QStringLiteral("88");
    PastLine momo = pastLine(QStringLiteral("Chicken Momo"), 640, QStringLiteral("Steamed"));
    momo.quantity = 2;
    momo.modifiers = QStringList{QStringLiteral("2x Extra chutney")};
    // An empty variant is not the same as none, and a careless reader would print it as a pair of
    // empty brackets.
    PastLine naan = pastLine(QStringLiteral("Garlic Naan"), 120, QStringLiteral(""));
    PastLine cancelled = pastLine(QStringLiteral("Butter Naan"), 110);
    cancelled.cancelled = true;
    // The free lassi keeps its price of 220, so the total has to leave it out by its flag and not
    // by a zero amount.
    PastLine free = pastLine(QStringLiteral("Mango Lassi"), 220);
    free.complimentary = true;
    free.note = QStringLiteral("birthday");
    first.items = {momo, naan, cancelled, free};
    first.payments = {PastPayment{QStringLiteral("Cash"), 500}, PastPayment{QStringLiteral("Card"), 100}};
    PastOrder second;
    second.orderNumber = QStringLiteral("91");
    second.items = {pastLine(QStringLiteral("Tea"), 60)};
    // Cash appears in both orders on purpose, to show the merging further down.
    second.payments = {PastPayment{QStringLiteral("Cash"), 220}};
    bill.orders = {first, second};

    const QList<PrintLine> lines = settledBillLines(bill);
    QStringList names;
    for (const PrintLine& line : lines)
        names.append(line.name);
    // The cancelled naan is not on the copy; the variant sits in the name, an empty one adds nothing.
    QCOMPARE(names, (QStringList{"Chicken Momo (Steamed)", "Garlic Naan", "Mango Lassi", "Tea"}));
    QCOMPARE(lines[0].quantity, 2);
    QCOMPARE(lines[0].amount, 640.0);
    // The variant was moved into the name, so the field must be empty, or the line would state it
    // twice.
    QCOMPARE(lines[0].variant, std::optional<QString>());
    QCOMPARE(lines[0].modifiers, QStringList{"2x Extra chutney"});
    // The free line stays on the copy and is marked as free. It sits at index 2 because the
    // cancelled line before it is gone.
    QCOMPARE(lines[2].complimentary, true);
    QCOMPARE(lines[2].note, std::optional<QString>("birthday"));
    QCOMPARE(lines[3].priority, 0);
    QVERIFY(lines[3].areaIds.isEmpty());

    const CheckoutState state = settledBillState(bill);
    // The subtotal is the 820 actually charged. With tax and discount off, as checked next,
    // nothing is added to or taken from a bill that is already settled.
    QCOMPARE(state.subtotal, bill.total());
    QCOMPARE(state.taxEnabled, false);
    QCOMPARE(state.discountValue, 0.0);
    QVERIFY(!state.customer && !state.reward);
    // Three payments become two, with cash first because it was seen first: 500 + 220 = 720.
    QCOMPARE(state.payments.size(), 2);
    QCOMPARE(state.payments[0].method, QStringLiteral("Cash"));
    // The method's name doubles as the id. It is unique within the list because merging leaves one
    // entry for each method.
    QCOMPARE(state.payments[0].id, QStringLiteral("Cash"));
    QCOMPARE(state.payments[0].amount, 720.0);
    QCOMPARE(state.payments[1].method, QStringLiteral("Card"));
    QCOMPARE(state.payments[1].amount, 100.0);
}

KELVANE_TEST_GUILESS_MAIN(TestDrawerRules)
#include "test_drawer_rules.moc"
