// ctest-label: unit
// Reading the menu from the server's JSON, its prices, and what the grid shows for a category or a
// search.

#include "core/reusable_widget/text_cut.h"
#include "features/pos/menu/model/menu.h"
#include "features/pos/menu/model/menu_reader.h"
#include "features/pos/menu/model/menu_search.h"
#include "sample_menu_reply.h"
#include "support/log_capture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>
#include "support/test_main.h"

namespace {

// For JSON the test itself wrote: anything but an object stops a debug build with the parser's
// error text, so a typo in a test row is not mistaken for a reader's result.
QJsonObject object(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    Q_ASSERT_X(document.isObject(), "object", qPrintable(error.errorString()));
    return document.object();
}

// The cases that are about other fields leave the name out: each dish, variant and add-on without
// one gets one here, as the server sends it.
QJsonValue named(const QJsonValue& value) {
    // Lists are handled record by record, and the records call back into this function for their
    // own lists, so an add-on inside a variant is reached too.
    if (value.isArray()) {
        QJsonArray records;
        for (const QJsonValue& record : value.toArray())
            records.append(named(record));
        return records;
    }
    // Noise such as "x" passes through unchanged, because some rows test that the reader drops it.
    if (!value.isObject())
        return value;
    QJsonObject record = value.toObject();
    for (const QString& key : {QStringLiteral("variants"), QStringLiteral("modifiers")})
        if (record.contains(key))
            record.insert(key, named(record.value(key)));
    // Only an absent name is filled in. A name that is present but null or of the wrong kind stays
    // as written. For example, {"variants": [{"price": 90}]} comes out with the name "Dish" on
    // both the item and its variant.
    if (!record.contains(QStringLiteral("name")))
        record.insert(QStringLiteral("name"), QStringLiteral("Dish"));
    return record;
}

// Names are filled in first because an item without one is rejected, which would hide the field a
// row is about.
MenuItem itemFrom(const QByteArray& json) {
    return MenuItem::fromJson(named(object(json)).toObject());
}

// Builds an item directly, without the JSON reader, for the search and match tests. The price is
// left at its default, since those tests look only at ids and texts. A category left out means no
// category text, which is different from an empty one.
MenuItem item(const QString& id, const QString& name, const QString& categoryId = {},
              std::optional<QString> category = std::nullopt, QList<MenuVariant> variants = {},
              QList<MenuModifier> modifiers = {}) {
    MenuItem::Fields f;
    f.id = id;
    f.name = name;
    f.categoryId = categoryId;
    f.category = std::move(category);
    f.variants = std::move(variants);
    f.modifiers = std::move(modifiers);
    return MenuItem(std::move(f));
}

// Reduces items to their ids in order, so a comparison checks both which items were found and how
// they are sorted.
QStringList ids(const MenuItems& items) {
    QStringList list;
    for (const MenuItem& i : items)
        list.append(i.id());
    return list;
}

// The search as the rules say it, one item at a time, for comparing with the index.
QStringList searchedByRule(const QList<MenuItem>& products, const QString& search) {
    // The same trimming and lower-casing the search is expected to do. Callers pass searches that
    // are not blank: an empty text would be contained in every name and so match all products.
    const QString q = search.trimmed().toLower();
    QStringList byName;
    QStringList byOther;
    for (const MenuItem& i : products) {
        // An item whose name matches goes into the first list only, so none appears twice although
        // the search text contains the name too. Within each list the products keep their order.
        if (i.name().toLower().contains(q))
            byName.append(i.id());
        else if (i.searchText().contains(q))
            byOther.append(i.id());
    }
    return byName + byOther;
}

// Products for the search tests: names, categories, variants and add-ons that share words.
Menu searchMenu() {
    // Both momo variants share the chutney, while the cheese is an add-on of the pizza itself and
    // also part of another dish's name. This gives searches that match by name, by variant and by
    // add-on.
    const MenuModifier chutney{"mod-chutney", "Extra Chutney", 30};
    const MenuModifier cheese{"mod-cheese", "Cheese", 40};
    Menu menu;
    menu.products = {
        item("garlic-naan", "Garlic Naan", "breads", "Breads"),
        item("momo", "Chicken Momo", "starters", "Starters",
             {{"v1", "Steamed", 320, {chutney}}, {"v2", "Fried", 350, {chutney}}}),
        item("pizza", "Veg Pizza", "mains", "Mains", {}, {cheese}),
        item("cheese-naan", "Cheese Naan", "breads", "Breads"),
        item("lassi", "Lassi", "drinks", std::nullopt, {{"v3", "Mango", 220, {}}}),
        item("creme", QStringLiteral("Crème Brûlée"), "desserts", QStringLiteral("DÉSSERTS")),
    };
    // "quick-only" is missing from the products, so a test can show that a search does not look in
    // the quick menu. Lassi is in both lists.
    menu.quickMenu = {item("quick-only", "Naan Basket", "breads", "Breads"), item("lassi", "Lassi")};
    return menu;
}

// The search menu and 200 items of random words over a small alphabet: many near misses and matches
// across word joins.
QList<MenuItem> nearMissProducts() {
    QList<MenuItem> products = searchMenu().products;
    // The fixed seed makes the generator repeat its sequence, so a failing search can be run again
    // against the same words.
    QRandomGenerator random(7);
    const auto word = [&random] {
        QString w;
        // Words have one to five letters from an alphabet of six, so short searches hit many items
        // and longer ones nearly match many more.
        for (int i = 0, n = 1 + random.bounded(5); i < n; ++i)
            w += QStringLiteral("anexsé").at(random.bounded(6));
        return w;
    };
    for (int i = 0; i < 200; ++i) {
        QList<MenuVariant> variants;
        // Zero to two variants, each with one add-on, so the texts differ in how many words are
        // joined.
        for (int v = 0, n = random.bounded(3); v < n; ++v)
            variants.append({QString::number(v), word(), 1, {{"m", word(), 1}}});
        // About half the items have no category text, and the item's own add-on is in capitals, so
        // the index has to fold case to agree with the rule.
        products.append(item(QString::number(i), word() + u' ' + word(), "c",
                             random.bounded(2) ? std::optional(word()) : std::nullopt, variants,
                             {{"o", word().toUpper(), 1}}));
    }
    return products;
}

} // namespace

