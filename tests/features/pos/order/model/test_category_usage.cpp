// ctest-label: unit
// The category use counts: what a sale adds, how the rail ranks by them, what an unreadable store
// gives, and that a sale does not reorder the rail before the category list changes.

#include "features/auth/model/session_provider.h"
#include "features/pos/menu/model/menu_provider.h"
#include "features/pos/order/model/cart.h"
#include "features/pos/order/model/category_usage.h"
#include "platform/memory_preference_store.h"
#include "platform/platform.h"

#include <QTest>

#include <memory>
#include "support/test_main.h"

namespace {

// Preferences in memory for one test.
struct Preferences {
    // Declared before the platform override because members are built in declaration order, and
    // the lambda below reads this pointer. Swapping the two would hand over a pointer that has not
    // been built yet.
    std::shared_ptr<MemoryPreferenceStore> store = std::make_shared<MemoryPreferenceStore>();
    // Starts from a copy of the current platform and replaces only the preference store, so every
    // other service stays as it was. The test and the code it calls then share one store object.
    ScopedPlatform scoped{[this] {
        Platform p = platform();
        p.preferenceStore = store;
        return p;
    }()};
};

QList<MenuCategory> categoriesOf(const QStringList& ids) {
    QList<MenuCategory> list;
    for (const QString& id : ids)
        list.append(MenuCategory{id, QStringLiteral("Category ") + id});
    return list;
}

QStringList idsOf(const QList<MenuCategory>& categories) {
    QStringList ids;
    for (const MenuCategory& c : categories)
        ids.append(c.id);
    return ids;
}

MenuItem itemIn(const QString& id, const QString& categoryId) {
    MenuItem::Fields f;
    f.id = id;
    f.name = id;
    f.categoryId = categoryId;
    f.price = 2;
    return MenuItem(std::move(f));
}

// Blocks until the coroutine has finished, so the tests can compare its result like a plain value.
CategoryUses loadNow(const QStringList& ids) {
    auto task = CategoryUsage::load(ids);
    return QCoro::waitFor(std::move(task));
}

// Serves whatever menu the test put in place, for reloads.
class FixedRepository : public MenuRepository {
public:
    // Copied anew on each fetch, so assigning to it between two refreshes is enough to change what
    // the next one returns.
    Menu menu;
    QCoro::Task<Menu> fetch() override { co_return Menu(menu); }
    QCoro::Task<std::optional<QString>> version() override { co_return std::optional<QString>(); }
};

} // namespace

class TestCategoryUsage : public QObject {
    Q_OBJECT

private slots:
    void loadedCounts_data();
    void loadedCounts();
    void rankingKeepsTheGivenList();
    void saleAddsLineQuantities();
    void recordingStopsAtTheFirstFailure();
    void saleDoesNotReorderUntilTheCategoriesChange();
};

void TestCategoryUsage::loadedCounts_data() {
    QTest::addColumn<QStringList>("stored"); // "id=count", or "id:text" for a value that is not a number
    QTest::addColumn<CategoryUses>("loaded");

    QTest::newRow("B 5, C 5, none for A") << QStringList{"B=5", "C=5"} << CategoryUses{{"B", 5}, {"C", 5}};
    QTest::newRow("no counts at all") << QStringList{} << CategoryUses{};
    QTest::newRow("zero and below count as none")
        << QStringList{"A=0", "B=-3", "C=2"} << CategoryUses{{"C", 2}};
    QTest::newRow("ids not asked for stay out") << QStringList{"Z=9", "A=1"} << CategoryUses{{"A", 1}};
    // One unreadable value voids the whole result: the good count of 5 for B is dropped as well,
    // not returned as a partial map.
    QTest::newRow("a count that is not a number gives none")
        << QStringList{"B=5", "C:five"} << CategoryUses{};
}

void TestCategoryUsage::loadedCounts() {
    QFETCH(QStringList, stored);
    QFETCH(CategoryUses, loaded);
    Preferences prefs;
    for (const QString& entry : stored) {
        // A colon marks a value to store as text. "C:five" becomes the text "five" under C's key,
        // while "B=-3" has no colon and is stored as the integer -3.
        const bool text = entry.contains(QLatin1Char(':'));
        const QStringList parts = entry.split(text ? QLatin1Char(':') : QLatin1Char('='));
        const QString key = CategoryUsage::_key(parts[0]);
        QVERIFY(text ? prefs.store->setText(key, parts[1])
                     : prefs.store->setInteger(key, parts[1].toLongLong()));
    }
    // The ids asked for are the same in each row. That is why a stored Z must be missing from the
    // result, and why A, B or C may be missing when they have no positive count.
    QCOMPARE(loadNow({"A", "B", "C"}), loaded);
}

