// ctest-label: unit
// Which order types a cashier may start, the current bill's target, and the usage ranking.

#include "features/auth/model/session_provider.h"
#include "features/pos/order/model/order_type.h"
#include "features/pos/order/model/order_type_usage.h"

#include "platform/memory_preference_store.h"
#include "platform/platform.h"

#include <QTest>

#include <memory>
#include "support/test_main.h"

// Lets the test data tables carry an optional session as a column type. It has to stand at global
// scope, outside the unnamed namespace, and before the first use of the type.
Q_DECLARE_METATYPE(std::optional<PosSession>)

namespace {

using Types = QList<PosOrderType>;

// The role is fixed and the remaining fields keep their defaults, so the rows differ only in
// permissions and the two service switches.
std::optional<PosSession> cashier(QStringList permissions, bool tableService, bool takeaway) {
    PosSession session;
    session.roleKind = QStringLiteral("CASHIER");
    session.permissions = std::move(permissions);
    session.enableTableService = tableService;
    session.enableTakeaway = takeaway;
    return session;
}

const QStringList kOrdersAndTables{"MANAGE_CHECKOUT", "MANAGE_ORDERS", "READ_TABLES"};

QList<PosOrderType> rankedNow(QList<PosOrderType> types) {
    // The store is synchronous, so the task is done when it returns.
    auto task = OrderTypeUsage::ranked(std::move(types));
    // Guards the assumption above: if ranking ever had to wait for something, a debug build would
    // stop here.
    Q_ASSERT(task.isReady());
    return QCoro::waitFor(std::move(task));
}

// Preferences in memory for one test.
struct OrderTypePreferences {
    // Must stay above the override, whose lambda reads it while the members are being built in
    // this order.
    std::shared_ptr<MemoryPreferenceStore> store = std::make_shared<MemoryPreferenceStore>();
    ScopedPlatform scoped{[this] {
        Platform p = platform();
        p.preferenceStore = store;
        return p;
    }()};
};

} // namespace

class TestOrderType : public QObject {
    Q_OBJECT

private slots:
    void wireAndLabel();
    void available_data();
    void available();
    void defaultTarget_data();
    void defaultTarget();
    void setType();
    void tables();
    void usage_data();
    void usage();
    void usageWithAFailingStore();
};

void TestOrderType::wireAndLabel() {
    QCOMPARE(wire(PosOrderType::quickOrder), QStringLiteral("QUICK_ORDER"));
    QCOMPARE(wire(PosOrderType::dineIn), QStringLiteral("DINE_IN"));
    QCOMPARE(wire(PosOrderType::takeaway), QStringLiteral("TAKEAWAY"));
    QCOMPARE(label(PosOrderType::quickOrder), QStringLiteral("Quick order"));
    QCOMPARE(label(PosOrderType::dineIn), QStringLiteral("Dine in"));
    QCOMPARE(label(PosOrderType::takeaway), QStringLiteral("Takeaway"));
    // The key ends in the wire text, so changing a wire text would also leave the counts already
    // stored under the old key behind.
    QCOMPARE(OrderTypeUsage::_key(PosOrderType::dineIn), QStringLiteral("pos.orderTypeUses.DINE_IN"));
}

void TestOrderType::available_data() {
    QTest::addColumn<std::optional<PosSession>>("session");
    QTest::addColumn<Types>("types");

    using enum PosOrderType;
    const QStringList checkoutOnly{"MANAGE_CHECKOUT"};
    // Without a session the list still holds quick order, so it is not empty.
    QTest::newRow("signed out") << std::optional<PosSession>() << Types{quickOrder};
    QTest::newRow("everything") << cashier(kOrdersAndTables, true, true)
                                << Types{quickOrder, dineIn, takeaway};
    // Without the right to manage orders both quick order and dine in drop out, although tables
    // may be read and table service is on. Takeaway remains, as it depends on its own switch.
    QTest::newRow("no orders, takeaway on")
        << cashier({"MANAGE_CHECKOUT", "READ_TABLES"}, true, true) << Types{takeaway};
    // With takeaway off as well, nothing would be left, so quick order comes back as the fallback.
    QTest::newRow("no orders, takeaway off")
        << cashier({"MANAGE_CHECKOUT", "READ_TABLES"}, true, false) << Types{quickOrder};
    // Dine in also needs the right to read tables; the table service switch alone does not bring
    // it in.
    QTest::newRow("no table rights") << cashier({"MANAGE_CHECKOUT", "MANAGE_ORDERS"}, true, true)
                                     << Types{quickOrder, takeaway};
    // Both switches override the permissions: the cashier holds all the rights, yet dine in and
    // takeaway are gone.
    QTest::newRow("no table service") << cashier(kOrdersAndTables, false, false) << Types{quickOrder};
    QTest::newRow("nothing at all") << cashier(checkoutOnly, false, false) << Types{quickOrder};
    // The star stands in for the order and table rights, but not for the takeaway switch, which is
    // off here.
    QTest::newRow("all permissions") << cashier({"*", "MANAGE_CHECKOUT"}, true, false)
                                     << Types{quickOrder, dineIn};
}

