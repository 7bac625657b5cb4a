#pragma once

#include "core/state/provider.h"
#include "features/pos/order/model/pos_mode.h"

#include <QPointer>

class QLineEdit;

// Each mode's search box publishes its field here, so that the shell can type into the box of the
// current mode; none while the mode has no box on screen.
extern const ProviderFamily<StateProvider<QPointer<QLineEdit>>, PosMode> searchControllerProvider;
