#pragma once

#include "core/reusable_widget/painted_button.h"
#include "core/state/provider.h"
#include "features/pos/order/model/pos_mode.h"
#include "features/takeaway/model/takeaway_lists.h"

#include <QList>
#include <QString>
#include <QWidget>

struct FloorPlan;

// The tab icon of a mode (a Material Icons name).
QString modeIcon(PosMode mode);

// Busy tables, a merge group counted once; 0 without a plan.
int countBusyTableGroups(const FloorPlan* plan);

// The "Tables" badge, from the floor plan's current value (kept while it reloads).
extern const Provider<int> busyTableGroupsProvider;
// The "Takeaway" badge is waitingTakeawayCountProvider, owned by the takeaway lists.

// One tab of the mode switch: the mode's icon and label and, above 0, a badge with the count. The
// label always takes the width of its bold form, so the tabs do not move when the selection does.
class ModeTab : public PaintedButton {
    Q_OBJECT

public:
    explicit ModeTab(PosMode mode, QWidget* parent = nullptr);

    PosMode mode() const { return m_mode; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setCount(int count);
    int count() const { return m_count; }
    // The badge as shown: the count in decimal, "" when there is none.
    QString badgeText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int labelWidth() const;
    int badgeWidth() const;

    PosMode m_mode;
    bool m_selected = false;
    int m_count = 0;
};

// The tabs of the three modes. Pressing one, the current one too, clears both searches and then
// switches to its mode.
class ModeSwitch : public QWidget {
    Q_OBJECT

public:
    explicit ModeSwitch(ProviderContainer& container, QWidget* parent = nullptr);

    ModeTab* tab(PosMode mode) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void choose(PosMode mode);

    ProviderContainer* m_container;
    QList<ModeTab*> m_tabs;
};