// Slots ending in _data supply the rows for the slot of the same name, which runs once per row.
// The first group reads JSON and checks fields, prices and skipped records; the rest checks the
// search text, what the grid shows, and the search index against a plain item-by-item search.
class TestMenu : public QObject {
    Q_OBJECT

private slots:
    void realisticReply();
    void envelope_data();
    void envelope();
    void itemFields_data();
    void itemFields();
    void prices_data();
    void prices();
    void unpricedOrUnnamedIsNeverSold_data();
    void unpricedOrUnnamedIsNeverSold();
    void names_data();
    void names();
    void searchText();
    void matchCount_data();
    void matchCount();
    void visible_data();
    void visible();
    void indexAgreesWithTheRule_data();
    void indexAgreesWithTheRule();
    void indexFollowsReplacedProducts();
    void keptSearchesAnswerAsNewOnes();
};

void TestMenu::realisticReply() {
    const Menu menu = Menu::fromEnvelope(object(kSampleMenuReply));

    QCOMPARE(menu.categories.size(), 2); // "junk" is not a category
    // The reply has the number 6 here and in the product's category_id. Both must become the text
    // "6", or the drinks would not be found under their category.
    QCOMPARE(menu.categories[1].id, QStringLiteral("6"));
    // The stray 42 is dropped. The last item stays although it has no category and costs 0, since
    // zero is a readable price.
    QCOMPARE(ids(menu.products), (QStringList{"itm-momo", "itm-water", "itm-bare"}));
    QCOMPARE(ids(menu.quickMenu), QStringList{"itm-water"});
    QVERIFY(!menu.isEmpty());

    const MenuItem& momo = menu.products[0];
    QCOMPARE(momo.categoryId(), QStringLiteral("cat-starters"));
    QCOMPARE(momo.variants().size(), 2);
    QCOMPARE(momo.variants()[1].name, QStringLiteral("Fried"));
    QCOMPARE(momo.variants()[1].price, 350.0);
    QCOMPARE(momo.variants()[1].modifiers[0].id, QStringLiteral("mod-chutney"));
    QCOMPARE(momo.printingAreaIds(), QStringList{"pa-kitchen"});

    const MenuItem& water = menu.products[1];
    QCOMPARE(water.categoryId(), QStringLiteral("6"));
    // Sent as the text "60.50", which has to read as a number.
    QCOMPARE(water.price(), 60.5);
    QVERIFY(water.isTaxExempt());
    QCOMPARE(water.modifiers()[0].name, QStringLiteral("No ice"));
    QVERIFY(water.printingAreaIds().isEmpty());

    // The quick menu holds its own record of the item, read from its own entry.
    QCOMPARE(menu.quickMenu[0].price(), 60.0);
}

