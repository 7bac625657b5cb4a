/*
 * Holds the session and what follows from it: the restaurant id is derived from the session, and
 * ServedRestaurant follows that id but skips the empty one.
 */
#include "features/auth/model/session_provider.h"

const StateProvider<std::optional<PosSession>> sessionProvider =
    StateProvider<std::optional<PosSession>>([](Ref&) {
        return std::optional<PosSession>();
    }).named("sessionProvider");

void publishSignedInSession(ProviderContainer& container, PosSession session) {
    // Cleared first, so the flag is already false when the new session goes in.
    container.set(startedOfflineProvider, false);
    container.set(sessionProvider, std::optional<PosSession>(std::move(session)));
}

void endSession(ProviderContainer& container) {
    container.set(sessionProvider, std::optional<PosSession>());
    container.set(startedOfflineProvider, false);
}

const StateProvider<bool> startedOfflineProvider =
    StateProvider<bool>([](Ref&) { return false; }).named("startedOfflineProvider");

const Provider<QString> restaurantIdProvider = Provider<QString>([](Ref& ref) {
                                                   const auto& session = ref.watch(sessionProvider);
                                                   return session ? session->restaurantId : QString();
                                               }).named("restaurantIdProvider");

QString ServedRestaurant::build() {
    ref().listen(restaurantIdProvider, [this](const QString*, const QString& id) {
        // A sign-out turns the id into "", which is skipped: "r1", "", "r1" leaves the state at
        // "r1".
        if (!id.isEmpty())
            setState(id);
    });
    // Read, not watched: a watch would rebuild on sign-out and replace the kept id with "".
    return ref().read(restaurantIdProvider);
}

const NotifierProvider<ServedRestaurant> servedRestaurantProvider =
    NotifierProvider<ServedRestaurant>().named("servedRestaurantProvider");
