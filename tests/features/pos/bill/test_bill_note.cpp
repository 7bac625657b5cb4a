// ctest-label: widget
// The note dialog on its own (what it hands over and what it shows), and through the bill panel: a note
// for part of a line splits it, "Remove note" merges it back, and the note for the whole order.

#include "test_bill_panel_fixture.h"

#include "core/reusable_widget/clamped_text.h"
#include "core/reusable_widget/dialog_button.h"
#include "core/support/async_runner.h"
#include "support/test_main.h"

using namespace bill_test;

namespace {

// Records one hand-over from the dialog, shared between the test body and the save callback. The
// defaults matter: a run that never reaches the callback leaves an empty text, count 0 and calls
// 0, which is what the cancel and escape rows compare against. Counting the calls also tells one
// hand-over from two with the same values.
struct Saved {
    QString text;
    int count = 0;
    int calls = 0;
};

// Opens the dialog the way the panel does, recording what "Save" or "Remove note" hands over.
void open(BillFixture& f, std::shared_ptr<Saved> saved, const QString& note, int quantity,
          std::optional<QString> subtitle = std::nullopt) {
    // The callback holds its own copy of the shared pointer, because it runs when a button is
    // tapped, long after this helper has returned. The launch is detached, so nothing here waits
    // for the dialog to close.
    runDetached(showNoteDialog(
                    f.panel, note,
                    [saved](const QString& text, int count) {
                        saved->text = text;
                        saved->count = count;
                        ++saved->calls;
                    },
                    QStringLiteral("Note for the kitchen"), quantity, subtitle),
                QStringLiteral("note dialog"));
    // Checked without waiting: the dialog has to be up by the time the launch returns, since the
    // tests look up its children straight away.
    QVERIFY(f.dialog());
}

// Walks noteCount1, noteCount2 and so on until a number has no chip, so the names must run from 1
// without a gap. A dialog without chips gives an empty list. For three units with all chosen the
// result is "1", "2", "All 3*".
QStringList chipLabels(QWidget* dialog) {
    QStringList labels;
    for (int n = 1;; ++n) {
        auto* chip = dialog->findChild<QtyChip*>(QStringLiteral("noteCount") + QString::number(n));
        if (!chip)
            break;
        labels << chip->label() + (chip->isSelected() ? QStringLiteral("*") : QString());
    }
    return labels;
}

} // namespace

// The first three tests with their data call showNoteDialog through open() and read the result
// from a Saved. The remaining ones go through the panel, where saving changes the cart, so they
// read the bill and the rows instead. Each test run builds its own BillFixture, so line ids start
// again at 1 and no note leaks from one row of data into the next.
class TestBillNote : public QObject {
    Q_OBJECT

private slots:
    void whatTheDialogShows_data();
    void whatTheDialogShows();
    void choosingSomeUnitsShowsTheSplit();
    void whatEachButtonHandsOver_data();
    void whatEachButtonHandsOver();
    void aNoteForPartOfALineSplitsItAndRemoveNoteMergesItBack();
    void theOrderNote();
    void typingGoesIntoTheNote_data();
    void typingGoesIntoTheNote();
};

// A single unit leaves nothing to choose, so its rows expect no chips, no question and the narrow
// 560 width. From two units up the count column appears and the dialog may grow to 720. The last
// chip stands for the whole line, and it is the one selected at the start.
void TestBillNote::whatTheDialogShows_data() {
    QTest::addColumn<int>("quantity");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QStringList>("chips"); // "*" marks the selected one
    QTest::addColumn<QString>("howMany");   // "": no count column
    QTest::addColumn<int>("maxWidth");

    QTest::newRow("one unit") << 1 << "" << QStringList() << "" << 560;
    QTest::newRow("one unit with a note") << 1 << "mild" << QStringList() << "" << 560;
    QTest::newRow("three units") << 3 << "" << QStringList{"1", "2", "All 3*"} << "How many of the 3?" << 720;
    QTest::newRow("four units with a note")
        << 4 << "mild" << QStringList{"1", "2", "3", "All 4*"} << "How many of the 4?" << 720;
}

