// ctest-label: unit
#include "features/printing/model/ticket_layouts.h"

#include "core/support/app_clock.h"
#include "support/escpos_decoder.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "support/test_main.h"
#include <qrcodegen.hpp>

namespace {

// The single-digit day and the hour past noon make zero padding and the 12-hour clock visible:
// kotSwitches expects "05 Mar" and "02:07 PM" from this moment.
const QDateTime kAfternoon(QDate(2026, 3, 5), QTime(14, 7));

// Only the width departs from the default settings. 80 mm gives 48 columns and 58 mm gives 32,
// which is where the golden files' suffixes come from.
KotSettings kotOnPaper(int millimetres) {
    KotSettings s;
    s.paperWidth = millimetres;
    return s;
}

// The priorities run 2, unset, 1, 2, so the input is in neither rising nor falling order, and a
// change in how lines are ordered shows in the golden tickets.
QList<PrintLine> kitchenLines() {
    PrintLine paneer;
    paneer.name = QStringLiteral("Paneer Tikka");
    paneer.priority = 2;
    paneer.modifiers = {QStringLiteral("Extra cheese")};
    // The spaces around the note are deliberate: kotSwitches looks for " * less spicy", which is
    // found only when the note is trimmed before it follows the marker.
    paneer.note = QStringLiteral("  less spicy ");

    PrintLine naan;
    naan.name = QStringLiteral("Garlic Naan");
    naan.quantity = 3;
    naan.variant = QStringLiteral("Butter");

    PrintLine soup;
    soup.name = QStringLiteral("Tomato Soup");
    soup.priority = 1;

    PrintLine biryani;
    // At 36 characters the name is longer than a whole 32-column line, so the narrow golden ticket
    // also covers a name that cannot fit on one line.
    biryani.name = QStringLiteral("Chicken Biryani with raita and salad");
    biryani.quantity = 2;
    biryani.priority = 2;
    biryani.modifiers = {QStringLiteral("2x Boiled egg")};
    // QStringLiteral takes its length from the literal, so the zero character and the "!" after it
    // stay in the note. A conversion from a plain char pointer would stop at the zero and lose the
    // end of the cut command.
    biryani.note = QStringLiteral("No nuts\x1dV\x00!"); // a note that tries to cut the paper
    return {paneer, naan, soup, biryani};
}

// No phone number is set, so the headers expected in billHeader_data have no phone line although
// showPhone is on by default. taxInclusive is also left alone here, and billMoney sets it for each
// row.
PosSession restaurantSession() {
    PosSession session;
    session.name = QStringLiteral("Asha Rai");
    session.restaurantId = QStringLiteral("rst-saffron-lane");
    session.restaurantName = QStringLiteral("Saffron Lane Kitchen");
    session.address = QStringLiteral("14 Mill Road, Riverside");
    session.taxRegistrationNumber = QStringLiteral("TRN-204-881-37");
    // The reward line takes its label from this name: billMoney_data expects "Saffron Points
    // reward" for a reward that has no name of its own.
    session.loyaltyName = QStringLiteral("Saffron Points");
    session.taxEnabled = true;
    session.taxName = QStringLiteral("VAT");
    session.taxPercent = 13;
    return session;
}

// The amounts are row totals, not unit prices. Without the complimentary lassi they add up to 640
// + 180 + 1450 = 2270, the subtotal that paidCheckout and the estimate in goldenBill use, so
// change them together.
QList<PrintLine> billLines() {
    PrintLine paneer;
    paneer.name = QStringLiteral("Paneer Butter Masala");
    paneer.quantity = 2;
    paneer.amount = 640;
    paneer.variant = QStringLiteral("Half");
    paneer.modifiers = {QStringLiteral("Extra gravy")};
    paneer.note = QStringLiteral(" less oil ");

    PrintLine naan;
    naan.name = QStringLiteral("Garlic Naan");
    naan.quantity = 3;
    naan.amount = 180;

    PrintLine lassi;
    lassi.name = QStringLiteral("Mango Lassi");
    lassi.amount = 150;
    // The lassi keeps its amount of 150 but is not part of the 2270. Counting it would give 2420.
    lassi.complimentary = true;

    PrintLine biryani;
    // The name takes 31 characters, so on 32-column paper there is no room for its amount beside
    // it, while 48 columns leave plenty.
    biryani.name = QStringLiteral("Hyderabadi Dum Biryani (family)");
    biryani.amount = 1450;
    return {paneer, naan, lassi, biryani};
}

// Subtotal 2270, 10 % off, a reward of 50, 13 % VAT on top, paid with cash and card with change.
CheckoutState paidCheckout() {
    // The discount is 227, which leaves 2043. Even with 13 % on all of that, 2308.59, and only
    // then the reward of 50 taken off, the total stays under the 2300 paid, so the bill has change
    // to print.
    CheckoutState state;
    state.subtotal = 2270;
    state.discountValue = 10;
    // This flag makes the 10 a percentage. With it off, discountValue is an amount of money, as in
    // the "fixed discount as a percent" row of billMoney_data.
    state.isPercentage = true;
    state.taxEnabled = true;
    state.taxName = QStringLiteral("VAT");
    state.taxPercent = 13;
    LoyaltyReward reward;
    reward.name = QStringLiteral("Rs 50 off");
    reward.type = LoyaltyRewardType::FIXED_DISCOUNT;
    reward.discountAmount = 50;
    state.reward = reward;
    state.payments = {PaymentItem{QStringLiteral("1"), QStringLiteral("Cash"), 2000, QString()},
                      PaymentItem{QStringLiteral("2"), QStringLiteral("Card"), 300, QString()}};
    return state;
}

// The four switches turned on here are off by default, so without them the golden bills would
// never show the tax number, the customer, the item notes or a footer of the restaurant's own.
BillSettings billOnPaper(int millimetres) {
    BillSettings s;
    s.paperWidth = millimetres;
    s.showTaxNumber = true;
    s.showCustomerName = true;
    s.showItemNotes = true;
    s.footerEnabled = true;
    s.footerText = QStringLiteral(" Thank you for dining with us! ");
    return s;
}

// The ticket prints the current date and time, so the caller must hold an AppClock::TestOverride
// while this runs, or the result changes from minute to minute.
QByteArray kotOf(const KotSettings& settings) {
    return buildKot(QStringLiteral("KITCHEN TICKET"), kitchenLines(),
                    QStringLiteral("Serve the starters first, the table is in a hurry"),
                    QStringLiteral("K-0042"), QStringLiteral("Dine in"), false, settings,
                    QStringLiteral("Asha"), QStringLiteral("T4"));
}

// Golden tickets are the decoder's readable form of the paper, one entry a line.
void compareWithGolden(const QByteArray& bytes, const QString& name) {
    // The QVERIFY2, QFAIL and QCOMPARE below return from this helper only, not from the test that
    // called it. The callers therefore make it their last step, and code added after a call would
    // still run on failure.
    const EscPosDecoder paper(bytes);
    QVERIFY2(paper.clean(), qPrintable(paper.dump()));
    // From the tests' own folder: a compiler cache may name this source by a relative path, which Qt
    // then looks up from the wrong build folder.
    QFile file(QFINDTESTDATA(QStringLiteral("features/printing/golden/") + name));
    // When the golden file is missing the ticket goes to the log before the test fails, so a new
    // case can be read there first. Text mode turns CRLF into a plain newline, so a Windows
    // checkout compares the same.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning().noquote() << "the ticket reads:\n" + paper.dump();
        QFAIL(qPrintable(QStringLiteral("no golden file ") + name));
    }
    QStringList expected = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // A file that ends in a newline splits into one empty entry too many: "a\nb\n" gives "a", "b"
    // and "". Only one is dropped, so further blank lines at the end count as part of the ticket.
    if (!expected.isEmpty() && expected.last().isEmpty())
        expected.removeLast();
    const QStringList actual = paper.describe();
    if (actual != expected)
        qWarning().noquote() << "the ticket reads:\n" + paper.dump();
    QCOMPARE(actual, expected);
}

