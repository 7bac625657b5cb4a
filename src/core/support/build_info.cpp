// unity-build: own unit
// Alone in its object file: an executable that defines these itself (the demo's next release) links
// without this one.
#include "core/support/build_info.h"

extern const char* const kAppVersion = KELVANE_VERSION;
extern const int kAppBuild = KELVANE_BUILD_NUMBER;
