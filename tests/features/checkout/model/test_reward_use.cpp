// ctest-label: unit
// What a loyalty reward allows on a bill: how many redemptions, or why none.

#include "features/checkout/model/reward_use.h"

#include <QTest>

#include "support/test_main.h"

// Checks how many times a loyalty reward may be redeemed on a bill, and the reason given when the
// answer is none. Small builders make the reward and the bill, the table pairs them with the
// expected count and reason, and use() passes them to rewardUseOn(). The types are declared to
// Qt's metatype system because the rows carry them as test data. A second, separate table covers
// how points are rounded for display.
Q_DECLARE_METATYPE(LoyaltyReward)
Q_DECLARE_METATYPE(CheckoutState)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Fills in both the amount and the percentage whatever the type, so the rows differ in type and
// cost alone.
LoyaltyReward reward(LoyaltyRewardType type, qint64 cost) {
    LoyaltyReward r;
    r.id = QStringLiteral("rw");
    r.name = QStringLiteral("Reward");
    r.type = type;
    r.pointCost = cost;
    r.discountAmount = 100;
    r.discountPercent = 10;
    return r;
}

// The item id is the one threeJamun counts. The name may be missing, which changes the wording of
// the refusal.
LoyaltyReward freeItem(qint64 cost, std::optional<QString> name) {
    LoyaltyReward r = reward(LoyaltyRewardType::FREE_ITEM, cost);
    r.freeMenuItemId = QStringLiteral("itm-jamun");
    r.freeItemName = std::move(name);
    r.freeItemPrice = 180;
    return r;
}

// Without points the bill has no customer at all, which is a different case from a customer with 0
// points.
CheckoutState billWith(std::optional<double> points, QHash<QString, int> counts = {}) {
    CheckoutState state;
    state.subtotal = 1000;
    state.itemCounts = std::move(counts);
    if (points) {
        PosCustomer customer;
        customer.id = QStringLiteral("cus");
        customer.loyaltyPoints = *points;
        state.customer = customer;
    }
    return state;
}

} // namespace

class TestRewardUse : public QObject {
    Q_OBJECT

private slots:
    void use_data();
    void use();
    void pointsShowWhole_data();
    void pointsShowWhole();
};

void TestRewardUse::use_data() {
    QTest::addColumn<LoyaltyReward>("reward");
    QTest::addColumn<CheckoutState>("state");
    QTest::addColumn<qint64>("usable");
    QTest::addColumn<std::optional<QString>>("reason");

    const auto none = std::optional<QString>();
    const auto says = [](const char* text) { return std::optional<QString>(QString::fromUtf8(text)); };
    const QHash<QString, int> threeJamun{{QStringLiteral("itm-jamun"), 3}};

    // 250 points pay for two redemptions of 100; the 50 left over buy nothing.
    QTest::newRow("250 points at 100: twice")
        << reward(LoyaltyRewardType::FIXED_DISCOUNT, 100) << billWith(250) << qint64(2) << none;
    QTest::newRow("99 points at 100") << reward(LoyaltyRewardType::FIXED_DISCOUNT, 100) << billWith(99)
                                      << qint64(0) << says("Needs 100 points");
    // A missing customer is refused in the same words as one with too few points.
    QTest::newRow("no customer") << reward(LoyaltyRewardType::PERCENTAGE_DISCOUNT, 100)
                                 << billWith(std::nullopt) << qint64(0) << says("Needs 100 points");
    QTest::newRow("fixed at cost 0") << reward(LoyaltyRewardType::FIXED_DISCOUNT, 0) << billWith(5000)
                                     << qint64(0) << says("Cannot be used on this bill");
    // 0 points would cover a cost of 0, yet the reward is refused: a cost must be above zero to
    // limit the count.
    QTest::newRow("percent at cost 0, no points")
        << reward(LoyaltyRewardType::PERCENTAGE_DISCOUNT, 0) << billWith(0) << qint64(0)
        << says("Cannot be used on this bill");
    QTest::newRow("a negative cost") << reward(LoyaltyRewardType::FIXED_DISCOUNT, -5) << billWith(50)
                                     << qint64(0) << says("Cannot be used on this bill");
    // The points would pay for 500 / 100 = 5, but the bill holds 3 of the item, and the smaller
    // number wins.
    QTest::newRow("free item 3 on the bill, points for 5")
        << freeItem(100, QStringLiteral("Gulab Jamun")) << billWith(500, threeJamun) << qint64(3) << none;
    QTest::newRow("free item not on the bill")
        << freeItem(100, QStringLiteral("Gulab Jamun")) << billWith(500) << qint64(0)
        << says("Gulab Jamun is not on this bill");
    QTest::newRow("free item without a name")
        << freeItem(100, std::nullopt) << billWith(500) << qint64(0) << says("That item is not on this bill");
    // Both conditions fail here, the 10 points and the item missing from the bill; the points are
    // the reason reported.
    QTest::newRow("points come first") << freeItem(100, QStringLiteral("Gulab Jamun")) << billWith(10)
                                       << qint64(0) << says("Needs 100 points");
}

void TestRewardUse::use() {
    QFETCH(LoyaltyReward, reward);
    QFETCH(CheckoutState, state);
    QFETCH(qint64, usable);
    QFETCH(std::optional<QString>, reason);

    const RewardUse use = rewardUseOn(reward, state);
    QCOMPARE(use.usable, usable);
    QCOMPARE(use.reason, reason);
}

void TestRewardUse::pointsShowWhole_data() {
    QTest::addColumn<double>("points");
    QTest::addColumn<qint64>("shown");
    // A half goes up, to 13. Cutting the decimals off would show 12, as in the next row.
    QTest::newRow("half up") << 12.5 << qint64(13);
    QTest::newRow("below half") << 12.49 << qint64(12);
    QTest::newRow("whole") << 250.0 << qint64(250);
}

void TestRewardUse::pointsShowWhole() {
    QFETCH(double, points);
    QFETCH(qint64, shown);
    QCOMPARE(wholePoints(points), shown);
}

KELVANE_TEST_GUILESS_MAIN(TestRewardUse)
#include "test_reward_use.moc"
