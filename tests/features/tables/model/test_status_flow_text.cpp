// ctest-label: unit
// What "Mark all items" and a KOT's status choice offer and say: a status every live unit already
// holds is left out, a merged table reads "the shared bill", counts choose their own words, and only
// a cashier who may manage orders gets the whole-table dialog.

#include "features/tables/model/status_flow_text.h"

#include <QTest>

#include "support/test_main.h"

namespace {

// The counter runs on through the whole program, so ids and names differ between units, but their
// numbers depend on how many were built before. No expected text should contain them.
SessionItem unit(const QString& status, int quantity = 1) {
    static int next = 0;
    SessionItem item;
    item.id = QStringLiteral("i%1").arg(++next);
    item.name = QStringLiteral("Dish %1").arg(next); // each its own line
    item.quantity = quantity;
    item.price = 100;
    item.status = status;
    return item;
}

// One session with a single order, number 7, holding the given items. That number and the name
// "T4" appear in the expected texts, and the merged flag switches the wording to the shared bill.
TableSession flowTable(QList<SessionItem> items, bool merged = false) {
    SessionOrder order;
    order.id = QStringLiteral("ord-7");
    order.orderNumber = QStringLiteral("7");
    order.items = std::move(items);
    TableSession s;
    s.id = QStringLiteral("ses-1");
    s.tableId = QStringLiteral("tbl-1");
    s.name = QStringLiteral("T4");
    s.isMerged = merged;
    s.orders = {order};
    return s;
}

PosSession flowCashier(QStringList permissions) {
    PosSession s;
    s.permissions = std::move(permissions);
    return s;
}

} // namespace

// The first tests cover the dialog for the whole table: its options, who gets it and its wording.
// The last covers the same choice for a single KOT, which has a fixed list of options and names
// the ticket instead of the table.
class TestStatusFlowText : public QObject {
    Q_OBJECT

private slots:
    void sessionOptions_data();
    void sessionOptions();
    void offered();
    void sessionSubtitle_data();
    void sessionSubtitle();
    void sessionWords();
    void kotWords();
};

// A status is left out just when all live units hold it, as that choice would change nothing.
// READY with PENDING therefore keeps all four. A cancelled unit is ignored, so PENDING with
// CANCELLED counts as all pending and PENDING is left out. The order of the options stays the
// same.
void TestStatusFlowText::sessionOptions_data() {
    QTest::addColumn<TableSession>("session");
    QTest::addColumn<QStringList>("options");
    const QStringList all{"PENDING", "PREPARING", "READY", "SERVED"};
    QTest::newRow("all ready") << flowTable({unit("READY", 2), unit("READY")})
                               << QStringList{"PENDING", "PREPARING", "SERVED"};
    QTest::newRow("all served") << flowTable({unit("SERVED")})
                                << QStringList{"PENDING", "PREPARING", "READY"};
    QTest::newRow("two statuses") << flowTable({unit("READY"), unit("PENDING")}) << all;
    QTest::newRow("a cancelled one does not count")
        << flowTable({unit("PENDING"), unit("CANCELLED")}) << QStringList{"PREPARING", "READY", "SERVED"};
}

void TestStatusFlowText::sessionOptions() {
    QFETCH(TableSession, session);
    QFETCH(QStringList, options);
    QCOMPARE(SessionStatusText::options(session), options);
}

// The right to manage orders is needed, directly or through "*". Being allowed to cancel items or
// to check out is not enough, and no cashier means no offer.
void TestStatusFlowText::offered() {
    const TableSession live = flowTable({unit("READY")});
    QVERIFY(SessionStatusText::offered(flowCashier({"MANAGE_ORDERS"}), live));
    QVERIFY(SessionStatusText::offered(flowCashier({"*"}), live));
    QVERIFY(!SessionStatusText::offered(flowCashier({"MANAGE_CHECKOUT", "CANCEL_ORDER_ITEM"}), live));
    QVERIFY(!SessionStatusText::offered(std::nullopt, live));
    // Everything cancelled: nothing to mark.
    QVERIFY(!SessionStatusText::offered(flowCashier({"*"}), flowTable({unit("CANCELLED", 3)})));
    // A session whose order has no items is treated like one with everything cancelled.
    QVERIFY(!SessionStatusText::offered(flowCashier({"*"}), flowTable({})));
}