// The bill's lines from the rule under the item rows down to the end, for the money cases.
QStringList billMoneyLines(const CheckoutState& state, const BillSettings& settings = BillSettings{},
                           const PosSession& session = restaurantSession()) {
    // One item carries the whole subtotal, so the rows agree with the state. The name must stay
    // "Tea", because the search below finds the item row by it.
    PrintLine tea;
    tea.name = QStringLiteral("Tea");
    tea.amount = state.subtotal;
    const EscPosDecoder paper(buildBill(state, {tea}, QStringLiteral("9"), QStringLiteral("Takeaway"),
                                        std::nullopt, QStringLiteral("Asha Rai"), std::nullopt, std::nullopt,
                                        false, session, settings));
    QStringList lines = paper.lines();
    // QStringList matches the expression against the whole line, so "Tea .*" finds only a line
    // that starts with "Tea ". If there were none, the index of -1 would make the cut start at the
    // second line, and the header left in would fail the comparison.
    const qsizetype teaRow = lines.indexOf(QRegularExpression(QStringLiteral("Tea .*")));
    lines = lines.mid(teaRow + 2); // after the rule under the item
    // Only blank lines at the very end go, which keeps paper feed out of the expected lists. The
    // blank line above "Thank you" stays and is compared.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        line = line.simplified(); // the columns' padding is covered by the golden bills
        // The rule is recognised at 48 dashes only, so the settings passed in must keep the
        // default 80 mm paper. A 32-dash rule would stay as it is and match no "--".
        if (line == QString(48, QLatin1Char('-')))
            line = QStringLiteral("--");
    }
    return lines;
}

} // namespace

