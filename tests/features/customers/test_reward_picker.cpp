// ctest-label: widget
// The "Redeem points" dialog: what each reward allows, the quantity chips and the footer.

#include "core/reusable_widget/app_chip.h"
#include "core/state/provider.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/checkout/model/checkout_notifier.h"
#include "features/customers/model/loyalty_rewards.h"
#include "features/customers/reward_picker.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include "support/test_main.h"

namespace {

// Opens the points dialog over a checkout with a session, a bill, a customer and two fixed
// discounts, then clicks through it. RewardTill puts all of that in place before a test opens the
// dialog. The tests compare what is visible with what checkoutProvider holds, because a choice
// reaches the checkout while the dialog is still open. Closing is therefore no way to cancel; the
// remove button takes a reward off again.
LoyaltyReward fixedOff(const char* id, double amount, qint64 cost) {
    LoyaltyReward r;
    r.id = QString::fromLatin1(id);
    r.name = QStringLiteral("Money off ") + QString::fromLatin1(id);
    r.pointCost = cost;
    r.type = LoyaltyRewardType::FIXED_DISCOUNT;
    r.discountAmount = amount;
    return r;
}

struct RewardTill {
    // The rewards are given as a ready value, so nothing has to be loaded. "a" takes 500 off for
    // 100 points, and "b" takes 50 off for 0 points.
    ProviderContainer container{{loyaltyRewardsProvider.overrideWithValue(
        QList<LoyaltyReward>{fixedOff("a", 500, 100), fixedOff("b", 50, 0)})}};
    ProviderContainer::Scope scope{container};
    RouteHost host;

    explicit RewardTill(double subtotal, double points) {
        PosSession session;
        session.restaurantId = QStringLiteral("rst-1");
        // This is the currency that appears in the footer amounts, as in "Rs 200.00".
        session.currency = QStringLiteral("Rs");
        container.set(sessionProvider, std::optional<PosSession>(session));
        CheckoutNotifier& checkout = container.notifier(checkoutProvider);
        checkout.begin(subtotal, 0, false, QStringLiteral("Tax"), 0, false, true, {});
        PosCustomer customer;
        customer.id = QStringLiteral("cus");
        customer.name = QStringLiteral("Anita Gurung");
        customer.loyaltyPoints = points;
        checkout.setCustomer(customer);
        host.setScreen(new QWidget);
        host.resize(1100, 800);
        host.show();
    }

    // Null when no route is open. The helpers below use it unchecked, so they need an open dialog.
    QWidget* picker() const {
        Route* top = host.topRoute();
        return top ? top->content() : nullptr;
    }
    // Finds a row by its rewardId property and passes over hidden rows. Null when there is no
    // visible match.
    QWidget* row(const char* id) const {
        for (QWidget* row : picker()->findChildren<QWidget*>("rewardRow"))
            if (row->property("rewardId").toString() == QLatin1String(id) && !row->isHidden())
                return row;
        return nullptr;
    }
    // Lists the visible quantity chips in order, with a star on the selected one, so one
    // comparison covers both the choice on offer and the selection. The hidden flag is read from
    // the chip's parent.
    QStringList chips() const {
        QStringList labels;
        for (AppChip* chip : picker()->findChildren<AppChip*>("rewardQuantity"))
            if (!chip->parentWidget()->isHidden())
                labels << chip->label() + (chip->isSelected() ? QStringLiteral("*") : QString());
        return labels;
    }
    // Gives the first label of that name that is visible within the dialog, or an empty string. A
    // footer line that is hidden thus compares equal to an empty string.
    QString visibleText(const char* name) const {
        for (QLabel* label : picker()->findChildren<QLabel*>(QString::fromLatin1(name)))
            if (!label->isHidden() && label->isVisibleTo(picker()))
                return label->text();
        return {};
    }
};

} // namespace

