// ctest-label: unit
// The bill: merging by signature, notes and splits, priorities, line ids and the sums.

#include "features/pos/order/model/cart.h"

#include "support/test_main.h"
#include <QTest>

#include <functional>

namespace {

// The name follows from the id, so two dishes with the same id and price are the same dish for
// merging and tests can tell lines apart by a short id.
MenuItem dish(const QString& id, double price = 10, bool exempt = false) {
    MenuItem::Fields f;
    f.id = id;
    f.name = QStringLiteral("Dish ") + id;
    f.price = price;
    f.isTaxExempt = exempt;
    return MenuItem(std::move(f));
}

MenuModifier addOn(const QString& id, double price = 1) {
    return {id, QStringLiteral("Add-on ") + id, price};
}

// An add-on together with how often it is taken. The price is for a single one: times("m", 2,
// 0.75) adds 1.50 to a unit.
CartModifier times(const QString& id, int quantity, double price = 1) {
    return {addOn(id, price), quantity};
}

// "id:quantity:note:priority" per line, top to bottom.
QStringList rows(const Cart& cart) {
    QStringList list;
    for (const CartLine& line : cart.lines)
        list.append(QStringLiteral("%1:%2:%3:%4")
                        .arg(line.id())
                        .arg(line.quantity())
                        .arg(line.note().value_or(QStringLiteral("-")))
                        .arg(line.priority()));
    return list;
}

// A container with its cart and a count of the changes watchers saw.
struct Bill {
    // The order of the members matters: they are set up from top to bottom, so the container and
    // the counter exist before the subscription uses them, and the subscription goes first at the
    // end. The callback holds `this`, so a Bill must stay where it was made. Listening does not
    // count as a change by itself, which addMerges relies on.
    ProviderContainer container;
    int changes = 0;
    Subscription watching = container.listen(cartProvider, [this](const Cart*, const Cart&) { ++changes; });

    CartNotifier& cart() { return container.notifier(cartProvider); }
    const Cart& now() { return container.read(cartProvider); }
};

using BillStep = std::function<void(CartNotifier& cart, int firstLine)>;

} // namespace

// Qt Test keeps column values in a QVariant-like store, which needs the type to be known to Qt.
// The macro has to stand at global scope, which is why it comes after the namespace is closed.
Q_DECLARE_METATYPE(BillStep)

class TestCart : public QObject {
    Q_OBJECT

private slots:
    void signature_data();
    void signature();
    void addMerges_data();
    void addMerges();
    void notedLineTakesNoAdd();
    void equalLinesThroughNotes();
    void quantityAndBump();
    void split_data();
    void split();
    void removeNoteKeepsPriorities();
    void linesBeingSentStayAsTheyAre();
    void priority();
    void orderNote();
    void idsKeepRisingAfterClear();
    void aBillStaysTheSameBillUntilItIsEmptied_data();
    void aBillStaysTheSameBillUntilItIsEmptied();
    void sums();
    void labels();
    void derivedProviders();
};

// A signature is item id, variant id, add-ons and note, with bars between them. Missing parts keep
// their bars, so a plain item is "17|||" and a note cannot be mistaken for a variant.
void TestCart::signature_data() {
    QTest::addColumn<QString>("variant");    // empty: none
    QTest::addColumn<QStringList>("addOns"); // "idxN"
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("signature");

    // The add-ons are sorted as texts, not as numbers: "12x2" comes before "9x1" because "1" sorts
    // before "9".
    QTest::newRow("everything") << "40" << QStringList{"9x1", "12x2"} << "no ice"
                                << "17|40|12x2,9x1|no ice";
    QTest::newRow("plain") << "" << QStringList() << ""
                           << "17|||";
    QTest::newRow("note trimmed") << "" << QStringList() << "  no ice "
                                  << "17|||no ice";
    // Once trimmed, nothing is left, so the line has the signature of one without a note and would
    // merge with it.
    QTest::newRow("blank note is none") << "" << QStringList() << "   "
                                        << "17|||";
    QTest::newRow("add-on order does not matter") << "" << QStringList{"b3x1", "a1x2"} << ""
                                                  << "17||a1x2,b3x1|";
}

