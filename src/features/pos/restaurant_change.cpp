/*
 * Compares the given restaurant with the one the menu notifier holds. On a difference it reloads
 * the menu, then empties the cart, order target, selected table, chosen category and checkout in
 * turn. Either early return leaves all of them untouched and gives false.
 */
#include "features/pos/restaurant_change.h"

#include "core/state/provider.h"
#include "features/checkout/checkout_notifier.h"
#include "features/pos/cart.h"
#include "features/pos/menu_provider.h"
#include "features/pos/order_type.h"
#include "features/pos/selected_table.h"

bool resetForRestaurantChange(ProviderContainer& container, const QString& restaurantId) {
    if (!container.exists(menuProvider))
        return false;
    MenuNotifier& menu = container.notifier(menuProvider);
    if (menu.restaurantId() == restaurantId)
        return false;
    menu.reloadForRestaurant(restaurantId);
    container.notifier(cartProvider).clear();
    container.notifier(orderTargetProvider).reset();
    container.set(selectedTableProvider, std::nullopt);
    container.set(selectedCategoryProvider, std::nullopt);
    container.notifier(checkoutProvider).reset();
    return true;
}