void TestMenu::envelope_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("categories");
    QTest::addColumn<int>("products");
    QTest::addColumn<int>("quick");

    QTest::newRow("no data") << QByteArray(R"({"message": "ok"})") << 0 << 0 << 0;
    QTest::newRow("data a list") << QByteArray(R"({"data": [{"id": 1}]})") << 0 << 0 << 0;
    QTest::newRow("data null") << QByteArray(R"({"data": null})") << 0 << 0 << 0;
    // A known key with a value that is not a list counts as an empty list, and the other lists are
    // not affected by it.
    QTest::newRow("lists of the wrong kind")
        << QByteArray(R"({"data": {"categories": {"id": 1}, "products": "x", "quickmenu": 3}})") << 0 << 0
        << 0;
    QTest::newRow("categories alone")
        << QByteArray(R"({"data": {"categories": [{"id": "c"}]}})") << 1 << 0 << 0;
    // Keys are matched by exact case: only "quickmenu" is read, so the entry under "quickMenu" is
    // ignored while the product beside it is still read.
    QTest::newRow("quick menu in capitals is not read")
        << QByteArray(
               R"({"data": {"quickMenu": [{"id": "a", "name": "A", "price": 1}],
                       "products": [{"id": "b", "name": "B", "price": 1}]}})")
        << 0 << 1 << 0;
}

void TestMenu::envelope() {
    QFETCH(QByteArray, json);
    QFETCH(int, categories);
    QFETCH(int, products);
    QFETCH(int, quick);

    const Menu menu = Menu::fromEnvelope(object(json));
    QCOMPARE(menu.categories.size(), categories);
    QCOMPARE(menu.products.size(), products);
    QCOMPARE(menu.quickMenu.size(), quick);
    // Categories alone still make an empty menu.
    QCOMPARE(menu.isEmpty(), products == 0 && quick == 0);
}

void TestMenu::itemFields_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<double>("price");
    QTest::addColumn<bool>("exempt");
    QTest::addColumn<QStringList>("areas");
    QTest::addColumn<QString>("categoryId");
    // A QVariant can be invalid, which lets a row tell no category apart from an empty category
    // text.
    QTest::addColumn<QVariant>("category"); // invalid: none

    QTest::newRow("price as text") << QByteArray(R"({"price": "12.50"})") << 12.5 << false << QStringList()
                                   << "" << QVariant();
    QTest::newRow("price zero") << QByteArray(R"({"price": 0})") << 0.0 << false << QStringList() << ""
                                << QVariant();
    // The missing price reads as 0 and the item is kept, because a variant with a price remains to
    // be sold.
    QTest::newRow("no own price beside variants") << QByteArray(R"({"variants": [{"price": 90}]})") << 0.0
                                                  << false << QStringList() << "" << QVariant();
    QTest::newRow("exempt true") << QByteArray(R"({"price": 1, "isTaxExempt": true})") << 1.0 << true
                                 << QStringList() << "" << QVariant();
    // Only the JSON value true makes an item exempt. The text "true" and the number 1 leave it
    // taxed, so a reply of an unexpected kind does not drop the tax.
    QTest::newRow("exempt as text") << QByteArray(R"({"price": 1, "isTaxExempt": "true"})") << 1.0 << false
                                    << QStringList() << "" << QVariant();
    QTest::newRow("exempt as 1") << QByteArray(R"({"price": 1, "isTaxExempt": 1})") << 1.0 << false
                                 << QStringList() << "" << QVariant();
    // Four entries give one id: the number 7 becomes "7", while the empty object, the plain text
    // and the null id are passed over.
    QTest::newRow("print areas with noise")
        << QByteArray(R"({"price": 1, "printingAreas": [{"id": 7}, {}, "x", {"id": null}]})") << 1.0 << false
        << QStringList{"7"} << "" << QVariant();
    QTest::newRow("print areas not a list")
        << QByteArray(R"({"price": 1, "printingAreas": {"id": "pa-bar"}})") << 1.0 << false << QStringList()
        << "" << QVariant();
    // A numeric id becomes the text "12", and a null category means none, not an empty text.
    QTest::newRow("category id as number, category null")
        << QByteArray(R"({"price": 1, "category_id": 12, "category": null})") << 1.0 << false << QStringList()
        << "12" << QVariant();
    QTest::newRow("category text") << QByteArray(R"({"price": 1, "category": "Mains"})") << 1.0 << false
                                   << QStringList() << "" << QVariant(QStringLiteral("Mains"));
}

