// ctest-label: unit
// Signing in to another restaurant drops everything the selling screen held of the previous one; a
// hand-over within one restaurant keeps it all.

#include "features/auth/model/session_provider.h"
#include "features/checkout/model/checkout_notifier.h"
#include "features/pos/menu/model/menu_provider.h"
#include "features/pos/order/model/cart.h"
#include "features/pos/order/model/order_type.h"
#include "features/pos/order/model/selected_table.h"

#include <QTest>
#include "support/test_main.h"

namespace {

class CountingRepository : public MenuRepository {
public:
    int fetches = 0;
    QCoro::Task<Menu> fetch() override {
        ++fetches;
        Menu menu;
        MenuItem::Fields f;
        f.id = QStringLiteral("itm-%1").arg(fetches);
        f.name = QStringLiteral("Dish");
        menu.products.append(MenuItem(std::move(f)));
        co_return menu;
    }
    // The same version text in every restaurant.
    QCoro::Task<std::optional<QString>> version() override { co_return QStringLiteral("1"); }
};

// A cashier of that restaurant with these permissions; table service and takeaway on.
PosSession cashierOf(const QString& restaurantId, QStringList permissions) {
    PosSession session;
    session.roleKind = QStringLiteral("CASHIER");
    session.permissions = std::move(permissions);
    session.restaurantId = restaurantId;
    session.enableTableService = true;
    session.enableTakeaway = true;
    return session;
}

const QStringList kEverything{"MANAGE_CHECKOUT", "MANAGE_ORDERS", "READ_TABLES"};

MenuItem restaurantDish(const QString& id) {
    MenuItem::Fields f;
    f.id = id;
    return MenuItem(std::move(f));
}

struct Till {
    std::shared_ptr<CountingRepository> repository = std::make_shared<CountingRepository>();
    ProviderContainer c{{
        menuRepositoryProvider.overrideWith(
            [this](Ref&) -> std::shared_ptr<MenuRepository> { return repository; }),
        sessionProvider.overrideWithValue(cashierOf("r1", kEverything)),
    }};

    // A bill in progress at table T4, with a category chosen and a checkout begun.
    void sellSomething() {
        QCoro::waitFor(c.future(menuProvider));
        c.notifier(cartProvider).add(restaurantDish("a"), std::nullopt, {}, 2);
        c.notifier(orderTargetProvider).setTable("t4", "T4", 3);
        c.set(selectedTableProvider, QStringLiteral("t4"));
        c.set(selectedCategoryProvider, QStringLiteral("cat-1"));
        c.notifier(checkoutProvider).begin(20, 0, false, "Tax", 0, false, true, {{"a", 2}});
    }

    // As the sign-in path does: the holders follow the session on their own.
    void signIn(const QString& restaurantId, const QStringList& permissions) {
        c.set(sessionProvider, cashierOf(restaurantId, permissions));
    }
    void signOut() { c.set(sessionProvider, std::nullopt); }
};

} // namespace

class TestRestaurantChange : public QObject {
    Q_OBJECT

private slots:
    void sameRestaurantKeepsEverything();
    void sameRestaurantKeepsEverything_data();
    void anotherRestaurantStartsOver();
    void nothingToDropBeforeTheMenu();
};

void TestRestaurantChange::sameRestaurantKeepsEverything_data() {
    QTest::addColumn<bool>("throughSignOut");
    QTest::newRow("hand-over") << false;
    QTest::newRow("sign-out, then the next cashier") << true;
}

void TestRestaurantChange::sameRestaurantKeepsEverything() {
    QFETCH(bool, throughSignOut);
    Till till;
    till.sellSomething();
    if (throughSignOut)
        till.signOut();
    till.signIn("r1", {"MANAGE_CHECKOUT"});

    QCOMPARE(till.repository->fetches, 1);
    QCOMPARE(till.c.read(cartProvider).count(), 2);
    QCOMPARE(till.c.read(orderTargetProvider).tableId, std::optional<QString>("t4"));
    QCOMPARE(till.c.read(selectedTableProvider), std::optional<QString>("t4"));
    QCOMPARE(till.c.read(selectedCategoryProvider), std::optional<QString>("cat-1"));
    QCOMPARE(till.c.read(checkoutProvider).subtotal, 20.0);
}

void TestRestaurantChange::anotherRestaurantStartsOver() {
    Till till;
    till.sellSomething();
    const int lastLineId = till.c.notifier(cartProvider).lastLineId();

    // The new cashier may only do takeaway: the fresh target follows the new rights.
    till.signIn("r2", {"MANAGE_CHECKOUT"});

    QVERIFY(till.c.read(cartProvider).isEmpty());
    QCOMPARE(till.c.read(orderTargetProvider),
             (OrderTarget{PosOrderType::takeaway, std::nullopt, std::nullopt, std::nullopt}));
    QCOMPARE(till.c.read(selectedTableProvider), std::nullopt);
    QCOMPARE(till.c.read(selectedCategoryProvider), std::nullopt);
    QCOMPARE(till.c.read(checkoutProvider).subtotal, 0.0);
    QVERIFY(till.c.read(checkoutProvider).itemCounts.isEmpty());

    // The menu loads anew although the version text did not change.
    QTRY_COMPARE(till.repository->fetches, 2);
    QTRY_VERIFY(!till.c.read(menuProvider).isLoading());
    QCOMPARE(till.c.read(menuProvider).value().products.first().id(), QStringLiteral("itm-2"));
    QCOMPARE(till.c.notifier(menuProvider).restaurantId(), QStringLiteral("r2"));

    // Line ids still never repeat within the run.
    till.c.notifier(cartProvider).add(restaurantDish("b"));
    QCOMPARE(till.c.read(cartProvider).lines.first().id(), lastLineId + 1);

    // Another cashier of the same restaurant: nothing more happens.
    till.signIn("r2", {"MANAGE_CHECKOUT", "READ_TABLES"});
    QCOMPARE(till.repository->fetches, 2);
    QCOMPARE(till.c.read(cartProvider).count(), 1);
}

void TestRestaurantChange::nothingToDropBeforeTheMenu() {
    Till till;
    till.signIn("r2", {"MANAGE_CHECKOUT"});
    QVERIFY(!till.c.exists(menuProvider));
    QVERIFY(!till.c.exists(cartProvider));
}

KELVANE_TEST_GUILESS_MAIN(TestRestaurantChange)
#include "test_restaurant_change.moc"
