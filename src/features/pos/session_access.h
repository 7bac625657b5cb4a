#pragma once

// What the selling state reads of the signed-in session, in one narrow place.

#include "core/state/provider.h"
#include "features/pos/order_type.h"

#include <QString>

#include <optional>

// The session's restaurant; none while signed out.
extern const Provider<std::optional<QString>> sessionRestaurantIdProvider;
// The session's rights to order types; none while signed out.
extern const Provider<std::optional<OrderTypeRights>> orderTypeRightsProvider;
