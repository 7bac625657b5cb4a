// ctest-label: widget
// The item options dialog driven like a cashier: what the search preselects and how it orders the
// tiles, add-ons across a change of variant, the price of a choice, the steppers' limits, and what
// reaches the bill.

#include "core/reusable_widget/animated_money.h"
#include "core/support/async_runner.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/order/model/cart.h"
#include "features/pos/sell/item_options_dialog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include "support/test_main.h"

namespace {

// The id comes from the name alone, so two variants that both list Cheese get equal add-ons with
// the id "m-cheese".
MenuModifier addOn(const QString& name, double price) {
    return MenuModifier{QStringLiteral("m-") + name.toLower(), name, price};
}

// Only the case changes in the id: "Extra large" becomes "v-extra large", space included.
MenuVariant variant(const QString& name, double price, QList<MenuModifier> modifiers = {}) {
    return MenuVariant{QStringLiteral("v-") + name.toLower(), name, price, std::move(modifiers)};
}

// The id and name are fixed, so items made here differ only in variants, add-ons and price. The
// price is left at 0 when variants carry their own.
MenuItem itemWith(QList<MenuVariant> variants, QList<MenuModifier> modifiers = {}, double price = 0) {
    MenuItem::Fields f;
    f.id = QStringLiteral("pizza");
    f.name = QStringLiteral("Pizza");
    f.categoryId = QStringLiteral("mains");
    f.price = price;
    f.variants = std::move(variants);
    f.modifiers = std::move(modifiers);
    return MenuItem(std::move(f));
}

// The names are chosen for the searches: "lar" is in two of them, "extra" in one and "l" in all
// three.
MenuItem sizedPizza() {
    return itemWith({variant("Small", 6), variant("Large", 8.5), variant("Extra large", 10)});
}

// Returns an optional because that is what the session provider holds. An empty currency gives
// prices without a prefix, "4.00" rather than "USD 4.00".
std::optional<PosSession> sessionWith(const QString& currency) {
    PosSession session;
    session.currency = currency;
    return session;
}

// The dialog open over a window of 1440 x 900.
struct Dialog {
    // The container is declared first and so outlives the scope and the host, whose widgets work
    // on it.
    ProviderContainer container;
    ProviderContainer::Scope scope{container};
    RouteHost host;
    // Becomes null by itself once the dialog's widget is deleted, which is why the helpers below
    // test it before searching in it.
    QPointer<QWidget> card;

    // The host gets its screen and size before open() is called, because the dialog is opened over
    // host.screen().
    explicit Dialog(const MenuItem& item, const QString& query = {}, const QString& currency = {})
        : container({sessionProvider.overrideWithValue(sessionWith(currency))}) {
        host.setScreen(new QWidget);
        host.resize(1440, 900);
        host.show();
        open(item, query);
    }

    // Starts the dialog's task without waiting for its end, then takes the card from the top route
    // at once; if no route is up by then, the card is null. It can be called again on the same
    // Dialog, and the bill in the container then carries over from one opening to the next.
    void open(const MenuItem& item, const QString& query = {}) {
        runDetached(showItemOptions(host.screen(), container, item, query), QStringLiteral("item options"));
        card = host.topRoute() ? host.topRoute()->content() : nullptr;
    }
    bool isOpen() const { return host.anyRouteOpen(); }