void TestOrderType::available() {
    QFETCH(std::optional<PosSession>, session);
    QFETCH(Types, types);

    QCOMPARE(availableOrderTypes(session), types);
    // The provider must agree with the plain function for the same session.
    ProviderContainer c({sessionProvider.overrideWithValue(session)});
    QCOMPARE(c.read(availableOrderTypesProvider), types);
}

void TestOrderType::defaultTarget_data() {
    QTest::addColumn<std::optional<PosSession>>("session");
    QTest::addColumn<PosOrderType>("type");

    QTest::newRow("quick order when allowed")
        << cashier(kOrdersAndTables, true, true) << PosOrderType::quickOrder;
    // Only takeaway is allowed for this cashier, so the preferred quick order gives way to the
    // first entry of the list.
    QTest::newRow("else the first allowed")
        << cashier({"MANAGE_CHECKOUT"}, true, true) << PosOrderType::takeaway;
    QTest::newRow("signed out") << std::optional<PosSession>() << PosOrderType::quickOrder;
}

void TestOrderType::defaultTarget() {
    QFETCH(std::optional<PosSession>, session);
    QFETCH(PosOrderType, type);

    ProviderContainer c({sessionProvider.overrideWithValue(session)});
    QCOMPARE(c.read(orderTargetProvider), (OrderTarget{type, std::nullopt, std::nullopt, std::nullopt}));
}

void TestOrderType::setType() {
    ProviderContainer c({sessionProvider.overrideWithValue(cashier(kOrdersAndTables, true, true))});
    int changes = 0;
    // Counts published changes only; the starting value is not among them, as the first check of
    // the counter shows.
    Subscription s =
        c.listen(orderTargetProvider, [&](const OrderTarget*, const OrderTarget&) { ++changes; });
    OrderTargetNotifier& target = c.notifier(orderTargetProvider);

    // Choosing a table also turns the quick order bill into a dine-in one, and type and table are
    // published together as one change.
    target.setTable("t4", "T4", 3);
    target.setType(PosOrderType::dineIn); // the same type: nothing is published
    QCOMPARE(changes, 1);
    QCOMPARE(c.read(orderTargetProvider), (OrderTarget{PosOrderType::dineIn, "t4", "T4", 3}));

    // Leaving dine in drops the table, its name and the last value too, so a takeaway bill cannot
    // carry an old table.
    target.setType(PosOrderType::takeaway);
    QCOMPARE(c.read(orderTargetProvider),
             (OrderTarget{PosOrderType::takeaway, std::nullopt, std::nullopt, std::nullopt}));
    target.setType(PosOrderType::dineIn); // a dine-in bill that still needs its table
    QCOMPARE(c.read(orderTargetProvider),
             (OrderTarget{PosOrderType::dineIn, std::nullopt, std::nullopt, std::nullopt}));
    // The three changes are the table, the switch to takeaway and the switch back. The repeated
    // dine-in call added none.
    QCOMPARE(changes, 3);
}

