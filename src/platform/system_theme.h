#pragma once

#include <optional>

// The system's light or dark choice for applications: true for dark, false for light, none when
// nothing answers (Windows: the per-user "AppsUseLightTheme" value; Linux: the desktop portal's
// colour-scheme setting, where a portal runs and states a preference).
std::optional<bool> systemPrefersDark();
