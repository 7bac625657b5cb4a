// ctest-label: unit
#include "core/state/provider.h"
#include "core/support/app_clock.h"
#include "features/checkout/model/checkout_notifier.h"

#include <QRandomGenerator>
#include <QtTest>

#include "support/test_main.h"
#include <cmath>
#include <functional>

using Operation = std::function<void(CheckoutNotifier&)>;
// Qt Test keeps column values by metatype, so a std::function has to be declared as one before
// addColumn and QFETCH can carry it. The macro specialises a Qt template and so must stand at
// global scope, before the unnamed namespace opens.
Q_DECLARE_METATYPE(Operation)

namespace {

// Just the two values that the tables spell out. Ids are checked apart, against the items in the
// state.
struct Tender {
    QString method;
    double amount;
};

// The till's one checkout, in a container of its own.
class Checkout {
public:
    // Both accessors go through the same container, so state() shows what the last call on
    // notifier() left behind. A test that needs the earlier value copies it before the next
    // operation.
    CheckoutNotifier& notifier() { return container_.notifier(checkoutProvider); }
    const CheckoutState& state() { return container_.read(checkoutProvider); }
    ProviderContainer& container() { return container_; }

    // A bill of that subtotal with no tax, and tenders entered as a cashier would: add the mode, then
    // type its amount.
    void start(double subtotal, const QList<Tender>& tenders = {}) {
        // The arguments are subtotal, exempt subtotal, tax enabled, tax name, tax percent, tax
        // inclusive, tax on every item and item counts. With tax off and no discount the grand
        // total equals the subtotal.
        notifier().begin(subtotal, 0, false, QStringLiteral("Tax"), 0, false, true, {});
        for (const Tender& t : tenders) {
            // addPayment first fills in what is still owed, then the typed amount replaces it.
            // With 100 and {cash 60, card 40}, cash enters at 100 and is set to 60, then card
            // enters at 40. The update goes to the last row, so each tender needs a mode not yet
            // on the bill: a repeated one would merge into its earlier row.
            notifier().addPayment(t.method, {});
            notifier().updatePaymentAmount(state().payments.last().id, t.amount);
        }
    }

    // Drops ids and icons, so a result can be compared directly with a table's expected list.
    QList<Tender> tenders() {
        QList<Tender> out;
        for (const PaymentItem& p : state().payments)
            out.append({p.method, p.amount});
        return out;
    }

private:
    ProviderContainer container_;
};

// Seventeen significant digits tell any two different doubles apart, so a failure message shows
// even a last-bit difference.
QString describe(const QList<Tender>& tenders) {
    QStringList parts;
    for (const Tender& t : tenders)
        parts << QStringLiteral("%1 %2").arg(t.method).arg(t.amount, 0, 'g', 17);
    return parts.join(QStringLiteral(", "));
}

// Order counts, and amounts are compared exactly, where QCOMPARE on doubles allows a small
// relative error. A tender of 66.67 must therefore be the very double that the literal gives.
bool sameTenders(const QList<Tender>& a, const QList<Tender>& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].method != b[i].method || a[i].amount != b[i].amount)
            return false;
    return true;
}

// The tolerance is a millionth of a cent, because most cent values have no exact double: 0.29 *
// 100 comes out just under 29 and still passes. 33.333 gives 3333.3, which is 0.3 from a whole
// number, and fails.
bool isWholeCents(double x) {
    return std::abs(x * 100 - std::round(x * 100)) < 1e-6;
}

// The amount is for one unit of the reward; the quantity given to setReward multiplies it, so 10
// with quantity 3 takes 30 off the bill.
LoyaltyReward fixedReward(double amount) {
    LoyaltyReward r;
    r.id = QStringLiteral("r-fixed");
    r.type = LoyaltyRewardType::FIXED_DISCOUNT;
    r.discountAmount = amount;
    return r;
}

PosCustomer customer(const char* id) {
    PosCustomer c;
    c.id = QString::fromLatin1(id);
    return c;
}

const QString cash = QStringLiteral("Cash");
const QString card = QStringLiteral("Card");
const QString upi = QStringLiteral("UPI");

} // namespace

// Needed for the QList<Tender> columns. It has to follow the definition of Tender and, like the
// one for Operation, stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Tender>)

