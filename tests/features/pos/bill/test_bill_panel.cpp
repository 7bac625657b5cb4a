// ctest-label: widget
// The bill panel: the send button and the target strip, counts and totals, steppers, clearing and
// leaving, and the glow and scroll that show the last change.

#include "test_bill_panel_fixture.h"

#include "core/utils/money.h"

#include "support/test_main.h"
#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>

using namespace bill_test;
using namespace std::chrono_literals;

// The tests change the cart, the order target or the busy flag through the fixture and read the
// outcome from the panel's named widgets and from the parts of its painted rows. Line ids count up
// from 1 in the order of adding and new lines go on top, so the expected rows read newest first.
// The highlight record and the scrolling run on the fixture's timers, which a test moves on by
// hand; row widgets and the fading glow are waited for with QTRY instead.
class TestBillPanel : public QObject {
    Q_OBJECT

private slots:
    void sendLabelAndStripFollowTheTarget_data();
    void sendLabelAndStripFollowTheTarget();
    void sendIsDisabledWhenEmptyOrBusy_data();
    void sendIsDisabledWhenEmptyOrBusy();
    void anEmptyBill();
    void countsAndTotals_data();
    void countsAndTotals();
    void lineTexts();
    void steppers();
    void aLineIsOnePaintedRow();
    void chipsTakeTapsOverAKeysArea_data();
    void chipsTakeTapsOverAKeysArea();
    void aScreenReaderReadsAndPressesALine();
    void linesBeingSentAreLocked();
    void clearEmptiesTheBillAndKeepsTheTable();
    void leave_data();
    void leave();
    void whatGlows_data();
    void whatGlows();
    void theGlowEndsAndALaterOneReplacesIt();
    void theChangedLineIsBroughtIntoView_data();
    void theChangedLineIsBroughtIntoView();
};

// The label depends on the type and the table together. Dine in without a table reads like a quick
// order, with "Proceed" and no strip, until a table is chosen. Takeaway names itself and needs no
// table.
void TestBillPanel::sendLabelAndStripFollowTheTarget_data() {
    QTest::addColumn<int>("type"); // PosOrderType
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("guests"); // 0: not asked
    QTest::addColumn<bool>("withLines");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("strip"); // "": no strip

    // The enum values are passed as plain ints to match the int column, and the test casts them
    // back.
    const int quick = int(PosOrderType::quickOrder), dine = int(PosOrderType::dineIn),
              away = int(PosOrderType::takeaway);
    QTest::newRow("quick order") << quick << "" << 0 << true << "Proceed"
                                 << "arrow_forward"
                                 << "";
    QTest::newRow("dine in, no table yet") << dine << "" << 0 << true << "Proceed"
                                           << "arrow_forward"
                                           << "";
    QTest::newRow("at a table") << dine << "T4" << 0 << true << "Send to T4"
                                << "send"
                                << "Adding to T4";
    QTest::newRow("at a table with guests") << dine << "T4" << 3 << true << "Send to T4"
                                            << "send"
                                            << "Adding to T4 - 3 guests";
    // The label and the strip do not depend on the lines: an empty bill at a table already names
    // it. Whether the button can be pressed is a separate matter, covered by the next test.
    QTest::newRow("a table and an empty bill") << dine << "Patio 2" << 0 << false << "Send to Patio 2"
                                               << "send"
                                               << "Adding to Patio 2";
    QTest::newRow("takeaway") << away << "" << 0 << true << "Send takeaway"
                              << "send"
                              << "New takeaway";
}

void TestBillPanel::sendLabelAndStripFollowTheTarget() {
    QFETCH(int, type);
    QFETCH(QString, table);
    QFETCH(int, guests);
    QFETCH(bool, withLines);
    QFETCH(QString, label);
    QFETCH(QString, icon);
    QFETCH(QString, strip);

    BillFixture f;
    if (withLines)
        f.cart().add(dish("a"));
    f.target().setType(PosOrderType(type));
    // The id is built to differ from the name ("t-T4" against "T4"), so a label that showed the id
    // would fail. Zero guests in the data becomes no value, which is the row whose strip leaves
    // out the guest part.
    if (!table.isEmpty())
        f.target().setTable(QStringLiteral("t-") + table, table,
                            guests > 0 ? std::optional<int>(guests) : std::nullopt);

    QCOMPARE(f.send()->text(), label);
    QCOMPARE(f.send()->property("iconName").toString(), icon);
    QCOMPARE(f.shown(QStringLiteral("billTargetStrip")), !strip.isEmpty());
    // The text is read only when a strip is expected; for the other rows it is enough that the
    // strip is hidden.
    if (!strip.isEmpty())
        QCOMPARE(f.find<RunsText>(QStringLiteral("billTargetText"))->text(), strip);
}

