#pragma once

// What the cashier has chosen to see on the floor, kept for the whole run across mode switches.

#include "core/state/provider.h"

#include <QString>

#include <optional>

enum class FloorFilter { busy, free, all };

// "Busy", "Free", "All".
QString label(FloorFilter filter);

// The id of the floor area shown, or none for every area.
extern const StateProvider<std::optional<QString>> selectedSpaceProvider;
// Starts on busy tables.
extern const StateProvider<FloorFilter> floorFilterProvider;