// QTest columns and QFETCH carry these structs inside a QVariant, which needs them declared as
// metatypes. The macro has to stand at global scope, hence after the unnamed namespace is closed.
Q_DECLARE_METATYPE(KotSettings)
Q_DECLARE_METATYPE(BillSettings)
Q_DECLARE_METATYPE(CheckoutState)

class TestTicketLayouts : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs a private slot as a test and takes its rows from the slot of the same name
    // ending in _data. The link is by name alone, so rename both together.
    void goldenBill_data();
    void goldenBill();
    void billMoney_data();
    void billMoney();
    void billHeader_data();
    void billHeader();
    void goldenKot_data();
    void goldenKot();
    void kotSwitches_data();
    void kotSwitches();
    void kotClock_data();
    void kotClock();
    void goldenQrSlip_data();
    void goldenQrSlip();
    void qrBitmapScale_data();
    void qrBitmapScale();
    void qrBitmapDrawsTheSymbol();
};

// Each kind of paper is printed as a final bill and as an estimate, because the two take different
// arguments in goldenBill.
void TestTicketLayouts::goldenBill_data() {
    QTest::addColumn<int>("paperWidth");
    QTest::addColumn<bool>("estimate");
    QTest::addColumn<QString>("golden");
    QTest::newRow("bill, 80 mm") << 80 << false << "bill_48.txt";
    QTest::newRow("bill, 58 mm") << 58 << false << "bill_32.txt";
    QTest::newRow("estimate, 80 mm") << 80 << true << "estimate_48.txt";
    QTest::newRow("estimate, 58 mm") << 58 << true << "estimate_32.txt";
}

void TestTicketLayouts::goldenBill() {
    QFETCH(int, paperWidth);
    QFETCH(bool, estimate);
    QFETCH(QString, golden);
    // The override has to stay alive until the bill is built. As a named local it lasts to the end
    // of the test, whereas an unnamed temporary would be gone before the next statement.
    AppClock::TestOverride clock(kAfternoon);
    if (estimate) {
        // An estimate is built from figures the table already holds: no discount, reward or payments.
        CheckoutState state;
        state.subtotal = 2270;
        state.taxEnabled = true;
        state.taxName = QStringLiteral("VAT");
        state.taxPercent = 13;
        // The estimate passes an empty bill number and no customer but does pass a split label.
        // The final bill below does the opposite, so between them the golden files cover both
        // arguments present and absent.
        compareWithGolden(buildBill(state, billLines(), QString(), QStringLiteral("Dine in"),
                                    QStringLiteral("T4"), QStringLiteral("Asha Rai"), std::nullopt,
                                    QStringLiteral("Split 1 of 2"), true, restaurantSession(),
                                    billOnPaper(paperWidth)),
                          golden);
    } else {
        compareWithGolden(buildBill(paidCheckout(), billLines(), QStringLiteral("B-1024"),
                                    QStringLiteral("Dine in"), QStringLiteral("T4"),
                                    QStringLiteral("Asha Rai"), QStringLiteral("Mr. Sharma"), std::nullopt,
                                    false, restaurantSession(), billOnPaper(paperWidth)),
                          golden);
    }
}