void TestCart::signature() {
    QFETCH(QString, variant);
    QFETCH(QStringList, addOns);
    QFETCH(QString, note);
    QFETCH(QString, signature);

    QList<CartModifier> modifiers;
    for (const QString& a : addOns) {
        // "12x2" becomes the add-on 12 taken twice. The ids in the table must not contain an "x"
        // themselves.
        const QStringList parts = a.split(u'x');
        modifiers.append(times(parts[0], parts[1].toInt()));
    }
    // The variant's name and price do not show up in the expected signature; its id alone stands
    // for it.
    const std::optional<MenuVariant> v =
        variant.isEmpty() ? std::nullopt : std::optional(MenuVariant{variant, "Large", 5, {}});
    const CartLine line(1, dish("17"), v, modifiers, 1, note);
    QCOMPARE(line.signature(), signature);
    // Neither the quantity nor the priority are part of it.
    QCOMPARE(line.copyWith(4, 2).signature(), signature);
}

void TestCart::addMerges_data() {
    QTest::addColumn<QList<QStringList>>("adds"); // each add: its add-ons as "idxN"
    QTest::addColumn<QStringList>("rows");

    // The merged line keeps the id of the first add, although each add uses up an id, as
    // idsKeepRisingAfterClear shows.
    QTest::newRow("same plain item three times") << QList<QStringList>{{}, {}, {}} << QStringList{"1:3:-:0"};
    QTest::newRow("add-ons chosen in the other order")
        << QList<QStringList>{{"9x1", "12x2"}, {"12x2", "9x1"}} << QStringList{"1:2:-:0"};
    // Add-on 12 is taken twice in one and once in the other, so the signatures end in 12x2,9x1 and
    // 12x1,9x1 and the units stay apart.
    QTest::newRow("another add-on quantity is another line")
        << QList<QStringList>{{"9x1", "12x2"}, {"9x1", "12x1"}} << QStringList{"2:1:-:0", "1:1:-:0"};
    QTest::newRow("with and without add-ons")
        << QList<QStringList>{{}, {"9x1"}, {}} << QStringList{"2:1:-:0", "1:2:-:0"};
}

void TestCart::addMerges() {
    QFETCH(QList<QStringList>, adds);
    QFETCH(QStringList, rows);

    Bill bill;
    for (const QStringList& addOns : adds) {
        QList<CartModifier> modifiers;
        for (const QString& a : addOns) {
            const QStringList parts = a.split(u'x');
            modifiers.append(times(parts[0], parts[1].toInt()));
        }
        bill.cart().add(dish("17"), std::nullopt, modifiers);
    }
    // The fetched column is also called rows and hides the function, so the function is reached
    // through the global scope.
    QCOMPARE(::rows(bill.now()), rows);
    // An add tells the watchers exactly once, whether it makes a new line or merges into an old
    // one.
    QCOMPARE(bill.changes, adds.size());
}

// The note is part of the signature and add() brings none, so a line with a note cannot match. New
// units of the dish do not get a note that was meant for the earlier ones.
void TestCart::notedLineTakesNoAdd() {
    Bill bill;
    bill.cart().add(dish("a"));
    bill.cart().setNote(1, "  extra hot  ");
    bill.cart().add(dish("a"));
    QCOMPARE(rows(bill.now()), (QStringList{"2:1:-:0", "1:1:extra hot:0"}));

    // A priority does not keep an add from merging, and the merged line keeps it.
    bill.cart().setPriority(2, 3);
    bill.cart().add(dish("a"), std::nullopt, {}, 2);
    QCOMPARE(rows(bill.now()), (QStringList{"2:3:-:3", "1:1:extra hot:0"}));
}

void TestCart::equalLinesThroughNotes() {
    Bill bill;
    bill.cart().add(dish("a"));
    bill.cart().setNote(1, "x");
    bill.cart().add(dish("a")); // line 2 on top, without a note
    bill.cart().setNote(1, ""); // line 1 now equals line 2; no merge follows
    QCOMPARE(rows(bill.now()), (QStringList{"2:1:-:0", "1:1:-:0"}));
    bill.cart().add(dish("a"));
    QCOMPARE(rows(bill.now()), (QStringList{"2:2:-:0", "1:1:-:0"}));
}