void TestMenu::itemFields() {
    QFETCH(QByteArray, json);
    QFETCH(double, price);
    QFETCH(bool, exempt);
    QFETCH(QStringList, areas);
    QFETCH(QString, categoryId);
    QFETCH(QVariant, category);

    const MenuItem read = itemFrom(json);
    QCOMPARE(read.price(), price);
    QCOMPARE(read.isTaxExempt(), exempt);
    QCOMPARE(read.printingAreaIds(), areas);
    QCOMPARE(read.categoryId(), categoryId);
    // Turns the optional into an invalid QVariant when there is no category, matching how the rows
    // write it.
    QCOMPARE(read.category() ? QVariant(*read.category()) : QVariant(), category);
}

void TestMenu::prices_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<double>("displayPrice");
    QTest::addColumn<bool>("priceIsFrom");
    QTest::addColumn<bool>("needsChoice");

    QTest::newRow("plain") << QByteArray(R"({"price": 180})") << 180.0 << false << false;
    // Once there are variants the item's own price no longer counts, even when it is lower: the
    // result is 90, the lowest variant, and not 50.
    QTest::newRow("variants below and above the own price")
        << QByteArray(R"({"price": 50, "variants": [{"price": 120}, {"price": 90}]})") << 90.0 << true
        << true;
    // The lowest price stands last, so taking the first variant (300) or the last minimum in a
    // partial scan would fail; the whole list must be compared.
    QTest::newRow("lowest variant not first")
        << QByteArray(R"({"price": 500, "variants": [{"price": 300}, {"price": 450}, {"price": 200}]})")
        << 200.0 << true << true;
    // Add-ons ask for a choice but do not make the price a "from" price, as the item's own 650
    // still holds.
    QTest::newRow("add-ons only") << QByteArray(R"({"price": 650, "modifiers": [{"id": "m", "price": 80}]})")
                                  << 650.0 << false << true;
    // The plain text "x" is dropped, which leaves one variant at 65. A single variant is enough
    // for a "from" price and a choice.
    QTest::newRow("variant list with noise")
        << QByteArray(R"({"price": 70, "variants": ["x", {"price": "65"}]})") << 65.0 << true << true;
}

void TestMenu::prices() {
    QFETCH(QByteArray, json);
    QFETCH(double, displayPrice);
    QFETCH(bool, priceIsFrom);
    QFETCH(bool, needsChoice);

    const MenuItem read = itemFrom(json);
    QCOMPARE(read.displayPrice(), displayPrice);
    QCOMPARE(read.priceIsFrom(), priceIsFrom);
    QCOMPARE(read.needsChoice(), needsChoice);
}