class TestCheckoutNotifier : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs each private slot as a test, except that a slot ending in _data only supplies
    // the rows for the slot it is named after, which then runs once per row.
    void beginStartsAFreshBill_data();
    void beginStartsAFreshBill();
    void resetGivesTheEmptyState();
    void rebalance_data();
    void rebalance();
    void addPayment_data();
    void addPayment();
    void addPaymentMergesAndKeepsTheFirstEntry();
    void tenderIdsAreUnique();
    void updatePaymentAmountNeitherRoundsNorRebalances();
    void removePayment();
    void customerAndReward();
    void everyOperationPublishesANewState();
    void sameMethod_data();
    void sameMethod();
    void generatedBillsKeepTheirInvariants();
};

void TestCheckoutNotifier::beginStartsAFreshBill_data() {
    QTest::addColumn<bool>("taxApplyAll");
    QTest::addColumn<double>("exempt");

    // Both rows pass an exempt subtotal of 100 to begin; the column holds what the state should
    // keep of it.
    QTest::newRow("tax on every item ignores the exempt subtotal") << true << 0.0;
    QTest::newRow("exempt items keep their subtotal") << false << 100.0;
}

// Dirties the state with a tender, a customer, a reward and a discount, then calls begin again on
// the same notifier. The checks cover both the new bill's values and the loss of everything from
// the old one.
void TestCheckoutNotifier::beginStartsAFreshBill() {
    QFETCH(bool, taxApplyAll);
    QFETCH(double, exempt);

    Checkout checkout;
    checkout.start(80, {{cash, 20}});
    checkout.notifier().setCustomer(customer("c-1"));
    checkout.notifier().setReward(fixedReward(5), 3);
    checkout.notifier().setDiscount(10, true);

    const QHash<QString, int> counts{{QStringLiteral("m-tea"), 2}};
    checkout.notifier().begin(500, 100, true, QStringLiteral("VAT"), 13, false, taxApplyAll, counts);

    const CheckoutState& s = checkout.state();
    QCOMPARE(s.subtotal, 500.0);
    QCOMPARE(s.exemptAmount, exempt);
    QCOMPARE(s.taxEnabled, true);
    QCOMPARE(s.taxName, QStringLiteral("VAT"));
    QCOMPARE(s.taxPercent, 13.0);
    QCOMPARE(s.taxInclusive, false);
    QCOMPARE(s.itemCounts, counts);
    // The old bill had a 10 percent discount, so both the value and the percent flag must go back.
    QCOMPARE(s.discountValue, 0.0);
    QCOMPARE(s.isPercentage, false);
    QVERIFY(s.payments.isEmpty());
    QVERIFY(!s.customer);
    QVERIFY(!s.reward);
    // The old reward had quantity 3. Without a reward the quantity rests at 1, not 0.
    QCOMPARE(s.rewardQuantity, 1);
}

void TestCheckoutNotifier::resetGivesTheEmptyState() {
    Checkout checkout;
    checkout.start(80, {{cash, 20}});
    checkout.notifier().setReward(fixedReward(5), 2);

    // Copied by value, so the returned state and the one held by the container are checked
    // separately.
    const CheckoutState returned = checkout.notifier().reset();

    QCOMPARE(returned, CheckoutState{});
    QCOMPARE(checkout.state(), CheckoutState{});
    // The comparisons with CheckoutState{} hold whatever its defaults are; this line pins one of
    // them, since the empty state still has a tax name.
    QCOMPARE(checkout.state().taxName, QStringLiteral("Tax"));
}

