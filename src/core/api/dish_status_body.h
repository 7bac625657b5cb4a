#pragma once

#include "core/json_read/json_write.h"

#include <QString>

#include <optional>

// The bodies of the dish status calls, keys in the server's order. A reason goes with a cancellation
// only: for any other status the server has no use for it.
OrderedJson dishStatusBody(const QString& status, const std::optional<QString>& reason);
OrderedJson partialDishStatusBody(int quantity, const QString& status, const std::optional<QString>& reason);