void TestBillNote::whatTheDialogShows() {
    QFETCH(int, quantity);
    QFETCH(QString, note);
    QFETCH(QStringList, chips);
    QFETCH(QString, howMany);
    QFETCH(int, maxWidth);

    BillFixture f;
    open(f, std::make_shared<Saved>(), note, quantity, QStringLiteral("Dish a"));
    QWidget* d = f.dialog();
    QCOMPARE(d->findChild<QLabel*>(QStringLiteral("noteDialogTitle"))->text(),
             QStringLiteral("Note for the kitchen"));
    QCOMPARE(d->findChild<QLabel*>(QStringLiteral("noteDialogSubtitle"))->text(), QStringLiteral("Dish a"));
    QCOMPARE(chipLabels(d), chips);
    auto* how = d->findChild<QLabel*>(QStringLiteral("noteHowMany"));
    // A missing label is read as a null string, which compares equal to the empty one in the data,
    // so one check covers both "absent" and "has this text".
    QCOMPARE(how ? how->text() : QString(), howMany);
    auto* notice = d->findChild<QLabel*>(QStringLiteral("noteSplitNotice"));
    // The notice may be absent or merely hidden, and both pass. isVisibleTo asks whether it would
    // show inside the dialog, whatever the state of the window around it.
    QVERIFY(!notice || !notice->isVisibleTo(d)); // all units: no split
    // The width limit is compared exactly because it depends on whether there is a count column;
    // the height has just one upper bound for every row.
    QCOMPARE(d->maximumWidth(), maxWidth);
    QVERIFY(d->maximumHeight() <= 520);
    QVERIFY(d->width() <= maxWidth);

    auto* field = d->findChild<QPlainTextEdit*>(QStringLiteral("noteField"));
    QCOMPARE(field->toPlainText(), note);
    QCOMPARE(field->placeholderText(), QStringLiteral("For example: no onion, make it mild"));
    // QWidget::focusWidget is the child the dialog would give the keyboard to, so this holds even
    // when the test window is not the active one. The check on the real application focus is in
    // typingGoesIntoTheNote.
    QCOMPARE(d->focusWidget(), field); // typing starts in the box
    // Removing is offered only when the dialog was opened with a note, so an empty note must leave
    // the button out altogether.
    QCOMPARE(bool(f.inDialog(QStringLiteral("noteRemove"))), !note.isEmpty());
    QVERIFY(f.inDialog<DialogButton>(QStringLiteral("noteSave"))->isFilled());
    QVERIFY(!f.inDialog<DialogButton>(QStringLiteral("noteCancel"))->isFilled());
}

// Follows the notice while the choice changes, then saves for one unit. The second number in the
// notice is the rest of the line: with 3 units, choosing 1 leaves 2 without the note, and choosing
// 2 leaves 1.
void TestBillNote::choosingSomeUnitsShowsTheSplit() {
    BillFixture f;
    auto saved = std::make_shared<Saved>();
    open(f, saved, QString(), 3);
    QWidget* d = f.dialog();
    f.tapInDialog(QStringLiteral("noteCount1"));
    QCOMPARE(chipLabels(d), (QStringList{"1*", "2", "All 3"}));
    auto* notice = d->findChild<QLabel*>(QStringLiteral("noteSplitNotice"));
    QVERIFY(notice->isVisibleTo(d));
    QCOMPARE(notice->text(), QStringLiteral("This splits the line: 1 with the note, 2 without."));
    f.tapInDialog(QStringLiteral("noteCount2"));
    QCOMPARE(notice->text(), QStringLiteral("This splits the line: 2 with the note, 1 without."));
    // Chip 3 is the whole line here, so no units are left over and the notice goes away.
    f.tapInDialog(QStringLiteral("noteCount3"));
    QVERIFY(!notice->isVisibleTo(d));
    // Back to one unit, so that the count handed over at the end differs from the initial choice
    // of 3.
    f.tapInDialog(QStringLiteral("noteCount1"));

    // Enter starts a new line in the field; the text goes over exactly as typed.
    auto* field = d->findChild<QPlainTextEdit*>(QStringLiteral("noteField"));
    // The click goes to the viewport because a scroll area receives its mouse events there, while
    // the keys go to the field itself.
    QTest::mouseClick(field->viewport(), Qt::LeftButton);
    QTest::keyClicks(field, QStringLiteral(" no onion"));
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClicks(field, QStringLiteral("mild "));
    QVERIFY(f.dialog()); // Enter did not save
    f.tapInDialog(QStringLiteral("noteSave"));
    QVERIFY(!f.host.anyRouteOpen());
    QCOMPARE(saved->calls, 1);
    // The spaces at both ends and the line break survive, so the dialog does not trim. The panel
    // tests below save padded notes and find them trimmed in the bill.
    QCOMPARE(saved->text, QStringLiteral(" no onion\nmild "));
    QCOMPARE(saved->count, 1);
}

