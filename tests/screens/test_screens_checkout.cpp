// ctest-label: widget
// Pictures of the checkout in every look: the checkout as it opens and with tenders, a discount and a
// reward, the payment-complete dialog with change due, the keypads and the customer and reward
// pickers. Every text shown must read against what is painted behind it.
#include "core/state/provider.h"
#include "core/state/timer_source.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/checkout/amount_keypad.h"
#include "features/checkout/checkout_dialog.h"
#include "features/checkout/checkout_success.h"
#include "features/checkout/model/checkout_notifier.h"
#include "features/checkout/model/payment_mode.h"
#include "features/customers/customer_picker.h"
#include "features/customers/model/customer_search.h"
#include "features/customers/model/loyalty_rewards.h"
#include "features/customers/reward_picker.h"
#include "features/printing/model/printers.h"
#include "screens/screen_check.h"

#include <QLineEdit>

#include "support/test_main.h"

namespace {

// The id is built from the name, so "Cash" becomes "pm-Cash". Two modes with the same name would
// share an id, so the names given to the scene must differ.
PaymentMode payMode(const QString& name, const QString& iconKey) {
    PaymentMode m;
    m.id = QStringLiteral("pm-") + name;
    m.name = name;
    m.iconKey = iconKey;
    return m;
}

// The 640 points are picked against the costs in rewards(): they cover the 200 and the 300 but not
// the 5000, so the reward picker has rewards both within and out of this customer's reach.
PosCustomer regular() {
    PosCustomer c;
    c.id = QStringLiteral("cus-1");
    c.name = QStringLiteral("Anita Gurung");
    c.phone = QStringLiteral("98410 22331");
    c.loyaltyPoints = 640;
    return c;
}

// Builds a fixed-amount reward. The id and name go through fromLatin1, so a literal with
// characters outside Latin-1 would come out wrong here.
LoyaltyReward moneyOff(const char* id, const char* name, double amount, qint64 cost) {
    LoyaltyReward r;
    r.id = QString::fromLatin1(id);
    r.name = QString::fromLatin1(name);
    r.pointCost = cost;
    r.type = LoyaltyRewardType::FIXED_DISCOUNT;
    r.discountAmount = amount;
    return r;
}

// The percentage reward starts as a money-off one with amount 0 and then has its type switched and
// its 15 percent set. The order of the list counts: fill() takes the first entry, "Fifty off",
// which costs 200 points.
QList<LoyaltyReward> rewards() {
    LoyaltyReward percent = moneyOff("r2", "Birthday treat", 0, 300);
    percent.type = LoyaltyRewardType::PERCENTAGE_DISCOUNT;
    percent.discountPercent = 15;
    return {moneyOff("r1", "Fifty off", 50, 200), percent, moneyOff("r3", "Big spender", 500, 5000)};
}

// Stands in for the customer search. An empty query finds nobody and anything else finds the same
// one customer, so the picker's rows depend on whether a search was sent, not on the text typed.
QCoro::Task<QList<PosCustomer>> customersFor(const QString& query) {
    co_return query.isEmpty() ? QList<PosCustomer>() : QList<PosCustomer>{regular()};
}

// A till window over a checkout of 840 with tax, a customer, a reward, a discount and two tenders.
struct CheckoutScene {
    // Declared before the container, which is given its address. Members are destroyed in reverse,
    // so the host goes first, then the scope and the container, and the timers outlive them all.
    ManualTimerSource timers;
    ProviderContainer container;
    ProviderContainer::Scope scope{container};
    RouteHost host;