void TestCart::quantityAndBump() {
    Bill bill;
    bill.cart().add(dish("a"));
    bill.cart().add(dish("b"));
    bill.cart().setNote(1, "n");
    bill.cart().setPriority(1, 1);
    // A new quantity replaces the old one and leaves the note, the priority and the line's place
    // alone.
    bill.cart().setQuantity(1, 4);
    QCOMPARE(rows(bill.now()), (QStringList{"2:1:-:0", "1:4:n:1"}));

    bill.changes = 0;
    bill.cart().bump(1, -1);
    bill.cart().bump(2, +2);
    QCOMPARE(rows(bill.now()), (QStringList{"2:3:-:0", "1:3:n:1"}));
    bill.cart().bump(99, 1); // no such line: nothing, not even a publish
    bill.cart().remove(99);
    bill.cart().setNote(99, "x");
    QCOMPARE(bill.changes, 2);

    bill.cart().setQuantity(2, 1);
    bill.cart().bump(2, -1); // to 0: gone
    QCOMPARE(rows(bill.now()), QStringList{"1:3:n:1"});
    // A quantity below zero takes the line away just as zero does, and with it the last line of
    // the bill.
    bill.cart().setQuantity(1, -2);
    QVERIFY(bill.now().isEmpty());
}

void TestCart::split_data() {
    QTest::addColumn<QString>("lineNote"); // the split line's own note
    QTest::addColumn<int>("linePriority");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QStringList>("rows");

    // Before: 3 = five of a with linePriority, 2 = b, 1 = a with the note "spicy" and no priority.
    QTest::newRow("2 of 5 go directly below")
        << "" << 2 << 2 << " no onion " << QStringList{"3:3:-:2", "4:2:no onion:2", "2:1:-:0", "1:1:spicy:0"};
    QTest::newRow("all of them note the whole line")
        << "" << 2 << 5 << "no onion" << QStringList{"3:5:no onion:2", "2:1:-:0", "1:1:spicy:0"};
    // Nine units are asked for and five are there, so the count ends at five and the result is
    // that of the row above.
    QTest::newRow("more than all") << "" << 2 << 9 << "no onion"
                                   << QStringList{"3:5:no onion:2", "2:1:-:0", "1:1:spicy:0"};
    QTest::newRow("an empty note flows back")
        << "" << 2 << 2 << "  " << QStringList{"3:5:-:2", "2:1:-:0", "1:1:spicy:0"};
    QTest::newRow("the line's own note flows back")
        << "mild" << 2 << 2 << "mild" << QStringList{"3:5:mild:2", "2:1:-:0", "1:1:spicy:0"};
    QTest::newRow("joins the line with that note")
        << "" << 2 << 2 << "spicy" << QStringList{"3:3:-:2", "2:1:-:0", "1:3:spicy:0"};
    QTest::newRow("the whole line joins the line it now equals")
        << "" << 0 << 5 << "spicy" << QStringList{"2:1:-:0", "1:6:spicy:0"};
    // Joining would move these units to another place on the kitchen ticket.
    QTest::newRow("the whole line stays apart from an equal line of another priority")
        << "" << 2 << 5 << "spicy" << QStringList{"3:5:spicy:2", "2:1:-:0", "1:1:spicy:0"};
    QTest::newRow("a whole line's note removed with no equal line")
        << "mild" << 2 << 5 << "" << QStringList{"3:5:-:2", "2:1:-:0", "1:1:spicy:0"};
    // With a count of 0 the note is not used at all.
    QTest::newRow("nothing to split")
        << "" << 2 << 0 << "x" << QStringList{"3:5:-:2", "2:1:-:0", "1:1:spicy:0"};
}

void TestCart::split() {
    QFETCH(QString, lineNote);
    QFETCH(int, linePriority);
    QFETCH(int, count);
    QFETCH(QString, note);
    QFETCH(QStringList, rows);

    Bill bill;
    bill.cart().add(dish("a"));
    bill.cart().setNote(1, "spicy");
    bill.cart().add(dish("b"));
    bill.cart().add(dish("a"), std::nullopt, {}, 5);
    bill.cart().setPriority(3, linePriority);
    bill.cart().setNote(3, lineNote);

    bill.cart().splitWithNote(3, count, note);
    QCOMPARE(::rows(bill.now()), rows);
    // A split-off line's id stays used even when its units flowed into another line.
    bill.cart().add(dish("c"));
    QCOMPARE(bill.now().lines.first().id(), count > 0 && count < 5 ? 5 : 4);
}

void TestCart::removeNoteKeepsPriorities() {
    // Two units split off with a note and given their own priority, then the note removed.
    Bill bill;
    bill.cart().add(dish("a"), std::nullopt, {}, 3); // 1
    bill.cart().splitWithNote(1, 2, "no onion");     // 2
    bill.cart().setPriority(2, 1);
    bill.cart().splitWithNote(2, 2, QString());
    QCOMPARE(rows(bill.now()), (QStringList{"1:1:-:0", "2:2:-:1"}));

    bill.cart().setPriority(2, 0); // same priority again: the next removal merges
    bill.cart().setNote(2, "no onion");
    bill.cart().splitWithNote(2, 2, QString());
    QCOMPARE(rows(bill.now()), (QStringList{"1:3:-:0"}));
}