void TestBillNote::whatEachButtonHandsOver_data() {
    QTest::addColumn<QString>("press"); // a button's name, or "escape" or "barrier"
    QTest::addColumn<int>("calls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");

    // Four units are open in each row. A save passes on the chosen count, while removing passes an
    // empty text and the full 4, even though chip 2 is selected at that moment. The last two rows
    // expect the untouched defaults of Saved.
    QTest::newRow("save keeps the note") << "noteSave" << 1 << "mild" << 4;
    QTest::newRow("remove note hands over nothing for every unit") << "noteRemove" << 1 << "" << 4;
    QTest::newRow("cancel") << "noteCancel" << 0 << "" << 0;
    QTest::newRow("escape") << "escape" << 0 << "" << 0;
}

void TestBillNote::whatEachButtonHandsOver() {
    QFETCH(QString, press);
    QFETCH(int, calls);
    QFETCH(QString, text);
    QFETCH(int, count);

    BillFixture f;
    auto saved = std::make_shared<Saved>();
    open(f, saved, QStringLiteral("mild"), 4);
    f.tapInDialog(QStringLiteral("noteCount2")); // "Remove note" is for every unit all the same
    // Only the save row goes back to "All 4"; without this tap it would hand over 2.
    if (press == "noteSave")
        f.tapInDialog(QStringLiteral("noteCount4"));
    // Escape is a key and not a button, so it is sent to the topmost route instead of being looked
    // up by name.
    if (press == "escape")
        QTest::keyClick(f.host.topRoute(), Qt::Key_Escape);
    else
        f.tapInDialog(press);
    // Waits for the route to go before counting, so a hand-over made while closing is included in
    // the calls.
    QTRY_VERIFY(!f.host.anyRouteOpen());
    QCOMPARE(saved->calls, calls);
    QCOMPARE(saved->text, text);
    QCOMPARE(saved->count, count);
}

// Each entry of rows() reads id:quantity:note:priority from top to bottom, with "-" for no note.
// The test takes 3 of dish a apart into 2 and 1, then joins them again; the joined line keeps id 2
// and the priority it had before the split.
void TestBillNote::aNoteForPartOfALineSplitsItAndRemoveNoteMergesItBack() {
    BillFixture f;
    f.cart().add(dish("b"));
    f.cart().add(dish("a"), std::nullopt, {}, 3); // line 2, on top
    f.cart().setPriority(2, 1);

    f.tapInRow(2, QStringLiteral("lineNoteChip"));
    QWidget* d = f.dialog();
    QVERIFY(d);
    QCOMPARE(d->findChild<QLabel*>(QStringLiteral("noteDialogSubtitle"))->text(), QStringLiteral("Dish a"));
    QCOMPARE(chipLabels(d), (QStringList{"1", "2", "All 3*"}));
    f.tapInDialog(QStringLiteral("noteCount1"));
    // The padding is deliberate: the bill has to end up with "no onion", without the spaces around
    // it.
    d->findChild<QPlainTextEdit*>(QStringLiteral("noteField"))->setPlainText(QStringLiteral("  no onion "));
    f.tapInDialog(QStringLiteral("noteSave"));

    // Two of a stay, the noted one goes directly below with the priority, b keeps its place.
    QCOMPARE(f.rows(), (QStringList{"2:2:-:1", "3:1:no onion:1", "1:1:-:0"}));
    // The bill is compared at once, but the widget for the new line is waited for, because it may
    // appear on a later turn of the event loop.
    QTRY_VERIFY(f.row(3));
    QCOMPARE(f.rowText(3, QStringLiteral("lineNote")), QStringLiteral("no onion"));
    QVERIFY(f.row(3)->isSelected(f.part(QStringLiteral("lineNoteChip"))));
    QCOMPARE(f.panel->lines()->punch()->id, 2); // the split line, whose quantity dropped

    // The noted line's dialog: one unit, the note, and "Remove note".
    f.tapInRow(3, QStringLiteral("lineNoteChip"));
    d = f.dialog();
    QVERIFY(d);
    QCOMPARE(chipLabels(d), QStringList());
    QCOMPARE(d->findChild<QPlainTextEdit*>(QStringLiteral("noteField"))->toPlainText(),
             QStringLiteral("no onion"));
    f.tapInDialog(QStringLiteral("noteRemove"));
    QCOMPARE(f.rows(), (QStringList{"2:3:-:1", "1:1:-:0"}));
    QTRY_VERIFY(!f.row(3));
    QCOMPARE(f.rowText(2, QStringLiteral("lineQuantity")), QStringLiteral("3"));
}

