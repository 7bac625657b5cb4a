// ctest-label: unit
// The catalogue of a table's actions by permission, the table names the flows use, and the words of
// their questions.

#include "features/tables/model/table_action_menu.h"

#include "core/state/provider.h"
#include "features/pos/order/model/floor_plan.h"

#include <QTest>

#include "support/test_main.h"

#include <stdexcept>

// Makes the optional session known to Qt's meta-type system, through which addColumn and QFETCH
// carry the values of the "who" column.
Q_DECLARE_METATYPE(std::optional<PosSession>)

namespace {

// Everything but the name and the permissions stays at its default, so two rows that differ in
// their cashier differ in rights alone. The list is taken by value and moved in, which lets
// callers pass kAll without losing it.
PosSession menuCashier(QStringList permissions) {
    PosSession session;
    session.name = QStringLiteral("Asha Rai");
    session.permissions = std::move(permissions);
    return session;
}

// The order count and the merged flag are independent, so a row can vary one without the other.
// sessionWith(2, true) holds ord-0 with number 100 and ord-1 with number 101 on a shared bill;
// sessionWith(0) leaves the order list empty, which is the case that disables both moves.
TableSession sessionWith(int orders, bool merged = false) {
    TableSession session;
    session.id = QStringLiteral("ses-t2");
    session.tableId = QStringLiteral("tbl-t2");
    session.name = QStringLiteral("T2");
    session.isMerged = merged;
    for (int i = 0; i < orders; ++i) {
        SessionOrder order;
        order.id = QStringLiteral("ord-%1").arg(i);
        order.orderNumber = QString::number(100 + i);
        session.orders.append(order);
    }
    return session;
}

// "GROUP: label, label" per group, "-" after a disabled label and "!" after a destructive one.
QStringList shape(const QList<TableActionEntryGroup>& groups) {
    QStringList out;
    for (const TableActionEntryGroup& group : groups) {
        QStringList labels;
        // The marks are appended in a fixed order, so an entry both disabled and destructive would
        // read "label-!".
        for (const TableActionEntry& entry : group.entries)
            labels.append(entry.label + (entry.enabled ? "" : "-") + (entry.destructive ? "!" : ""));
        // A group without entries still gives its title, as in "BILLING: ", so a row also proves
        // that the group stays in the catalogue when the cashier may use nothing in it.
        out.append(group.title + ": " + labels.join(", "));
    }
    return out;
}

// Holds the checkout right by name because the star does not stand in for it: the row with "*"
// expects an empty BILLING group, the rows with this list expect "Split bill" there.
const QStringList kAll = {"MANAGE_ORDERS", "MANAGE_TABLE_SESSIONS", "CANCEL_ORDER_ITEM", "MANAGE_CHECKOUT"};

} // namespace

// Qt Test runs a slot named X_data first and then calls X once per row, so the paired names must
// stay in step. The catalogue and the wording are checked by calling plain functions; only
// tableNames needs a provider container, and it builds its own. The class has no fields, so no
// test depends on another having run.
class TestTableActionMenu : public QObject {
    Q_OBJECT

private slots:
    void catalogueByPermission_data();
    void catalogueByPermission();
    void nothingToMoveSaysWhy();
    void tableNames_data();
    void tableNames();
    void flowWords_data();
    void flowWords();
};

