#pragma once

#include "core/state/provider.h"

#include <QString>

#include <optional>

// The id of the table selected on the tables screen, or none. The charge flow selects the table of a
// sent order; the sync listener reloads the selected table's session.
inline const auto selectedTableProvider =
    StateProvider<std::optional<QString>>([](Ref&) -> std::optional<QString> {
        return std::nullopt;
    }).named("selectedTableProvider");