void TestBillNote::theOrderNote() {
    BillFixture f;
    f.cart().add(dish("a"));
    // Both widgets are looked up once and read again after every change, so the panel must update
    // them in place and not replace them.
    auto* text = f.find<ClampedText>(QStringLiteral("orderNoteText"));
    auto* action = f.find<ActionBox>(QStringLiteral("orderNoteAction"));
    QCOMPARE(text->text(), QStringLiteral("Add a note for the kitchen"));
    QCOMPARE(action->text(), QStringLiteral("Add"));
    QVERIFY(!action->isFilled());

    f.tap(QStringLiteral("billOrderNote"));
    QWidget* d = f.dialog();
    QVERIFY(d);
    QCOMPARE(d->findChild<QLabel*>(QStringLiteral("noteDialogTitle"))->text(),
             QStringLiteral("Note for the whole order"));
    // An order note belongs to no dish and no quantity, so the dialog has neither a subtitle nor
    // chips.
    QVERIFY(!d->findChild<QLabel*>(QStringLiteral("noteDialogSubtitle")));
    QCOMPARE(chipLabels(d), QStringList());
    QVERIFY(!f.inDialog(QStringLiteral("noteRemove")));
    d->findChild<QPlainTextEdit*>(QStringLiteral("noteField"))
        ->setPlainText(QStringLiteral("  birthday, bring candles "));
    f.tapInDialog(QStringLiteral("noteSave"));
    QCOMPARE(f.bill().orderNote, std::optional<QString>(QStringLiteral("birthday, bring candles")));
    QCOMPARE(text->text(), QStringLiteral("birthday, bring candles"));
    QCOMPARE(action->text(), QStringLiteral("Edit"));
    QVERIFY(action->isFilled());
    QCOMPARE(f.rows(), QStringList{"1:1:-:0"}); // the lines stay as they are

    // It outlives the last line removed by the stepper and comes back with the next line.
    f.tapInRow(1, QStringLiteral("lineMinus"));
    QVERIFY(!f.shown(QStringLiteral("billOrderNote")));
    // The new line is a different dish, which shows that the note belongs to the bill and not to
    // the line that was removed.
    f.cart().add(dish("b"));
    QVERIFY(f.shown(QStringLiteral("billOrderNote")));
    QCOMPARE(text->text(), QStringLiteral("birthday, bring candles"));

    // "Remove note" takes it away.
    f.tap(QStringLiteral("billOrderNote"));
    f.tapInDialog(QStringLiteral("noteRemove"));
    // Removing leaves no value at all, not an empty string, and the prompt text returns with it.
    QCOMPARE(f.bill().orderNote, std::nullopt);
    QCOMPARE(text->text(), QStringLiteral("Add a note for the kitchen"));
}

void TestBillNote::typingGoesIntoTheNote_data() {
    QTest::addColumn<QString>("opener");
    QTest::newRow("the order note") << "billOrderNote";
    QTest::newRow("a line's note") << "lineNoteChip";
}

// The cashier opens the dialog and types at once: every key lands in the box, a Space presses nothing.
void TestBillNote::typingGoesIntoTheNote() {
    QFETCH(QString, opener);
    BillFixture f;
    f.cart().add(dish("a"));
    // QApplication::focusWidget stays null until a window of the application is active, so the
    // host is activated and waited for before the dialog opens.
    QApplication::setActiveWindow(&f.host);
    QVERIFY(QTest::qWaitForWindowActive(&f.host));
    // The line's chip is painted by its row and is no widget of its own, so it needs the tap by
    // line id; the order note is reached by its name alone.
    if (opener == QLatin1String("lineNoteChip"))
        f.tapInRow(1, opener);
    else
        f.tap(opener);
    QWidget* d = f.dialog();
    QVERIFY(d);
    auto* field = d->findChild<QPlainTextEdit*>(QStringLiteral("noteField"));
    QTRY_COMPARE(QApplication::focusWidget(), field);
    // The keys go to whichever widget holds the focus, not straight to the field, so a focus that
    // moved away would lose letters. The four spaces would press a focused button, which is why
    // the dialog must still be the same one afterwards.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Guest has a nut allergy"));
    QCOMPARE(f.dialog(), d);
    QCOMPARE(field->toPlainText(), QStringLiteral("Guest has a nut allergy"));
}

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included here,
// after the declaration, for its meta-object code to be built.
KELVANE_TEST_MAIN(TestBillNote)
#include "test_bill_note.moc"