class TestRewardPicker : public QObject {
    Q_OBJECT

private slots:
    void choosingOffersTheQuantities();
    void removeClearsTheRewardAndCloses();
};

// With 250 points and a cost of 100, the reward can be taken twice, since 250 / 100 leaves 2 whole
// times; hence the chips x1 and x2. The bill of 300 does not limit this: x2 is offered although
// one reward already exceeds it.
void TestRewardPicker::choosingOffersTheQuantities() {
    RewardTill till(300, 250);
    auto task = showLoyaltyPicker(till.host.screen(), till.container);
    QVERIFY(till.picker());
    QCOMPARE(till.picker()->findChild<QLabel*>("rewardSubtitle")->text(),
             QStringLiteral("Anita Gurung has 250 points"));
    // Checked first because the next line uses the label without a test for null.
    QVERIFY(till.row("b")->findChild<QLabel*>("rewardReason"));
    QCOMPARE(till.row("b")->findChild<QLabel*>("rewardReason")->text(),
             QStringLiteral("Cannot be used on this bill"));
    // Quantities appear only once a reward has been chosen.
    QVERIFY(till.chips().isEmpty());

    auto* use = till.row("a")->findChild<QAbstractButton*>("rewardUse");
    QCOMPARE(use->text(), QStringLiteral("Use"));
    QTest::mouseClick(use, Qt::LeftButton);
    QTRY_COMPARE(till.chips(), (QStringList{"x1*", "x2"}));
    // The button is looked up again and the earlier pointer is not reused, so the check holds even
    // if the click rebuilt the row.
    QCOMPARE(till.row("a")->findChild<QAbstractButton*>("rewardUse")->text(), QStringLiteral("Selected"));
    // 500 off a bill of 300: 200 of it goes unused.
    QCOMPARE(till.visibleText("rewardUnused"),
             QStringLiteral("Rs 200.00 of this reward will not be used on this bill."));
    // The amount taken off is held to the bill: 300, not 500.
    QCOMPARE(till.visibleText("rewardApplied"), QStringLiteral("Money off a x1 · -Rs 300.00"));

    for (AppChip* chip : till.picker()->findChildren<AppChip*>("rewardQuantity"))
        if (chip->label() == QLatin1String("x2") && !chip->parentWidget()->isHidden()) {
            QTest::mouseClick(chip, Qt::LeftButton);
            // Stops at once, since the click may replace the chips this loop is walking over.
            break;
        }
    QTRY_COMPARE(till.chips(), (QStringList{"x1", "x2*"}));
    // The checkout already has the new quantity although the dialog has not been closed.
    QCOMPARE(till.container.read(checkoutProvider).rewardQuantity, 2);
    till.host.closeAll();
    QCoro::waitFor(std::move(task));
    QVERIFY(till.container.read(checkoutProvider).reward.has_value()); // closing keeps it applied
}

// Starts with the reward applied twice, so 2 x 500 covers the bill of 1000 exactly and no unused
// amount is shown.
void TestRewardPicker::removeClearsTheRewardAndCloses() {
    RewardTill till(1000, 250);
    till.container.notifier(checkoutProvider).setReward(fixedOff("a", 500, 100), 2);
    auto task = showLoyaltyPicker(till.host.screen(), till.container);
    QVERIFY(till.picker());
    QCOMPARE(till.visibleText("rewardUnused"), QString()); // all of it is used on 1000
    QTest::mouseClick(till.picker()->findChild<QAbstractButton*>("rewardRemove"), Qt::LeftButton);
    // The remove button closes the dialog itself; otherwise this wait would not end.
    QCoro::waitFor(std::move(task));
    QVERIFY(!till.container.read(checkoutProvider).reward.has_value());
    // The quantity goes back to 1, not 0, once the reward is gone.
    QCOMPARE(till.container.read(checkoutProvider).rewardQuantity, 1);
}

KELVANE_TEST_MAIN(TestRewardPicker)
#include "test_reward_picker.moc"
