/*
 * Holds the selected table's id; watching the served restaurant makes the builder run again and
 * return none.
 */
#include "features/pos/order/model/selected_table.h"

#include "features/auth/model/session_provider.h"

const StateProvider<std::optional<QString>> selectedTableProvider =
    StateProvider<std::optional<QString>>([](Ref& ref) -> std::optional<QString> {
        ref.watch(servedRestaurantProvider);
        return std::nullopt;
    }).named("selectedTableProvider");
