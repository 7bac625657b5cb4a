#pragma once

#include "core/state/provider.h"

#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

// What the server says changed, as the sync listener passes it on: the scopes of one
// "sync:invalidate" (with its table, for table work), or everything after a (re)connection.
struct SyncChange {
    QStringList scopes;
    std::optional<QString> tableId;
    bool everything = false; // the link came (back) up: whatever changed meanwhile is unknown

    // The change concerns this scope (exact case), or everything.
    bool names(QStringView scope) const { return everything || scopes.contains(scope); }
};

// The one stream of changes. The sync listener publishes; each holder follows the scopes it cares
// about (followSync / reloadOnSync), so the listener knows none of them. Delivery is immediate, in the
// order of subscription; a listener that throws is reported and does not stop the others.
class SyncBus {
public:
    using Listener = std::function<void(const SyncChange&)>;

    // Listens until the returned handle goes (or is reset).
    [[nodiscard]] std::shared_ptr<void> subscribe(Listener listener);
    void publish(const SyncChange& change);

private:
    struct State {
        std::map<quint64, Listener> listeners;
        quint64 nextId = 1;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

extern const Provider<std::shared_ptr<SyncBus>> syncBusProvider;

// Runs `action` on every change while the build of `ref` lasts (it ends with that build).
void followSync(Ref& ref, SyncBus::Listener action);
// Rebuilds the holder of `ref` when a change names one of `scopes`, or after a reconnection.
void reloadOnSync(Ref& ref, QStringList scopes);
