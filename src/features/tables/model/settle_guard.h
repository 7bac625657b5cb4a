#pragma once

// One settlement at a time across the till, tables and takeaway alike. The "Settle" buttons watch
// settleBusyProvider; the one whose bill is being sent shows a spinner while settlePostingProvider
// holds its id.

#include "core/state/container_handle.h"
#include "core/state/provider.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// A settlement flow runs somewhere on the till, from before its checkout opens until it ends.
extern const StateProvider<bool> settleBusyProvider;
// The table session (or takeaway order) whose settle request is on its way, else none.
extern const StateProvider<std::optional<QString>> settlePostingProvider;

// What a settlement's body gets to mark the request it sends.
class SettlePosting {
public:
    explicit SettlePosting(ContainerHandle container) : m_container(std::move(container)) {}

    // Does nothing once the container has gone.
    void set(std::optional<QString> id) const;

private:
    ContainerHandle m_container;
};

using SettleBody = std::function<QCoro::Task<void>(SettlePosting)>;

// Runs the body unless a settlement is already running, in which case it completes with false at
// once and the body never starts. However the body ends, the flag, settleBusyProvider and
// settlePostingProvider are back at rest before this completes; an error of the body is passed on.
QCoro::Task<bool> runSettleFlow(ProviderContainer& container, SettleBody body);

// Whether a settlement flow is running in this container.
bool settleRunning(ProviderContainer& container);