void TestCart::linesBeingSentStayAsTheyAre() {
    Bill bill;
    bill.cart().add(dish("a"), std::nullopt, {}, 2); // 1
    bill.cart().setPriority(1, 1);
    bill.cart().add(dish("b")); // 2
    bill.cart().setNote(2, "mild");
    bill.cart().beginSending({1, 2});

    bill.cart().add(dish("a"));                      // 3: a line of its own
    bill.cart().add(dish("c"));                      // 4
    bill.cart().setPriority(3, 1);                   // line 1 keeps its number
    bill.cart().add(dish("b"), std::nullopt, {}, 2); // 5
    bill.cart().splitWithNote(5, 2, "mild");         // the whole line, not joined to line 2
    QCOMPARE(rows(bill.now()), (QStringList{"5:2:mild:0", "4:1:-:0", "3:1:-:1", "2:1:mild:0", "1:2:-:1"}));
    bill.cart().setOrderNote("soon"); // the lock outlives other changes
    QCOMPARE(bill.now().sending, (QSet<int>{1, 2}));

    bill.cart().endSending();
    bill.cart().bump(1, 1);
    QCOMPARE(bill.now().lines.last().quantity(), 3);
    bill.cart().beginSending({3});
    // clear() works in the middle of sending and drops the locks too, so no ids of vanished lines
    // stay behind in the set.
    bill.cart().clear();
    QVERIFY(bill.now().sending.isEmpty());
}

// A priority above 0 belongs to one line at a time, unless a locked line holds it. 0 means no
// priority and may be shared by many lines.
void TestCart::priority() {
    Bill bill;
    bill.cart().add(dish("a")); // 1
    bill.cart().add(dish("b")); // 2
    bill.cart().add(dish("c")); // 3
    bill.cart().setPriority(2, 1);
    bill.cart().setPriority(3, 2);
    bill.cart().setPriority(1, 1); // takes 1 away from line 2
    QCOMPARE(rows(bill.now()), (QStringList{"3:1:-:2", "2:1:-:0", "1:1:-:1"}));
    bill.cart().setPriority(1, 0); // clears line 1 only
    QCOMPARE(rows(bill.now()), (QStringList{"3:1:-:2", "2:1:-:0", "1:1:-:0"}));
}

// The order note belongs to the bill and not to a line. It is trimmed as line notes are, a blank
// one removes it, and clearing the bill takes it along.
void TestCart::orderNote() {
    Bill bill;
    bill.cart().add(dish("a"));
    bill.cart().setOrderNote("  table by the window ");
    QCOMPARE(bill.now().orderNote, std::optional<QString>("table by the window"));
    bill.cart().add(dish("b")); // the note stays with every line change
    QCOMPARE(bill.now().orderNote, std::optional<QString>("table by the window"));
    bill.cart().setOrderNote("   ");
    QVERIFY(!bill.now().orderNote);
    QCOMPARE(bill.now().lines.size(), 2);

    bill.cart().setOrderNote("again");
    bill.cart().clear();
    QVERIFY(bill.now().isEmpty());
    QVERIFY(!bill.now().orderNote);
}

// Neither a merge nor a clear gives an id back. An id remembered from before the clear therefore
// cannot point to a line of the new bill.
void TestCart::idsKeepRisingAfterClear() {
    Bill bill;
    bill.cart().add(dish("a"));
    bill.cart().add(dish("a")); // merged: id 2 is used up all the same
    bill.cart().clear();
    bill.cart().add(dish("b"));
    QCOMPARE(bill.now().lines.first().id(), 3);
}