void TestTicketLayouts::billMoney_data() {
    QTest::addColumn<CheckoutState>("state");
    QTest::addColumn<BillSettings>("settings");
    QTest::addColumn<bool>("inclusiveSession");
    QTest::addColumn<QStringList>("lines");

    // Each row starts from a fresh state with only a subtotal and changes what it tests, so
    // nothing carries over from one row to the next.
    const auto bill = [](double subtotal, auto change) {
        CheckoutState s;
        s.subtotal = subtotal;
        change(s);
        return s;
    };
    const auto paid = [](double amount) {
        return QList<PaymentItem>{
            PaymentItem{QStringLiteral("1"), QStringLiteral("Cash"), amount, QString()}};
    };
    // This is used both for an unpaid bill, where "Due" still prints, and for an overpaid one,
    // where "Change" does not. The switch hides change but never an amount still owed.
    BillSettings noChange;
    noChange.showChangeDue = false;
    BillSettings noPayments;
    noPayments.showPaymentMethod = false;
    // With these three off, the subtotal, discount and total lines go, and the total in words goes
    // with the total. What remains are the lines that print regardless: tax, reward and due.
    BillSettings bare;
    bare.showSubtotal = false;
    bare.showDiscount = false;
    bare.showGrandTotal = false;

    QTest::newRow("unpaid: due whatever the settings")
        << bill(12.5, [](CheckoutState&) {}) << noChange << false
        << QStringList{"Subtotal 12.50", "--", "TOTAL 12.50", "Twelve and 50/100 only",
                       "Due 12.50",      "",   "Thank you"};
    // With 12.50 paid on 12.50 the balance is zero, so neither "Change" nor "Due" appears. The
    // payment line gets a rule of its own above it.
    QTest::newRow("paid exactly: neither change nor due")
        << bill(12.5, [&](CheckoutState& s) { s.payments = paid(12.5); }) << BillSettings{} << false
        << QStringList{"Subtotal 12.50", "--", "TOTAL 12.50", "Twelve and 50/100 only", "--",
                       "CASH 12.50",     "",   "Thank you"};
    // 20 paid on 12.50 leaves 7.50. With payment methods hidden, the rule above them disappears as
    // well, and the change follows the total in words directly.
    QTest::newRow("overpaid: change")
        << bill(12.5, [&](CheckoutState& s) { s.payments = paid(20); }) << noPayments << false
        << QStringList{"Subtotal 12.50", "--", "TOTAL 12.50", "Twelve and 50/100 only",
                       "Change 7.50",    "",   "Thank you"};
    QTest::newRow("overpaid, change switched off")
        << bill(12.5, [&](CheckoutState& s) { s.payments = paid(20); }) << noChange << false
        << QStringList{"Subtotal 12.50", "--", "TOTAL 12.50", "Twelve and 50/100 only", "--",
                       "CASH 20.00",     "",   "Thank you"};
    // Hiding the discount line does not cancel the discount: 10 % of 200 is still taken off and
    // 180.00 is due.
    QTest::newRow("percent discount") << bill(200, [](CheckoutState& s) {
        s.discountValue = 10;
        s.isPercentage = true;
    }) << bare << false << QStringList{"--", "Due 180.00", "", "Thank you"};
    // These rows set the discount fields directly so that the same settings can be tried with a
    // percentage and with a fixed amount.
    const auto discountLine = [&](double subtotal, double value, bool percent) {
        CheckoutState s;
        s.subtotal = subtotal;
        s.discountValue = value;
        s.isPercentage = percent;
        return s;
    };
    BillSettings discountOnly = bare;
    discountOnly.showDiscount = true;
    QTest::newRow("discount of 10 percent")
        << discountLine(200, 10, true) << discountOnly << false
        << QStringList{"Discount (10%) - 20.00", "--", "Due 180.00", "", "Thank you"};
    // A fixed discount is shown as a share of the subtotal too: 5 of 30 is 16.666..., printed with
    // two decimals as 16.67%.
    QTest::newRow("fixed discount as a percent")
        << discountLine(30, 5, false) << discountOnly << false
        << QStringList{"Discount (16.67%) - 5.00", "--", "Due 25.00", "", "Thank you"};
    // 0.01 of 1000 is 0.001 %, which would read as 0% at two decimals, so the brackets are left
    // out while the amount itself still prints.
    QTest::newRow("tiny discount has no percent")
        << discountLine(1000, 0.01, false) << discountOnly << false
        << QStringList{"Discount - 0.01", "--", "Due 999.99", "", "Thank you"};
    // Five off a subtotal of zero has no percentage to show and must not turn into a negative due,
    // so neither the discount line nor a due line is expected.
    QTest::newRow("discount on nothing")
        << discountLine(0, 5, false) << discountOnly << false << QStringList{"--", "", "Thank you"};
    QTest::newRow("tax added") << bill(100, [](CheckoutState& s) {
        s.taxEnabled = true;
        s.taxPercent = 13;
    }) << bare << false << QStringList{"Taxable amt 100.00", "VAT 13% 13.00", "--", "Due 113.00", "",
                                       "Thank you"};
    // Here the 113 already contains the tax: 113 / 1.13 = 100 taxable and 13 tax, and the due
    // stays 113. The row sets the flag in the state and, through the true in the third column, in
    // the session as well.
    QTest::newRow("tax included") << bill(113, [](CheckoutState& s) {
        s.taxEnabled = true;
        s.taxPercent = 13;
        s.taxInclusive = true;
    }) << bare << true << QStringList{"Taxable amt 100.00", "VAT 13% incl 13.00", "--", "Due 113.00", "",
                                      "Thank you"};
    // A percentage alone is not enough. Without taxEnabled the 13 is ignored, both in the lines
    // and in the amount due.
    QTest::newRow("tax off prints no tax line")
        << bill(100, [](CheckoutState& s) { s.taxPercent = 13; }) << bare << false
        << QStringList{"--", "Due 100.00", "", "Thank you"};
    // The reward prints even under settings that hide the discount, and comes off the due: 100 -
    // 30 = 70.
    QTest::newRow("loyalty reward, whatever the settings") << bill(100, [](CheckoutState& s) {
        LoyaltyReward reward;
        reward.discountAmount = 30;
        s.reward = reward;
    }) << bare << false << QStringList{"Saffron Points reward - 30.00", "--", "Due 70.00", "", "Thank you"};
}