// All four combinations of the two conditions: the button is enabled in just one, with lines and
// no charge running.
void TestBillPanel::sendIsDisabledWhenEmptyOrBusy_data() {
    QTest::addColumn<bool>("withLines");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("empty") << false << false << false;
    QTest::newRow("lines") << true << false << true;
    QTest::newRow("lines while a charge runs") << true << true << false;
    QTest::newRow("empty while a charge runs") << false << true << false;
}

void TestBillPanel::sendIsDisabledWhenEmptyOrBusy() {
    QFETCH(bool, withLines);
    QFETCH(bool, busy);
    QFETCH(bool, enabled);

    BillFixture f;
    if (withLines)
        f.cart().add(dish("a"));
    // Sets the flag directly, standing in for a checkout in progress. It disables the button but
    // must leave its name alone, as no request has gone out yet.
    f.container.set(chargeBusyProvider, busy);
    QCOMPARE(f.send()->isEnabled(), enabled);
    // A flow that waits on the cashier (the checkout) is not yet sending.
    QCOMPARE(f.send()->accessibleName(), f.send()->text());
    // Needs a line to send, so the empty rows skip it. Two states are kept apart here: the charge
    // flag only disables the button, while beginSending also sets its busy property and changes
    // the name read out.
    if (withLines && busy) {
        // Its request out: the button says so until the answer.
        f.cart().beginSending({f.container.read(cartProvider).lines.first().id()});
        QCOMPARE(f.send()->property("busy").toBool(), true);
        QCOMPARE(f.send()->accessibleName(), QStringLiteral("Sending…"));
        QVERIFY(!f.send()->isEnabled());
        f.cart().endSending();
        // The charge flag is still set at this point, so the name returns as soon as the sending
        // ends and not when the whole flow does.
        QCOMPARE(f.send()->accessibleName(), f.send()->text());
    }

    // And back when the flow ends.
    f.container.set(chargeBusyProvider, false);
    // Once the flag is cleared, the lines alone decide again: an empty bill stays disabled.
    QCOMPARE(f.send()->isEnabled(), withLines);
    QCOMPARE(f.send()->property("busy").toBool(), false);
}

// The empty face and the controls for a filled bill exclude each other. The test checks both
// directions, from empty to one line and back, since a panel that only got its first state right
// would pass half of it.
void TestBillPanel::anEmptyBill() {
    BillFixture f;
    QVERIFY(f.shown(QStringLiteral("billEmpty")));
    QCOMPARE(f.labelText(QStringLiteral("billEmpty")), QStringLiteral("Tap an item to start a bill."));
    QVERIFY(!f.shown(QStringLiteral("billCount")));
    QVERIFY(!f.shown(QStringLiteral("billClear")));
    QVERIFY(!f.shown(QStringLiteral("billOrderNote")));
    QCOMPARE(f.find<AnimatedMoney>(QStringLiteral("billSubtotal"))->text(), QStringLiteral("USD 0.00"));
    QVERIFY(!f.send()->isEnabled());

    // The last line removed by its stepper brings the empty face back.
    f.cart().add(dish("a"));
    QVERIFY(!f.shown(QStringLiteral("billEmpty")));
    QVERIFY(f.shown(QStringLiteral("billOrderNote")));
    // The line holds one unit, so the minus removes it instead of counting down to 0.
    f.tapInRow(1, QStringLiteral("lineMinus"));
    QVERIFY(f.bill().isEmpty());
    QVERIFY(f.shown(QStringLiteral("billEmpty")));
    QVERIFY(!f.shown(QStringLiteral("billOrderNote")));
}

