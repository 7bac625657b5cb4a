#pragma once

#include "core/state/provider.h"
#include "features/auth/model/auth_models.h"

#include <optional>

// The signed-in session; none while signed out. Written by the start-up, the sign-in screen, the lock
// screen and the sign-outs; the authentication service only hands sessions to them.
extern const StateProvider<std::optional<PosSession>> sessionProvider;

// True while the session in use came from storage because the server could not be reached.
extern const StateProvider<bool> startedOfflineProvider;

class ProviderContainer;
// A session a sign-in just got from the server; it was not restored offline.
void publishSignedInSession(ProviderContainer& container, PosSession session);
// The session ends (a sign-out, a refusal as signed out): nothing restored offline is in use.
void endSession(ProviderContainer& container);

// The restaurant of the session, "" while signed out. Changes only when the id does, so that a fresh
// session of the same restaurant (a PIN check that signed in again) leaves its readers alone.
extern const Provider<QString> restaurantIdProvider;

// The restaurant the till serves: the last session's, kept through a sign-out. A holder that must
// start over for another restaurant watches it (or listens to it) in its own build; a hand-over
// between cashiers of one restaurant, even through a sign-out, leaves it alone.
class ServedRestaurant : public Notifier<QString> {
protected:
    QString build() override;
};
extern const NotifierProvider<ServedRestaurant> servedRestaurantProvider;