void TestTicketLayouts::billMoney() {
    QFETCH(CheckoutState, state);
    QFETCH(BillSettings, settings);
    QFETCH(bool, inclusiveSession);
    QFETCH(QStringList, lines);
    PosSession session = restaurantSession();
    // The session's tax flag comes from the row, separately from the one inside the state, so a
    // row has to set both when it means inclusive tax.
    session.taxInclusive = inclusiveSession;
    QCOMPARE(billMoneyLines(state, settings, session), lines);
}

void TestTicketLayouts::billHeader_data() {
    QTest::addColumn<QString>("billNumber");
    QTest::addColumn<std::optional<QString>>("tableName");
    QTest::addColumn<std::optional<QString>>("billLabel");
    QTest::addColumn<BillSettings>("settings");
    QTest::addColumn<QStringList>("header"); // from the restaurant's name down to the rule

    // Date and time are switched off because billHeader does not fix the clock. Each of the two
    // settings below copies the one before it, so a switch turned off here is off in all three.
    BillSettings plain;
    plain.showDateTime = false;
    BillSettings noTableNoCashier = plain;
    noTableNoCashier.showTable = false;
    noTableNoCashier.showCashier = false;
    BillSettings nothing = noTableNoCashier;
    nothing.showRestaurantName = false;
    nothing.showAddress = false;
    nothing.showBillNumber = false;

    // The gap is whatever is left of 48 columns: "Table: T4" has 9 characters and "By: Asha Rai"
    // 12, so 27 spaces go between. An empty right side still pads the line to full width.
    const auto row = [](const QString& left, const QString& right) {
        return left + QString(48 - left.size() - right.size(), QLatin1Char(' ')) + right;
    };
    QTest::newRow("table and cashier")
        << "B-7" << std::optional<QString>("T4") << std::optional<QString>() << plain
        << QStringList{"Saffron Lane Kitchen", "14 Mill Road, Riverside", "", "Bill #B-7",
                       row("Table: T4", "By: Asha Rai")};
    QTest::newRow("empty table name gives the kind label")
        << "B-7" << std::optional<QString>("") << std::optional<QString>() << plain
        << QStringList{"Saffron Lane Kitchen", "14 Mill Road, Riverside", "", "Bill #B-7",
                       row("Takeaway", "By: Asha Rai")};
    // Switching the table off does not remove the line. The kind of order takes its place, just as
    // it does for an empty table name.
    QTest::newRow("switched off table and cashier")
        << "B-7" << std::optional<QString>("T4") << std::optional<QString>() << noTableNoCashier
        << QStringList{"Saffron Lane Kitchen", "14 Mill Road, Riverside", "", "Bill #B-7",
                       row("Takeaway", "")};
    // The two fields treat blanks differently: a bill number is checked for content without its
    // spaces, while a label only has to be there. Both rules are held here by one row.
    QTest::newRow("bill number of spaces is left out, a label of spaces is printed")
        << "   " << std::optional<QString>() << std::optional<QString>("   ") << plain
        << QStringList{"Saffron Lane Kitchen", "14 Mill Road, Riverside", "", "   ",
                       row("Takeaway", "By: Asha Rai")};
    // The spaces matter only to the check for an empty number. When it prints, " 12 " keeps them,
    // which gives "Bill # 12 " with the label on the line above.
    QTest::newRow("bill number printed as given")
        << " 12 " << std::optional<QString>() << std::optional<QString>("Split 2 of 3") << plain
        << QStringList{"Saffron Lane Kitchen", "14 Mill Road, Riverside",      "", "Split 2 of 3",
                       "Bill # 12 ",           row("Takeaway", "By: Asha Rai")};
    QTest::newRow("bare header") << "B-7" << std::optional<QString>("T4") << std::optional<QString>()
                                 << nothing << QStringList{"", row("Takeaway", "")};
}

