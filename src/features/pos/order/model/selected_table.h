#pragma once

#include "core/state/provider.h"

#include <QString>

#include <optional>

// The id of the table selected on the tables screen, or none (also after a change of restaurant).
// The charge flow selects the table of a sent order.
extern const StateProvider<std::optional<QString>> selectedTableProvider;