void TestOrderType::tables() {
    ProviderContainer c({sessionProvider.overrideWithValue(cashier(kOrdersAndTables, true, true))});
    OrderTargetNotifier& target = c.notifier(orderTargetProvider);

    target.setTable("t4", "T4");
    QCOMPARE(c.read(orderTargetProvider), (OrderTarget{PosOrderType::dineIn, "t4", "T4", std::nullopt}));
    target.clearTable(); // the type stays
    QCOMPARE(c.read(orderTargetProvider),
             (OrderTarget{PosOrderType::dineIn, std::nullopt, std::nullopt, std::nullopt}));

    // A change of session leaves the target alone; a reset works out the default from the types
    // allowed at that moment.
    c.set(sessionProvider, cashier({"MANAGE_CHECKOUT"}, false, true));
    // The new session no longer allows dine in, yet the bill under way keeps its type.
    QCOMPARE(c.read(orderTargetProvider).type, PosOrderType::dineIn);
    target.setTable("t9", "T9", 2);
    // The table was set just before so that there is something to clear. Takeaway is now the only
    // type allowed, so the reset picks it instead of quick order.
    target.reset();
    QCOMPARE(c.read(orderTargetProvider),
             (OrderTarget{PosOrderType::takeaway, std::nullopt, std::nullopt, std::nullopt}));
}

void TestOrderType::usage_data() {
    QTest::addColumn<QList<int>>("uses"); // recorded uses of quick order, dine in, takeaway
    QTest::addColumn<Types>("given");
    QTest::addColumn<Types>("ranked");

    using enum PosOrderType;
    QTest::newRow("a fresh computer keeps the order")
        << QList<int>{0, 0, 0} << Types{quickOrder, dineIn, takeaway} << Types{quickOrder, dineIn, takeaway};
    // Dine in and takeaway tie at 5 and stay in their given order, while quick order drops behind
    // them with 0.
    QTest::newRow("ties keep the given order")
        << QList<int>{0, 5, 5} << Types{quickOrder, dineIn, takeaway} << Types{dineIn, takeaway, quickOrder};
    QTest::newRow("most used first") << QList<int>{2, 1, 7} << Types{quickOrder, dineIn, takeaway}
                                     << Types{takeaway, quickOrder, dineIn};
    QTest::newRow("ties follow the given list, not the enum")
        << QList<int>{3, 0, 3} << Types{takeaway, dineIn, quickOrder} << Types{takeaway, quickOrder, dineIn};
    // Ranking only reorders what it is given: the 9 takeaway uses do not add takeaway to the list.
    QTest::newRow("one type") << QList<int>{0, 0, 9} << Types{dineIn} << Types{dineIn};
}

void TestOrderType::usage() {
    QFETCH(QList<int>, uses);
    QFETCH(Types, given);
    QFETCH(Types, ranked);

    OrderTypePreferences preferences;
    // The order must match the columns of the recorded uses, since both lists are read with the
    // same index.
    const Types all{PosOrderType::quickOrder, PosOrderType::dineIn, PosOrderType::takeaway};
    for (int i = 0; i < 3; ++i) {
        // Each call adds one use, so a 7 in the row means seven calls and a stored count of 7.
        for (int n = 0; n < uses[i]; ++n)
            OrderTypeUsage::record(all[i]);
    }
    // A type that was not used has no stored value at all, so the missing value is read as 0 for
    // the comparison.
    QCOMPARE(preferences.store->integer("pos.orderTypeUses.TAKEAWAY").value_or(0), uses[2]);
    QCOMPARE(rankedNow(given), ranked);
}

void TestOrderType::usageWithAFailingStore() {
    OrderTypePreferences preferences;
    // Seeded before the store starts failing, because from then on writes are refused.
    QVERIFY(preferences.store->setInteger("pos.orderTypeUses.TAKEAWAY", 4));
    preferences.store->setFailing(true);
    OrderTypeUsage::record(PosOrderType::quickOrder); // refused, and nothing reaches the caller
    // Nothing is stored, not even a zero, so the refused write left no trace.
    QCOMPARE(preferences.store->integer("pos.orderTypeUses.QUICK_ORDER"), std::nullopt);
    // Reading still works in this state: takeaway has 4 uses and quick order none, so their given
    // order is reversed.
    QCOMPARE(rankedNow({PosOrderType::quickOrder, PosOrderType::takeaway}),
             (Types{PosOrderType::takeaway, PosOrderType::quickOrder}));
}

KELVANE_TEST_GUILESS_MAIN(TestOrderType)
#include "test_order_type.moc"
