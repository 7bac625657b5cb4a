#pragma once

#include "features/printing/model/hub_status.h"
#include "features/settings/drawer/pane_parts.h"

#include <qcoro/qcorotask.h>

class ProviderContainer;
class QVBoxLayout;

// This computer as the print hub: its switch, the live state of its registration and the name other
// devices see.
class ThisMachineCard : public settings_pane::Card {
    Q_OBJECT

public:
    explicit ThisMachineCard(ProviderContainer& container, QWidget* parent = nullptr);

    // Asks before taking over from another active hub; switching off never asks.
    QCoro::Task<> set(bool on);
    QCoro::Task<> rename(QString current);

private:
    void rebuild();

    ProviderContainer& m_container;
    QWidget* m_content;
};

// The hubs the server knows, the active one first and marked; "Use this one" makes another active.
class HubCard : public QWidget {
    Q_OBJECT

public:
    explicit HubCard(ProviderContainer& container, QWidget* parent = nullptr);

    QCoro::Task<> makeActive(HubDevice hub);

private:
    void rebuild();

    ProviderContainer& m_container;
    QVBoxLayout* m_column;
};

// Whether the active hub is this computer: equal ids, or for a hub without an id, equal labels.
bool isThisComputer(const HubDevice& hub, const QString& fingerprint, const QString& label);

// "This computer is now the print hub" or "... no longer ...", closed by "Understood" or a tap outside.
QCoro::Task<> showHubChangedNotice(QWidget* context, bool on);