// The text uses two different counts. The total adds up units, 3 + 1 + 1 = 5, while the unserved
// part counts entries, so the 3 units being prepared and the pending one make 2. With everything
// served that sentence is left out. A reason passed in replaces the whole text.
void TestStatusFlowText::sessionSubtitle_data() {
    QTest::addColumn<TableSession>("session");
    QTest::addColumn<std::optional<QString>>("because");
    QTest::addColumn<QString>("subtitle");
    QTest::newRow("one item, one not served") << flowTable({unit("READY")}) << std::optional<QString>()
                                              << "Every one of the 1 item on T4 moves to whatever you pick. "
                                                 "1 is not served yet. Cancelled lines are "
                                                 "left alone.";
    QTest::newRow("units counted, pending items counted")
        << flowTable({unit("PREPARING", 3), unit("SERVED"), unit("PENDING")}) << std::optional<QString>()
        << "Every one of the 5 items on T4 moves to whatever you pick. 2 are not served yet. Cancelled lines "
           "are left alone.";
    // The merged flag is on, so "the shared bill" stands where the table's name would be. One
    // entry of 2 units gives "2 items".
    QTest::newRow("all served, shared bill")
        << flowTable({unit("SERVED", 2)}, true) << std::optional<QString>()
        << "Every one of the 2 items on the shared bill moves to whatever you pick. Cancelled lines are left "
           "alone.";
    QTest::newRow("the estimate's reason")
        << flowTable({unit("READY")}) << std::optional<QString>(QStringLiteral("Only served dishes."))
        << "Only served dishes.";
}

void TestStatusFlowText::sessionSubtitle() {
    QFETCH(TableSession, session);
    QFETCH(std::optional<QString>, because);
    QFETCH(QString, subtitle);
    QCOMPARE(SessionStatusText::subtitle(session, because), subtitle);
}

void TestStatusFlowText::sessionWords() {
    // Two live units and one cancelled, so the title below asks about 2, not 3.
    const TableSession shared = flowTable({unit("READY", 2), unit("CANCELLED")}, true);
    QCOMPARE(SessionStatusText::wording(shared), QStringLiteral("the shared bill"));
    // The wording depends on the merged flag alone: a session without items still gets its table
    // name.
    QCOMPARE(SessionStatusText::wording(flowTable({})), QStringLiteral("T4"));
    QCOMPARE(SessionStatusText::cancelTitle(shared), QStringLiteral("Cancel all 2?"));
    QCOMPARE(SessionStatusText::cancelSubtitle(shared),
             QStringLiteral("Every live line on the shared bill comes off the bill and stops billing. The "
                            "reason is kept for the owner."));
    // The status word is put into the sentence in lower case. CANCELLED has a sentence of its own,
    // without "marked".
    QCOMPARE(SessionStatusText::done(QStringLiteral("READY")), QStringLiteral("All items marked ready."));
    QCOMPARE(SessionStatusText::done(QStringLiteral("PREPARING")),
             QStringLiteral("All items marked preparing."));
    QCOMPARE(SessionStatusText::done(QStringLiteral("CANCELLED")), QStringLiteral("All items cancelled."));
}

void TestStatusFlowText::kotWords() {
    // The list takes no order as input, so it stays the same whatever the ticket's items are,
    // unlike the table's options. PENDING is not among them.
    QCOMPARE(KotStatusText::options(), (QStringList{"PREPARING", "READY", "SERVED"}));
    // The order is copied out of a temporary session, so it stays valid after this line. It has 1
    // live unit, and the 2 cancelled ones are not counted in the subtitle.
    SessionOrder one = flowTable({unit("READY"), unit("CANCELLED", 2)}).orders.front();
    QCOMPARE(KotStatusText::title(one), QStringLiteral("KOT 7"));
    QCOMPARE(KotStatusText::subtitle(one), QStringLiteral("Applies to all 1 item on this ticket."));
    // Units are added up here too: 2 ready and 1 pending make the 3 in the subtitle and the cancel
    // title.
    SessionOrder three = flowTable({unit("READY", 2), unit("PENDING")}).orders.front();
    QCOMPARE(KotStatusText::subtitle(three), QStringLiteral("Applies to all 3 items on this ticket."));
    QCOMPARE(KotStatusText::cancelTitle(three), QStringLiteral("Cancel all 3?"));
    QCOMPARE(
        KotStatusText::cancelSubtitle(three),
        QStringLiteral("Every line on KOT 7 comes off the bill and stops billing. The reason is kept for "
                       "the owner."));
    // The closing message names the ticket but not the status chosen, unlike the one for the whole
    // table.
    QCOMPARE(KotStatusText::done(three), QStringLiteral("KOT 7 updated."));
}

KELVANE_TEST_GUILESS_MAIN(TestStatusFlowText)
#include "test_status_flow_text.moc"
