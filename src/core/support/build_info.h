#pragma once

// The till's version and build, as shown in the title, the about box and the log banner. Defined in
// one place (build_info.cpp), so the demo's next release can be the same till under another build.
extern const char* const kAppVersion;
extern const int kAppBuild;