// Each row gives the subtotal, the tenders as typed, one operation and the tenders expected
// afterwards. The rule under test: the last tender becomes the total less the earlier ones, and
// trailing tenders are dropped while those before them already pay too much.
void TestCheckoutNotifier::rebalance_data() {
    QTest::addColumn<double>("subtotal");
    QTest::addColumn<QList<Tender>>("before");
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QList<Tender>>("after");

    // Captures by value, because the operation runs in rebalance(), after this function has
    // returned.
    const auto discount = [](double value, bool percent) {
        return Operation([=](CheckoutNotifier& n) { n.setDiscount(value, percent); });
    };

    // The total falls to 90, and 90 - 60 leaves 30 for the card.
    QTest::newRow("last tender absorbs a percent discount")
        << 100.0 << QList<Tender>{{cash, 60}, {card, 40}} << discount(10, true)
        << QList<Tender>{{cash, 60}, {card, 30}};
    // The total is 50 and cash alone is 60, so the card goes. Cash is then the last tender and is
    // cut to 50.
    QTest::newRow("tender dropped when the others already overpay")
        << 100.0 << QList<Tender>{{cash, 60}, {card, 40}} << discount(50, false) << QList<Tender>{{cash, 50}};
    // The total is 70. Cash and card make 110, so UPI goes; cash alone is 80, so the card goes
    // too, and cash is cut to 70.
    QTest::newRow("two trailing tenders dropped") << 100.0 << QList<Tender>{{cash, 80}, {card, 30}, {upi, 10}}
                                                  << discount(30, false) << QList<Tender>{{cash, 70}};
    // A discount of 0 leaves the total at 100 but still triggers the rebalance: 100 - 20 = 80.
    // Several rows below use it the same way.
    QTest::newRow("last tender grows to the total")
        << 100.0 << QList<Tender>{{cash, 20}, {card, 30}} << discount(0, false)
        << QList<Tender>{{cash, 20}, {card, 80}};
    // 90 - 90 = 0. A tender is dropped only when the earlier ones overpay, so here the row stays
    // at 0.
    QTest::newRow("earlier tenders paying exactly leave the last at 0")
        << 100.0 << QList<Tender>{{cash, 90}, {card, 5}} << discount(10, false)
        << QList<Tender>{{cash, 90}, {card, 0}};
    // 50 - 50.004 = -0.004, which is 0 in cents, so this does not count as overpaying and the card
    // row stays. The earlier amount keeps its sub-cent part.
    QTest::newRow("earlier tenders over by less than half a cent leave the last at 0")
        << 50.0 << QList<Tender>{{cash, 50.004}, {card, 10}} << discount(0, false)
        << QList<Tender>{{cash, 50.004}, {card, 0}};
    // 0 - 0.005 is exactly -0.005: fixing that would make the last tender -0.01.
    QTest::newRow("earlier tenders over by exactly half a cent never make the last negative")
        << 50.0 << QList<Tender>{{cash, 0.005}, {card, 10}}
        << Operation([](CheckoutNotifier& n) { n.setReward(fixedReward(50)); })
        << QList<Tender>{{cash, 0.005}, {card, 0}};
    // 0.01 - 0.005 leaves 0.005, which rounds up to 0.01 rather than away to 0.
    QTest::newRow("exactly half a cent still owed is a cent")
        << 0.01 << QList<Tender>{{cash, 0.005}, {card, 5}} << discount(0, false)
        << QList<Tender>{{cash, 0.005}, {card, 0.01}};
    // A reward of 80 on a bill of 50 stops the total at 0. The only tender has none before it, so
    // it is kept with amount 0.
    QTest::newRow("single tender stays at 0 when the total falls to 0")
        << 50.0 << QList<Tender>{{cash, 50}}
        << Operation([](CheckoutNotifier& n) { n.setReward(fixedReward(80)); }) << QList<Tender>{{cash, 0}};
    QTest::newRow("no tenders, nothing to rebalance")
        << 100.0 << QList<Tender>{} << discount(10, true) << QList<Tender>{};
    // The discount brings the total to 90 and the card to 30; clearing it brings back 100, and the
    // card becomes 100 - 60 = 40.
    QTest::newRow("clearing the discount gives the last tender back")
        << 100.0 << QList<Tender>{{cash, 60}, {card, 30}} << Operation([](CheckoutNotifier& n) {
               n.setDiscount(10, true);
               n.clearDiscount();
           })
        << QList<Tender>{{cash, 60}, {card, 40}};
    // The reward lowers the total, and with it the cash, to 75. Removing the customer takes the
    // reward away as well, so that call must rebalance too for cash to return to 100.
    QTest::newRow("removing the reward with the customer raises the total")
        << 100.0 << QList<Tender>{{cash, 100}} << Operation([](CheckoutNotifier& n) {
               n.setCustomer(customer("c-1"));
               n.setReward(fixedReward(25));
               n.setCustomer(std::nullopt);
           })
        << QList<Tender>{{cash, 100}};
    // The total 2.675 cent-rounds to 2.68, where fixing it would give 2.67.
    QTest::newRow("target is the cent-rounded total")
        << 2.675 << QList<Tender>{{cash, 1}} << discount(0, false) << QList<Tender>{{cash, 2.68}};
    // 100 - 33.333 = 66.667, which becomes 66.67. The sum is then 100.003, within half a cent of
    // the total.
    QTest::newRow("earlier tender with sub-cent amount")
        << 100.0 << QList<Tender>{{cash, 33.333}, {card, 1}} << discount(0, false)
        << QList<Tender>{{cash, 33.333}, {card, 66.67}};
}

