/*
 * Keeps the first signed-out refusal as notifier state; later ones are dropped until clear() puts
 * nullopt back.
 */
#include "core/api/server_gate.h"

void ServerGate::raise(const ServerRefusal& refusal) {
    if (refusal.kind() != RefusalKind::signedOut || state().has_value())
        return;
    setState(refusal);
}

void ServerGate::clear() {
    setState(std::nullopt);
}

const NotifierProvider<ServerGate> serverGateProvider =
    NotifierProvider<ServerGate>().named("serverGateProvider");
