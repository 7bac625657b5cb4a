#pragma once

// What the current bill is for: a counter sale, a table or a takeaway order.

#include "core/state/provider.h"
#include "features/auth/model/auth_models.h"

#include <QList>
#include <QString>

#include <optional>

enum class PosOrderType { quickOrder, dineIn, takeaway };

// "QUICK_ORDER", "DINE_IN", "TAKEAWAY": what the server receives as "orderType" and what the usage
// counts are keyed by.
QString wire(PosOrderType type);
// "Quick order", "Dine in", "Takeaway".
QString label(PosOrderType type);

struct OrderTarget {
    PosOrderType type = PosOrderType::quickOrder;
    std::optional<QString> tableId; // only for dine in; none there means a table is still to be chosen
    std::optional<QString> tableName;
    std::optional<int> guestCount; // none when it was not asked

    friend bool operator==(const OrderTarget&, const OrderTarget&) = default;
};

// What the cashier may start, in the order quick order, dine in, takeaway; never empty (quick order
// alone when nothing else is allowed, and when nobody is signed in).
QList<PosOrderType> availableOrderTypes(const std::optional<PosSession>& session);

extern const Provider<QList<PosOrderType>> availableOrderTypesProvider;

class OrderTargetNotifier : public Notifier<OrderTarget> {
public:
    // The same type again publishes nothing. Dine in keeps the table and guest count; any other type
    // drops them.
    void setType(PosOrderType type);
    void setTable(const QString& tableId, const QString& tableName,
                  std::optional<int> guestCount = std::nullopt);
    // Keeps the type.
    void clearTable();
    // The default target for the types allowed now.
    void reset();

protected:
    OrderTarget build() override;

private:
    OrderTarget defaultTarget();
};

extern const NotifierProvider<OrderTargetNotifier> orderTargetProvider;