void TestCheckoutNotifier::rebalance() {
    QFETCH(double, subtotal);
    QFETCH(QList<Tender>, before);
    QFETCH(Operation, operation);
    QFETCH(QList<Tender>, after);

    Checkout checkout;
    checkout.start(subtotal, before);
    // A copy taken before the operation, to compare ids with. Tenders are dropped from the end
    // only, so a survivor keeps its index.
    const QList<PaymentItem> original = checkout.state().payments;

    operation(checkout.notifier());

    // Must come before the id loop: it ends the test on a mismatch, and since no expected list is
    // longer than its starting list, original[i] stays in range.
    QVERIFY2(sameTenders(checkout.tenders(), after), qPrintable(describe(checkout.tenders())));
    for (qsizetype i = 0; i < checkout.state().payments.size(); ++i)
        QCOMPARE(checkout.state().payments[i].id, original[i].id);
}

void TestCheckoutNotifier::addPayment_data() {
    QTest::addColumn<double>("subtotal");
    QTest::addColumn<QList<Tender>>("before");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QList<Tender>>("after");

    QTest::newRow("first tender takes the whole bill")
        << 99.99 << QList<Tender>{} << cash << QList<Tender>{{cash, 99.99}};
    QTest::newRow("next tender takes the rest")
        << 99.99 << QList<Tender>{{cash, 50}} << card << QList<Tender>{{cash, 50}, {card, 49.99}};
    // 50 + the 49.99 still owed = 99.99, in the existing row and under its first spelling.
    QTest::newRow("same mode in another spelling tops up its row")
        << 99.99 << QList<Tender>{{cash, 50}} << QStringLiteral(" cash ") << QList<Tender>{{cash, 99.99}};
    QTest::newRow("nothing owed adds the mode at 0")
        << 100.0 << QList<Tender>{{cash, 100}} << card << QList<Tender>{{cash, 100}, {card, 0}};
    // The balance is -50 here; the new row gets 0 rather than a negative amount.
    QTest::newRow("change due adds the mode at 0")
        << 100.0 << QList<Tender>{{cash, 150}} << card << QList<Tender>{{cash, 150}, {card, 0}};
    // 100 - 43.333 leaves about 56.67 owed. Added to the card's 10 and held to cents this gives
    // 66.67, while cash keeps its 33.333.
    QTest::newRow("the sum is fixed to two decimals") << 100.0 << QList<Tender>{{cash, 33.333}, {card, 10}}
                                                      << card << QList<Tender>{{cash, 33.333}, {card, 66.67}};
}

void TestCheckoutNotifier::addPayment() {
    QFETCH(double, subtotal);
    QFETCH(QList<Tender>, before);
    QFETCH(QString, method);
    QFETCH(QList<Tender>, after);

    Checkout checkout;
    checkout.start(subtotal, before);

    checkout.notifier().addPayment(method, QStringLiteral("payments"));

    QVERIFY2(sameTenders(checkout.tenders(), after), qPrintable(describe(checkout.tenders())));
}