    // Tiles and rows from the top down, left to right, as the cashier sees them.
    QList<QAbstractButton*> shown(const char* name) const {
        QList<QAbstractButton*> parts =
            card ? card->findChildren<QAbstractButton*>(name) : QList<QAbstractButton*>();
        // Asks whether a part is hidden within the card, so one scrolled out of view still counts
        // as shown.
        parts.removeIf([this](QAbstractButton* b) { return !b->isVisibleTo(card); });
        // findChildren follows the object tree, not the layout, so the parts are sorted by their
        // position in the card: first by y, then by x within a row. The order tests therefore
        // check where the tiles really stand.
        std::sort(parts.begin(), parts.end(), [this](QAbstractButton* a, QAbstractButton* b) {
            const QPoint pa = a->mapTo(card, QPoint()), pb = b->mapTo(card, QPoint());
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        return parts;
    }
    QStringList names(const char* name) const {
        QStringList list;
        for (QAbstractButton* b : shown(name))
            list.append(b->accessibleName());
        return list;
    }
    QStringList variantNames() const { return names("variantTile"); }
    QStringList addOnNames() const { return names("addOnRow"); }
    // Gives an empty string when no tile is checked, so a missing selection fails the comparison.
    QString selectedVariant() const {
        for (QAbstractButton* b : shown("variantTile"))
            if (b->isChecked())
                return b->accessibleName();
        return {};
    }
    // Matches the whole accessible name, so "Large" does not find "Extra large". Returns null if
    // the part is missing or hidden.
    QAbstractButton* part(const char* name, const QString& accessible) const {
        for (QAbstractButton* b : shown(name))
            if (b->accessibleName() == accessible)
                return b;
        return nullptr;
    }
    void tapVariant(const QString& name) {
        QAbstractButton* tile = part("variantTile", name);
        QVERIFY2(tile, qPrintable(name));
        QTest::mouseClick(tile, Qt::LeftButton);
    }
    // Toggles the add-on: a tap puts it in the choice once, and another takes it out whatever its
    // count.
    void tapAddOn(const QString& name) {
        QAbstractButton* row = part("addOnRow", name);
        QVERIFY2(row, qPrintable(name));
        // At its left, clear of the stepper.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
    }
    // Finds the stepper even while it is hidden, since findChild ignores visibility; tests that
    // care must ask isVisibleTo as well.
    QWidget* stepperOf(const QString& addOnName) const {
        QAbstractButton* row = part("addOnRow", addOnName);
        return row ? row->findChild<QWidget*>("addOnStepper") : nullptr;
    }
    QWidget* itemStepper() const { return card ? card->findChild<QWidget*>("qtyStepper") : nullptr; }
    static QPushButton* key(QWidget* stepper, const char* name) {
        return stepper ? stepper->findChild<QPushButton*>(name) : nullptr;
    }
    // Real clicks, so a disabled key ignores them. Tests can press minus more often than the value
    // allows to prove that it stops.
    static void press(QWidget* stepper, const char* name, int times = 1) {
        QPushButton* button = key(stepper, name);
        QVERIFY(button);
        for (int i = 0; i < times; ++i)
            QTest::mouseClick(button, Qt::LeftButton);
    }
    static QString value(QWidget* stepper) {
        auto* label = stepper ? stepper->findChild<QLabel*>("stepValue") : nullptr;
        return label ? label->text() : QString();
    }
    // A hidden heading and a missing one both read as an empty string, which is how the data rows
    // say that no heading is expected.
    QString heading(const char* name) const {
        auto* label = card ? card->findChild<QLabel*>(name) : nullptr;
        return label && label->isVisibleTo(card) ? label->text() : QString();
    }
    // The tests compare this right after a click, without waiting, so they need text() to give the
    // new amount at once and not a step of the animation.
    QString price() const {
        auto* money = card ? card->findChild<AnimatedMoney*>("optionsPrice") : nullptr;
        return money ? money->text() : QString();
    }
    // The line is judged by its visibility within its row, so a hidden price label gives an empty
    // string.
    QString addOnPriceLine(const QString& addOnName) const {
        QAbstractButton* row = part("addOnRow", addOnName);
        auto* label = row ? row->findChild<QLabel*>("addOnPrice") : nullptr;
        return label && label->isVisibleTo(row) ? label->text() : QString();
    }
    // Checks the button's text before clicking it, and does not wait for the dialog to close.
    void addToBill() {
        auto* add = card ? card->findChild<QPushButton*>("addToBillButton") : nullptr;
        QVERIFY(add);
        QCOMPARE(add->text(), QStringLiteral("Add to bill"));
        QTest::mouseClick(add, Qt::LeftButton);
    }
    const Cart& cart() { return container.read(cartProvider); }
};

} // namespace

class TestItemOptions : public QObject {
    Q_OBJECT

private slots:
    void searchSteersTheVariants_data();
    void searchSteersTheVariants();
    void addOnsFollowTheVariant();
    void priceOfTheChoice_data();
    void priceOfTheChoice();
    void steppersStopAtOne();
    void addOnPriceLines();
    void addToBillMergesAnEqualLine();
    void closingAddsNothing();
    void density_data();
    void density();
    void dialogSize_data();
    void dialogSize();
};

// An empty "others" means that the second heading must not show, which is the case when every
// variant matches or none does.
void TestItemOptions::searchSteersTheVariants_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QStringList>("tiles");
    QTest::addColumn<QString>("others");