void TestCategoryUsage::rankingKeepsTheGivenList() {
    const QList<MenuCategory> given = categoriesOf({"A", "B", "C", "D"});
    // C and D tie at 3 and keep their given order, B follows with 1, and A, which has no entry,
    // ranks last as if it had zero.
    const QList<MenuCategory> ranked = rankCategories(given, CategoryUses{{"C", 3}, {"B", 1}, {"D", 3}});
    QCOMPARE(idsOf(ranked), (QStringList{"C", "D", "B", "A"}));
    QCOMPARE(idsOf(given), (QStringList{"A", "B", "C", "D"}));
    QCOMPARE(idsOf(rankCategories(categoriesOf({"A"}), CategoryUses{{"A", 3}})), QStringList{"A"});
    QCOMPARE(CategoryUsage::_key(QStringLiteral("c7")), QStringLiteral("pos.categoryUses.c7"));
}

void TestCategoryUsage::saleAddsLineQuantities() {
    Preferences prefs;
    // Starting from 4 rather than nothing tells adding from overwriting: the sale brings 5, so the
    // stored count must end at 9.
    QVERIFY(prefs.store->setInteger(CategoryUsage::_key("mains"), 4));
    Cart sale;
    sale.lines.append(CartLine(1, itemIn("dal", "mains"), std::nullopt, {}, 2));
    sale.lines.append(CartLine(2, itemIn("lassi", ""), std::nullopt, {}, 1));
    sale.lines.append(CartLine(3, itemIn("paneer", "mains"), std::nullopt, {}, 3));
    // Quantities are summed per category, not lines counted: 2 dal and 3 paneer give 5 for mains.
    // The lassi has an empty category id and gets no entry.
    const CategoryQuantities uses = CategoryUsage::usesOf(sale);
    QCOMPARE(uses, (CategoryQuantities{{"mains", 5}}));

    // The write log already holds the seeding write above, so later checks look only at what comes
    // after this position.
    const qsizetype before = prefs.store->writes().size();
    CategoryUsage::record(uses);
    QCOMPARE(prefs.store->writes().mid(before), QStringList{"pos.categoryUses.mains=9"});
    QCOMPARE(loadNow({"mains"}), (CategoryUses{{"mains", 9}}));

    CategoryUsage::record({});
    QCOMPARE(prefs.store->writes().size(), before + 1);
}

void TestCategoryUsage::recordingStopsAtTheFirstFailure() {
    Preferences prefs;
    QVERIFY(prefs.store->setInteger(CategoryUsage::_key("a"), 1));
    QVERIFY(prefs.store->setText(CategoryUsage::_key("b"), QStringLiteral("lots")));
    const qsizetype before = prefs.store->writes().size();
    // a is written, b cannot be read, so c is never reached; none of it reaches the caller.
    CategoryUsage::record({{"a", 1}, {"", 4}, {"b", 2}, {"c", 3}});
    // a goes from 1 to 2. The entry with the empty id leaves no write of its own.
    QCOMPARE(prefs.store->writes().mid(before), QStringList{"pos.categoryUses.a=2"});
    QVERIFY(!prefs.store->contains(CategoryUsage::_key("c")));

    prefs.store->setFailing(true);
    CategoryUsage::record({{"a", 1}, {"c", 3}});
    // Reading still works while the store is failing, and the refused write has left the old count
    // of 2 in place.
    QCOMPARE(prefs.store->integer(CategoryUsage::_key("a")), std::optional<qint64>(2));
    // The log counts refused attempts too. The two entries are the earlier a=2 and the refused
    // attempt for a; going on to c would have made three.
    QCOMPARE(prefs.store->writes().size(), before + 2); // one refused write, then it stopped
}

void TestCategoryUsage::saleDoesNotReorderUntilTheCategoriesChange() {
    Preferences prefs;
    auto repository = std::make_shared<FixedRepository>();
    Menu menu;
    menu.categories = categoriesOf({"A", "B"});
    repository->menu = menu;
    ProviderContainer container{{
        menuRepositoryProvider.overrideWith(
            [repository](Ref&) -> std::shared_ptr<MenuRepository> { return repository; }),
        sessionProvider.overrideWithValue(std::nullopt),
    }};
    // The callback ignores its values because the test reads them from the container. Keeping the
    // subscription in a local keeps the provider listened to through both refreshes.
    Subscription listening = container.listen(
        categoryUsageProvider, [](const AsyncValue<CategoryUses>*, const AsyncValue<CategoryUses>&) {});
    auto uses = [&] {
        const CategoryUses* value = container.read(categoryUsageProvider).valueOrNull();
        return value ? *value : CategoryUses{{"<none>", 0}};
    };
    // The first load must be over before the sale is recorded. Otherwise it could pick up B's 2
    // uses itself, and the check after the first refresh would fail.
    QTRY_COMPARE(uses(), CategoryUses());

    CategoryUsage::record({{"B", 2}});
    // A reload with the same category list reads nothing again.
    QCoro::waitFor(container.notifier(menuProvider).forceRefresh());
    QCOMPARE(uses(), CategoryUses());

    repository->menu.categories = categoriesOf({"B", "A", "C"});
    QCoro::waitFor(container.notifier(menuProvider).forceRefresh());
    // Retried because the counts may arrive after the menu refresh has ended. Only B appears, with
    // the 2 uses recorded earlier, since A and C have none.
    QTRY_COMPARE(uses(), (CategoryUses{{"B", 2}}));
}

KELVANE_TEST_GUILESS_MAIN(TestCategoryUsage)
#include "test_category_usage.moc"