// The count adds up units and not lines: two lines of 2 give "4 items", with a subtotal of 2 x 2 +
// 3 x 2 = 10. The first row fixes the singular "1 item", and the last one the thousands separator.
void TestBillPanel::countsAndTotals_data() {
    QTest::addColumn<QList<double>>("prices"); // one line each, added in this order
    QTest::addColumn<QList<int>>("quantities");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("subtotal");

    QTest::newRow("one of one") << QList<double>{12.5} << QList<int>{1} << "1 item"
                                << "USD 12.50";
    QTest::newRow("one line of three") << QList<double>{12.5} << QList<int>{3} << "3 items"
                                       << "USD 37.50";
    QTest::newRow("units, not lines") << QList<double>{2, 3} << QList<int>{2, 2} << "4 items"
                                      << "USD 10.00";
    // Sums that a double does not hold exactly still show to the cent.
    QTest::newRow("cents") << QList<double>{0.1, 0.2} << QList<int>{3, 1} << "4 items"
                           << "USD 0.50";
    QTest::newRow("thousands") << QList<double>{999.99} << QList<int>{2} << "2 items"
                               << "USD 1,999.98";
}

void TestBillPanel::countsAndTotals() {
    QFETCH(QList<double>, prices);
    QFETCH(QList<int>, quantities);
    QFETCH(QString, count);
    QFETCH(QString, subtotal);

    BillFixture f;
    // The two lists are paired by index and must have the same length. Each index becomes its own
    // dish id, so no two entries merge into one line.
    for (qsizetype i = 0; i < prices.size(); ++i)
        f.cart().add(dish(QString::number(i), prices[i]), std::nullopt, {}, quantities[i]);
    QCOMPARE(f.labelText(QStringLiteral("billCount")), count);
    QVERIFY(f.shown(QStringLiteral("billClear")));
    QCOMPARE(f.find<AnimatedMoney>(QStringLiteral("billSubtotal"))->text(), subtotal);
    // The subtotal is compared with literal text, while each line's total is compared with what
    // formatMoney gives for the line, so the row must use that same format.
    for (const CartLine& line : f.bill().lines)
        QCOMPARE(f.rowText(line.id(), QStringLiteral("lineTotal")),
                 formatMoney(line.lineTotal(), QStringLiteral("USD")));
}

// Works one line with everything on it through to its texts. The variant's 4.25 takes the place of
// the dish's 3; with 0.5 for Mint and 2 x 0.1 for Ice a unit costs 4.95, and two units make 9.90.
void TestBillPanel::lineTexts() {
    BillFixture f;
    MenuItem::Fields fields;
    fields.id = QStringLiteral("lassi");
    // The name looks like markup on purpose: it must come out character by character, with the
    // variant in brackets behind it.
    fields.name = QStringLiteral("Lassi <b>");
    fields.price = 3;
    const MenuVariant mango{QStringLiteral("m"), QStringLiteral("Mango"), 4.25, {}};
    // The number behind each add-on is its quantity per unit. A single one is listed by name
    // alone, while more get a count in front, as in "2x Ice".
    f.cart().add(MenuItem(fields), mango,
                 {{{QStringLiteral("1"), QStringLiteral("Mint"), 0.5}, 1},
                  {{QStringLiteral("2"), QStringLiteral("Ice"), 0.1}, 2}},
                 2);
    f.cart().setNote(1, QStringLiteral("less sugar"));
    f.cart().setPriority(1, 2);

    QCOMPARE(f.rowText(1, QStringLiteral("lineName")), QStringLiteral("Lassi <b> (Mango)"));
    QCOMPARE(f.rowText(1, QStringLiteral("lineTotal")), QStringLiteral("USD 9.90"));
    QCOMPARE(f.rowText(1, QStringLiteral("lineAddOns")), QStringLiteral("Mint, 2x Ice"));
    QCOMPARE(f.rowText(1, QStringLiteral("lineNote")), QStringLiteral("less sugar"));
    QVERIFY(f.row(1)->isSelected(f.part(QStringLiteral("lineNoteChip"))));
    // A set priority is shown as "P-" and its number with the chip selected; the plain line below
    // has priority 0 and reads "Priority".
    QCOMPARE(f.rowText(1, QStringLiteral("linePriorityChip")), QStringLiteral("P-2"));
    QVERIFY(f.row(1)->isSelected(f.part(QStringLiteral("linePriorityChip"))));

    // A plain line shows neither add-ons nor a note, and the unselected chips.
    f.cart().add(dish("b"));
    QVERIFY(!f.row(2)->isShown(f.part(QStringLiteral("lineAddOns"))));
    QVERIFY(!f.row(2)->isShown(f.part(QStringLiteral("lineNote"))));
    QVERIFY(!f.row(2)->isSelected(f.part(QStringLiteral("lineNoteChip"))));
    QCOMPARE(f.rowText(2, QStringLiteral("linePriorityChip")), QStringLiteral("Priority"));
}

