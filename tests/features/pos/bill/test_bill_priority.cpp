// ctest-label: widget
// The priority dialog: the choices a bill offers, the taken list, choosing, clearing and closing.

#include "test_bill_panel_fixture.h"
#include "support/test_main.h"

using namespace bill_test;

namespace {

// Reads the chips by their numbered names, so the labels come in number order, whatever the
// layout. Numbers without a chip are skipped, and a selected chip gets a star: "First*" followed
// by "2" means that 1 is selected and 2 is offered. The bound of 20 is well above the five lines
// of the longest bill tested here.
QStringList choiceLabels(QWidget* dialog) {
    QStringList labels;
    for (int n = 1; n <= 20; ++n) {
        if (auto* chip = dialog->findChild<QtyChip*>(QStringLiteral("priorityChoice") + QString::number(n)))
            labels << chip->label() + (chip->isSelected() ? QStringLiteral("*") : QString());
    }
    return labels;
}

} // namespace

// Each case builds its own fixture, so no cart, dialog or timer state carries over between rows.
// Dishes are named after the line ids they will get, which lets a test check a dialog text against
// a line id.
class TestBillPriority : public QObject {
    Q_OBJECT

private slots:
    void choices_data();
    void choices();
    void choosingTakesTheNumberFromItsHolder();
    void clearAndClose_data();
    void clearAndClose();
};

void TestBillPriority::choices_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<QList<int>>("taken"); // priority per line id 1, 2, ...; missing ones hold none
    QTest::addColumn<int>("lineId");       // the line the dialog opens for
    QTest::addColumn<QStringList>("chips");
    QTest::addColumn<QString>("takenText"); // "": no taken list

    QTest::newRow("a bill of one line") << 1 << QList<int>{} << 1 << QStringList{"First"} << "";
    QTest::newRow("five lines, none taken") << 5 << QList<int>{} << 3 << QStringList{"First"} << "";
    QTest::newRow("one holds 1, another is offered 1 and 2")
        << 5 << QList<int>{1} << 3 << QStringList{"First", "2"} << "1. Dish 1";
    QTest::newRow("the holder sees its own number selected")
        << 5 << QList<int>{1} << 1 << QStringList{"First*", "2"} << "1. Dish 1";
    QTest::newRow("1 and 3 taken in three lines")
        << 3 << QList<int>{1, 0, 3} << 2 << QStringList{"First", "2", "3"} << "3. Dish 3   1. Dish 1";
    QTest::newRow("never more choices than lines")
        << 2 << QList<int>{2, 1} << 2 << QStringList{"First*", "2"} << "1. Dish 2   2. Dish 1";
}

void TestBillPriority::choices() {
    QFETCH(int, lines);
    QFETCH(QList<int>, taken);
    QFETCH(int, lineId);
    QFETCH(QStringList, chips);
    QFETCH(QString, takenText);

    BillFixture f;
    for (int i = 1; i <= lines; ++i)
        f.cart().add(dish(QString::number(i)));
    // setPriority takes a number from its holder, so give them straight through the lines' priorities.
    for (qsizetype i = 0; i < taken.size(); ++i)
        if (taken[i] > 0)
            f.cart().setPriority(int(i) + 1, taken[i]);

    f.tapInRow(lineId, QStringLiteral("linePriorityChip"));
    // The dialog is expected to be up as soon as the click returns; nothing waits for it here.
    QWidget* d = f.dialog();
    QVERIFY(d);
    QCOMPARE(d->findChild<QLabel*>(QStringLiteral("priorityTitle"))->text(),
             QStringLiteral("Make this first?"));
    QCOMPARE(d->findChild<QLabel*>(QStringLiteral("priorityHint"))->text(),
             QStringLiteral("Dish ") + QString::number(lineId) +
                 QStringLiteral(" - the KOT prints priorities at the top, in this order."));
    QCOMPARE(choiceLabels(d), chips);
    auto* list = d->findChild<QLabel*>(QStringLiteral("priorityTaken"));
    QCOMPARE(list ? list->text() : QString(), takenText);
    QVERIFY(d->width() <= 480);
}

void TestBillPriority::choosingTakesTheNumberFromItsHolder() {
    BillFixture f;
    f.cart().add(dish("1"));
    f.cart().add(dish("2"));
    f.cart().add(dish("3"));
    f.cart().setPriority(1, 1);
    f.cart().setPriority(3, 3); // 2 is free
    // Lets the highlight of the freshly added lines run out, so that the punch() check at the end
    // can only see one started by choosing a priority.
    f.timers.advance(BillLines::kPunchFor);

    f.tapInRow(2, QStringLiteral("linePriorityChip"));
    f.tapInDialog(QStringLiteral("priorityChoice3"));
    QVERIFY(!f.host.anyRouteOpen());
    QCOMPARE(f.rows(), (QStringList{"3:1:-:0", "2:1:-:3", "1:1:-:1"})); // nobody else renumbered
    QCOMPARE(f.rowText(2, QStringLiteral("linePriorityChip")), QStringLiteral("P-3"));
    QCOMPARE(f.rowText(3, QStringLiteral("linePriorityChip")), QStringLiteral("Priority"));
    QVERIFY(!f.row(3)->isSelected(f.part(QStringLiteral("linePriorityChip"))));
    QCOMPARE(f.panel->lines()->punch(), std::nullopt); // a priority is no change to glow for
}

void TestBillPriority::clearAndClose_data() {
    QTest::addColumn<bool>("withPriority");
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("after");

    QTest::newRow("clear priority") << true << "priorityClear" << 0;
    QTest::newRow("close keeps it") << true << "priorityClose" << 2;
    QTest::newRow("close without one") << false << "priorityClose" << 0;
}

void TestBillPriority::clearAndClose() {
    QFETCH(bool, withPriority);
    QFETCH(QString, press);
    QFETCH(int, after);

    BillFixture f;
    f.cart().add(dish("1"));
    f.cart().add(dish("2"));
    f.cart().setPriority(1, 1);
    if (withPriority)
        f.cart().setPriority(2, 2);

    f.tapInRow(2, QStringLiteral("linePriorityChip"));
    // The clear button exists only when the line has a priority to clear, which is checked before
    // anything is pressed.
    QCOMPARE(bool(f.inDialog(QStringLiteral("priorityClear"))), withPriority);
    f.tapInDialog(press);
    QVERIFY(!f.host.anyRouteOpen());
    QCOMPARE(f.bill().lines.first().priority(), after);
    QCOMPARE(f.bill().lines.last().priority(), 1); // the other line keeps its number
}

KELVANE_TEST_MAIN(TestBillPriority)
#include "test_bill_priority.moc"