void TestCheckoutNotifier::addPaymentMergesAndKeepsTheFirstEntry() {
    Checkout checkout;
    checkout.start(99.99);

    checkout.notifier().addPayment(cash, QStringLiteral("money"));
    // value(0) yields a default item when the list is empty, so a failed add shows up in the
    // comparisons below instead of as an index out of range.
    const PaymentItem first = checkout.state().payments.value(0);
    // Nothing is owed any more, so the merge adds 0. Id, spelling and icon must all stay those of
    // the first entry.
    checkout.notifier().addPayment(QStringLiteral(" cash "), QStringLiteral("other-icon"));

    QCOMPARE(checkout.state().payments.size(), 1);
    const PaymentItem merged = checkout.state().payments[0];
    QCOMPARE(merged.id, first.id);
    QCOMPARE(merged.method, cash);
    QCOMPARE(merged.iconKey, QStringLiteral("money"));
    QCOMPARE(merged.amount, 99.99);

    // Typing 50 reopens the bill, so the card added next takes 99.99 - 50 = 49.99.
    checkout.notifier().updatePaymentAmount(merged.id, 50);
    checkout.notifier().addPayment(card, QStringLiteral("credit_card"));

    QCOMPARE(checkout.state().payments.size(), 2);
    const PaymentItem added = checkout.state().payments[1];
    QCOMPARE(added.method, card);
    QCOMPARE(added.iconKey, QStringLiteral("credit_card"));
    QCOMPARE(added.amount, 49.99);
}

void TestCheckoutNotifier::tenderIdsAreUnique() {
    // Every tender added at the same instant: the ids must still differ, or removing one would remove
    // the others with it.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1718000000123, Qt::UTC);
    // A named local, so that it lives until the end of the test and covers all the adds below.
    const AppClock::TestOverride frozen(at);
    Checkout checkout;
    checkout.start(100);

    // Five different modes, so none merges and each add must make its own row.
    const QStringList methods{cash, card, upi, QStringLiteral("Wallet"), QStringLiteral("Voucher")};
    for (const QString& m : methods)
        checkout.notifier().addPayment(m, {});

    QSet<QString> ids;
    for (const PaymentItem& p : checkout.state().payments) {
        QVERIFY(!p.id.isEmpty());
        ids.insert(p.id);
    }
    QCOMPARE(ids.size(), methods.size());
    // The first id is the clock's milliseconds followed by three zeros. The later ids must differ
    // from it although the clock stands still.
    QCOMPARE(checkout.state().payments[0].id, QStringLiteral("1718000000123000"));

    // Removal goes by id, so exactly one row may disappear.
    checkout.notifier().removePayment(checkout.state().payments[1].id);
    QCOMPARE(checkout.state().payments.size(), methods.size() - 1);
}

void TestCheckoutNotifier::updatePaymentAmountNeitherRoundsNorRebalances() {
    Checkout checkout;
    checkout.start(100);
    checkout.notifier().addPayment(cash, {});
    // Cash has already taken the full 100, so the card starts at 0.
    checkout.notifier().addPayment(card, {});
    const QString cashId = checkout.state().payments[0].id;

    checkout.notifier().updatePaymentAmount(cashId, 150);

    // Typing 150 leaves the card at 0: the overpayment shows in the balance, 100 - 150 = -50, and
    // not in another tender.
    QVERIFY(sameTenders(checkout.tenders(), {{cash, 150}, {card, 0}}));
    QCOMPARE(checkout.state().remainingBalance(), -50.0);
    QVERIFY(checkout.state().isOverPaid());

    checkout.notifier().updatePaymentAmount(cashId, 33.333);
    QCOMPARE(checkout.state().payments[0].amount, 33.333);
    QCOMPARE(checkout.state().payments[0].id, cashId);

    const QList<PaymentItem> before = checkout.state().payments;
    // An unknown id changes nothing and adds no row.
    checkout.notifier().updatePaymentAmount(QStringLiteral("no-such-tender"), 10);
    QCOMPARE(checkout.state().payments, before);
}

void TestCheckoutNotifier::removePayment() {
    Checkout checkout;
    checkout.start(100, {{cash, 60}, {card, 40}});
    const QList<PaymentItem> before = checkout.state().payments;

    checkout.notifier().removePayment(QStringLiteral("no-such-tender"));
    QCOMPARE(checkout.state().payments, before);

    checkout.notifier().removePayment(before[0].id);
    // The remaining tender is not stretched to the total.
    QVERIFY(sameTenders(checkout.tenders(), {{card, 40}}));
    // 100 - 40 = 60 is owed again after the cash row is gone.
    QCOMPARE(checkout.state().remainingBalance(), 60.0);
}