// The text of the left key is its icon name. It reads "delete" while the quantity is 1, because
// the next tap removes the line, and "remove" above that, where a tap takes one unit off.
void TestBillPanel::steppers() {
    BillFixture f;
    f.cart().add(dish("a"));
    QCOMPARE(f.rowText(1, QStringLiteral("lineMinus")), QStringLiteral("delete"));
    f.tapInRow(1, QStringLiteral("linePlus"));
    f.tapInRow(1, QStringLiteral("linePlus"));
    QCOMPARE(f.rows(), QStringList{"1:3:-:0"});
    QCOMPARE(f.rowText(1, QStringLiteral("lineQuantity")), QStringLiteral("3"));
    QCOMPARE(f.rowText(1, QStringLiteral("lineMinus")), QStringLiteral("remove"));
    f.tapInRow(1, QStringLiteral("lineMinus"));
    f.tapInRow(1, QStringLiteral("lineMinus"));
    QCOMPARE(f.rows(), QStringList{"1:1:-:0"});
    QCOMPARE(f.rowText(1, QStringLiteral("lineMinus")), QStringLiteral("delete"));

    // At 1 the left button removes the line; the rows of the other lines stay as they were.
    f.cart().add(dish("b"));
    LineRow* other = f.row(2);
    f.tapInRow(1, QStringLiteral("lineMinus"));
    QCOMPARE(f.rows(), QStringList{"2:1:-:0"});
    // The bill has already lost the line by now, but its row may go a little later, so this waits.
    QTRY_VERIFY(!f.row(1));
    QCOMPARE(f.row(2), other);
    QCOMPARE(f.labelText(QStringLiteral("billCount")), QStringLiteral("1 item"));
}

// The row draws its texts, keys and chips itself; a tap counts only where it lands on a key or chip
// and where it is let go on the same one.
void TestBillPanel::aLineIsOnePaintedRow() {
    BillFixture f;
    f.cart().add(dish("a"));
    LineRow* row = f.row(1);
    // With no child widgets, every tap arrives at the row itself, which has to work out from the
    // position which part was meant.
    QVERIFY(row->findChildren<QWidget*>().isEmpty());
    for (const char* key : {"lineMinus", "linePlus"})
        QCOMPARE(row->partRect(f.part(QLatin1String(key))).size(), QSize(44, 44));
    // A part that reached past the row's edge would be cut off when painted and could not be
    // tapped there.
    for (const char* part : {"lineName", "lineTotal", "lineMinus", "lineQuantity", "linePlus", "lineNoteChip",
                             "linePriorityChip"})
        QVERIFY2(row->rect().contains(row->partRect(f.part(QLatin1String(part)))), part);

    // The name and the quantity are texts and take no taps. The press on plus that is let go on
    // minus must count for neither, so the quantity stays 1 throughout.
    QTest::mouseClick(row, Qt::LeftButton, {}, row->partRect(LineRow::Part::name).center());
    QTest::mouseClick(row, Qt::LeftButton, {}, row->partRect(LineRow::Part::quantity).center());
    QTest::mousePress(row, Qt::LeftButton, {}, row->partRect(LineRow::Part::plus).center());
    QTest::mouseRelease(row, Qt::LeftButton, {}, row->partRect(LineRow::Part::minus).center());
    QCOMPARE(f.rows(), QStringList{"1:1:-:0"});
    QVERIFY(!f.dialog());

    // A long note wraps and the row grows with it; the keys stay below the texts.
    const int before = row->height();
    const QRect keysBefore = row->partRect(LineRow::Part::minus);
    f.cart().setNote(1, QStringLiteral("no onion, no garlic, extra lemon on the side, and the sauce apart"));
    QTRY_VERIFY(row->height() > before);
    QVERIFY(row->partRect(LineRow::Part::note).bottom() < row->partRect(LineRow::Part::minus).top());
    QVERIFY(row->partRect(LineRow::Part::minus).top() > keysBefore.top());
    // Once the keys have moved, a tap on the plus still has to reach it, so the areas that take
    // taps must follow the new layout.
    f.tapInRow(1, QStringLiteral("linePlus"));
    QCOMPARE(f.rows(),
             QStringList{"1:2:no onion, no garlic, extra lemon on the side, and the sauce apart:0"});
}

