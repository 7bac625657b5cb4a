#pragma once

// The strip under an open table's header: "Add dishes" orders for this table on the sell screen, and
// "Actions" opens the drawer of every action the cashier may take on it. Each action is a flow of
// pick, then confirm, then one server call through runFloorAction.

#include "features/tables/actions_drawer.h"
#include "features/tables/model/table_session.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class ProviderContainer;

class ActionsStrip : public QWidget {
    Q_OBJECT

public:
    ActionsStrip(ProviderContainer& container, TableSession session, QWidget* parent = nullptr);

    void setSession(TableSession session);
    // The catalogue as it stands now, each action bound to its flow over a copy of the session.
    QList<TableActionGroup> _groupsFor() const;

    QAbstractButton* addDishesButton() const { return m_addDishes; }
    QAbstractButton* actionsButton() const { return m_actions; }

private:
    ProviderContainer& m_container;
    TableSession m_session;
    QAbstractButton* m_addDishes;
    QAbstractButton* m_actions;
};
