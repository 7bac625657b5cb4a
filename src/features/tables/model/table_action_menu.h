#pragma once

// What the "Actions" button of an open table offers: the five groups of actions a cashier's
// permissions allow on that session, and the words the flows behind them ask and answer with. The
// screens attach what each action does; everything here is plain data so it can be checked alone.

#include "features/auth/model/auth_models.h"
#include "features/tables/model/table_session.h"

#include <QList>
#include <QString>

#include <optional>

class ProviderContainer;

enum class TableActionKind {
    offMenu,
    moveKot,
    moveDishes,
    changeTable,
    merge,
    unmerge,
    history,
    qr,
    splitBill,
    voidTable,
};

struct TableActionEntry {
    TableActionKind kind;
    QString icon; // a Material Icons name
    QString label;
    QString description; // also why the action is unavailable
    bool enabled = true;
    bool destructive = false;

    friend bool operator==(const TableActionEntry&, const TableActionEntry&) = default;
};

struct TableActionEntryGroup {
    QString title; // in capitals
    QList<TableActionEntry> entries;

    friend bool operator==(const TableActionEntryGroup&, const TableActionEntryGroup&) = default;
};

// "ORDER", "TABLE", "CUSTOMER", "BILLING", "CLEANUP", always all five and in that order, also when
// empty. Without a session every permission is refused.
QList<TableActionEntryGroup> tableActionCatalogue(const std::optional<PosSession>& cashier,
                                                  const TableSession& session);

// The trimmed name of a table of the current floor plan, or "that table" when the plan has no value,
// does not know the table or its name is blank.
QString tableNameFor(ProviderContainer& container, const QString& tableId);

// The questions and answers of the flows, worded once.
namespace TableFlowText {

// "line" for one, else "lines"; "dish" for one, else "dishes".
QString lines(int count);
QString dishes(int count);

QString moveKotPickTitle(const QString& number);
QString moveKotConfirmTitle(const QString& number);
QString moveKotConfirmMessage(int liveCount, const QString& name, const QString& target);
QString moveKotDone(const QString& number);

QString moveDishesSubtitle(int count, const QString& name);
QString moveDishesConfirmTitle(int count);
QString moveDishesConfirmMessage(const QString& name, const QString& target);

QString changeTableConfirmTitle(const QString& target);
QString changeTableConfirmMessage(const QString& name, const QString& target);

QString mergeConfirmMessage(const QString& name, const QString& target);

QString voidTitle(const QString& name);

} // namespace TableFlowText