// "Priority" and "P-1" are faces of different length on the same chip, so the minimum area is
// checked for both. The last column is the object name of the dialog that must open.
void TestBillPanel::chipsTakeTapsOverAKeysArea_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<int>("priority");
    QTest::addColumn<QString>("opens");
    QTest::newRow("Note") << QStringLiteral("lineNoteChip") << 0 << QStringLiteral("noteDialog");
    QTest::newRow("Priority") << QStringLiteral("linePriorityChip") << 0 << QStringLiteral("priorityDialog");
    QTest::newRow("P-1") << QStringLiteral("linePriorityChip") << 1 << QStringLiteral("priorityDialog");
}

// The chips keep the face their look gives them; a finger lands on them as on a key, 44 x 44 at the
// least, so a tap just above the face still opens the chip's dialog.
void TestBillPanel::chipsTakeTapsOverAKeysArea() {
    QFETCH(QString, chip);
    QFETCH(int, priority);
    QFETCH(QString, opens);
    BillFixture f;
    f.cart().add(dish("a"));
    f.cart().setPriority(1, priority);
    LineRow* row = f.row(1);
    // For a chip this is the area that takes the tap, which can be larger than the face painted
    // inside it.
    const QRect area = row->partRect(f.part(chip));
    QVERIFY2(area.width() >= 44 && area.height() >= 44,
             qPrintable(QStringLiteral("%1 x %2").arg(area.width()).arg(area.height())));
    QVERIFY(row->rect().contains(area));
    // The enlarged areas of the two chips must not overlap, or one tap could belong to both.
    QVERIFY(!area.intersects(
        row->partRect(f.part(chip == QLatin1String("lineNoteChip") ? QStringLiteral("linePriorityChip")
                                                                   : QStringLiteral("lineNoteChip")))));
    // One pixel below the top edge of the area: inside for the tap, and as far from the middle of
    // the chip as the check can go.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(area.center().x(), area.top() + 1));
    QTRY_VERIFY(f.dialog());
    QCOMPARE(f.dialog()->objectName(), opens);
}

// What the row paints, a screen reader finds as its parts: the texts, and keys and chips it can press.
void TestBillPanel::aScreenReaderReadsAndPressesALine() {
    BillFixture f;
    f.cart().add(dish("a"));
    f.cart().setPriority(1, 2);
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(f.row(1));
    QVERIFY(row);
    QHash<QString, QAccessibleInterface*> byName;
    QStringList buttons;
    for (int i = 0; i < row->childCount(); ++i) {
        QAccessibleInterface* part = row->child(i);
        // Going from index to child and back must give the same index, as a reader uses both ways
        // to move between the parts.
        QCOMPARE(row->indexOfChild(part), i);
        // Parts this line does not show, such as its missing note, still count as children but are
        // marked invisible, so they are left out.
        if (part->state().invisible)
            continue;
        byName.insert(part->text(QAccessible::Name), part);
        if (part->role() == QAccessible::Button)
            buttons << part->text(QAccessible::Name);
    }
    // The order is that of the children: the keys first, then the chips. The first one reads
    // "delete" because the line holds one unit.
    QCOMPARE(buttons, (QStringList{"delete", "add", "Note", "P-2"}));
    QVERIFY(byName.contains(QStringLiteral("Dish a")));
    QVERIFY(byName.contains(QStringLiteral("USD 10.00")));
    // A selected chip is reported as checked, so the priority that is set can be told from the
    // note that is not.
    QVERIFY(byName.value(QStringLiteral("P-2"))->state().checked);
    QVERIFY(!byName.value(QStringLiteral("Note"))->state().checked);

    QAccessibleInterface* plus = byName.value(QStringLiteral("add"));
    plus->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(f.rows(), QStringList{"1:2:-:2"});

    // A line that is being sent takes no presses from a reader either.
    f.cart().beginSending({1});
    // The same interface object, fetched before the sending began, must report the new state; the
    // press after it leaves the quantity at 2.
    QVERIFY(plus->state().disabled);
    plus->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(f.rows(), QStringList{"1:2:-:2"});
    f.cart().endSending();
}