void TestMenu::unpricedOrUnnamedIsNeverSold_data() {
    QTest::addColumn<QByteArray>("products");
    QTest::addColumn<QStringList>("kept");      // the ids of the items left on the menu
    QTest::addColumn<QStringList>("variants");  // of the first item kept
    QTest::addColumn<QStringList>("modifiers"); // of the first item kept
    QTest::addColumn<QStringList>("skipped");   // the "parse" lines

    const QString item = QStringLiteral("skipped a bad MenuItem: its price is not a number");
    // Eight records, of which only "ok" has a readable price. The other seven each log one line:
    // missing, null, a word, a flag, a list, an object and an empty text.
    QTest::newRow("prices of every unreadable kind")
        << QByteArray(R"([{"id": "ok", "name": "a", "price": 5}, {"id": "none", "name": "a"},
                         {"id": "null", "name": "a", "price": null}, {"id": "word", "name": "a", "price": "twelve"},
                         {"id": "flag", "name": "a", "price": true}, {"id": "list", "name": "a", "price": [5]},
                         {"id": "object", "name": "a", "price": {"amount": 5}}, {"id": "blank", "name": "a", "price": ""}])")
        << QStringList{"ok"} << QStringList() << QStringList() << QStringList(7, item);
    // The dish has no price of its own and stays only because v1 is left. The variant's line is
    // logged before the add-on's.
    QTest::newRow("a variant or an add-on whose price is no number goes, the dish stays")
        << QByteArray(R"([{"id": "momo", "name": "Momo",
                          "variants": [{"id": "v1", "name": "a", "price": 90}, {"id": "v2", "name": "b", "price": "x"}],
                          "modifiers": [{"id": "m1", "name": "c", "price": 10},
                                        {"id": "m2", "name": "d", "price": "free"}]}])")
        << QStringList{"momo"} << QStringList{"v1"} << QStringList{"m1"}
        << QStringList{QStringLiteral("skipped a bad MenuVariant: its price is not a number"),
                       QStringLiteral("skipped a bad MenuModifier: its price is not a number")};
    // Add-ons are more lenient than variants and items: a missing or null price is accepted,
    // whereas an unreadable text such as "free" still drops the add-on.
    QTest::newRow("an add-on without a price is free")
        << QByteArray(
               R"([{"id": "momo", "name": "Momo", "price": 5,
                  "modifiers": [{"id": "m1", "name": "a"}, {"id": "m2", "name": "b", "price": null}]}])")
        << QStringList{"momo"} << QStringList() << QStringList{"m1", "m2"} << QStringList();
    // The variant is logged before the item, because whether the dish can go without its own price
    // is known only after its variants were read.
    QTest::newRow("no variant left and no own price: the dish goes")
        << QByteArray(
               R"([{"id": "momo", "name": "Momo", "variants": [{"id": "v", "name": "a", "price": null}]}])")
        << QStringList() << QStringList() << QStringList()
        << QStringList{QStringLiteral("skipped a bad MenuVariant: its price is not a number"), item};
    // Nothing the kitchen could read on a ticket: the record goes as an unpriced one does.
    const QString unnamed = QStringLiteral("skipped a bad MenuItem: it has no name");
    // Of six records five go. A name holding only a blank counts as no name, just like null, a
    // flag, a list or an object.
    QTest::newRow("names of every unreadable kind")
        << QByteArray(
               R"([{"id": "ok", "name": "Momo", "price": 5}, {"id": "list", "name": ["Momo"], "price": 5},
                         {"id": "object", "name": {"en": "Momo"}, "price": 5}, {"id": "null", "name": null, "price": 5},
                         {"id": "flag", "name": true, "price": 5}, {"id": "blank", "name": " ", "price": 5}])")
        << QStringList{"ok"} << QStringList() << QStringList() << QStringList(5, unnamed);
    QTest::newRow("a variant or an add-on without a name goes, the dish stays")
        << QByteArray(R"([{"id": "momo", "name": "Momo",
                          "variants": [{"id": "v1", "name": "Small", "price": 90},
                                       {"id": "v2", "name": ["Large"], "price": 99}],
                          "modifiers": [{"id": "m1", "name": "Dip", "price": 10}, {"id": "m2", "name": {}, "price": 5}]}])")
        << QStringList{"momo"} << QStringList{"v1"} << QStringList{"m1"}
        << QStringList{QStringLiteral("skipped a bad MenuVariant: it has no name"),
                       QStringLiteral("skipped a bad MenuModifier: it has no name")};
    // One record gives one line even with two faults: the name is judged before the price.
    QTest::newRow("neither a name nor a price: said for the name")
        << QByteArray(R"([{"id": "x", "name": null, "price": "twelve"}])") << QStringList() << QStringList()
        << QStringList() << QStringList{unnamed};
}

void TestMenu::unpricedOrUnnamedIsNeverSold() {
    QFETCH(QByteArray, products);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, variants);
    QFETCH(QStringList, modifiers);
    QFETCH(QStringList, skipped);

    // Made before the menu is read, since the capture has to be in place when the skipped records
    // are logged.
    LogCapture log;
    const QByteArray body = R"({"data": {"products": )" + products + "}}";
    const Menu menu = Menu::fromEnvelope(object(body));
    QCOMPARE(ids(menu.products), kept);
    // The variants and modifiers columns describe the first kept item, so they are checked only
    // when there is one; first() must not be called on an empty list.
    if (!kept.isEmpty()) {
        QStringList variantIds;
        for (const MenuVariant& variant : menu.products.first().variants())
            variantIds << variant.id;
        QStringList modifierIds;
        for (const MenuModifier& modifier : menu.products.first().modifiers())
            modifierIds << modifier.id;
        QCOMPARE(variantIds, variants);
        QCOMPARE(modifierIds, modifiers);
    }
    QCOMPARE(log.messages(QStringLiteral("parse")), skipped);
    // The reader of the raw reply agrees, line for line.
    LogCapture directLog;
    // This reader takes the raw bytes and the other a parsed document, so the rules for skipping
    // exist on two paths. A change to what is kept or logged must show the same result on both.
    const std::optional<Menu> direct = readMenuDirectly(body);
    QVERIFY(direct);
    QCOMPARE(ids(direct->products), kept);
    QCOMPARE(directLog.messages(QStringLiteral("parse")), skipped);
}