    // The overrides give fixed payment modes, rewards, an empty printer list and a scripted
    // customer search, so these four never come from a server. The session with its currency is
    // set before a dialog can be opened, and the look is applied before the window is first shown.
    CheckoutScene()
        : container({paymentModesProvider.overrideWithValue(
                         QList<PaymentMode>{payMode(QStringLiteral("Cash"), QStringLiteral("cash")),
                                            payMode(QStringLiteral("Card"), QStringLiteral("card")),
                                            payMode(QStringLiteral("QR"), QStringLiteral("qr")),
                                            payMode(QStringLiteral("Wallet"), QString())}),
                     loyaltyRewardsProvider.overrideWithValue(rewards()),
                     printersProvider.overrideWithValue(QList<PosPrinter>{}),
                     customerSearchProvider.overrideWith(
                         [](Ref&, const QString& query) { return customersFor(query); })},
                    &timers) {
        PosSession session;
        session.restaurantId = QStringLiteral("rst-1");
        session.currency = QStringLiteral("Rs");
        container.set(sessionProvider, std::optional<PosSession>(session));
        host.setScreen(new QWidget);
        host.resize(1300, 900);
        screens::applyLook(&host);
        host.show();
    }
    CheckoutNotifier& checkout() { return container.notifier(checkoutProvider); }
    // The order follows the till: begin() sets up the bill, the customer comes before the reward
    // paid for with that customer's points, and the tenders come last. Cash is cut to 500 before
    // Card is added. The bill is still above that, since 840 less 10 percent (84) less the reward
    // of 50 is 706 before tax, so the second tender has something left to pay.
    void fill() {
        checkout().begin(840, 0, true, QStringLiteral("VAT"), 13, false, true, {});
        checkout().setCustomer(regular());
        checkout().setReward(rewards().first());
        checkout().setDiscount(10, true);
        checkout().addPayment(QStringLiteral("Cash"), QStringLiteral("cash"));
        // The id is looked up while Cash is the only tender. Once Card has been added, first()
        // would lean on the order in which the notifier keeps its payments.
        const QString cash = checkout().state().payments.first().id;
        checkout().updatePaymentAmount(cash, 500);
        checkout().addPayment(QStringLiteral("Card"), QStringLiteral("card"));
    }
    // Runs before the members are destroyed, so routes close and posted events are delivered while
    // the container and the timers still exist.
    ~CheckoutScene() {
        host.closeAll();
        QCoreApplication::processEvents();
    }
};

} // namespace

// Each picture slot has a _data slot that adds the looks as rows, so Qt Test runs it once per
// look. Each run builds its own CheckoutScene, so no bill or dialog carries over from one look to
// the next.
class TestScreensCheckout : public QObject {
    Q_OBJECT

private slots:
    void cleanupTestCase() { QVERIFY(screens::writeIndex(QString::fromLatin1(metaObject()->className()))); }

    void checkout_data() { screens::addLooks(); }
    void checkout() {
        CheckoutScene scene;
        scene.fill();
        // The task is kept but not awaited, as its result is the outcome of a dialog nobody
        // answers here. The next line reads the top route without waiting, so showCheckout() has
        // to put the dialog up before it first suspends.
        QCoro::Task<std::optional<CheckoutState>> open =
            showCheckout(scene.host.screen(), scene.container, CheckoutEstimate{},
                         QStringLiteral("Counter sale"), QStringLiteral("3 items"));
        QVERIFY(scene.host.topRoute());
        QWidget* dialog = scene.host.topRoute()->content();
        auto* amount = dialog->findChild<QWidget*>(QStringLiteral("paymentAmount"));
        QVERIFY(amount);
        // property() gives an invalid value for a name the widget does not have, and that reads as
        // an empty string. A renamed property therefore fails this comparison just as a wrong
        // glyph does.
        QCOMPARE(amount->property("glyph").toString(), QStringLiteral("edit"));
        auto* estimate = dialog->findChild<QWidget*>(QStringLiteral("printEstimate"));
        QVERIFY(estimate);
        QCOMPARE(estimate->property("glyph").toString(), QStringLiteral("print"));
        screens::save(&scene.host, QStringLiteral("checkout"));
    }

    // The checkout as it opens: the bill with its tax, no tender yet.
    void checkoutBeforePayment_data() { screens::addLooks(); }
    void checkoutBeforePayment() {
        CheckoutScene scene;
        // The same arguments as in fill(), so this picture and the one of checkout() differ only
        // by the customer, the reward, the discount and the tenders.
        scene.checkout().begin(840, 0, true, QStringLiteral("VAT"), 13, false, true, {});
        QCoro::Task<std::optional<CheckoutState>> open =
            showCheckout(scene.host.screen(), scene.container, CheckoutEstimate{},
                         QStringLiteral("Counter sale"), QStringLiteral("3 items"));
        QVERIFY(scene.host.topRoute());
        // Checked after the dialog is open, so it also catches a dialog that adds a tender by
        // itself on opening.
        QVERIFY(scene.checkout().state().payments.isEmpty());
        screens::save(&scene.host, QStringLiteral("checkout-before-payment"));
    }

