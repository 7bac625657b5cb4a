#pragma once

#include "core/api/server_refusal.h"
#include "core/state/provider.h"

#include <optional>

// Holds the first signed-out refusal of the session in use until the next successful sign-in clears
// it; the root screen signs the till out while it is closed.
class ServerGate final : public Notifier<std::optional<ServerRefusal>> {
public:
    // Takes a signedOut refusal when the gate is empty; anything else changes nothing, so the first
    // one stays latched.
    void raise(const ServerRefusal& refusal);
    void clear();

protected:
    std::optional<ServerRefusal> build() override { return std::nullopt; }
};

extern const NotifierProvider<ServerGate> serverGateProvider;
