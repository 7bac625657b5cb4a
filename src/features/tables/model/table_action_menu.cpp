/*
 * Turns a cashier's permissions and the state of a table session into the grouped action menu, and
 * words the questions and answers of the flows behind it. The permissions are first reduced to
 * four flags, which then decide entry by entry what is appended. An action the cashier may not use
 * is left out, while one that has nothing to work on stays visible but disabled. The wording
 * functions only join the names and counts they are given, so callers must resolve a table's name
 * beforehand.
 */
#include "features/tables/model/table_action_menu.h"

#include "core/state/provider.h"
#include "features/pos/order/model/floor_plan.h"

namespace {

// Takes the place of an entry's normal description while the entry is disabled.
const QString kNothingToMove = QStringLiteral("Nothing on this table to move.");

// All flags start as refused, so a default-constructed value grants nothing.
struct Permissions {
    bool manageOrders = false;
    bool manageSessions = false;
    bool voidTable = false;
    bool splitBills = false;
};

Permissions permissionsOf(const std::optional<PosSession>& cashier) {
    if (!cashier)
        return {};
    Permissions p;
    p.manageOrders = cashier->canManageOrders();
    p.manageSessions = cashier->canManageTableSessions();
    // Voiding needs two rights together: managing table sessions and cancelling items. A cashier
    // with only one of them gets an empty CLEANUP group.
    p.voidTable = p.manageSessions && cashier->canCancelItems();
    p.splitBills = cashier->canSettle();
    return p;
}

// Entries start enabled and not destructive; the catalogue changes those fields afterwards on its
// own copy. The label and description are read as UTF-8, so they may hold characters outside
// Latin-1, while the icon name may not.
TableActionEntry entry(TableActionKind kind, const char* icon, const char* label, const char* description) {
    return TableActionEntry{
        kind, QString::fromLatin1(icon), QString::fromUtf8(label), QString::fromUtf8(description), true,
        false};
}

} // namespace

QList<TableActionEntryGroup> tableActionCatalogue(const std::optional<PosSession>& cashier,
                                                  const TableSession& session) {
    const Permissions may = permissionsOf(cashier);
    // Looks only at whether the list holds an order, not at what its lines contain, so an order
    // with every line cancelled would still count.
    const bool hasOrders = !session.orders.isEmpty();

    TableActionEntryGroup order{QStringLiteral("ORDER"), {}};
    if (may.manageOrders)
        order.entries.append(entry(TableActionKind::offMenu, "edit_note", "Off-menu item",
                                   "Bill a one-off that is not on the menu."));

    TableActionEntryGroup table{QStringLiteral("TABLE"), {}};
    if (may.manageSessions) {
        TableActionEntry moveKot = entry(TableActionKind::moveKot, "receipt_long", "Move a KOT",
                                         "Send one ticket to another table. It lands on that bill.");
        TableActionEntry moveDishes =
            entry(TableActionKind::moveDishes, "restaurant", "Move dishes",
                  "Pick individual dishes, or part of a line, and send them to another table.");
        if (!hasOrders) {
            // The loop goes through pointers so that it changes the two local entries themselves.
            // It has to run before they are appended, because the list stores copies and later
            // changes would not reach the menu.
            for (TableActionEntry* moving : {&moveKot, &moveDishes}) {
                moving->enabled = false;
                moving->description = kNothingToMove;
            }
        }
        table.entries.append(moveKot);
        table.entries.append(moveDishes);
        table.entries.append(entry(TableActionKind::changeTable, "table_restaurant", "Change table",
                                   "Move this whole bill to a free table. Guests changed seats."));
        table.entries.append(
            entry(TableActionKind::merge, "merge_type", "Merge",
                  "Pay with another table on one bill. Nothing moves - both keep their own orders."));
        // Merge stays on offer for a merged session too; Unmerge is added next to it rather than
        // replacing it.
        if (session.isMerged)
            table.entries.append(entry(TableActionKind::unmerge, "call_split", "Unmerge",
                                       "Take this table back out of the shared bill."));
    }
    // Outside the permission check, so History is offered even without a cashier and the TABLE
    // group is never empty.
    table.entries.append(
        entry(TableActionKind::history, "history", "History", "Who did what on this table, newest first."));

    TableActionEntryGroup customer{QStringLiteral("CUSTOMER"), {}};
    if (may.manageOrders)
        customer.entries.append(entry(TableActionKind::qr, "qr_code_2", "Show / print QR",
                                      "The code the guest scans to order from their phone."));

    TableActionEntryGroup billing{QStringLiteral("BILLING"), {}};
    if (may.splitBills)
        billing.entries.append(
            entry(TableActionKind::splitBill, "call_split", "Split bill",
                  "Divide the served dishes across several slips and print each one. Nothing is charged."));

    TableActionEntryGroup cleanup{QStringLiteral("CLEANUP"), {}};
    if (may.voidTable) {
        TableActionEntry voiding =
            entry(TableActionKind::voidTable, "delete_outline", "Void table",
                  "Close the session and clear everything on it. The reason is kept for the owner.");
        // Set before the append for the same reason as above: the group keeps a copy.
        voiding.destructive = true;
        cleanup.entries.append(voiding);
    }

    // Groups without entries are returned as well, so a caller that wants no bare headings must
    // skip them itself.
    return {order, table, customer, billing, cleanup};
}

