#pragma once

#include "core/state/provider.h"
#include "features/auth/auth_models.h"

#include <optional>

// The signed-in session; none while signed out. Written by the start-up, the sign-in screen, the lock
// screen and the sign-outs; the authentication service only hands sessions to them.
inline const auto sessionProvider = StateProvider<std::optional<PosSession>>([](Ref&) {
                                        return std::optional<PosSession>();
                                    }).named("sessionProvider");

// True while the session in use came from storage because the server could not be reached.
inline const auto startedOfflineProvider =
    StateProvider<bool>([](Ref&) { return false; }).named("startedOfflineProvider");

// The restaurant of the session, "" while signed out. Changes only when the id does, so that a fresh
// session of the same restaurant (a PIN check that signed in again) leaves its readers alone.
inline const auto restaurantIdProvider = Provider<QString>([](Ref& ref) {
                                             const auto& session = ref.watch(sessionProvider);
                                             return session ? session->restaurantId : QString();
                                         }).named("restaurantIdProvider");