    const QStringList menuOrder{"Small", "Large", "Extra large"};
    QTest::newRow("empty search") << ""
                                  << "Small"
                                  << "Choose one" << menuOrder << "";
    // Large is the first match in menu order, so it is selected. Both matches move to the front in
    // menu order, and Small drops below the second heading.
    QTest::newRow("lar") << "lar"
                         << "Large"
                         << "2 found for \"lar\"" << QStringList{"Large", "Extra large", "Small"}
                         << "Other options";
    // The search is trimmed and ignores case, yet the heading quotes it as typed, without the
    // outer spaces.
    QTest::newRow("case and spaces") << "  EXTRA "
                                     << "Extra large"
                                     << "1 found for \"EXTRA\""
                                     << QStringList{"Extra large", "Small", "Large"} << "Other options";
    // With every variant matching, the menu order stands and the first variant is selected, as for
    // an empty search; only the heading differs.
    QTest::newRow("all match") << "l"
                               << "Small"
                               << "3 found for \"l\"" << menuOrder << "";
    // A search that finds nothing looks just like an empty one, with no "0 found" heading.
    QTest::newRow("nothing matches") << "zzz"
                                     << "Small"
                                     << "Choose one" << menuOrder << "";
}

void TestItemOptions::searchSteersTheVariants() {
    QFETCH(QString, query);
    QFETCH(QString, selected);
    QFETCH(QString, heading);
    QFETCH(QStringList, tiles);
    QFETCH(QString, others);

    Dialog d(sizedPizza(), query);
    // Checked first because the title check at the end goes straight through the card.
    QVERIFY(d.card);
    QCOMPARE(d.selectedVariant(), selected);
    QCOMPARE(d.heading("variantsHeading"), heading);
    QCOMPARE(d.variantNames(), tiles);
    QCOMPARE(d.heading("otherOptionsHeading"), others);
    QCOMPARE(d.card->findChild<QLabel*>("itemOptionsTitle")->text(), QStringLiteral("Pizza"));
}

void TestItemOptions::addOnsFollowTheVariant() {
    // Regular and Large share Cheese; Olives only on Regular; Kids has none and shows the item's own.
    const MenuItem item =
        itemWith({variant("Regular", 8, {addOn("Cheese", 0.5), addOn("Olives", 0.75)}),
                  variant("Large", 10, {addOn("Cheese", 0.5), addOn("Jalapeno", 0.6)}), variant("Kids", 5)},
                 {addOn("Juice box", 1.5)});
    // "oliv" is in no variant name, only in an add-on of Regular.
    Dialog d(item, "oliv");
    QCOMPARE(d.selectedVariant(), QStringLiteral("Regular"));
    QCOMPARE(d.heading("addOnsHeading"), QStringLiteral("Add-ons"));
    QCOMPARE(d.addOnNames(), (QStringList{"Olives", "Cheese"})); // the search's hit first

    // The tap takes Cheese once and plus makes it two: 8 + 2 x 0.50 + 0.75 = 9.75.
    d.tapAddOn("Cheese");
    Dialog::press(d.stepperOf("Cheese"), "stepPlus");
    d.tapAddOn("Olives");
    QCOMPARE(d.price(), QStringLiteral("9.75"));

    // Large has Cheese too, so its count of 2 carries over, while Olives is dropped: 10 + 2 x 0.50
    // = 11.00.
    d.tapVariant("Large");
    QCOMPARE(d.selectedVariant(), QStringLiteral("Large"));
    QCOMPARE(d.addOnNames(), (QStringList{"Cheese", "Jalapeno"}));
    QCOMPARE(Dialog::value(d.stepperOf("Cheese")), QStringLiteral("2"));
    QCOMPARE(d.price(), QStringLiteral("11.00"));

    // Kids brings no add-ons, so the item's own list takes their place and the two Cheese are
    // dropped as well, leaving 5.00.
    d.tapVariant("Kids");
    QCOMPARE(d.addOnNames(), QStringList{"Juice box"});
    QCOMPARE(d.price(), QStringLiteral("5.00"));

    // Olives left the choice for good; back on Regular nothing is chosen.
    d.tapVariant("Regular");
    // The first half guards the second against a null stepper: the row must have one, but hidden.
    QVERIFY(d.stepperOf("Olives") && !d.stepperOf("Olives")->isVisibleTo(d.card));
    QVERIFY(!d.part("addOnRow", "Cheese")->isChecked());
    // Adding to the bill shows that the dropped add-ons are gone from the choice itself and not
    // only from the display.
    d.addToBill();
    QCOMPARE(d.cart().lines.size(), 1);
    QVERIFY(d.cart().lines.first().modifiers().isEmpty());
    QCOMPARE(d.cart().lines.first().variant()->name, QStringLiteral("Regular"));
}

void TestItemOptions::priceOfTheChoice_data() {
    QTest::addColumn<double>("variantPrice");
    QTest::addColumn<double>("addOnPrice");
    QTest::addColumn<int>("addOnTimes");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("lineTotal");

    // The quantity multiplies the add-ons too: (4.00 + 2 x 0.50) x 3 = 15.00.
    QTest::newRow("4.00 + 0.50 x 2 at 3") << 4.0 << 0.5 << 2 << 3 << ""
                                          << "15.00" << 15.0;
    QTest::newRow("with the currency") << 4.0 << 0.5 << 2 << 3 << "USD"
                                       << "USD 15.00" << 15.0;
    QTest::newRow("no add-on") << 4.0 << 0.5 << 0 << 1 << ""
                               << "4.00" << 4.0;
    // 1.1 and 0.1 have no exact binary form; (1.1 + 3 x 0.1) x 3 must still show as 4.20.
    QTest::newRow("cents add up") << 1.1 << 0.1 << 3 << 3 << ""
                                  << "4.20" << 4.2;
}

void TestItemOptions::priceOfTheChoice() {
    QFETCH(double, variantPrice);
    QFETCH(double, addOnPrice);
    QFETCH(int, addOnTimes);
    QFETCH(int, quantity);
    QFETCH(QString, currency);
    QFETCH(QString, shown);
    QFETCH(double, lineTotal);

    Dialog d(itemWith({variant("Regular", variantPrice)}, {addOn("Cheese", addOnPrice)}), {}, currency);
    // The tap already counts as one, so plus is pressed one time fewer. With no add-on wanted the
    // row is left alone, since its stepper is for a chosen add-on.
    if (addOnTimes > 0) {
        d.tapAddOn("Cheese");
        Dialog::press(d.stepperOf("Cheese"), "stepPlus", addOnTimes - 1);
    }
    // The quantity starts at 1; for a quantity of 1 this presses nothing and only checks that the
    // key exists.
    Dialog::press(d.itemStepper(), "stepPlus", quantity - 1);
    QCOMPARE(Dialog::value(d.itemStepper()), QString::number(quantity));
    QCOMPARE(d.price(), shown);

    d.addToBill();
    // Checked without waiting: adding to the bill must close the dialog within the click.
    QVERIFY(!d.isOpen());
    QCOMPARE(d.cart().lines.size(), 1);
    const CartLine& line = d.cart().lines.first();
    QCOMPARE(line.quantity(), quantity);
    // An add-on taken several times is still one entry in the line's modifiers.
    QCOMPARE(line.modifiers().size(), addOnTimes > 0 ? 1 : 0);
    // Compared within half a cent, since the total is a sum of doubles.
    QVERIFY(qAbs(line.lineTotal() - lineTotal) < 0.005);
}

void TestItemOptions::steppersStopAtOne() {
    // Without variants the item's own price of 3 is the base.
    Dialog d(itemWith({}, {addOn("Cheese", 0.5)}, 3));
    QWidget* qty = d.itemStepper();
    QVERIFY(qty);
    QCOMPARE(Dialog::value(qty), QStringLiteral("1"));
    QVERIFY(!Dialog::key(qty, "stepMinus")->isEnabled());
    // 120 presses on a start of 1 give 121.
    Dialog::press(qty, "stepPlus", 120); // no upper limit
    QCOMPARE(Dialog::value(qty), QStringLiteral("121"));
    QVERIFY(Dialog::key(qty, "stepMinus")->isEnabled());
    Dialog::press(qty, "stepMinus", 120);
    QCOMPARE(Dialog::value(qty), QStringLiteral("1"));
    QVERIFY(!Dialog::key(qty, "stepMinus")->isEnabled());

    // An add-on steps down to 1 only; a tap on its row takes it off.
    d.tapAddOn("Cheese");
    QWidget* cheese = d.stepperOf("Cheese");
    QVERIFY(cheese && cheese->isVisibleTo(d.card));
    QVERIFY(!Dialog::key(cheese, "stepMinus")->isEnabled());
    // Plus goes to 2 and the first minus back to 1; the other two meet a disabled key and must not
    // take the add-on off.
    Dialog::press(cheese, "stepPlus");
    Dialog::press(cheese, "stepMinus", 3);
    QCOMPARE(Dialog::value(cheese), QStringLiteral("1"));
    QVERIFY(d.part("addOnRow", "Cheese")->isChecked());
    d.tapAddOn("Cheese");
    QVERIFY(!d.part("addOnRow", "Cheese")->isChecked());
    // Uses the pointer fetched before the taps, so the row must keep its stepper and hide it
    // rather than rebuild it.
    QVERIFY(!cheese->isVisibleTo(d.card));
    QCOMPARE(d.price(), QStringLiteral("3.00"));
}

void TestItemOptions::addOnPriceLines() {
    Dialog d(itemWith({}, {addOn("Onions", 0), addOn("Raita", 0.5)}, 3), {}, "USD");
    // A free add-on shows no price line at all, rather than "+USD 0.00".
    QCOMPARE(d.addOnPriceLine("Onions"), QString());
    QCOMPARE(d.addOnPriceLine("Raita"), QStringLiteral("+USD 0.50"));
    d.tapAddOn("Raita");
    QCOMPARE(d.addOnPriceLine("Raita"), QStringLiteral("+USD 0.50"));
    // From two on the line still gives the price of one, marked "each", not the sum of 1.00.
    Dialog::press(d.stepperOf("Raita"), "stepPlus");
    QCOMPARE(d.addOnPriceLine("Raita"), QStringLiteral("+USD 0.50 each"));
}

void TestItemOptions::addToBillMergesAnEqualLine() {
    // The same item is opened twice with equal choices, because only an equal variant and equal
    // add-ons are expected to share a line.
    const MenuItem item = itemWith({variant("Regular", 4)}, {addOn("Cheese", 0.5)});
    Dialog d(item);
    d.tapAddOn("Cheese");
    d.addToBill();
    d.open(item);
    d.tapAddOn("Cheese");
    // The second opening adds a quantity of 2 to the line that holds 1, which makes 3 in one line.
    Dialog::press(d.itemStepper(), "stepPlus");
    d.addToBill();
    QCOMPARE(d.cart().lines.size(), 1);
    QCOMPARE(d.cart().lines.first().quantity(), 3);

    // Each opening starts afresh.
    d.open(item);
    // The item already on the bill with Cheese must not leave its choice or quantity in the new
    // dialog.
    QVERIFY(!d.part("addOnRow", "Cheese")->isChecked());
    QCOMPARE(Dialog::value(d.itemStepper()), QStringLiteral("1"));
}

void TestItemOptions::closingAddsNothing() {
    Dialog d(sizedPizza(), "lar");
    // Changes the choice before leaving, so that closing has something to discard.
    d.tapVariant("Small");
    // The key goes to the route and not to the card. Closing need not be finished when the call
    // returns, hence the waiting check.
    QTest::keyClick(d.host.topRoute(), Qt::Key_Escape);
    QTRY_VERIFY(!d.isOpen());
    QVERIFY(d.cart().isEmpty());

    // Opened again on the same container, so the second way of closing is checked against the same
    // bill.
    d.open(sizedPizza());
    QVERIFY(d.isOpen());
    // A tap on the barrier, well outside the card.
    QTest::mouseClick(d.host.topRoute(), Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY(!d.isOpen());
    QVERIFY(d.cart().isEmpty());
}

void TestItemOptions::density_data() {
    QTest::addColumn<int>("variants");
    QTest::addColumn<int>("addOns");
    QTest::addColumn<double>("fontPx");
    QTest::addColumn<int>("tileHeight");
    // The rows sit on the edges of the steps: 3 options, then 4 and 6, then 7 and 10, then 11. The
    // more options there are, the smaller the font and the lower the tiles. Two variants with two
    // add-ons land in the second step, which shows that both kinds are counted together.
    QTest::newRow("3 options") << 3 << 0 << 18.5 << 76;
    QTest::newRow("2 variants and 2 add-ons") << 2 << 2 << 17.0 << 68;
    QTest::newRow("6 options") << 3 << 3 << 17.0 << 68;
    QTest::newRow("7 options") << 4 << 3 << 16.0 << 64;
    QTest::newRow("10 options") << 5 << 5 << 16.0 << 64;
    QTest::newRow("11 options") << 6 << 5 << 15.5 << 62;
}

void TestItemOptions::density() {
    QFETCH(int, variants);
    QFETCH(int, addOns);
    QFETCH(double, fontPx);
    QFETCH(int, tileHeight);
    QList<MenuVariant> vs;
    // Numbered names keep the ids apart.
    for (int i = 0; i < variants; ++i)
        vs.append(variant(QStringLiteral("Size %1").arg(i), 5 + i));
    QList<MenuModifier> ms;
    for (int i = 0; i < addOns; ++i)
        ms.append(addOn(QStringLiteral("Extra %1").arg(i), 1));
    // The table is checked on its own first, then through a real dialog, which must arrive at the
    // same count by itself. The font size is checked only here.
    const OptionDensity density = OptionDensity::forOptions(variants + addOns);
    QCOMPARE(density.fontPx, fontPx);
    QCOMPARE(density.tileHeight, tileHeight);

    Dialog d(itemWith(vs, ms));
    const QList<QAbstractButton*> tiles = d.shown("variantTile");
    // Stops the test on a wrong count, so first() below is not called on an empty list.
    QCOMPARE(tiles.size(), variants);
    QCOMPARE(tiles.first()->height(), tileHeight);
}

void TestItemOptions::dialogSize_data() {
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QSize>("dialog");
    // 835 x 702 is about 58% of 1440 and 78% of 900. The other rows leave those shares: 800 x 500
    // would give 464 x 390 but expects the larger 520 x 460, and 2560 x 1440 would give about 1485
    // x 1123 but expects the smaller 940 x 880.
    QTest::newRow("1440 x 900") << QSize(1440, 900) << QSize(835, 702);
    QTest::newRow("small window") << QSize(800, 500) << QSize(520, 460);
    QTest::newRow("large window") << QSize(2560, 1440) << QSize(940, 880);
}

void TestItemOptions::dialogSize() {
    QFETCH(QSize, window);
    QFETCH(QSize, dialog);
    // Calls the size function directly, so no window of these sizes has to fit the screen the test
    // runs on.
    QCOMPARE(itemOptionsDialogSize(window), dialog);
}

KELVANE_TEST_MAIN(TestItemOptions)
#include "test_item_options.moc"
