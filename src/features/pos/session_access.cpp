/*
 * Defines the two session reads with bodies that yield nullopt, which readers must take as signed
 * out: no restaurant and no rights.
 */
#include "features/pos/session_access.h"

const Provider<std::optional<QString>> sessionRestaurantIdProvider =
    Provider<std::optional<QString>>([](Ref&) -> std::optional<QString> {
        return std::nullopt;
    }).named("sessionRestaurantIdProvider");

const Provider<std::optional<OrderTypeRights>> orderTypeRightsProvider =
    Provider<std::optional<OrderTypeRights>>([](Ref&) -> std::optional<OrderTypeRights> {
        return std::nullopt;
    }).named("orderTypeRightsProvider");