void TestBillPanel::linesBeingSentAreLocked() {
    const QStringList controls{"lineMinus", "linePlus", "lineNoteChip", "linePriorityChip"};
    BillFixture f;
    f.cart().add(dish("a"));
    f.cart().beginSending({1});
    f.cart().add(dish("b")); // added while the send runs
    for (const QString& name : controls) {
        QVERIFY2(!f.row(1)->takesTaps(f.part(name)), qPrintable(name));
        QVERIFY2(f.row(2)->takesTaps(f.part(name)), qPrintable(name));
    }
    // Both keys are tapped, although a plus and a minus would cancel out if both worked; the
    // checks on takesTaps above cover each one by itself.
    f.tapInRow(1, QStringLiteral("linePlus"));
    f.tapInRow(1, QStringLiteral("lineMinus"));
    QCOMPARE(f.rows(), (QStringList{"2:1:-:0", "1:1:-:0"}));

    f.cart().endSending();
    for (const QString& name : controls)
        QVERIFY2(f.row(1)->takesTaps(f.part(name)), qPrintable(name));
    f.tapInRow(1, QStringLiteral("linePlus"));
    QCOMPARE(f.rows(), (QStringList{"2:1:-:0", "1:2:-:0"}));
}

// Clearing drops the lines and the order note but leaves the target alone, so the next order goes
// to the same table. That differs from removing the last line with the stepper, after which the
// order note is kept.
void TestBillPanel::clearEmptiesTheBillAndKeepsTheTable() {
    BillFixture f;
    f.target().setType(PosOrderType::dineIn);
    f.target().setTable(QStringLiteral("t4"), QStringLiteral("T4"), 2);
    f.cart().add(dish("a"), std::nullopt, {}, 2);
    f.cart().add(dish("b"));
    f.cart().setOrderNote(QStringLiteral("birthday"));

    f.tap(QStringLiteral("billClear"));
    QVERIFY(f.bill().isEmpty());
    QCOMPARE(f.bill().orderNote, std::nullopt);
    QCOMPARE(f.container.read(orderTargetProvider).tableName, std::optional<QString>(QStringLiteral("T4")));
    QVERIFY(f.shown(QStringLiteral("billEmpty")));
    QVERIFY(!f.shown(QStringLiteral("billClear")));
    QCOMPARE(f.send()->text(), QStringLiteral("Send to T4"));
    QVERIFY(!f.send()->isEnabled());
}

void TestBillPanel::leave_data() {
    QTest::addColumn<bool>("takeaway");
    QTest::addColumn<int>("typeAfter");

    QTest::newRow("a table keeps dine in") << false << int(PosOrderType::dineIn);
    QTest::newRow("takeaway goes back to the default") << true << int(PosOrderType::quickOrder);
}

// Leaving is the counterpart of clearing: the target goes and the bill stays. Dine in survives
// without its table, while takeaway falls back to quick order. Both ends look the same on the
// panel, with "Proceed" and no strip.
void TestBillPanel::leave() {
    QFETCH(bool, takeaway);
    QFETCH(int, typeAfter);

    BillFixture f;
    f.cart().add(dish("a"));
    if (takeaway) {
        f.target().setType(PosOrderType::takeaway);
    } else {
        f.target().setType(PosOrderType::dineIn);
        f.target().setTable(QStringLiteral("t4"), QStringLiteral("T4"), 3);
    }
    f.tap(QStringLiteral("billLeave"));
    const OrderTarget& now = f.container.read(orderTargetProvider);
    QCOMPARE(int(now.type), typeAfter);
    QCOMPARE(now.tableId, std::nullopt);
    QCOMPARE(now.guestCount, std::nullopt);
    QVERIFY(!f.shown(QStringLiteral("billTargetStrip")));
    QCOMPARE(f.send()->text(), QStringLiteral("Proceed"));
    QCOMPARE(f.rows(), QStringList{"1:1:-:0"}); // the bill stays
}

// Each change is a word and, for most rows, the id of the line it is done to, which the test
// splits apart. Changes to a quantity light their line, while a note, a priority or a removal
// lights none. In the split, 3 of a become 2 and 1, and the glow belongs to the 2 that stayed and
// not to the new line.
void TestBillPanel::whatGlows_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("glowing"); // line id; 0: nothing new glows

    // Before: 3 = c, 2 = b, 1 = three of a (top to bottom).
    QTest::newRow("a new item lights the new top line") << "add d" << 4;
    QTest::newRow("an add that merges lights that line") << "add a" << 1;
    QTest::newRow("a step up") << "plus 2" << 2;
    QTest::newRow("a step down") << "minus 1" << 1;
    QTest::newRow("a split lights the line whose quantity dropped") << "split 1" << 1;
    QTest::newRow("a note alone") << "note 2" << 0;
    QTest::newRow("a priority alone") << "priority 2" << 0;
    QTest::newRow("a removal") << "remove 2" << 0;
    QTest::newRow("the order note") << "order note" << 0;
}