// Each expected list gives the groups and their entries in catalogue order. The rows work in
// pairs: compare two that differ in one right, or in one property of the session, to see what that
// right or property controls. "History" stands in each row, even with nobody signed in.
void TestTableActionMenu::catalogueByPermission_data() {
    QTest::addColumn<std::optional<PosSession>>("who");
    QTest::addColumn<TableSession>("session");
    QTest::addColumn<QStringList>("expected");

    // The merged flag is what brings in "Unmerge"; the next row has the same rights, no shared
    // bill and no such entry.
    QTest::newRow("every right, a shared bill")
        << std::optional(menuCashier(kAll)) << sessionWith(2, true)
        << QStringList{"ORDER: Off-menu item",
                       "TABLE: Move a KOT, Move dishes, Change table, Merge, Unmerge, History",
                       "CUSTOMER: Show / print QR", "BILLING: Split bill", "CLEANUP: Void table!"};
    // With no orders the two moves stay listed but disabled, while "Change table" and "Merge"
    // remain usable, since they act on the table and not on a ticket.
    QTest::newRow("no orders disables both moves")
        << std::optional(menuCashier(kAll)) << sessionWith(0)
        << QStringList{"ORDER: Off-menu item",
                       "TABLE: Move a KOT-, Move dishes-, Change table, Merge, History",
                       "CUSTOMER: Show / print QR", "BILLING: Split bill", "CLEANUP: Void table!"};
    // Together with the next row this shows that "Void table" needs both rights: managing sessions
    // alone does not bring it, and neither does cancelling items alone.
    QTest::newRow("sessions without cancelling: no cleanup")
        << std::optional(menuCashier({"MANAGE_TABLE_SESSIONS"})) << sessionWith(1)
        << QStringList{"ORDER: ", "TABLE: Move a KOT, Move dishes, Change table, Merge, History",
                       "CUSTOMER: ", "BILLING: ", "CLEANUP: "};
    QTest::newRow("cancelling without sessions: no cleanup either")
        << std::optional(menuCashier({"CANCEL_ORDER_ITEM"})) << sessionWith(1)
        << QStringList{"ORDER: ", "TABLE: History", "CUSTOMER: ", "BILLING: ", "CLEANUP: "};
    // The bill is merged here, yet "Unmerge" is absent because the right to manage sessions is
    // missing.
    QTest::newRow("orders only") << std::optional(menuCashier({"MANAGE_ORDERS"})) << sessionWith(1, true)
                                 << QStringList{"ORDER: Off-menu item", "TABLE: History",
                                                "CUSTOMER: Show / print QR", "BILLING: ", "CLEANUP: "};
    QTest::newRow("no rights at all")
        << std::optional(menuCashier({})) << sessionWith(1)
        << QStringList{"ORDER: ", "TABLE: History", "CUSTOMER: ", "BILLING: ", "CLEANUP: "};
    // An empty optional is a different input from a session with an empty permission list, but
    // must lead to the same catalogue as the row above.
    QTest::newRow("nobody signed in")
        << std::optional<PosSession>() << sessionWith(1, true)
        << QStringList{"ORDER: ", "TABLE: History", "CUSTOMER: ", "BILLING: ", "CLEANUP: "};
    // Splitting asks for "MANAGE_CHECKOUT" itself, which sign-in adds beside "*".
    QTest::newRow("star grants every guard but checkout")
        << std::optional(menuCashier({"*"})) << sessionWith(1)
        << QStringList{"ORDER: Off-menu item", "TABLE: Move a KOT, Move dishes, Change table, Merge, History",
                       "CUSTOMER: Show / print QR", "BILLING: ", "CLEANUP: Void table!"};
}

// The whole list is compared, so an extra, missing or reordered group or entry fails the row, as
// does a wrong enabled or destructive mark.
void TestTableActionMenu::catalogueByPermission() {
    QFETCH(std::optional<PosSession>, who);
    QFETCH(TableSession, session);
    QFETCH(QStringList, expected);
    QCOMPARE(shape(tableActionCatalogue(who, session)), expected);
}

// Reads entries by position: group 1 is TABLE, entries 0 and 1 are the two moves and entry 2 is
// "Change table". These positions hold for a cashier with kAll, so a new or reordered entry in
// that group means changing the indexes here too.
void TestTableActionMenu::nothingToMoveSaysWhy() {
    const QList<TableActionEntryGroup> empty = tableActionCatalogue(menuCashier(kAll), sessionWith(0));
    const QList<TableActionEntryGroup> busy = tableActionCatalogue(menuCashier(kAll), sessionWith(1));
    for (int i : {0, 1}) {
        QCOMPARE(empty[1].entries[i].description, QStringLiteral("Nothing on this table to move."));
        // With one order on the table the description must go back to explaining the move, or a
        // usable entry would claim there is nothing to move.
        QVERIFY(busy[1].entries[i].description != empty[1].entries[i].description);
    }
    QCOMPARE(busy[1].entries[0].description,
             QStringLiteral("Send one ticket to another table. It lands on that bill."));
    // "Change table" stays enabled without orders, so it keeps its normal description on the empty
    // table.
    QCOMPARE(empty[1].entries[2].description,
             QStringLiteral("Move this whole bill to a free table. Guests changed seats."));
}

