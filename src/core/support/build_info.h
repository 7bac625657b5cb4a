#pragma once

// The till's version and build, as shown in the title, the about box and the log banner.
inline constexpr const char* kAppVersion = KELVANE_VERSION;
inline constexpr int kAppBuild = KELVANE_BUILD_NUMBER;