    void paymentComplete_data() { screens::addLooks(); }
    void paymentComplete() {
        CheckoutScene scene;
        // The state is written by hand and bypasses the notifier. The 1000 in cash must exceed the
        // total for change to be due, and it does either way: 940 less 10 percent is 846, which 13
        // percent tax takes to 955.98, and even with the tax reckoned on the full 940 it comes to
        // 968.20.
        CheckoutState state{.subtotal = 940, .discountValue = 10, .isPercentage = true};
        state.taxEnabled = true;
        state.taxName = QStringLiteral("VAT");
        state.taxPercent = 13;
        state.customer = regular();
        state.payments = {
            PaymentItem{QStringLiteral("1"), QStringLiteral("Cash"), 1000, QStringLiteral("cash")}};
        QCoro::Task<void> showing =
            showCheckoutSuccess(scene.host.screen(), scene.container, state, {}, QStringLiteral("57"),
                                QStringLiteral("Dine in"), std::nullopt, QStringLiteral("T4"));
        QVERIFY(scene.host.topRoute()->content()->findChild<QWidget*>("successChange"));
        screens::save(&scene.host, QStringLiteral("payment-complete"));
    }

    void amountKeypad_data() { screens::addLooks(); }
    void amountKeypad() {
        CheckoutScene scene;
        // The keypad is handed its figures directly and gets no container, so no begin() is needed
        // for this scene.
        QCoro::Task<std::optional<double>> asking =
            showAmountKeypad(scene.host.screen(), QStringLiteral("Rs"), QStringLiteral("Cash"), 420, 200);
        QVERIFY(scene.host.topRoute());
        screens::save(&scene.host, QStringLiteral("amount-keypad"));
    }

    void discountKeypad_data() { screens::addLooks(); }
    void discountKeypad() {
        CheckoutScene scene;
        // The dialog receives only the container, so the bill and the discount it is to show must
        // be in the checkout state before it opens. Tax is switched off here.
        scene.checkout().begin(840, 0, false, QStringLiteral("Tax"), 0, false, true, {});
        scene.checkout().setDiscount(10, true);
        QCoro::Task<void> asking = showDiscountDialog(scene.host.screen(), scene.container);
        QVERIFY(scene.host.topRoute());
        screens::save(&scene.host, QStringLiteral("discount-keypad"));
    }

    void customerPicker_data() { screens::addLooks(); }
    void customerPicker() {
        CheckoutScene scene;
        QCoro::Task<std::optional<PosCustomer>> picking = pickCustomer(scene.host.screen(), scene.container);
        QVERIFY(scene.host.topRoute());
        auto* search = scene.host.topRoute()->content()->findChild<QLineEdit*>("customerSearch");
        QVERIFY(search);
        // Setting the text only starts the debounce. The scene's timers stand still until
        // advanced, so without the next line no search would be sent and the wait for rows would
        // time out.
        search->setText(QStringLiteral("Anita"));
        scene.timers.advance(kCustomerSearchDebounce);
        QTRY_VERIFY(!scene.host.topRoute()->content()->findChildren<QWidget*>("customerRow").isEmpty());
        screens::save(&scene.host, QStringLiteral("customer-picker"));
    }

    void rewardPicker_data() { screens::addLooks(); }
    void rewardPicker() {
        CheckoutScene scene;
        scene.checkout().begin(840, 0, false, QStringLiteral("Tax"), 0, false, true, {});
        scene.checkout().setCustomer(regular());
        QCoro::Task<void> picking = showLoyaltyPicker(scene.host.screen(), scene.container);
        QVERIFY(scene.host.topRoute());
        screens::save(&scene.host, QStringLiteral("reward-picker"));
    }
};

KELVANE_TEST_MAIN(TestScreensCheckout)
#include "test_screens_checkout.moc"