void TestCheckoutNotifier::customerAndReward() {
    Checkout checkout;
    checkout.start(100);
    CheckoutNotifier& n = checkout.notifier();

    n.setCustomer(customer("c-1"));
    n.setReward(fixedReward(10), 3);
    // Going from one customer to another keeps the reward and its quantity, so the total stays 100
    // - 3 * 10 = 70.
    n.setCustomer(customer("c-2"));
    QCOMPARE(checkout.state().customer->id, QStringLiteral("c-2"));
    QVERIFY(checkout.state().reward);
    QCOMPARE(checkout.state().rewardQuantity, 3);
    QCOMPARE(checkout.state().grandTotal(), 70.0);

    // Clearing the reward also puts the quantity back to 1 but leaves the customer in place.
    n.setReward(std::nullopt);
    QVERIFY(!checkout.state().reward);
    QCOMPARE(checkout.state().rewardQuantity, 1);
    QVERIFY(checkout.state().customer);

    n.setReward(fixedReward(10));
    QCOMPARE(checkout.state().rewardQuantity, 1);
    // The reverse does not hold: removing the customer removes the reward too, and the total
    // returns to 100.
    n.setCustomer(std::nullopt);
    QVERIFY(!checkout.state().customer);
    QVERIFY(!checkout.state().reward);
    QCOMPARE(checkout.state().grandTotal(), 100.0);
}

void TestCheckoutNotifier::everyOperationPublishesANewState() {
    Checkout checkout;
    checkout.start(100, {{cash, 100}});
    CheckoutNotifier& n = checkout.notifier();
    // Declared before the subscription, whose callback refers to it, so it is destroyed after it.
    // Listening starts once the bill is set up, so those changes are not recorded.
    QList<CheckoutState> published;
    const Subscription subscription = checkout.container().listen(
        checkoutProvider, [&](const CheckoutState*, const CheckoutState& next) { published.append(next); });

    // The order matters, as each operation works on what the one before left. begin empties the
    // tenders, addPayment supplies the payments[0] that the update and the removal use, and the
    // clearing steps follow the ones that set a value.
    const QList<std::pair<const char*, Operation>> operations{
        {"begin",
         [](CheckoutNotifier& n) { n.begin(100, 0, true, QStringLiteral("GST"), 5, true, true, {}); }},
        {"addPayment", [](CheckoutNotifier& n) { n.addPayment(QStringLiteral("Cash"), {}); }},
        {"updatePaymentAmount",
         [](CheckoutNotifier& n) { n.updatePaymentAmount(n.state().payments[0].id, 20); }},
        {"setDiscount", [](CheckoutNotifier& n) { n.setDiscount(5, false); }},
        {"clearDiscount", [](CheckoutNotifier& n) { n.clearDiscount(); }},
        {"setCustomer", [](CheckoutNotifier& n) { n.setCustomer(customer("c-1")); }},
        {"setReward", [](CheckoutNotifier& n) { n.setReward(fixedReward(5), 2); }},
        {"setReward none", [](CheckoutNotifier& n) { n.setReward(std::nullopt); }},
        {"setCustomer none", [](CheckoutNotifier& n) { n.setCustomer(std::nullopt); }},
        {"removePayment", [](CheckoutNotifier& n) { n.removePayment(n.state().payments[0].id); }},
        {"reset", [](CheckoutNotifier& n) { n.reset(); }},
    };
    for (const auto& [name, operation] : operations) {
        const qsizetype count = published.size();
        operation(n);
        // Exactly one more: none would leave listeners stale, and two would show them a state
        // between the change and its rebalance. It also guards last() below against an empty list.
        QVERIFY2(published.size() == count + 1, name);
        QVERIFY2(published.last() == n.state(), name);
    }
}

void TestCheckoutNotifier::sameMethod_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");

    QTest::newRow("equal") << cash << cash << true;
    QTest::newRow("case and blanks") << QStringLiteral(" CASH  ") << cash << true;
    QTest::newRow("different") << cash << card << false;
    // Blanks are ignored only at the ends, so a mode with an inner blank is a different one.
    QTest::newRow("inner blank counts")
        << QStringLiteral("Credit Card") << QStringLiteral("CreditCard") << false;
}

void TestCheckoutNotifier::sameMethod() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);

    QCOMPARE(CheckoutNotifier::_sameMethod(a, b), same);
    // Swapped arguments must give the same answer, so it does not matter which spelling is already
    // on the bill.
    QCOMPARE(CheckoutNotifier::_sameMethod(b, a), same);
}

