#pragma once

#include "core/state/provider.h"
#include "features/pos/order/model/pos_mode.h"

#include <QLineEdit>
#include <QPointer>

// Each mode's search box publishes its field here, so that the shell can type into the box of the
// current mode; none while the mode has no box on screen.
inline const auto searchControllerProvider =
    StateProvider<QPointer<QLineEdit>>::family<PosMode>([](Ref&, const PosMode&) {
        return QPointer<QLineEdit>();
    }).named("searchControllerProvider");
