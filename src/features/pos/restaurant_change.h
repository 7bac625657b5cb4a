#pragma once

#include <QString>

class ProviderContainer;

// The one place that drops what the selling screen holds of another restaurant. The sign-in path and
// the sync listener call it with the restaurant of the session they have just put in place (after
// sessionProvider holds it, so that the order target starts from the new cashier's rights).
//
// When the restaurant differs from the one the menu was loaded for, the menu loads anew even when
// the server's version text is the same, and the cart, the order target, the selected table, the
// chosen category and the checkout start over. A hand-over between cashiers of the same restaurant
// keeps them all. Before the menu was ever read there is nothing to drop: its first load is for the
// session's restaurant. Gives whether it reset anything.
bool resetForRestaurantChange(ProviderContainer& container, const QString& restaurantId);
