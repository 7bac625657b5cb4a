// ctest-label: unit
#include "features/checkout/model/checkout_state.h"
#include "features/checkout/model/gst_halves.h"

#include "support/test_main.h"
#include <QtTest>

// Pins the checkout arithmetic with tables of inputs and expected figures: discount, loyalty
// reward, tax, grand total and balance, then item counts, copying with changes, and the split of a
// tax into two halves. QtTest runs each test slot once per row of the slot with the same name plus
// _data, and the test fetches its columns by name. The figures build on each other: the discount
// comes off the subtotal, the reward off what is left, tax is worked out on the rest, and tenders
// are set against the grand total.
Q_DECLARE_METATYPE(CheckoutState::Changes)
Q_DECLARE_METATYPE(QList<PaymentItem>)

namespace {

// The amount is optional so that a row can also describe a reward that arrived without one, which
// has to count as 0.
LoyaltyReward fixedReward(std::optional<double> amount) {
    LoyaltyReward r;
    r.type = LoyaltyRewardType::FIXED_DISCOUNT;
    r.discountAmount = amount;
    return r;
}

// The percent is a whole figure, not a fraction: 10 means 10 %, taken off the bill after the
// discount.
LoyaltyReward percentReward(double percent) {
    LoyaltyReward r;
    r.type = LoyaltyRewardType::PERCENTAGE_DISCOUNT;
    r.discountPercent = percent;
    return r;
}

// The price is for one item; the state multiplies it by the reward quantity. The item id is the
// same for every reward built here, since these tests look at the money alone.
LoyaltyReward freeItemReward(std::optional<double> price) {
    LoyaltyReward r;
    r.type = LoyaltyRewardType::FREE_ITEM;
    r.freeMenuItemId = QStringLiteral("m-tea");
    r.freeItemPrice = price;
    return r;
}

// Builds one payment per amount, in order, with ids and mode names counted from 1. An empty list
// gives no payments, which is not the same as tenders({0}): that one holds a tender worth nothing,
// and loyalty coverage tells the two apart.
QList<PaymentItem> tenders(std::initializer_list<double> amounts) {
    QList<PaymentItem> out;
    int n = 0;
    for (double a : amounts) {
        ++n;
        out.append(PaymentItem{QString::number(n), QStringLiteral("Mode %1").arg(n), a, {}});
    }
    return out;
}

// Bit-exact: a figure that is off by one ulp from the cent would print or compare wrongly elsewhere.
#define COMPARE_EXACT(actual, expected)                                                                      \
    do {                                                                                                     \
        const double a_ = (actual), e_ = (expected);                                                         \
        if (a_ != e_)                                                                                        \
            QFAIL(qPrintable(QStringLiteral("%1 is %2, expected %3")                                         \
                                 .arg(QLatin1String(#actual))                                                \
                                 .arg(a_, 0, 'g', 17)                                                        \
                                 .arg(e_, 0, 'g', 17)));                                                     \
    } while (false)

} // namespace

class TestCheckoutState : public QObject {
    Q_OBJECT

private slots:
    void billFigures_data();
    void billFigures();
    void loyalty_data();
    void loyalty();
    void balance_data();
    void balance();
    void availableOf_data();
    void availableOf();
    void copyWith_data();
    void copyWith();
    void gstHalves_data();
    void gstHalves();
    void isGstTax_data();
    void isGstTax();
};

// The columns follow the order of the calculation. Discount and net are expected unrounded, while
// tax, taxable amount and grand total are expected in whole cents.
void TestCheckoutState::billFigures_data() {
    QTest::addColumn<CheckoutState>("state");
    QTest::addColumn<double>("discount");
    QTest::addColumn<double>("net");
    QTest::addColumn<double>("tax");
    QTest::addColumn<double>("taxable");
    QTest::addColumn<double>("grand");

    // Expected figures are written as 0.0 and not 0, because QtTest checks the type of each
    // streamed value against its column and an int does not pass for a double.
    QTest::newRow("empty") << CheckoutState{} << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    // The exemption is applied as a share of the subtotal, not taken off the net. 100 of 500 is
    // exempt, so 400 / 500 = 0.8 of the net 450 is taxable: 360, and 13 % of that is 46.80. Taking
    // 100 straight off 450 would give 350.
    QTest::newRow("exclusive tax, exempt part, percent discount")
        << CheckoutState{.subtotal = 500,
                         .discountValue = 10,
                         .isPercentage = true,
                         .taxEnabled = true,
                         .taxPercent = 13,
                         .exemptAmount = 100}
        << 50.0 << 450.0 << 46.80 << 360.0 << 496.80;
    // Inclusive tax is drawn out of the price: 113 x 13 / 113 = 13, leaving 100 taxable. The grand
    // total stays at 113 because nothing is added on top.
    QTest::newRow("inclusive tax") << CheckoutState{.subtotal = 113,
                                                    .taxEnabled = true,
                                                    .taxPercent = 13,
                                                    .taxInclusive = true}
                                   << 0.0 << 113.0 << 13.0 << 100.0 << 113.0;
    // The discount comes off before the tax is drawn out: 100 x 13 / 113 = 11.504, rounded to
    // 11.50. The taxable 88.50 and the tax add up to the 100 the customer pays.
    QTest::newRow("inclusive tax, amount discount") << CheckoutState{.subtotal = 113,
                                                                     .discountValue = 13,
                                                                     .taxEnabled = true,
                                                                     .taxPercent = 13,
                                                                     .taxInclusive = true}
                                                    << 13.0 << 100.0 << 11.50 << 88.50 << 100.0;
    // 12.5 x 1 / 100 = 0.125 is cent-rounded through 12.5 exactly, so the half goes up.
    QTest::newRow("tax half cent rounds away from zero")
        << CheckoutState{.subtotal = 12.5, .taxEnabled = true, .taxPercent = 1} << 0.0 << 12.5 << 0.13 << 12.5
        << 12.63;
    // Rate first, then / 100: 0.7 x 5 / 100 lands on 0.035 and goes up; 0.7 x 0.05 would not.
    QTest::newRow("tax multiplied by the rate before dividing")
        << CheckoutState{.subtotal = 0.7, .taxEnabled = true, .taxPercent = 5} << 0.0 << 0.7 << 0.04 << 0.7
        << 0.74;
    // An amount discount cannot exceed the subtotal, so 100 off 80 is reported as 80.
    QTest::newRow("amount discount capped at subtotal")
        << CheckoutState{.subtotal = 80, .discountValue = 100} << 80.0 << 0.0 << 0.0 << 0.0 << 0.0;
    // 120 % of 80 is reported as 96 even though the bill is smaller. The floor sits in the net
    // amount, so code that shows the discount has to expect a figure above the subtotal.
    QTest::newRow("percent discount above 100 is not capped, net floors at 0")
        << CheckoutState{.subtotal = 80, .discountValue = 120, .isPercentage = true} << 96.0 << 0.0 << 0.0
        << 0.0 << 0.0;
    // The reward is cut to the 300 on the bill, so the net is 0 and no tax is charged. The reward
    // has no part in the discount figure, which stays 0.
    QTest::newRow("reward above the bill leaves nothing to tax")
        << CheckoutState{.subtotal = 300, .taxEnabled = true, .taxPercent = 13, .reward = fixedReward(500)}
        << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    // The reward works on the discounted base: 400 - 40 = 360, 10 % is 36, twice is 72, so the net
    // is 288. The second use is not taken from what the first left, which would give 291.60. Tax
    // follows on 288: 37.44.
    QTest::newRow("percentage reward twice after a discount") << CheckoutState{.subtotal = 400,
                                                                               .discountValue = 40,
                                                                               .taxEnabled = true,
                                                                               .taxPercent = 13,
                                                                               .reward = percentReward(10),
                                                                               .rewardQuantity = 2}
                                                              << 40.0 << 288.0 << 37.44 << 288.0 << 325.44;
    // Two items at 150 take 300 off 500. With tax switched off the taxable amount is 0, not the
    // net of 200.
    QTest::newRow("free item twice") << CheckoutState{.subtotal = 500,
                                                      .reward = freeItemReward(150),
                                                      .rewardQuantity = 2}
                                     << 0.0 << 200.0 << 0.0 << 0.0 << 200.0;
    // 150 exempt of 100 would make the taxable share negative (-0.5) and turn the tax into a
    // refund of 5. The share stops at 0 instead.
    QTest::newRow("exempt above subtotal: tax applies but the share is 0")
        << CheckoutState{.subtotal = 100, .taxEnabled = true, .taxPercent = 10, .exemptAmount = 150} << 0.0
        << 100.0 << 0.0 << 0.0 << 100.0;
    // A rate of 0 counts as no tax: the taxable amount is 0 as well, although the switch is on.
    QTest::newRow("tax enabled at rate 0")
        << CheckoutState{.subtotal = 100, .taxEnabled = true, .taxPercent = 0} << 0.0 << 100.0 << 0.0 << 0.0
        << 100.0;
    QTest::newRow("tax disabled with a rate")
        << CheckoutState{.subtotal = 100, .taxEnabled = false, .taxPercent = 13} << 0.0 << 100.0 << 0.0 << 0.0
        << 100.0;
    // The net is about 0.004 and stays unrounded, while its taxable amount, its tax of about 0.002
    // and the grand total each round to 0. The expected net is written as the subtraction itself,
    // because 0.004 as a literal is a different double.
    QTest::newRow("net below half a cent charges nothing")
        << CheckoutState{.subtotal = 10, .discountValue = 9.996, .taxEnabled = true, .taxPercent = 50}
        << 9.996 << 10 - 9.996 << 0.0 << 0.0 << 0.0;
    // The net stays near 8.996 and the grand total becomes 9.00, so the two can differ by a
    // fraction of a cent even without tax.
    QTest::newRow("grand total is cent-rounded")
        << CheckoutState{.subtotal = 10, .discountValue = 1.004} << 1.004 << 10 - 1.004 << 0.0 << 0.0 << 9.0;
}

void TestCheckoutState::billFigures() {
    QFETCH(CheckoutState, state);
    QFETCH(double, discount);
    QFETCH(double, net);
    QFETCH(double, tax);
    QFETCH(double, taxable);
    QFETCH(double, grand);

    // On a mismatch COMPARE_EXACT ends the test function for this row, so the figures are checked
    // in the order they derive from each other and the first one reported is the closest to the
    // cause.
    COMPARE_EXACT(state.discountAmount(), discount);
    COMPARE_EXACT(state.netAmount(), net);
    COMPARE_EXACT(state.taxAmount(), tax);
    COMPARE_EXACT(state.taxableAmount(), taxable);
    COMPARE_EXACT(state.grandTotal(), grand);
}

// Separates what a reward takes off the bill from its face value. The first is capped at what is
// left after the discount, the second is not. Covered means that a reward is present, no tender is
// listed and the reward reaches the whole bill.
void TestCheckoutState::loyalty_data() {
    QTest::addColumn<CheckoutState>("state");
    QTest::addColumn<double>("taken");
    QTest::addColumn<double>("faceValue");
    QTest::addColumn<bool>("covered");

    // A bill of 0 is not covered by itself; a reward has to be there.
    QTest::newRow("no reward") << CheckoutState{.subtotal = 0} << 0.0 << 0.0 << false;
    QTest::newRow("fixed above the bill, no tenders")
        << CheckoutState{.subtotal = 300, .reward = fixedReward(500)} << 300.0 << 500.0 << true;
    // Even a tender of 0 ends the coverage. What counts is that the list of payments is not empty,
    // not how much was paid.
    QTest::newRow("fixed above the bill, with a tender")
        << CheckoutState{.subtotal = 300, .payments = tenders({0}), .reward = fixedReward(500)} << 300.0
        << 500.0 << false;
    QTest::newRow("fixed a cent short of the bill")
        << CheckoutState{.subtotal = 300, .reward = fixedReward(299.99)} << 299.99 << 299.99 << false;
    QTest::newRow("fixed without an amount")
        << CheckoutState{.subtotal = 300, .reward = fixedReward(std::nullopt)} << 0.0 << 0.0 << false;
    QTest::newRow("fixed three times")
        << CheckoutState{.subtotal = 300, .reward = fixedReward(50), .rewardQuantity = 3} << 150.0 << 150.0
        << false;
    // Base 360, 10 % is 36, two uses take 72. The cap is not reached, so the face value is the
    // same figure.
    QTest::newRow("percentage twice on the discounted base") << CheckoutState{.subtotal = 400,
                                                                              .discountValue = 40,
                                                                              .reward = percentReward(10),
                                                                              .rewardQuantity = 2}
                                                             << 72.0 << 72.0 << false;
    // Nothing is left after the discount, so the reward takes 0 and still covers the bill: 0
    // reaches 0. Compare the row without a reward, which is also a bill of 0 but is not covered.
    QTest::newRow("percentage when the discount takes everything")
        << CheckoutState{.subtotal = 100, .discountValue = 100, .reward = percentReward(10)} << 0.0 << 0.0
        << true;
    QTest::newRow("free item twice") << CheckoutState{.subtotal = 500,
                                                      .reward = freeItemReward(150),
                                                      .rewardQuantity = 2}
                                     << 300.0 << 300.0 << false;
    // The face value of 2 x 150 = 300 is kept in full while 200 is taken, so the 100 that go
    // unused can still be read from the two figures.
    QTest::newRow("free item twice capped at the bill")
        << CheckoutState{.subtotal = 200, .reward = freeItemReward(150), .rewardQuantity = 2} << 200.0
        << 300.0 << true;
    QTest::newRow("free item without a price")
        << CheckoutState{.subtotal = 200, .reward = freeItemReward(std::nullopt)} << 0.0 << 0.0 << false;
    // The reward is measured against the bill before tax. It brings the net to 0, so no tax
    // follows that would have to be paid some other way.
    QTest::newRow("covered even with tax enabled")
        << CheckoutState{.subtotal = 300, .taxEnabled = true, .taxPercent = 13, .reward = fixedReward(300)}
        << 300.0 << 300.0 << true;
}

void TestCheckoutState::loyalty() {
    QFETCH(CheckoutState, state);
    QFETCH(double, taken);
    QFETCH(double, faceValue);
    QFETCH(bool, covered);

    COMPARE_EXACT(state.loyaltySubtracterAmount(), taken);
    COMPARE_EXACT(state.loyaltyRewardFaceValue(), faceValue);
    QCOMPARE(state.isLoyaltyCovered(), covered);
}

// The balance is the grand total less the tenders: positive is still due, negative is change.
// Being under or over paid follows the balance fixed to two decimals, not the raw sum, so
// differences below half a cent settle to neither.
void TestCheckoutState::balance_data() {
    QTest::addColumn<double>("subtotal");
    QTest::addColumn<QList<PaymentItem>>("payments");
    QTest::addColumn<double>("paid");
    QTest::addColumn<double>("remaining");
    QTest::addColumn<bool>("underPaid");
    QTest::addColumn<bool>("overPaid");

    QTest::newRow("nothing paid") << 99.99 << tenders({}) << 0.0 << 99.99 << true << false;
    QTest::newRow("one cent of change") << 99.99 << tenders({100}) << 100.0 << -0.01 << false << true;
    QTest::newRow("exact") << 100.0 << tenders({60, 40}) << 100.0 << 0.0 << false << false;
    // 0.1 + 0.2 is not 0.3 in doubles; fixing the balance hides that.
    QTest::newRow("float sum of tenders") << 0.3 << tenders({0.1, 0.2}) << 0.1 + 0.2 << 0.0 << false << false;
    QTest::newRow("a cent still due") << 100.0 << tenders({99.99}) << 99.99 << 0.01 << true << false;
    // 100 - 99.996 leaves about 0.004, which fixes to 0.00, so the bill counts as settled. The
    // paid sum keeps its fraction; the next row leaves 0.006 and is a cent short.
    QTest::newRow("sub-cent short fixes to nothing due")
        << 100.0 << tenders({99.996}) << 99.996 << 0.0 << false << false;
    QTest::newRow("sub-cent short fixes to a cent due")
        << 100.0 << tenders({99.994}) << 99.994 << 0.01 << true << false;
    QTest::newRow("sub-cent over fixes to no change")
        << 100.0 << tenders({100.004}) << 100.004 << 0.0 << false << false;
    QTest::newRow("sub-cent over fixes to a cent of change")
        << 100.0 << tenders({100.006}) << 100.006 << -0.01 << false << true;
    // 3 - 0.325 is the double 2.675, which cent rounding would take to 2.68.
    QTest::newRow("balance is fixed, not cent-rounded")
        << 3.0 << tenders({0.325}) << 0.325 << 2.67 << true << false;
    QTest::newRow("large change") << 100.0 << tenders({150}) << 150.0 << -50.0 << false << true;
}

void TestCheckoutState::balance() {
    QFETCH(double, subtotal);
    QFETCH(QList<PaymentItem>, payments);
    QFETCH(double, paid);
    QFETCH(double, remaining);
    QFETCH(bool, underPaid);
    QFETCH(bool, overPaid);

    // With no discount, tax or reward the grand total is the subtotal, so these rows test the
    // payments alone.
    const CheckoutState state{.subtotal = subtotal, .payments = payments};
    COMPARE_EXACT(state.totalPaid(), paid);
    // A tiny overpayment may fix to negative zero. That passes here, since -0.0 and 0.0 compare as
    // equal.
    COMPARE_EXACT(state.remainingBalance(), remaining);
    QCOMPARE(state.isUnderPaid(), underPaid);
    QCOMPARE(state.isOverPaid(), overPaid);
}

// The last two rows show that an id missing from the bill and no id at all both give 0, so a
// caller needs no check of its own beforehand.
void TestCheckoutState::availableOf_data() {
    QTest::addColumn<std::optional<QString>>("id");
    QTest::addColumn<int>("available");

    QTest::newRow("on the bill") << std::optional<QString>(QStringLiteral("m-tea")) << 3;
    QTest::newRow("not on the bill") << std::optional<QString>(QStringLiteral("m-cake")) << 0;
    QTest::newRow("no id") << std::optional<QString>() << 0;
}

void TestCheckoutState::availableOf() {
    QFETCH(std::optional<QString>, id);
    QFETCH(int, available);

    const CheckoutState state{.subtotal = 30, .itemCounts = {{QStringLiteral("m-tea"), 3}}};
    QCOMPARE(state.availableOf(id), available);
}

// The columns hold the fields that Changes can alter. The test starts from customer c-1, reward
// r-1, a discount of 10, one payment and a quantity of 2, so any other expected value comes from
// the row's changes.
void TestCheckoutState::copyWith_data() {
    QTest::addColumn<CheckoutState::Changes>("changes");
    QTest::addColumn<std::optional<QString>>("customerId");
    QTest::addColumn<std::optional<QString>>("rewardId");
    QTest::addColumn<double>("discountValue");
    QTest::addColumn<int>("paymentCount");
    QTest::addColumn<int>("rewardQuantity");

    // Wraps the text in an optional, because the column type has to match exactly and a plain
    // QString would be refused.
    const auto ids = [](const char* s) { return std::optional<QString>(QString::fromLatin1(s)); };
    PosCustomer other;
    other.id = QStringLiteral("c-2");
    LoyaltyReward otherReward = fixedReward(5);
    otherReward.id = QStringLiteral("r-2");

    QTest::newRow("nothing given keeps everything")
        << CheckoutState::Changes{} << ids("c-1") << ids("r-1") << 10.0 << 1 << 2;
    QTest::newRow("new customer keeps the reward")
        << CheckoutState::Changes{.customer = other} << ids("c-2") << ids("r-1") << 10.0 << 1 << 2;
    // Setting the customer to nothing needs a flag of its own, as an empty customer field means
    // "keep". When both are given, the flag decides.
    QTest::newRow("clear customer wins over a customer passed with it")
        << CheckoutState::Changes{.customer = other, .clearCustomer = true} << std::optional<QString>()
        << ids("r-1") << 10.0 << 1 << 2;
    // Clearing the reward does not block the quantity passed with it: it goes from 2 to 1 in the
    // same call.
    QTest::newRow("clear reward wins over a reward passed with it")
        << CheckoutState::Changes{.reward = otherReward, .rewardQuantity = 1, .clearReward = true}
        << ids("c-1") << std::optional<QString>() << 10.0 << 1 << 1;
    QTest::newRow("new reward and quantity")
        << CheckoutState::Changes{.reward = otherReward, .rewardQuantity = 4} << ids("c-1") << ids("r-2")
        << 10.0 << 1 << 4;
    // A given 0 and a given empty list are real values, not "keep": the discount falls from 10 to
    // 0 and the one payment is dropped.
    QTest::newRow("discount and payments replaced")
        << CheckoutState::Changes{.discountValue = 0, .payments = QList<PaymentItem>{}} << ids("c-1")
        << ids("r-1") << 0.0 << 0 << 2;
}

void TestCheckoutState::copyWith() {
    QFETCH(CheckoutState::Changes, changes);
    QFETCH(std::optional<QString>, customerId);
    QFETCH(std::optional<QString>, rewardId);
    QFETCH(double, discountValue);
    QFETCH(int, paymentCount);
    QFETCH(int, rewardQuantity);

    PosCustomer customer;
    customer.id = QStringLiteral("c-1");
    LoyaltyReward reward = percentReward(10);
    reward.id = QStringLiteral("r-1");
    // The fields that must survive hold values unlike their defaults where possible, so a copy
    // that forgot one would show up below.
    const CheckoutState before{.subtotal = 250,
                               .discountValue = 10,
                               .isPercentage = true,
                               .payments = tenders({200}),
                               .taxEnabled = true,
                               .taxName = QStringLiteral("VAT"),
                               .taxPercent = 13,
                               .taxInclusive = true,
                               .exemptAmount = 20,
                               .customer = customer,
                               .reward = reward,
                               .rewardQuantity = 2,
                               .itemCounts = {{QStringLiteral("m-tea"), 2}}};

    const CheckoutState after = before.copyWith(changes);

    // Compares ids instead of whole objects, with nullopt standing for no customer, so that
    // presence and identity are checked in one step.
    QCOMPARE(after.customer ? std::optional<QString>(after.customer->id) : std::nullopt, customerId);
    QCOMPARE(after.reward ? std::optional<QString>(after.reward->id) : std::nullopt, rewardId);
    QCOMPARE(after.discountValue, discountValue);
    QCOMPARE(after.payments.size(), paymentCount);
    QCOMPARE(after.rewardQuantity, rewardQuantity);
    // What only begin may change.
    QCOMPARE(after.isPercentage, true);
    QCOMPARE(after.subtotal, 250.0);
    QCOMPARE(after.taxName, QStringLiteral("VAT"));
    QCOMPARE(after.taxPercent, 13.0);
    QCOMPARE(after.taxInclusive, true);
    QCOMPARE(after.exemptAmount, 20.0);
    QCOMPARE(after.itemCounts, before.itemCounts);
}

// The central half is the tax halved and rounded to cents, and the state half is the remainder.
// Together they make up the tax; rounding both on their own could add or lose a cent.
void TestCheckoutState::gstHalves_data() {
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("tax");
    QTest::addColumn<double>("central");
    QTest::addColumn<double>("state");
    QTest::addColumn<QString>("rateText");

    QTest::newRow("whole half rate") << 18.0 << 93.60 << 46.80 << 46.80 << QStringLiteral("9");
    // 0.25 / 2 = 0.125 rounds up to 0.13, and 0.12 remains. Rounding both halves would give 0.26.
    QTest::newRow("odd cent goes to the central half")
        << 5.0 << 0.25 << 0.13 << 0.12 << QStringLiteral("2.5");
    // 7.77 / 2 = 3.885 splits into 3.89 and 3.88. The rate text shows up to the two decimals
    // needed here, and no trailing zeros in the other rows.
    QTest::newRow("two decimals in the half rate") << 12.5 << 7.77 << 3.89 << 3.88 << QStringLiteral("6.25");
    // 10.01 / 2 x 100 is exactly 500.5 in doubles.
    QTest::newRow("product lands on a half") << 5.0 << 10.01 << 5.01 << 5.00 << QStringLiteral("2.5");
    QTest::newRow("no tax") << 5.0 << 0.0 << 0.0 << 0.0 << QStringLiteral("2.5");
}

void TestCheckoutState::gstHalves() {
    QFETCH(double, rate);
    QFETCH(double, tax);
    QFETCH(double, central);
    QFETCH(double, state);
    QFETCH(QString, rateText);

    // The leading :: is needed: inside the class the name finds this test slot, which takes no
    // arguments, and the call would not compile.
    const auto halves = ::gstHalves(rate, tax);
    COMPARE_EXACT(halves[0].amount, central);
    COMPARE_EXACT(halves[1].amount, state);
    QCOMPARE(halves[0].label, QStringLiteral("CGST ") + rateText + QStringLiteral("%"));
    QCOMPARE(halves[1].label, QStringLiteral("SGST ") + rateText + QStringLiteral("%"));
}

// The name has to be GST as a whole, whatever its case and the blanks around it. A name with a
// rate attached does not match, so a search for the letters within the name would be wrong.
void TestCheckoutState::isGstTax_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("gst");

    QTest::newRow("upper") << QStringLiteral("GST") << true;
    QTest::newRow("lower with blanks") << QStringLiteral("  gst ") << true;
    QTest::newRow("mixed case") << QStringLiteral("Gst") << true;
    QTest::newRow("with a rate") << QStringLiteral("GST 5%") << false;
    QTest::newRow("other tax") << QStringLiteral("VAT") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestCheckoutState::isGstTax() {
    QFETCH(QString, name);
    QFETCH(bool, gst);

    QCOMPARE(::isGstTax(name), gst);
}

KELVANE_TEST_GUILESS_MAIN(TestCheckoutState)
#include "test_checkout_state.moc"