void TestBillPanel::whatGlows() {
    QFETCH(QString, change);
    QFETCH(int, glowing);

    BillFixture f;
    f.cart().add(dish("a"), std::nullopt, {}, 3);
    f.cart().add(dish("b"));
    f.cart().add(dish("c"));
    f.timers.advance(BillLines::kPunchFor); // the set-up's own highlights are over
    QCOMPARE(f.panel->lines()->punch(), std::nullopt);
    // Remembers each row's token before the change. A line that is added later has no entry, so
    // looking it up gives 0 and any positive token counts as newer.
    QHash<int, int> tokens;
    for (const CartLine& line : f.bill().lines)
        tokens.insert(line.id(), f.row(line.id())->token());

    const QStringList words = change.split(u' ');
    // For "add d", "add a" and "order note" the last word is no number and this gives 0, which
    // those branches do not use.
    const int id = words.last().toInt();
    if (change == "add d")
        f.cart().add(dish("d"));
    else if (change == "add a")
        f.cart().add(dish("a"));
    else if (words.first() == "plus")
        f.tapInRow(id, QStringLiteral("linePlus"));
    else if (words.first() == "minus")
        f.tapInRow(id, QStringLiteral("lineMinus"));
    else if (words.first() == "split")
        f.cart().splitWithNote(id, 1, QStringLiteral("no onion"));
    else if (words.first() == "note")
        f.cart().setNote(id, QStringLiteral("no onion"));
    else if (words.first() == "priority")
        f.cart().setPriority(id, 1);
    else if (words.first() == "remove")
        f.cart().remove(id);
    else
        f.cart().setOrderNote(QStringLiteral("birthday"));

    // Only the changed line takes a new token; the others keep theirs (and end their set-up glow).
    for (const CartLine& line : f.bill().lines) {
        // Lines without a remembered token are skipped as well: the new line of a split is not the
        // one expected to glow, yet there is nothing to compare it with.
        if (line.id() != glowing && tokens.contains(line.id()))
            QVERIFY2(f.row(line.id())->token() == tokens.value(line.id()),
                     qPrintable(QString::number(line.id())));
    }
    // Nothing may be highlighted in these cases, and the checks below would look up a row with id
    // 0, so the test ends here.
    if (glowing == 0) {
        QCOMPARE(f.panel->lines()->punch(), std::nullopt);
        return;
    }
    QVERIFY(f.panel->lines()->punch().has_value());
    QCOMPARE(f.panel->lines()->punch()->id, glowing);
    // For "add d" the row is new and may not exist yet, so it is waited for before its token is
    // read.
    QTRY_VERIFY(f.row(glowing));
    QVERIFY(f.row(glowing)->token() > tokens.value(glowing));
    QCOMPARE(f.row(glowing)->token(), f.panel->lines()->punch()->token);
    QVERIFY(f.row(glowing)->isGlowing());
    // The glow fades by itself.
    QTRY_VERIFY(!f.row(glowing)->isGlowing());
}

// Two kinds of state are kept apart: the panel's record of the last highlight, which a timer
// clears, and the token on each row, which stays. A newer highlight takes over the record with a
// higher token and starts its time anew.
void TestBillPanel::theGlowEndsAndALaterOneReplacesIt() {
    BillFixture f;
    f.cart().add(dish("a"));
    f.cart().add(dish("b"));
    const std::optional<BillPunch> first = f.panel->lines()->punch();
    QVERIFY(first);

    f.timers.advance(1000ms);
    f.tapInRow(1, QStringLiteral("linePlus"));
    const std::optional<BillPunch> second = f.panel->lines()->punch();
    QVERIFY(second);
    QCOMPARE(second->id, 1);
    QVERIFY(second->token > first->token);
    QCOMPARE(f.row(1)->token(), second->token);

    // The record lasts from the last highlight, not from the first.
    f.timers.advance(1000ms);
    // 2000 ms have passed since the first tap counted here and 1000 ms since the second, so the
    // record must still be the second one. Moving on by kPunchFor less 1000 ms then brings it to
    // exactly its full time.
    QCOMPARE(f.panel->lines()->punch(), second);
    f.timers.advance(BillLines::kPunchFor - 1000ms);
    QCOMPARE(f.panel->lines()->punch(), std::nullopt);
    // Clearing the record leaves the row's token alone.
    QCOMPARE(f.row(1)->token(), second->token);
}