QString tableNameFor(ProviderContainer& container, const QString& tableId) {
    const AsyncValue<FloorPlan>& plan = container.read(floorPlanProvider);
    // A plan without a value gives a null pointer here, which leads straight to the fallback
    // wording.
    if (const FloorPlan* floor = plan.valueOrNull()) {
        for (const PosTable& table : floor->tables) {
            if (table.id != tableId)
                continue;
            const QString name = table.tableName.trimmed();
            if (!name.isEmpty())
                return name;
            // The id has been found but its name is blank, so searching further is pointless. A
            // name of only spaces trims to empty and ends here too.
            break;
        }
    }
    return QStringLiteral("that table");
}

namespace TableFlowText {

QString lines(int count) {
    return count == 1 ? QStringLiteral("line") : QStringLiteral("lines");
}

// Used for the live count of a KOT, while the flow that moves picked dishes counts lines. A line
// can hold several units, so the two nouns are not interchangeable.
QString dishes(int count) {
    return count == 1 ? QStringLiteral("dish") : QStringLiteral("dishes");
}

QString moveKotPickTitle(const QString& number) {
    return QStringLiteral("Move KOT ") + number + QStringLiteral(" to");
}

QString moveKotConfirmTitle(const QString& number) {
    return QStringLiteral("Move KOT ") + number + u'?';
}

// With 3, "T1" and "T2" this gives "The whole ticket - 3 dishes - leaves T1 and lands on the bill
// of T2."
QString moveKotConfirmMessage(int liveCount, const QString& name, const QString& target) {
    return QStringLiteral("The whole ticket - ") + QString::number(liveCount) + u' ' + dishes(liveCount) +
           QStringLiteral(" - leaves ") + name + QStringLiteral(" and lands on the bill of ") + target + u'.';
}

QString moveKotDone(const QString& number) {
    return QStringLiteral("KOT ") + number + QStringLiteral(" moved.");
}

// The count is the number of picked lines, not of units: two lines from T1 read "2 lines from T1."
QString moveDishesSubtitle(int count, const QString& name) {
    return QString::number(count) + u' ' + lines(count) + QStringLiteral(" from ") + name + u'.';
}

QString moveDishesConfirmTitle(int count) {
    return QStringLiteral("Move ") + QString::number(count) + u' ' + lines(count) + u'?';
}

QString moveDishesConfirmMessage(const QString& name, const QString& target) {
    return QStringLiteral("They leave ") + name + QStringLiteral(" and land on the bill of ") + target +
           QStringLiteral(". The kitchen ticket is not reprinted.");
}

QString changeTableConfirmTitle(const QString& target) {
    return QStringLiteral("Move to ") + target + u'?';
}

// The old table is named twice, first as the source and then as the one that becomes free, so
// swapping the arguments would tell the cashier the opposite.
QString changeTableConfirmMessage(const QString& name, const QString& target) {
    return QStringLiteral("The whole bill - every KOT and dish - moves from ") + name +
           QStringLiteral(" to ") + target + QStringLiteral(". ") + name + QStringLiteral(" becomes free.");
}

QString mergeConfirmMessage(const QString& name, const QString& target) {
    return name + QStringLiteral(" and ") + target +
           QStringLiteral(" pay together on one bill. Both keep their own orders and KOTs. You can unmerge "
                          "later from Actions.");
}

QString voidTitle(const QString& name) {
    return QStringLiteral("Void ") + name + u'?';
}

} // namespace TableFlowText
