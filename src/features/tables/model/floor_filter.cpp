/*
 * Gives each floor filter its label and holds the two choices that shape the floor, the area and
 * the filter, as state providers.
 */
#include "features/tables/model/floor_filter.h"

#include "features/auth/model/session_provider.h"

QString label(FloorFilter filter) {
    switch (filter) {
    case FloorFilter::busy:
        return QStringLiteral("Busy");
    case FloorFilter::free:
        return QStringLiteral("Free");
    case FloorFilter::all:
        return QStringLiteral("All");
    }
    return {};
}

const StateProvider<std::optional<QString>> selectedSpaceProvider =
    StateProvider<std::optional<QString>>([](Ref& ref) -> std::optional<QString> {
        ref.watch(servedRestaurantProvider); // another restaurant has other areas
        return std::nullopt;
    }).named("selectedSpaceProvider");

// Watches nothing, so unlike the selected area the filter is not reset when the restaurant
// changes.
const StateProvider<FloorFilter> floorFilterProvider =
    StateProvider<FloorFilter>([](Ref&) { return FloorFilter::busy; }).named("floorFilterProvider");