// Two directions, each with and without a change of layout on the way. The second flag matters
// because a target position worked out once at the start would be wrong after a row above has
// grown.
void TestBillPanel::theChangedLineIsBroughtIntoView_data() {
    QTest::addColumn<bool>("fromTop"); // the list stands at its top, the line is the bottom one
    QTest::addColumn<bool>("grows");   // a line above it takes a note while the list scrolls
    QTest::newRow("a line below the view") << true << false;
    QTest::newRow("a line above the view") << false << false;
    QTest::newRow("a line below the view, the list laid out again on the way") << true << true;
    QTest::newRow("a line above the view, the list laid out again on the way") << false << true;
}

void TestBillPanel::theChangedLineIsBroughtIntoView() {
    QFETCH(bool, fromTop);
    QFETCH(bool, grows);

    // A small panel, so that twenty lines do not fit and the list has something to scroll.
    BillFixture f(QSize(420, 560));
    for (int i = 0; i < 20; ++i)
        f.cart().add(dish(QString::number(i)));
    QScrollArea* area = f.panel->lines()->scrollArea();
    QScrollBar* bar = area->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    // Adding the lines started scrolls of their own. They have to be over before the bar is set by
    // hand, or they would go on moving it.
    f.timers.advance(BillLines::kFarScrollFor + BillLines::kScrollFor); // the set-up's own scrolls end
    QVERIFY(!f.panel->lines()->isScrolling());
    bar->setValue(fromTop ? bar->minimum() : bar->maximum());

    // Line 1 is at the bottom, line 20 at the top; the lines next to them can take the full room.
    const int id = fromTop ? 2 : 19;
    f.tapInRow(id, QStringLiteral("linePlus"));
    QTRY_VERIFY(f.panel->lines()->isScrolling()); // from the next turn of the loop
    // Half the time shows that the move is still under way and gives the next step a moment in the
    // middle of it.
    f.timers.advance(BillLines::kScrollFor / 2);
    QVERIFY(f.panel->lines()->isScrolling());
    if (grows) // a row above it grows by a note line: the line moves down under the scroll
        f.cart().setNote(20, QStringLiteral("no onions, no garlic, lemon on the side"));
    // A full scroll time on top of the half already passed is enough to finish, even though the
    // layout changed on the way.
    f.timers.advance(BillLines::kScrollFor);
    QVERIFY(!f.panel->lines()->isScrolling());

    auto where = [&] { return QRect(f.row(id)->mapTo(area->viewport(), QPoint(0, 0)), f.row(id)->size()); };
    // QRect::bottom() is the last row of pixels inside, one less than top plus height, so 1 is
    // added to get the edge: a row at 0 that is 80 high has its bottom at 79. The top needs no
    // such step.
    if (fromTop)
        QCOMPARE(where().bottom() + 1, area->viewport()->height() - BillLines::kEdgeRoom);
    else
        QCOMPARE(where().top(), BillLines::kEdgeRoom);

    // Standing 64 px inside the edge counts as well inside: a further change does not move the list.
    const int before = bar->value();
    f.tapInRow(id, QStringLiteral("linePlus"));
    // A scroll begins on a later turn of the loop, so one turn is given here; without it the check
    // would pass before a scroll had the chance to start.
    QCoreApplication::processEvents();
    QVERIFY(!f.panel->lines()->isScrolling());
    f.timers.advance(BillLines::kScrollFor);
    QCOMPARE(bar->value(), before);

    // The end lines cannot stand 64 px inside: the move stops at the end of the list.
    const int end = fromTop ? 1 : 20;
    f.tapInRow(end, QStringLiteral("linePlus"));
    QTRY_VERIFY(f.panel->lines()->isScrolling());
    f.timers.advance(BillLines::kScrollFor);
    QVERIFY(!f.panel->lines()->isScrolling());
    QCOMPARE(bar->value(), fromTop ? bar->maximum() : bar->minimum());
}

KELVANE_TEST_MAIN(TestBillPanel)
#include "test_bill_panel.moc"
