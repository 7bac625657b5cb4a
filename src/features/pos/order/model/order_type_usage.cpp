/*
 * Keeps one counter per order type in the preference store and sorts a list of types by it. Both
 * public operations fetch the store anew and share usesOf and _key. A missing store or an
 * exception leaves record without effect and makes ranked return its input.
 */
#include "features/pos/order/model/order_type_usage.h"

#include "platform/platform.h"
#include "platform/preference_store.h"

#include <algorithm>

namespace {

qint64 usesOf(const PreferenceStore& store, PosOrderType type) {
    // A type never counted has no entry and reads as 0.
    return store.integer(OrderTypeUsage::_key(type)).value_or(0);
}

} // namespace

QString OrderTypeUsage::_key(PosOrderType type) {
    // The wire value is part of the key, so changing it would start that type's count again from
    // 0.
    return QStringLiteral("pos.orderTypeUses.") + wire(type);
}

void OrderTypeUsage::record(PosOrderType type) {
    try {
        const std::shared_ptr<PreferenceStore> store = preferenceStore();
        if (!store)
            return;
        // A refused write is as good as none: the count is a hint, not a record.
        [[maybe_unused]] const bool saved = store->setInteger(_key(type), usesOf(*store, type) + 1);
    } catch (...) {
    }
}

QCoro::Task<QList<PosOrderType>> OrderTypeUsage::ranked(QList<PosOrderType> types) {
    if (types.size() <= 1)
        co_return types;
    try {
        const std::shared_ptr<PreferenceStore> store = preferenceStore();
        if (!store)
            co_return types;
        QList<std::pair<qint64, PosOrderType>> counted;
        for (const PosOrderType type : types)
            counted.append({usesOf(*store, type), type});
        // Stable: equal counts keep their places in the given list.
        std::stable_sort(counted.begin(), counted.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        QList<PosOrderType> order;
        for (const auto& entry : counted)
            order.append(entry.second);
        co_return order;
    } catch (...) {
        co_return types;
    }
}
