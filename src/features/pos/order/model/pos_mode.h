#pragma once

// The selling shell's screens, in the order of its tabs.

#include "core/state/provider.h"

#include <QString>

enum class PosMode { sell, tables, takeaway };

// "POS", "Tables", "Takeaway".
QString label(PosMode mode);

extern const StateProvider<PosMode> posModeProvider;
