#pragma once

#include "core/state/provider.h"
#include "features/pos/shell/top_bar_chip.h"

#include <chrono>
#include <memory>

class PendingTimer;

// "No connection" while the HTTP client finds the server unreachable, pinging it every 8 s so that
// the till notices as soon as it is back, and while the live link keeps failing (the link retries by
// itself); takes no space otherwise. It never decides the state itself: the client reports the
// outcome of every request, the pings included, and the sync listener the link's.
class OfflineChip : public TopBarChip {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kPingEvery{8};

    explicit OfflineChip(ProviderContainer& container, QWidget* parent = nullptr);
    ~OfflineChip() override;

    bool isPinging() const { return m_timer != nullptr; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showState();
    void watchPing(bool online);
    void armTimer();

    ProviderContainer* m_container;
    std::unique_ptr<PendingTimer> m_timer;
};