void TestTicketLayouts::billHeader() {
    QFETCH(QString, billNumber);
    QFETCH(std::optional<QString>, tableName);
    QFETCH(std::optional<QString>, billLabel);
    QFETCH(BillSettings, settings);
    QFETCH(QStringList, header);
    const EscPosDecoder paper(buildBill(CheckoutState{}, {}, billNumber, QStringLiteral("Takeaway"),
                                        tableName, QStringLiteral("Asha Rai"), std::nullopt, billLabel, false,
                                        restaurantSession(), settings));
    QVERIFY2(paper.clean(), qPrintable(paper.dump()));
    const QStringList lines = paper.lines();
    // The length is one less than the rule's index, so the line directly above the rule is left
    // out as well. For the first row the rule is at index 6 and the five lines before that are
    // compared.
    QCOMPARE(lines.mid(0, lines.indexOf(QString(48, QLatin1Char('-'))) - 1), header);
    // The comparison above has already shown that the label is on the paper, and it returns on
    // failure, so the result of find can be dereferenced here.
    if (billLabel)
        QVERIFY(paper.find(*billLabel)->bold);
}

void TestTicketLayouts::goldenKot_data() {
    QTest::addColumn<int>("paperWidth");
    QTest::addColumn<QString>("golden");
    QTest::newRow("80 mm") << 80 << "kot_48.txt";
    QTest::newRow("58 mm") << 58 << "kot_32.txt";
}

void TestTicketLayouts::goldenKot() {
    QFETCH(int, paperWidth);
    QFETCH(QString, golden);
    AppClock::TestOverride clock(kAfternoon);
    compareWithGolden(kotOf(kotOnPaper(paperWidth)), golden);
}

// Each row names texts that must be on the ticket and texts that must not. Most rows turn one
// switch off, so a text under "absent" belongs to that switch alone.
void TestTicketLayouts::kotSwitches_data() {
    QTest::addColumn<KotSettings>("settings");
    QTest::addColumn<bool>("qrOrder");
    QTest::addColumn<QString>("orderNote");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    const KotSettings defaults;
    const auto with = [&](auto change) {
        KotSettings s = defaults;
        change(s);
        return s;
    };
    const QString note = QStringLiteral("Window seat");
    QTest::newRow("defaults") << defaults << false << note
                              << QStringList{"K-0042",    "02:07 PM",      "By: Asha", "Dine in",
                                             "Table: T4", " * less spicy", "REMARKS:", "Window seat"}
                              << QStringList{"CUSTOMER QR ORDER"};
    QTest::newRow("QR order") << defaults << true << note << QStringList{"*** CUSTOMER QR ORDER ***"}
                              << QStringList{};
    QTest::newRow("no KOT number") << with([](KotSettings& s) { s.showKotNumber = false; }) << false << note
                                   << QStringList{} << QStringList{"K-0042"};
    // The time has a switch of its own: the date "05 Mar" must survive while the clock goes, which
    // "PM" stands for.
    QTest::newRow("no time") << with([](KotSettings& s) { s.showTime = false; }) << false << note
                             << QStringList{"05 Mar"} << QStringList{"PM"};
    QTest::newRow("no waiter") << with([](KotSettings& s) { s.showWaiter = false; }) << false << note
                               << QStringList{} << QStringList{"By: "};
    QTest::newRow("no order type") << with([](KotSettings& s) { s.showOrderType = false; }) << false << note
                                   << QStringList{} << QStringList{"Dine in"};
    QTest::newRow("no table") << with([](KotSettings& s) { s.showTable = false; }) << false << note
                              << QStringList{} << QStringList{"Table: "};
    // Modifiers and notes are separate things here. The " + " line stays, and no " * " line may be
    // left from either of the two dishes that have a note.
    QTest::newRow("no item remarks") << with([](KotSettings& s) { s.showItemRemarks = false; }) << false
                                     << note << QStringList{" + Extra cheese"} << QStringList{" * "};
    QTest::newRow("no order remarks") << with([](KotSettings& s) { s.showKotRemarks = false; }) << false
                                      << note << QStringList{} << QStringList{"REMARKS:", "Window seat"};
    // An order note made of spaces counts as no note, so not even the heading may print.
    QTest::newRow("order note of spaces")
        << defaults << false << "   " << QStringList{} << QStringList{"REMARKS:"};
    QTest::newRow("footer") << with([](KotSettings& s) {
        s.footerEnabled = true;
        s.footerText = QStringLiteral("  Fire when ready  ");
    }) << false << note << QStringList{"Fire when ready"}
                            << QStringList{};
    // Footer text without footerEnabled stays off the paper, so a saved text can be kept while the
    // footer is switched off.
    QTest::newRow("footer text without the switch")
        << with([](KotSettings& s) { s.footerText = QStringLiteral("Fire when ready"); }) << false << note
        << QStringList{} << QStringList{"Fire when ready"};
}