void TestMenu::names_data() {
    QTest::addColumn<QByteArray>("name");
    // A piece of raw JSON, quotes included where it is a text, because it is pasted into a larger
    // body as it stands.
    QTest::addColumn<QString>("shown");

    QTest::newRow("text") << QByteArray(R"("Momo")") << "Momo";
    QTest::newRow("number") << QByteArray("42") << "42";
    // No name to show, bill or print: a category stays (it only groups), what is sold goes.
    QTest::newRow("list") << QByteArray(R"(["Momo", "Large"])") << "";
    QTest::newRow("object") << QByteArray(R"({"en": "Momo"})") << "";
    QTest::newRow("flag") << QByteArray("true") << "";
    QTest::newRow("null") << QByteArray("null") << "";
    QTest::newRow("empty") << QByteArray(R"("")") << "";
    // The category keeps its three blanks as they are, yet items with this name are skipped: the
    // blank check trims, but the stored name is not trimmed.
    QTest::newRow("blank") << QByteArray(R"("   ")") << "   ";
    // A name of 1024 * 1024 letters is cut to TextCut::kNameChars and the record is kept; length
    // alone is no reason to skip it.
    QTest::newRow("very long") << QByteArray("\"" + QByteArray(1024 * 1024, 'M') + "\"")
                               << QString(TextCut::kNameChars, u'M');
}

void TestMenu::names() {
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    // Trimmed for the decision only, so "   " counts as unnamed here while the category is still
    // compared with the untrimmed text.
    const bool named = !shown.trimmed().isEmpty();

    // The same value becomes the name of a category, a product, its variant and that variant's
    // add-on, so one row covers the four places where names are read.
    const QByteArray body = R"({"data": {"categories": [{"id": "c", "name": )" + name +
                            R"(}], "products": [{"id": "a", "price": 1, "name": )" + name +
                            R"(, "variants": [{"id": "v", "price": 1, "name": )" + name +
                            R"(, "modifiers": [{"id": "m", "price": 1, "name": )" + name + "}]}]}]}}";
    // Logged from the inside out: the add-on, then the variant, then the item. Nested records are
    // therefore read and reported even when the record around them is going to be skipped too.
    const QStringList skipped =
        named ? QStringList()
              : QStringList{QStringLiteral("skipped a bad MenuModifier: it has no name"),
                            QStringLiteral("skipped a bad MenuVariant: it has no name"),
                            QStringLiteral("skipped a bad MenuItem: it has no name")};
    LogCapture documentLog;
    const Menu viaDocument = Menu::fromEnvelope(object(body));
    QCOMPARE(documentLog.messages(QStringLiteral("parse")), skipped);
    LogCapture directLog;
    const std::optional<Menu> direct = readMenuDirectly(body);
    QVERIFY(direct);
    QCOMPARE(directLog.messages(QStringLiteral("parse")), skipped);
    // Both menus go through the same checks by pointer, which avoids copying them; the QVERIFY
    // above makes sure that direct holds a value.
    for (const Menu* menu : {&viaDocument, &*direct}) {
        QCOMPARE(menu->categories.size(), 1);
        QCOMPARE(menu->categories.first().name, shown);
        QCOMPARE(menu->products.size(), named ? 1 : 0);
        // An unnamed product was skipped, so there is no first item to look into.
        if (!named)
            continue;
        const MenuItem& read = menu->products.first();
        QCOMPARE(read.name(), shown);
        QCOMPARE(read.variants().first().name, shown);
        QCOMPARE(read.variants().first().modifiers.first().name, shown);
    }
}

void TestMenu::searchText() {
    const Menu menu = Menu::fromEnvelope(object(kSampleMenuReply));
    // Name, category, then each variant followed by its own add-ons, in lower case with single
    // spaces between. The chutney appears twice because each variant brings its own.
    QCOMPARE(menu.products[0].searchText(),
             QStringLiteral("chicken momo starters steamed extra chutney fried extra chutney"));
    QCOMPARE(menu.products[1].searchText(), QStringLiteral("bottled water drinks no ice"));
    // Without a category, variants or add-ons only the name is left, with no trailing space.
    QCOMPARE(menu.products[2].searchText(), QStringLiteral("mystery"));
}