// Each step gets the cart and the id of its first line, on a bill that holds one dish. The bill
// keeps its id through whatever leaves at least one line in it.
void TestCart::aBillStaysTheSameBillUntilItIsEmptied_data() {
    QTest::addColumn<BillStep>("step");
    QTest::addColumn<bool>("sameBill");
    QTest::newRow("a line added") << BillStep([](CartNotifier& c, int) { c.add(dish("b")); }) << true;
    QTest::newRow("a quantity changed")
        << BillStep([](CartNotifier& c, int id) { c.setQuantity(id, 3); }) << true;
    QTest::newRow("a line noted") << BillStep([](CartNotifier& c, int id) { c.setNote(id, "mild"); }) << true;
    QTest::newRow("the order noted") << BillStep([](CartNotifier& c, int) { c.setOrderNote("window"); })
                                     << true;
    // The second dish is added before the first is removed. The other way round the bill would be
    // empty for a moment and would count as a new one.
    QTest::newRow("one of two lines removed") << BillStep([](CartNotifier& c, int id) {
        c.add(dish("b"));
        c.remove(id);
    }) << true;
    QTest::newRow("sent and unlocked") << BillStep([](CartNotifier& c, int id) {
        c.beginSending({id});
        c.endSending();
    }) << true;
    QTest::newRow("cleared") << BillStep([](CartNotifier& c, int) { c.clear(); }) << false;
    // Taking away the last line ends the bill just as clear() does.
    QTest::newRow("its last line removed")
        << BillStep([](CartNotifier& c, int id) { c.remove(id); }) << false;
}

// A doubt about a sale goes with its bill: the same dishes on a bill begun afresh are another sale.
void TestCart::aBillStaysTheSameBillUntilItIsEmptied() {
    QFETCH(BillStep, step);
    QFETCH(bool, sameBill);
    Bill bill;
    bill.cart().add(dish("a"));
    const int before = bill.now().billId;
    step(bill.cart(), bill.now().lines.first().id());
    // An emptied bill gets the same dish again, so the comparison is between two bills with equal
    // contents and the id alone can tell them apart.
    if (bill.now().isEmpty())
        bill.cart().add(dish("a"));
    QCOMPARE(bill.now().billId == before, sameBill);
}

// The numbers to expect: a unit of the dish a costs 4.50 + 2 x 0.75 = 6.00, and four of them
// 24.00. With 2 x 0.1 and 1 x 0.2 for the exempt dishes the bill comes to 24.40, of which 0.40 is
// exempt.
void TestCart::sums() {
    Bill bill;
    const MenuVariant large{"v", "Large", 4.50, {}};
    bill.cart().add(dish("a", 99), large, {times("m", 2, 0.75)}, 3);
    bill.cart().add(dish("w", 0.1, true), std::nullopt, {}, 2);
    bill.cart().add(dish("x", 0.2, true));
    bill.cart().add(dish("a", 99), large, {times("m", 2, 0.75)}, 1); // merges: 4 units

    const Cart& cart = bill.now();
    const CartLine& line = cart.lines.last();
    QCOMPARE(line.unitPrice(), 6.00); // the variant's price replaces the item's
    QCOMPARE(line.lineTotal(), 24.00);
    QCOMPARE(cart.count(), 7);
    // 0.1 and 0.2 have no exact binary form, so the sums are compared as whole hundredths: 2440
    // and 40.
    QCOMPARE(qRound64(cart.subtotal() * 100), 2440LL);
    QCOMPARE(qRound64(cart.exemptSubtotal() * 100), 40LL);
    // The counts go by item id: 3 + 1 units of a, 2 of w and 1 of x, which together make the 7
    // above.
    QCOMPARE(cart.itemCounts(), (ItemCounts{{"x", 1}, {"w", 2}, {"a", 4}}));
}

// An add-on taken once shows its name alone, and a number stands in front from two on. A variant
// follows the dish's name in brackets.
void TestCart::labels() {
    QCOMPARE(times("m", 1).label(), QStringLiteral("Add-on m"));
    QCOMPARE(times("m", 2).label(), QStringLiteral("2x Add-on m"));
    const CartLine plain(1, dish("a"), std::nullopt, {}, 1);
    QCOMPARE(plain.displayName(), QStringLiteral("Dish a"));
    const CartLine withVariant(2, dish("a"), MenuVariant{"v", "Mango", 1, {}}, {}, 1);
    QCOMPARE(withVariant.displayName(), QStringLiteral("Dish a (Mango)"));
}

// The count is read before the first add so that the provider already has a value of 0. The later
// read then shows that it follows the cart: 2 + 3 = 5 units, and 2 x 2.5 + 3 x 1.25 = 8.75.
void TestCart::derivedProviders() {
    Bill bill;
    QCOMPARE(bill.container.read(cartCountProvider), 0);
    bill.cart().add(dish("a", 2.5), std::nullopt, {}, 2);
    bill.cart().add(dish("b", 1.25), std::nullopt, {}, 3);
    QCOMPARE(bill.container.read(cartCountProvider), 5);
    QCOMPARE(bill.container.read(cartSubtotalProvider), 8.75);
}

KELVANE_TEST_GUILESS_MAIN(TestCart)
#include "test_cart.moc"
