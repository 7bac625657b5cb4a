/*
 * Starts the shared window control as null until one is set.
 */
#include "core/window/window_control_provider.h"

const StateProvider<QPointer<WindowControl>> windowControlProvider =
    StateProvider<QPointer<WindowControl>>([](Ref&) {
        return QPointer<WindowControl>();
    }).named("windowControlProvider");