// Three different causes end in the same fallback words: a name of blanks only, an id the plan
// does not hold, and a plan that never loaded.
void TestTableActionMenu::tableNames_data() {
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("tableId");
    QTest::addColumn<QString>("expected");

    // The plan stores this name as "  T1 ", with blanks on both sides.
    QTest::newRow("known, trimmed") << true << "tbl-t1"
                                    << "T1";
    QTest::newRow("blank name") << true << "tbl-blank"
                                << "that table";
    QTest::newRow("unknown table") << true << "tbl-x"
                                   << "that table";
    // The id is one the plan would hold, so only the failed load can explain the fallback.
    QTest::newRow("the floor plan failed") << false << "tbl-t1"
                                           << "that table";
}

void TestTableActionMenu::tableNames() {
    QFETCH(bool, loaded);
    QFETCH(QString, tableId);
    QFETCH(QString, expected);

    FloorPlan plan;
    PosTable t1;
    t1.id = QStringLiteral("tbl-t1");
    t1.tableName = QStringLiteral("  T1 ");
    PosTable blank;
    blank.id = QStringLiteral("tbl-blank");
    blank.tableName = QStringLiteral("   ");
    // The blank table comes first, so a lookup that took the first table instead of matching the
    // id would fail the "T1" row.
    plan.tables = {blank, t1};
    ProviderContainer container(
        {floorPlanProvider.overrideWith([plan, loaded](Ref&) -> QCoro::Task<FloorPlan> {
            // The co_return below makes this lambda a coroutine, so the exception is stored in the
            // task and reaches the provider as a failed load instead of escaping from the call.
            if (!loaded)
                throw std::runtime_error("no floor");
            co_return plan;
        })});
    // Held in a named local so that the provider stays watched through the wait and the lookup
    // below.
    const Subscription watching = container.listen(floorPlanProvider, [](const auto*, const auto&) {});
    // A value and an error both end the loading state, so one wait serves the failing row as well.
    QTRY_VERIFY(!container.read(floorPlanProvider).isLoading());
    QCOMPARE(tableNameFor(container, tableId), expected);
}

// The texts are built while the table is filled, so flowWords itself has nothing to call and only
// compares two strings.
void TestTableActionMenu::flowWords_data() {
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");

    using namespace TableFlowText;
    // The count picks the noun: 1 gives "line", 2 gives "lines".
    QTest::newRow("one line") << moveDishesSubtitle(1, "T2") << "1 line from T2.";
    QTest::newRow("two lines") << moveDishesSubtitle(2, "T2") << "2 lines from T2.";
    QTest::newRow("confirm one line") << moveDishesConfirmTitle(1) << "Move 1 line?";
    QTest::newRow("confirm three lines") << moveDishesConfirmTitle(3) << "Move 3 lines?";
    QTest::newRow("one dish") << moveKotConfirmMessage(1, "T2", "T1")
                              << "The whole ticket - 1 dish - leaves T2 and lands on the bill of T1.";
    // Zero takes the plural. The target here is the fallback from tableNames, which has to read
    // naturally inside the sentence.
    QTest::newRow("a KOT of cancelled items counts 0 dishes")
        << moveKotConfirmMessage(0, "T2", "that table")
        << "The whole ticket - 0 dishes - leaves T2 and lands on the bill of that table.";
    QTest::newRow("KOT picker") << moveKotPickTitle("104") << "Move KOT 104 to";
    QTest::newRow("KOT question") << moveKotConfirmTitle("104") << "Move KOT 104?";
    QTest::newRow("KOT moved") << moveKotDone("104") << "KOT 104 moved.";
    QTest::newRow("dishes question") << moveDishesConfirmMessage("T2", "T1")
                                     << "They leave T2 and land on the bill of T1. The kitchen ticket is not "
                                        "reprinted.";
    // The first argument is the table being left and the second the one being taken; swapped, the
    // question would announce the wrong table as free.
    QTest::newRow("change") << changeTableConfirmMessage("T2", "T9")
                            << "The whole bill - every KOT and dish - moves from T2 to T9. T2 becomes free.";
    QTest::newRow("change title") << changeTableConfirmTitle("T9") << "Move to T9?";
    QTest::newRow("merge") << mergeConfirmMessage("T2", "T1")
                           << "T2 and T1 pay together on one bill. Both keep their own orders and KOTs. You "
                              "can unmerge later from Actions.";
    QTest::newRow("void") << voidTitle("T2") << "Void T2?";
}

void TestTableActionMenu::flowWords() {
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

// Nothing here creates a widget, so a main without a GUI is enough. The moc include after it is
// needed because a class with Q_OBJECT is defined in a .cpp file.
KELVANE_TEST_GUILESS_MAIN(TestTableActionMenu)
#include "test_table_action_menu.moc"
