#pragma once

#include "core/state/provider.h"
#include "core/window/window_control.h"

#include <QPointer>

// The window control of the main window, for screens built with only the container (the selling
// shell's caption buttons, drag strip and close guard). Set by the app shell; none in a test that
// does not put one.
extern const StateProvider<QPointer<WindowControl>> windowControlProvider;
