#pragma once

// The drawer that "Actions" of an open table slides in: the table's name and size, then the actions
// it is given in titled groups. It knows nothing of what they do: a row without a handler is shown
// greyed and does nothing, and a tap on any other row closes the drawer before the handler starts.

#include "core/reusable_widget/painted_button.h"
#include "features/tables/model/table_session.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

struct TableAction {
    QString icon;
    QString label;
    QString description;
    std::function<QCoro::Task<void>()> onTap; // none: shown, but disabled
    bool destructive = false;
};

struct TableActionGroup {
    QString title; // in capitals
    QList<TableAction> actions;
};

// One action: icon tile, title over its explanation, a chevron.
class ActionRow : public PaintedButton {
    Q_OBJECT

public:
    explicit ActionRow(TableAction action, QWidget* parent = nullptr);

    const TableAction& action() const { return m_action; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TableAction m_action;
};

class ActionsDrawer : public QWidget {
    Q_OBJECT

public:
    ActionsDrawer(QList<TableActionGroup> groups, const TableSession& session, QWidget* parent = nullptr);

    // The header's second line, e.g. "3 items · 1 KOT".
    static QString sizeLine(const TableSession& session);

    QList<ActionRow*> rows() const { return m_rows; }

private:
    void tapped(ActionRow* row);

    QList<ActionRow*> m_rows;
};

// Opens the drawer, 460 wide, over a barrier labelled "Close actions"; completes when it closes. The
// handler of a tapped row runs after the drawer has closed, and the drawer does not wait for it.
QCoro::Task<void> showActionsDrawer(QWidget* context, QList<TableActionGroup> groups, TableSession session);
