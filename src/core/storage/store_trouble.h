#pragma once

// What the till says when this computer cannot save its work, and the retry of what the stores keep
// in memory meanwhile.

#include "core/state/providers.h"
#include "core/state/timer_source.h"
#include "platform/store_health.h"

#include <QString>

#include <chrono>
#include <memory>

// The sentence shown for it; empty for none.
QString storeTroubleText(StoreTrouble trouble);

// The worst trouble of the stores now (the platform's StoreHealth). While there is any, what the
// stores could not save is tried again every 30 s on the container's timers, so that it lands soon
// after the disk has room again; the trouble clears with the write that goes through.
class StoreTroubleNotifier : public Notifier<StoreTrouble> {
public:
    static constexpr std::chrono::seconds kRetryEvery{30};

protected:
    StoreTrouble build() override;

private:
    void follow(StoreTrouble trouble);

    std::shared_ptr<StoreHealth> m_health;
    std::unique_ptr<PendingTimer> m_retry;
};

extern const NotifierProvider<StoreTroubleNotifier> storeTroubleProvider;