void TestMenu::matchCount_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("count");

    // Steamed and Fried each offer Extra Chutney; the item's own add-on is Cheese Dip.
    QTest::newRow("add-on under two variants counts twice") << "chutney" << 2;
    // Counts names, not letters: "Steamed" contains two but adds one.
    QTest::newRow("variant names") << "e" << 5; // Steamed, Extra Chutney x2, Fried, Cheese Dip
    // The blanks around the query are trimmed and case is ignored, so this finds "Cheese Dip".
    QTest::newRow("own add-on") << "  CHEESE " << 1;
    QTest::newRow("the item's own name does not count") << "momo" << 0;
    QTest::newRow("blank") << "   " << 0;
}

void TestMenu::matchCount() {
    QFETCH(QString, query);
    QFETCH(int, count);

    const MenuModifier chutney{"c", "Extra Chutney", 30};
    // The variants carry the same add-on and the item has a different one of its own, so the count
    // shows whether both levels are walked.
    const MenuItem momo =
        item("momo", "Chicken Momo", "s", "Starters",
             {{"v1", "Steamed", 1, {chutney}}, {"v2", "Fried", 2, {chutney}}}, {{"d", "Cheese Dip", 5}});
    QCOMPARE(momo.matchCount(query), count);
}

void TestMenu::visible_data() {
    QTest::addColumn<QVariant>("category"); // invalid: the quick menu
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("emptyQuickMenu");
    QTest::addColumn<QStringList>("shown");

    const QStringList all{"garlic-naan", "momo", "pizza", "cheese-naan", "lassi", "creme"};
    QTest::newRow("quick menu") << QVariant() << "" << false << QStringList{"quick-only", "lassi"};
    // With neither a category nor a search the quick menu is shown; when that is empty the whole
    // product list takes its place, so the grid does not start out blank.
    QTest::newRow("no quick menu: every product") << QVariant() << "" << true << all;
    QTest::newRow("a category, in the server's order")
        << QVariant("breads") << "" << false << QStringList{"garlic-naan", "cheese-naan"};
    QTest::newRow("a category nobody carries") << QVariant("soups") << "" << false << QStringList();
    QTest::newRow("blanks are no search") << QVariant("drinks") << "   " << false << QStringList{"lassi"};
    // Pizza comes before the cheese naan in the products, but matches only through its add-on, so
    // the name match moves ahead of it.
    QTest::newRow("names first, then the rest")
        << QVariant() << "cheese" << false << QStringList{"cheese-naan", "pizza"};
    // The chosen category is drinks, yet both hits are breads: a search covers all products. It
    // also ignores case.
    QTest::newRow("search ignores the category")
        << QVariant("drinks") << "NAAN" << false << QStringList{"garlic-naan", "cheese-naan"};
    QTest::newRow("through the category text") << QVariant() << "starters" << false << QStringList{"momo"};
    QTest::newRow("through a variant's add-on") << QVariant() << "chutney" << false << QStringList{"momo"};
    QTest::newRow("through a variant") << QVariant() << " mango " << false << QStringList{"lassi"};
    QTest::newRow("a quick-menu-only item is never found")
        << QVariant() << "basket" << false << QStringList();
    QTest::newRow("nothing matches") << QVariant() << "sushi" << false << QStringList();
    // The words belong to a variant and to its add-on. They match because the search text joins
    // them with a space, so a search can run across that border.
    QTest::newRow("across words of the search text")
        << QVariant() << "fried extra" << false << QStringList{"momo"};
    QTest::newRow("accents fold to lower case")
        << QVariant() << QStringLiteral("BRÛLÉE") << false << QStringList{"creme"};
    QTest::newRow("accented category")
        << QVariant() << QStringLiteral("dés") << false << QStringList{"creme"};
}

void TestMenu::visible() {
    QFETCH(QVariant, category);
    QFETCH(QString, search);
    QFETCH(bool, emptyQuickMenu);
    QFETCH(QStringList, shown);

    Menu menu = searchMenu();
    if (emptyQuickMenu)
        menu.quickMenu.clear();
    // An invalid value becomes no category, which stands for the quick menu; a valid one is passed
    // on as a chosen category, even if no product carries it.
    const std::optional<QString> chosen =
        category.isValid() ? std::optional(category.toString()) : std::nullopt;
    QCOMPARE(ids(visibleItems(menu, chosen, search)), shown);
}

void TestMenu::indexAgreesWithTheRule_data() {
    QTest::addColumn<QString>("search");

    // Chosen to stress the index: single letters with many hits, phrases across joined names such
    // as "chutney fried", blanks at either end, and accented letters that take more than one byte
    // in UTF-8.
    for (const char* q : {"a", "n", "naan", "an", "e", "extra", "extra chutney", "chutney fried", "momo s",
                          "steamed extra", "s ", " z", "é", "brû", "ts", "ese", "x"})
        QTest::newRow(q) << QString::fromUtf8(q);
}

