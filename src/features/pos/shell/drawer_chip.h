#pragma once

#include "core/state/provider.h"
#include "features/pos/shell/top_bar_chip.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <memory>

class PendingTimer;
class StateBinding;

// "just now" below one whole minute (a time ahead of now included), else "45m", "1h" or "2h 5m".
QString drawerElapsedText(const QDateTime& since, const QDateTime& now);
// The time on a 12-hour clock: "9:05am", "12:30pm", "12:00am" at midnight.
QString drawerClockText(const QDateTime& at);

// Whether the cash drawer has an open shift, since when and by whom; shown only to cashiers who may
// see the drawer. Pressing it opens the cash drawer panel.
class DrawerChip : public TopBarChip {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kRebuildEvery{30};

    explicit DrawerChip(ProviderContainer& container, QWidget* parent = nullptr);
    ~DrawerChip() override;

    bool showsOpen() const { return m_open; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setAllowed(bool allowed);
    void rebuild();
    void armTimer();

    ProviderContainer* m_container;
    StateBinding* m_drawerWatch = nullptr;
    std::unique_ptr<PendingTimer> m_timer;
    bool m_allowed = false;
    bool m_open = false;
};
