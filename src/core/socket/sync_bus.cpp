/*
 * Passes sync changes from a publisher to the listeners held in a shared State, keyed by rising
 * id, so the map's order is the order of subscription. A handle's end removes its entry.
 * followSync ties such a handle to a Ref's disposal, and reloadOnSync builds on it to invalidate
 * that Ref when a scope matches.
 */
#include "core/socket/sync_bus.h"

#include "core/support/async_runner.h"

#include <exception>
#include <vector>

std::shared_ptr<void> SyncBus::subscribe(Listener listener) {
    const quint64 id = m_state->nextId++;
    m_state->listeners.emplace(id, std::move(listener));
    // A shared_ptr runs its deleter even when it holds null, so releasing the last copy
    // unsubscribes. The weak pointer makes that a no-op once the bus's state is gone.
    return std::shared_ptr<void>(nullptr, [weak = std::weak_ptr<State>(m_state), id](void*) {
        if (const auto state = weak.lock())
            state->listeners.erase(id);
    });
}

void SyncBus::publish(const SyncChange& change) {
    // Keeps the map alive even if a listener destroys the bus.
    const std::shared_ptr<State> state = m_state;
    // Ids are copied first because listeners may add or remove entries; one added during this loop
    // misses this change.
    std::vector<quint64> ids;
    for (const auto& entry : state->listeners)
        ids.push_back(entry.first);
    for (const quint64 id : ids) {
        const auto it = state->listeners.find(id); // an earlier listener may have ended this one
        if (it == state->listeners.end())
            continue;
        // A copy, so a listener that ends its own subscription does not destroy the function being
        // run.
        const Listener listener = it->second;
        try {
            listener(change);
        } catch (const std::exception& e) {
            reportUncaughtError(QStringLiteral("sync"), QString::fromUtf8(e.what()));
        } catch (...) {
            reportUncaughtError(QStringLiteral("sync"), QStringLiteral("unknown error"));
        }
    }
}

const Provider<std::shared_ptr<SyncBus>> syncBusProvider = Provider<std::shared_ptr<SyncBus>>([](Ref&) {
                                                               return std::make_shared<SyncBus>();
                                                           }).named("syncBusProvider");

void followSync(Ref& ref, SyncBus::Listener action) {
    std::shared_ptr<void> subscription = ref.read(syncBusProvider)->subscribe(std::move(action));
    ref.onDispose([subscription]() mutable { subscription.reset(); });
}

void reloadOnSync(Ref& ref, QStringList scopes) {
    Ref* self = &ref; // the subscription ends with this build, so the Ref outlives every call
    followSync(ref, [self, scopes = std::move(scopes)](const SyncChange& change) {
        for (const QString& scope : scopes) {
            if (change.names(scope)) {
                self->invalidateSelf();
                return;
            }
        }
    });
}