void TestCheckoutNotifier::generatedBillsKeepTheirInvariants() {
    // Fixed seed: a failure names the bill and reproduces.
    QRandomGenerator random(20240612);
    // bounded() leaves out its upper limit, so the + 1 makes maxCents reachable and keeps an
    // argument of 0 valid: cents(0) is 0.
    const auto cents = [&](int maxCents) { return random.bounded(maxCents + 1) / 100.0; };
    const double rates[] = {0, 1, 5, 7.25, 12.5, 13, 18, 28};
    // The last entry is another spelling of the first, so some bills go through the merge.
    const QString modes[] = {cash, card, upi, QStringLiteral(" cash ")};

    for (int bill = 0; bill < 4000; ++bill) {
        Checkout checkout;
        CheckoutNotifier& n = checkout.notifier();
        // Some subtotals carry sub-cent parts, as a table's running total can.
        const double subtotal = random.bounded(4) == 0 ? random.bounded(200000.0) / 100 : cents(200000);
        // The cast cuts off any part of a cent, which keeps the exempt part within the subtotal:
        // 12.347 allows at most 12.34.
        const double exempt = cents(int(subtotal * 100));
        n.begin(subtotal, exempt, random.bounded(2) == 0, QStringLiteral("Tax"), rates[random.bounded(8)],
                random.bounded(2) == 0, random.bounded(3) == 0, {});

        const int tenderCount = random.bounded(4);
        for (int t = 0; t < tenderCount; ++t) {
            n.addPayment(modes[random.bounded(4)], {});
            // At most 60 percent of the subtotal, for example 60.00 on a bill of 100, so two or
            // three tenders may pay too little or too much. After a merge the last row need not be
            // the one just added.
            if (random.bounded(2) == 0)
                n.updatePaymentAmount(n.state().payments.last().id, cents(int(subtotal * 60)));
        }

        // One of these must follow the tenders: typed amounts do not rebalance, so the check on
        // the paid sum holds only after such a change. Percentages reach 119.99 and fixed
        // discounts 120 percent of the subtotal, so some bills test that the total stops at 0.
        const int change = random.bounded(3);
        if (change == 0)
            n.setDiscount(random.bounded(12000) / 100.0, true);
        else if (change == 1)
            n.setDiscount(cents(int(subtotal * 120)), false);
        else
            n.setReward(fixedReward(cents(50000)), 1 + random.bounded(3));

        const CheckoutState& s = n.state();
        // Names the bill and its inputs in a failure. The inserted percent sign is followed by a
        // blank, so the later arg() calls do not take it for a place marker.
        const QString where = QStringLiteral("bill %1: subtotal %2 discount %3%4 tax %5%6 tenders %7")
                                  .arg(bill)
                                  .arg(s.subtotal, 0, 'g', 17)
                                  .arg(s.discountValue)
                                  .arg(s.isPercentage ? "%" : "")
                                  .arg(s.taxPercent)
                                  .arg(s.taxInclusive ? " incl" : "")
                                  .arg(s.payments.size());

        // These must be whole cents even when the subtotal is not.
        QVERIFY2(isWholeCents(s.grandTotal()), qPrintable(where));
        QVERIFY2(isWholeCents(s.taxAmount()), qPrintable(where));
        QVERIFY2(isWholeCents(s.taxableAmount()), qPrintable(where));
        QVERIFY2(isWholeCents(s.remainingBalance()), qPrintable(where));
        QVERIFY2(s.grandTotal() >= 0 && s.taxAmount() >= 0, qPrintable(where));
        if (!s.payments.isEmpty())
            QVERIFY2(std::abs(s.totalPaid() - s.grandTotal()) < 0.005 + 1e-9, qPrintable(where));
        // The balance is rounded to cents while the plain difference is not, so they may lie up to
        // half a cent apart; the 1e-9 allows for floating-point error.
        QVERIFY2(std::abs(s.remainingBalance() - (s.grandTotal() - s.totalPaid())) <= 0.005 + 1e-9,
                 qPrintable(where));
    }
}

KELVANE_TEST_GUILESS_MAIN(TestCheckoutNotifier)
#include "test_checkout_notifier.moc"