void TestTicketLayouts::kotSwitches() {
    QFETCH(KotSettings, settings);
    QFETCH(bool, qrOrder);
    QFETCH(QString, orderNote);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    // The defaults row expects "02:07 PM", so the clock must be fixed before the ticket is built.
    AppClock::TestOverride clock(kAfternoon);
    const EscPosDecoder paper(buildKot(QStringLiteral("KITCHEN TICKET"), kitchenLines(), orderNote,
                                       QStringLiteral("K-0042"), QStringLiteral("Dine in"), qrOrder, settings,
                                       QStringLiteral("Asha"), QStringLiteral("T4")));
    for (const QString& text : present)
        QVERIFY2(paper.find(text), qPrintable(text + QStringLiteral(" missing in\n") + paper.dump()));
    for (const QString& text : absent)
        QVERIFY2(!paper.find(text), qPrintable(text + QStringLiteral(" printed in\n") + paper.dump()));
}

// These are the hours where a 12-hour clock goes wrong: hour 0 must read 12 AM, hour 12 must read
// 12 PM, and 9 needs its leading zero.
void TestTicketLayouts::kotClock_data() {
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("clock");
    QTest::newRow("after midnight") << QTime(0, 30) << "12:30 AM";
    QTest::newRow("morning") << QTime(9, 5) << "09:05 AM";
    QTest::newRow("noon") << QTime(12, 0) << "12:00 PM";
    QTest::newRow("before midnight") << QTime(23, 59) << "11:59 PM";
}

void TestTicketLayouts::kotClock() {
    QFETCH(QTime, time);
    QFETCH(QString, clock);
    AppClock::TestOverride fixed(QDateTime(QDate(2026, 12, 31), time));

    PrintLine tea;
    tea.name = QStringLiteral("Masala Tea");
    tea.quantity = 3;
    // Order type, note, waiter and table are all left out, so nothing can come between the title,
    // date and time that the test reads by position.
    const EscPosDecoder paper(buildKot(QStringLiteral("BAR TICKET"), {tea}, std::nullopt, QStringLiteral("7"),
                                       QString(), false, KotSettings{}, std::nullopt, std::nullopt));
    const QStringList lines = paper.lines();
    // Title, date, time, then the blank feed line.
    QCOMPARE(lines.mid(0, 3), (QStringList{"BAR TICKET", "31 Dec", clock}));
    QCOMPARE(paper.find(QStringLiteral("QTY  ITEM DETAILS"))->text,
             QStringLiteral("QTY  ITEM DETAILS").leftJustified(48));
    // Comparing the whole line, not just searching for the name, also proves that it is padded to
    // the full 48 columns.
    QCOMPARE(paper.find(QStringLiteral("Masala Tea"))->text,
             QStringLiteral("3x  Masala Tea").leftJustified(48));
}

