#pragma once

// How many units of each category this computer's till has sold, so that the rail shows the busiest
// categories first. The counts live in the preference store, only grow, and are shared by every
// cashier on this computer.

#include "core/state/provider.h"
#include "features/pos/menu/model/menu.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

struct Cart;

// Category id to count; only ids counted at least once.
using CategoryUses = QHash<QString, qint64>;
// Category id to units sold, in the order the entries are recorded.
using CategoryQuantities = QList<std::pair<QString, int>>;

class CategoryUsage {
public:
    CategoryUsage() = delete;

    // "pos.categoryUses." and the category id.
    static QString _key(const QString& categoryId);

    // Adds each quantity to its category's stored count. Returns at once and never fails to the
    // caller: the first failure ends the recording, keeping what was written before it.
    static void record(const CategoryQuantities& uses);

    // The stored counts of those ids that are at least 1. A store that cannot be read, or a count
    // that is not a whole number, gives no counts at all.
    static QCoro::Task<CategoryUses> load(QStringList ids);

    // What one sale adds: for each line whose item has a category, that category grows by the
    // line's quantity; categories in the order they first appear on the bill.
    static CategoryQuantities usesOf(const Cart& cart);
};

// The categories in rail order: most used first, equal counts (and uncounted ones) in the given order.
QList<MenuCategory> rankCategories(const QList<MenuCategory>& categories, const CategoryUses& uses);

// The menu's category ids in order, joined by ","; "" while there is no menu.
extern const Provider<QString> menuCategoryIdsProvider;

// The stored counts of the menu's categories. Read again only when the menu's category list changes:
// a sale during the run does not move the rail.
extern const FutureProvider<CategoryUses> categoryUsageProvider;
