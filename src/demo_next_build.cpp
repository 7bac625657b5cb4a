// The demo's next release (scripts/run --update installs it): the same till under a later build.
#include "core/support/build_info.h"

extern const char* const kAppVersion = KELVANE_NEXT_VERSION;
extern const int kAppBuild = KELVANE_NEXT_BUILD;