void TestTicketLayouts::goldenQrSlip_data() {
    QTest::addColumn<int>("paperWidth");
    QTest::addColumn<QString>("golden");
    QTest::newRow("80 mm") << 80 << "qr_slip_48.txt";
    QTest::newRow("58 mm") << 58 << "qr_slip_32.txt";
}

// No clock is fixed here, so the slip must stay free of any date or time for the golden files to
// hold.
void TestTicketLayouts::goldenQrSlip() {
    QFETCH(int, paperWidth);
    QFETCH(QString, golden);
    compareWithGolden(buildQrTicket(QStringLiteral("  Spice Route "), kotOnPaper(paperWidth),
                                    QStringLiteral("T4"), QStringLiteral("https://kv.example/t/T4")),
                      golden);
}

// The side is the scale times the modules plus a margin of four on each side. For 576 dots, 92 %
// is 529, and 529 / 33 = 16, so 528. For 384 it is 353 / 33 = 10, so 330, which grows to 336 to
// fill whole bytes of eight dots.
void TestTicketLayouts::qrBitmapScale_data() {
    QTest::addColumn<int>("dots");
    QTest::addColumn<int>("side");
    QTest::newRow("80 mm paper") << 576 << 528; // 25 modules: scale 16
    QTest::newRow("58 mm paper") << 384 << 336; // scale 10, 330 rounded up
}

void TestTicketLayouts::qrBitmapScale() {
    QFETCH(int, dots);
    QFETCH(int, side);
    const DotRows rows = qrBitmap(QStringLiteral("https://kv.example/t/T4"), dots);
    QCOMPARE(rows.size(), side);
    for (const QList<bool>& row : rows)
        QCOMPARE(row.size(), side);
}

void TestTicketLayouts::qrBitmapDrawsTheSymbol() {
    const QString link = QStringLiteral("https://kv.example/tables/4?restaurant=spice-route&lang=en");
    const QByteArray utf8 = link.toUtf8();
    // The reference symbol must be built as qrBitmap builds it: one byte segment, medium
    // correction, automatic mask and no raising of the correction level. A difference in any of
    // these would give other modules and fail the comparison although both codes could be scanned.
    const auto code = qrcodegen::QrCode::encodeSegments(
        {qrcodegen::QrSegment::makeBytes(std::vector<std::uint8_t>(utf8.begin(), utf8.end()))},
        qrcodegen::QrCode::Ecc::MEDIUM, 1, 40, -1, false);
    const int n = code.getSize();
    const DotRows rows = qrBitmap(link, 576);
    // The same whole-number steps as in qrBitmap, in the same order. This 58-byte link needs 33
    // modules, so the scale is 529 / 41 = 12.
    const int scale = 576 * 92 / 100 / (n + 8);
    QVERIFY(scale >= 3);

    Ticket t(48);
    // The rows go through the printer commands and back through the decoder, so the test checks
    // what reaches the paper and not only the bitmap. The picture has to arrive as a single raster
    // image.
    t.raster(rows);
    const auto images = EscPosDecoder(t.bytes()).eventsOf(EscPosDecoder::EventKind::Raster);
    QCOMPARE(images.size(), 1);
    const EscPosDecoder::Event& image = images.first();
    for (int y = 0; y < image.heightDots; ++y) {
        for (int x = 0; x < image.widthDots; ++x) {
            // Whole-number division turns a dot into its module, and the 4 takes off the margin.
            // At scale 12, dots 48 to 59 are module 0 and dots 0 to 47 come out negative, which
            // counts as white. Dots added by rounding the side up land past the last module and
            // must be white too.
            const int mx = x / scale - 4;
            const int my = y / scale - 4;
            const bool dark = mx >= 0 && my >= 0 && mx < n && my < n && code.getModule(mx, my);
            if (image.dot(x, y) != dark)
                QFAIL(qPrintable(QStringLiteral("dot %1,%2 of module %3,%4").arg(x).arg(y).arg(mx).arg(my)));
        }
    }
    // The quiet zone of four modules is white all round.
    for (int i = 0; i < 4 * scale; ++i) {
        QVERIFY(!image.dot(i, 4 * scale));
        QVERIFY(!image.dot(4 * scale, i));
    }
}

// The class with Q_OBJECT is declared in this source file and not in a header, so the generated
// moc file has to be included at the end for the test to link.
KELVANE_TEST_GUILESS_MAIN(TestTicketLayouts)
#include "test_ticket_layouts.moc"