// The index must find exactly what the item-by-item rule finds, in the same order.
void TestMenu::indexAgreesWithTheRule() {
    QFETCH(QString, search);

    const QList<MenuItem> products = nearMissProducts();
    Menu menu;
    menu.products = products;

    // No category and no quick menu are involved, so the search alone decides the result.
    // Comparing id lists checks the ranking as well as the matches.
    QCOMPARE(ids(visibleItems(menu, std::nullopt, search)), searchedByRule(products, search));
}

void TestMenu::indexFollowsReplacedProducts() {
    Menu menu = searchMenu();
    QCOMPARE(ids(visibleItems(menu, std::nullopt, "lassi")), QStringList{"lassi"});
    // Changes the list after a search has already run on it. An answer kept from the old products
    // would miss the new item.
    menu.products.append(item("lassi-2", "Salted Lassi"));
    QCOMPARE(ids(visibleItems(menu, std::nullopt, "lassi")), (QStringList{"lassi", "lassi-2"}));
    // The list keeps its length this time, so noticing a changed size is not enough. The new item
    // takes the first place and therefore leads the result.
    menu.products[0] = item("swap", "Lassi Float");
    QCOMPARE(ids(visibleItems(menu, std::nullopt, "lassi")), (QStringList{"swap", "lassi", "lassi-2"}));
}

// Searches come back from what the index kept (made ahead, or gone back to with Backspace) exactly as
// a new search would find them, however many came between; and what it keeps stays within its bounds.
void TestMenu::keptSearchesAnswerAsNewOnes() {
    const QList<MenuItem> products = nearMissProducts();
    // Holds one index for the whole run, so later searches meet whatever the earlier ones left in
    // it.
    const MenuSearchIndex index(products);
    QStringList queries;
    for (QChar a : u"anexsé")
        for (QChar b : u"anexs é")
            for (QChar c : u"ae")
                queries.append(QString(a) + b + c);
    // There must be more searches than the index may keep; otherwise none would be dropped, and
    // finding them again after that would go untested.
    QVERIFY(size_t(queries.size()) > MenuSearchIndex::kKeptSearches);
    // Three rounds over the same searches: the second runs backwards, so it starts with those used
    // last, and the third comes back to the ones left longest ago.
    for (int round = 0; round < 3; ++round) {
        for (qsizetype i = 0; i < queries.size(); ++i) {
            // Forwards, backwards and forwards again, each time back to one of the latest too, as
            // typing and Backspace go.
            const QString& q = queries[round == 1 ? queries.size() - 1 - i : i];
            QCOMPARE(ids(index.search(q)), searchedByRule(products, q));
            if (i >= 2) {
                // Two steps back in the current direction. Backwards, step i uses position size -
                // 1 - i, so step i - 2 used size + 1 - i; for i = 2 that is the last position.
                const QString& back = queries[round == 1 ? queries.size() + 1 - i : i - 2];
                QCOMPARE(ids(index.search(back)), searchedByRule(products, back));
            }
        }
        // The bound is checked after each full round, when far more searches have been asked than
        // may be kept.
        QVERIFY(index.keptSearches() <= MenuSearchIndex::kKeptSearches);
    }

    // Searches that each find every item of a big menu: the rows they hold are bounded too.
    QList<MenuItem> many;
    // The items share one name holding the whole alphabet, so each single letter finds all 50000
    // and a few kept answers already hold a great many rows.
    for (int i = 0; i < 50000; ++i)
        many.append(item(QString::number(i), QStringLiteral("abcdefghijklmnopqrstuvwxyz")));
    const MenuSearchIndex big(many);
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    for (qsizetype i = 0; i < letters.size(); ++i) {
        QCOMPARE(big.search(letters.mid(i, 1)).size(), many.size());
        // Checked after each search, as the limit on rows has to hold the whole way through and
        // not only at the end.
        QVERIFY(big.keptRows() <= MenuSearchIndex::kKeptRows);
    }
    QVERIFY(big.keptSearches() < size_t(letters.size())); // rows, not the count, set the bound here
    // Asked first of the letters, and some answers have been dropped since. It must come back
    // complete whether it was kept or has to be searched again.
    QCOMPARE(big.search(QStringLiteral("a")).size(), many.size());
}

KELVANE_TEST_GUILESS_MAIN(TestMenu)
#include "test_menu.moc"
