/*
 * Counts the units sold per category in the preference store and sorts categories by those counts.
 * `usesOf` sums a cart into quantities and `record` adds them to the stored numbers; later `load`
 * reads the numbers back for the menu's ids and `rankCategories` turns them into an order. Reading
 * and writing share `_key` and `storedCount`, and both swallow failures, so a broken store costs
 * the ranking and not the sale.
 */
#include "features/pos/order/model/category_usage.h"

#include "features/pos/menu/model/menu_provider.h"
#include "features/pos/order/model/cart.h"
#include "platform/platform.h"
#include "platform/preference_store.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Absent counts 0; anything but a whole number under the key is a store that cannot be trusted.
qint64 storedCount(const PreferenceStore& store, const QString& key) {
    if (const std::optional<qint64> count = store.integer(key))
        return *count;
    // A missing integer can mean no entry or an entry of another kind, and this tells them apart.
    // Throwing keeps `record` from overwriting such an entry with a count begun at 0.
    if (store.contains(key))
        throw std::runtime_error("category count is not a whole number");
    return 0;
}

} // namespace

QString CategoryUsage::_key(const QString& categoryId) {
    return QStringLiteral("pos.categoryUses.") + categoryId;
}

void CategoryUsage::record(const CategoryQuantities& uses) {
    if (uses.isEmpty())
        return;
    // The store answers at once, so the whole recording is done before this returns; nothing here
    // may reach the charge flow that called it.
    try {
        const std::shared_ptr<PreferenceStore> store = preferenceStore();
        if (!store)
            return;
        for (const auto& [categoryId, quantity] : uses) {
            if (categoryId.isEmpty())
                continue;
            const QString key = _key(categoryId);
            // Read, add, write, one category at a time: a stored 40 and 3 units sold make 43.
            if (!store->setInteger(key, storedCount(*store, key) + quantity))
                return;
        }
    } catch (...) {
    }
}

// The ids are taken by value so that the coroutine owns its list and does not depend on the
// caller's.
QCoro::Task<CategoryUses> CategoryUsage::load(QStringList ids) {
    try {
        const std::shared_ptr<PreferenceStore> store = preferenceStore();
        if (!store)
            co_return CategoryUses();
        CategoryUses uses;
        for (const QString& id : ids) {
            const qint64 count = storedCount(*store, _key(id));
            // Leaving out zeros loses nothing, as `rankCategories` reads a missing id as 0.
            if (count >= 1)
                uses.insert(id, count);
        }
        co_return uses;
    } catch (...) {
        co_return CategoryUses();
    }
}

CategoryQuantities CategoryUsage::usesOf(const Cart& cart) {
    CategoryQuantities uses;
    for (const CartLine& line : cart.lines) {
        const QString& categoryId = line.item().categoryId();
        if (categoryId.isEmpty())
            continue;
        // A search through the list instead of a hash keeps the order of first appearance: Drinks
        // x2, Mains x1, Drinks x3 give Drinks 5, Mains 1.
        auto entry =
            std::find_if(uses.begin(), uses.end(), [&](const auto& use) { return use.first == categoryId; });
        if (entry == uses.end())
            uses.append({categoryId, line.quantity()});
        else
            entry->second += line.quantity();
    }
    return uses;
}

// Categories A, B, C with 7 uses each for B and C come out as B, C, A.
QList<MenuCategory> rankCategories(const QList<MenuCategory>& categories, const CategoryUses& uses) {
    if (categories.size() < 2 || uses.isEmpty())
        return categories;
    QList<std::pair<qint64, qsizetype>> ranked; // count, position in the given list
    ranked.reserve(categories.size());
    for (qsizetype i = 0; i < categories.size(); ++i)
        ranked.append({uses.value(categories[i].id, 0), i});
    // Stable: equal counts keep the position they had.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<MenuCategory> order;
    order.reserve(categories.size());
    for (const auto& entry : ranked)
        order.append(categories[entry.second]);
    return order;
}

namespace {

QString menuCategoryIds(Ref& ref) {
    const Menu* menu = ref.watch(menuProvider).valueOrNull();
    if (!menu)
        return QString();
    QStringList ids;
    ids.reserve(menu->categories.size());
    for (const MenuCategory& category : menu->categories)
        ids.append(category.id);
    // One text for the whole list lets a reloaded menu with the same categories compare equal, so
    // the counts need not be read again.
    return ids.join(QLatin1Char(','));
}

} // namespace

const Provider<QString> menuCategoryIdsProvider =
    Provider<QString>(menuCategoryIds).named("menuCategoryIdsProvider");

const FutureProvider<CategoryUses> categoryUsageProvider =
    FutureProvider<CategoryUses>([](Ref& ref) -> QCoro::Task<CategoryUses> {
        const QString ids = ref.watch(menuCategoryIdsProvider);
        // Splitting an empty text would give one empty id, not an empty list.
        if (ids.isEmpty())
            co_return CategoryUses();
        // Undoes the join above, which holds as long as no category id contains a comma.
        co_return co_await CategoryUsage::load(ids.split(QLatin1Char(',')));
    }).named("categoryUsageProvider");
