#pragma once

#include "core/socket/pos_socket.h"
#include "core/state/provider.h"

#include <memory>

// The one live socket of the run, built on first read. The sync listener alone connects and
// disconnects it. A new store (which a normal run never makes) ends the old socket and its streams.
extern const Provider<std::shared_ptr<PosSocket>> posSocketProvider;
