// ctest-label: unit
// The menu read straight from a reply's bytes is the menu the decoded document gives, field for field,
// across odd replies; what the direct reader is not sure of goes the long way, and a reply that cannot
// be read still fails with its clear error.

#include "core/api/http_reply.h"
#include "features/pos/menu/model/menu_provider.h"
#include "features/pos/menu/model/menu_reader.h"
#include "sample_menu_reply.h"

#include "core/file_log/file_log.h"
#include "support/test_main.h"
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <cmath>

namespace {

// The digits come from the absolute value and the sign is put in front by hand, so -0.0 gives "-0"
// and 0.0 gives "0". Seventeen significant digits are enough to tell any two different doubles
// apart, so two prices that differ in the last bit do not read alike.
QString number(double value) {
    // The sign of a zero counts: a price of -0 shows as "-0.00".
    return (std::signbit(value) ? QStringLiteral("-") : QString()) +
           QString::number(std::abs(value), 'g', 17);
}

// A missing text and an empty one read alike ("" either way), as they compare.
QString quoted(const QString& text) {
    // The quotes show where a text starts and ends, so a trailing space or an empty name can be
    // seen in a failed comparison.
    return u'"' + text + u'"';
}

// The add-ons stay in list order, so the same add-ons in another order count as a difference.
// Items and their variants both go through here.
QString modifiersText(const QList<MenuModifier>& modifiers) {
    QStringList parts;
    for (const MenuModifier& m : modifiers)
        parts.append(quoted(m.id) + u' ' + quoted(m.name) + u' ' + number(m.price));
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

// One line for an item. A missing category reads none without quotes, while an empty one reads "",
// so the two are told apart.
QString itemText(const MenuItem& item) {
    QStringList variants;
    for (const MenuVariant& v : item.variants())
        variants.append(quoted(v.id) + u' ' + quoted(v.name) + u' ' + number(v.price) + u' ' +
                        modifiersText(v.modifiers));
    QStringList areas;
    for (const QString& area : item.printingAreaIds())
        areas.append(quoted(area));
    // The nine texts go in through one arg() call, which fills the places in a single pass. With
    // chained calls a dish name holding "%1" would itself be filled in by the next call.
    return QStringLiteral("id %1 name %2 categoryId %3 price %4 category %5 exempt %6 variants [%7] "
                          "modifiers %8 areas [%9]")
        .arg(quoted(item.id()), quoted(item.name()), quoted(item.categoryId()), number(item.price()),
             item.category() ? quoted(*item.category()) : QStringLiteral("none"),
             item.isTaxExempt() ? QStringLiteral("yes") : QStringLiteral("no"),
             variants.join(QStringLiteral(", ")), modifiersText(item.modifiers()),
             areas.join(QStringLiteral(", ")));
}

// Every field of the menu, one line each, so that a difference shows where it is.
QString menuText(const Menu& menu) {
    // The prefixes keep the product list and the quick menu apart, so an item that lands in the
    // wrong list shows up. A menu with nothing in it gives an empty text.
    QStringList lines;
    for (const MenuCategory& c : menu.categories)
        lines.append(QStringLiteral("category ") + quoted(c.id) + u' ' + quoted(c.name));
    for (const MenuItem& item : menu.products)
        lines.append(QStringLiteral("product ") + itemText(item));
    for (const MenuItem& item : menu.quickMenu)
        lines.append(QStringLiteral("quick ") + itemText(item));
    return lines.join(u'\n');
}

// The menu or the error's words.
QString outcome(const std::function<Menu()>& read) {
    // Turning success and failure both into a text lets one QCOMPARE check two routes, including
    // that they fail with the same words. Another kind of exception is not caught here and fails
    // the test.
    try {
        return menuText(read());
    } catch (const MenuLoadError& error) {
        return QStringLiteral("error: ") + QString::fromUtf8(error.what());
    }
}

// The items are pasted in as raw bytes, not built as JSON, so a row can pass broken text: {"id":
// "a"}, with its comma becomes a list that ends in "},]".
QByteArray products(const QByteArray& items) {
    return R"({"data": {"products": [)" + items + "]}}";
}

// `count` items made by `item`, joined as a list's elements are.
QByteArray many(int count, const std::function<QByteArray(int)>& item) {
    // `item` gets the running index and may return more than one element, since its bytes are only
    // joined with commas.
    QByteArrayList items;
    for (int i = 0; i < count; ++i)
        items.append(item(i));
    return items.join(", ");
}

// Dish 300, for example, has the id itm-300, the category cat-6 (300 % 7) and the price 100 (100 +
// 300 % 50). The ids differ from dish to dish, so a dish lost, doubled or moved at the seam
// between two halves shows. "Egg" and "Ice" have no price and pa-kitchen has no name, which keeps
// missing fields in play as well.
QByteArray dish(int i) {
    const QByteArray n = QByteArray::number(i);
    return R"({"id": "itm-)" + n + R"(", "name": "Dish )" + n + R"(", "category_id": "cat-)" +
           QByteArray::number(i % 7) + R"(", "price": )" + QByteArray::number(100 + i % 50) +
           R"(, "category": "Category )" + QByteArray::number(i % 7) +
           R"(", "variants": [{"id": "v-)" + n + R"(", "name": "Large", "price": 9,
             "modifiers": [{"id": "m-1", "name": "Cheese", "price": 1}, {"id": "m-2", "name": "Egg"}]}],
           "modifiers": [{"id": "m-)" + n + R"(", "name": "Raita", "price": 80}, {"id": "m-3", "name": "Ice"}],
           "printingAreas": [{"id": "pa-bar", "name": "Bar"}, {"id": "pa-kitchen"}]})";
}

// What the file log says of left-out records, in order.
QStringList skippedInLog() {
    // The flush comes first so that lines still waiting to be written are in the file when it is
    // read. path() must hold a value here, which is why the caller sets the log's folder
    // beforehand.
    FileLog::flush();
    QFile log(FileLog::path().value());
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(log.readAll()).split(u'\n')) {
        // What stands before the words on a log line is cut away, so it plays no part when two
        // readings are compared.
        const qsizetype at = line.indexOf(QStringLiteral("skipped a bad "));
        if (at >= 0)
            lines.append(line.mid(at));
    }
    return lines;
}


} // namespace

// Qt Test runs a slot once for each row that its _data partner adds. The decoded document is the
// yardstick throughout: a body is decoded with decodeJsonBody, turned into a menu by
// menuFromReply, and the byte readers have to agree with that. Replies that decode to an object
// belong in the first and third tables, the others in the second.
class TestMenuReader : public QObject {
    Q_OBJECT

private slots:
    void sameMenuAsTheDocument_data();
    void sameMenuAsTheDocument();
    void unreadableReplies_data();
    void unreadableReplies();
    void longListsReadInTwo_data();
    void longListsReadInTwo();
};

void TestMenuReader::sameMenuAsTheDocument_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("direct"); // the direct reader takes it; else it goes the long way

    QTest::newRow("the server's shape") << kSampleMenuReply << true;
    QTest::newRow("empty object") << QByteArray("{}") << true;
    // These are the four characters JSON counts as space: blank, tab, carriage return and line
    // feed. The form feed in the unreadable replies is not one of them.
    QTest::newRow("spaces around and between")
        << QByteArray(" \r\n\t{ \"data\" :\n{ \"products\" : [ { \"id\" : \"a\" , \"price\" : 2 } ] } }\n ")
        << true;
    QTest::newRow("data a list") << QByteArray(R"({"data": [{"products": []}]})") << true;
    QTest::newRow("data null") << QByteArray(R"({"data": null})") << true;
    QTest::newRow("products an object") << QByteArray(R"({"data": {"products": {"id": "a"}}})") << true;
    // The object inside the inner list looks like an item but is not an element of the products
    // list itself, so it must be treated just as the document treats it.
    QTest::newRow("elements that are not objects")
        << products(R"(1, "x", null, true, [], [{"price": 1, "id": "in a list"}], {"price": 1, "id": "a"})")
        << true;
    QTest::newRow("only a quick menu")
        << QByteArray(R"({"data": {"quickmenu": [{"price": 1, "id": "q", "name": "Quick"}]}})") << true;
    // Each item has a price so that a missing one is not what decides the row. 9223372036854775807
    // is the largest signed 64-bit number and the one ending in 808 is just past it, so an id's
    // digits can outgrow an integer. 1e2 and 7.0 are whole numbers in another spelling, and their
    // id text has to match the document's.
    QTest::newRow("ids of every kind")
        << products(R"({"price": 1, "id": 7}, {"price": 1, "id": -0}, {"price": 1, "id": 12.5},
                       {"price": 1, "id": 1e2}, {"price": 1, "id": 7.0}, {"price": 1, "id": -3},
                       {"price": 1, "id": 9223372036854775807}, {"price": 1, "id": -9223372036854775808},
                       {"price": 1, "id": 9223372036854775808}, {"price": 1, "id": true},
                       {"price": 1, "id": false}, {"price": 1, "id": null},
                       {"price": 1, "id": {"b": 1, "a": [2, "x"]}}, {"price": 1, "id": []},
                       {"price": 1, "id": ""}, {"price": 1})")
        << true;
    // Here 1e400 stands in quotes, so it is a text that the price has to make sense of and the
    // body still decodes. Bare, the same number makes the whole reply unreadable. The zeros with
    // and without a sign rely on number() showing the sign.
    QTest::newRow("prices of every kind")
        << products(R"({"price": "12.50"}, {"price": " 12.5 "}, {"price": "abc"}, {"price": null},
                       {"price": true}, {"price": -0}, {"price": -0.0}, {"price": 0.0}, {"price": 0},
                       {"price": 1e-5}, {"price": 1E3}, {"price": 2.5e+2}, {"price": -7.25},
                       {"price": 123456789012345678}, {"price": 0.1}, {"price": {"x": 1}},
                       {"price": ["1"]}, {"price": "1e400"}, {"price": "0x10"}, {"price": ""})")
        << true;
    QTest::newRow("tax exempt of every kind")
        << products(R"({"price": 1, "isTaxExempt": true}, {"price": 1, "isTaxExempt": "true"},
                       {"price": 1, "isTaxExempt": 1}, {"price": 1, "isTaxExempt": false},
                       {"price": 1, "isTaxExempt": null}, {"price": 1, "isTaxExempt": {}})")
        << true;
    QTest::newRow("category of every kind")
        << products(
               R"({"price": 1, "id": "none"}, {"price": 1, "category": null}, {"price": 1, "category": ""},
                       {"price": 1, "category": 5}, {"price": 1, "category": "Drinks"},
                       {"price": 1, "category": ["Drinks"]}, {"price": 1, "category_id": null},
                       {"price": 1, "category_id": 6.5})")
        << true;
    QTest::newRow("escapes")
        << products(R"({"price": 1, "id": "e\"1\\\/", "name": "Caf\u00e9 \"Deluxe\"\n\t\b\f\r",
                        "category": "\ud83c\udf55 Pizza \u0041\u00DF", "category_id": "\u0000"})")
        << true;
    QTest::newRow("a key written with escapes")
        << products(R"({"n\u0061me": "Escaped key", "\u0069d": "k", "price": 5})") << true;
    // The bytes cover UTF-8 sequences of two (C3 A8), three (E0 A4 95) and four (F0 9F 8D 95)
    // bytes. 7F may stand unescaped in a JSON text, as just the characters below 20 hex need an
    // escape.
    QTest::newRow("text beyond ASCII")
        << products("{\"price\": 1, \"name\": \"Cr\xC3\xA8me Br\xC3\xBBl\xC3\xA9\xC3\xA9 \xF0\x9F\x8D\x95 "
                    "\xE0\xA4\x95\", "
                    "\"category\": \"D\xC3\x89SSERTS\", \"x\": \"\x7F\"}")
        << true;
    QTest::newRow("printing areas of every kind")
        << products(
               R"({"price": 1, "printingAreas": [{"id": 7}, {"name": "x"}, "text", {"id": null}, {"id": "pa"},
                        {"id": 2.5}, 3, {"id": {"deep": true}}, {"id": true}]},
                       {"price": 1, "printingAreas": "pa"}, {"price": 1, "printingAreas": {"id": "pa"}},
                       {"price": 1, "printingAreas": null})")
        << true;
    QTest::newRow("variants and add-ons of odd shapes")
        << products(R"({"price": 1, "variants": "x", "modifiers": 5},
                       {"variants": [1, {"id": "v", "modifiers": {"a": 1}}, {"name": "Large", "price": "9"}],
                        "modifiers": [null, {"id": 3, "name": 4, "price": "1.5"}, {"price": -0.0}]})")
        << true;
    QTest::newRow("keys beside the data") << QByteArray(R"({"message": "ok", "meta": {"took": 1.5e-3,
        "tags": [null, true, false, -1, "x"]}, "data": {"products": [{"id": "a", "price": 350.75}]}})")
                                          << true;
    // The names data, products and quickmenu turn up at levels where they mean nothing to the
    // menu. A key counts by where it stands, not by its name alone.
    QTest::newRow("keys read elsewhere, and unknown keys")
        << QByteArray(R"({"products": [{"id": "top"}], "data": {"id": "x", "data": [1],
                          "products": [{"data": {"products": [1]}, "quickmenu": 3, "variants2": [],
                          "id": "a", "price": 1, "x": {"y": [[[[["deep"]]]]], "z": -1.5E-7}}]}, "quickmenu": []})")
        << true;

    // The long way: what the direct reader is not sure of.
    QTest::newRow("an item's key twice") << products(R"({"id": "a", "id": "b"})") << false;
    QTest::newRow("an area's id twice")
        << products(R"({"printingAreas": [{"id": "a", "id": "b"}]})") << false;
    // The direct reader does not choose between two values for one key. It gives nothing, and the
    // document decides what the menu is.
    QTest::newRow("data twice")
        << QByteArray(R"({"data": {"products": [{"id": "a"}]}, "data": {"products": [{"id": "b"}]}})")
        << false;
    QTest::newRow("a key twice, once escaped") << products(R"({"name": "a", "n\u0061me": "b"})") << false;
    QTest::newRow("half a surrogate pair") << products(R"({"name": "\ud800"})") << false;
    QTest::newRow("a lone low surrogate") << products(R"({"name": "\udc00x"})") << false;
    QTest::newRow("a noncharacter") << products("{\"name\": \"a\xEF\xBF\xBF\"}") << false;
    // The same character U+FFFF as in the row above, but written as an escape: this one is read
    // directly, while the raw bytes EF BF BF go the long way.
    QTest::newRow("a noncharacter escaped") << products(R"({"name": "a\uffff"})") << true;
    QTest::newRow("a number of 40 digits")
        << products(R"({"price": 1234567890123456789012345678901234567890})") << false;
    // Strict JSON has no such numbers, yet the decoder accepts this body, as the test checks. The
    // direct reader must then hand it over and not call the reply unreadable. The rows down to the
    // raw line break work the same way.
    QTest::newRow("a point without decimals") << products(R"({"price": 1., "id": 2.})") << false;
    QTest::newRow("decimals without a leading digit") << products(R"({"price": .5})") << false;
    QTest::newRow("an unknown escape") << products(R"({"name": "a\x"})") << false;
    QTest::newRow("a raw line break in a text") << products("{\"name\": \"a\nb\"}") << false;
    QTest::newRow("nesting deeper than a menu's")
        << products(
               R"({"x": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})")
        << false;
}

void TestMenuReader::sameMenuAsTheDocument() {
    QFETCH(QByteArray, body);
    QFETCH(bool, direct);

    // A body that does not decode to an object would make this row say nothing about menus; it
    // belongs in unreadableReplies.
    const QJsonValue decoded = decodeJsonBody(body);
    QVERIFY(decoded.isObject());
    // This pins down the route. Without it a direct reader that gave up on each reply would still
    // pass the comparison below, as the long way would supply the menu.
    QCOMPARE(readMenuDirectly(body).has_value(), direct);
    QCOMPARE(outcome([&] { return menuFromReplyBytes(200, body); }),
             outcome([&] { return menuFromReply(200, decoded); }));
}

// Each body must be refused by the decoder and by the direct reader alike, so nothing here may be
// a spelling the decoder lets through.
void TestMenuReader::unreadableReplies_data() {
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("spaces") << QByteArray(" \n ");
    QTest::newRow("a list") << QByteArray(R"([{"data": {}}])");
    QTest::newRow("a text") << QByteArray(R"("menu")");
    QTest::newRow("not JSON") << QByteArray("<html>");
    // products() still adds "]}}" at the end, but the name's quote was not closed, so those
    // brackets become part of the text and the object stays open.
    QTest::newRow("cut short") << products(R"({"id": "a", "name": "Cut)");
    QTest::newRow("cut after a member") << QByteArray(R"({"data": {},)");
    QTest::newRow("something after the object") << QByteArray(R"({"data": {}} x)");
    QTest::newRow("two objects") << QByteArray(R"({"data": {}}{})");
    QTest::newRow("a trailing comma") << products(R"({"id": "a"},)");
    QTest::newRow("a leading zero") << products(R"({"price": 012})");
    QTest::newRow("a plus sign") << products(R"({"price": +1})");
    // A double ends near 1.8e308, so this number has no finite value.
    QTest::newRow("a number too large") << products(R"({"price": 1e400})");
    // The number sits under a key the menu does not use. Skipped values have to be checked too, or
    // the direct reader would accept a reply that the decoder refuses.
    QTest::newRow("a number too small") << products(R"({"x": 1e-400})");
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{\"data\": {}}");
    QTest::newRow("a form feed before it") << QByteArray("\f{\"data\": {}}");
    // The length 13 is the 12 characters of the object plus the zero byte. Without it the array
    // would end before the zero and hold a readable reply.
    QTest::newRow("a zero byte after it") << QByteArray("{\"data\": {}}\0", 13);
    QTest::newRow("a key without quotes") << QByteArray(R"({data: {}})");
    QTest::newRow("single quotes") << QByteArray(R"({'data': {}})");
    QTest::newRow("a short \\u escape") << products(R"({"name": "a\u12"})");
    // C3 announces a second byte, but the closing quote follows.
    QTest::newRow("bytes that are not UTF-8") << products("{\"name\": \"a\xC3\"}");
    // C0 AF spells "/" in two bytes where one is enough, which UTF-8 forbids.
    QTest::newRow("an overlong form") << products("{\"name\": \"\xC0\xAF\"}");
    // ED A0 80 would be U+D800. As an escape, half a pair still decodes and goes the long way; as
    // raw bytes it makes the reply unreadable.
    QTest::newRow("a surrogate in UTF-8") << products("{\"name\": \"\xED\xA0\x80\"}");
    // F4 90 80 80 works out to U+110000, one past the last code point.
    QTest::newRow("beyond U+10FFFF") << products("{\"name\": \"\xF4\x90\x80\x80\"}");
    QTest::newRow("a misspelt word") << products(R"({"isTaxExempt": tru})");
    QTest::newRow("a word run on") << products(R"({"isTaxExempt": truex})");
}

void TestMenuReader::unreadableReplies() {
    QFETCH(QByteArray, body);

    QVERIFY(!decodeJsonBody(body).isObject());
    QVERIFY(!readMenuDirectly(body));
    // The words are compared in full, so a reply that both readers refuse still has to end in this
    // message and not in an empty menu.
    QCOMPARE(outcome([&] { return menuFromReplyBytes(200, body); }),
             QStringLiteral("error: The menu reply is not a JSON object."));
}

void TestMenuReader::longListsReadInTwo_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("direct");
    QTest::addColumn<bool>("inTwo"); // the worker's half was taken

    QTest::newRow("items with variants, add-ons and areas") << products(many(400, dish)) << true << true;
    // Even items hold "}, {" inside their texts, some followed by an escaped key, so a place that
    // looks like the gap between two items may lie within a name. A split made there would cut a
    // text in half.
    QTest::newRow("texts holding a list's punctuation")
        << products(many(400, [](int i) {
               return i % 2 ? dish(i)
                            : R"({"id": "t}, {\"category\": \"x\"}, {", "name": "}, {\"isTaxExempt\": 1}, {", )"
                              R"("price": 5, "category": "}, {"})";
           }))
        << true << true;
    // The indexes 0, 37, 74 and so on up to 370 have no price: eleven items, six of them below 200
    // and five above, so both threads have records to leave out and to log.
    QTest::newRow("items left out in both halves")
        << products(many(400, [](int i) {
               return i % 37 ? dish(i) : R"({"id": "no-price-)" + QByteArray::number(i) + R"(", "name": "X"})";
           }))
        << true << true;
    // One doubtful item late in the list makes the whole direct reading give nothing. The part
    // that was read well is not handed out as a shorter menu.
    QTest::newRow("a key twice in the second half")
        << products(many(400, [](int i) { return i == 300 ? QByteArray(R"({"id": "a", "id": "b"})") : dish(i); }))
        << false << false;
    QTest::newRow("a text the direct reader is not sure of in the second half")
        << products(many(400, [](int i) { return i == 350 ? QByteArray(R"({"name": "\ud800"})") : dish(i); }))
        << false << false;
    QTest::newRow("a long quick menu after a short list")
        << QByteArray(R"({"data": {"products": [)" + many(3, dish) + R"(], "quickmenu": [)" + many(400, dish) +
                      "]}}")
        << true << true;
    // Most of the bytes lie in meta, whose records look just like products. A split point found
    // there is outside the list, so the worker's half must be dropped while the direct reading
    // itself still succeeds.
    QTest::newRow("item-like records past the list's end")
        << QByteArray(R"({"data": {"products": [)" + many(20, dish) + R"(]}, "meta": [)" + many(400, dish) +
                      "]}")
        << true << false;
    // Each third entry adds four elements at once: a number, a text, a list with an object in it
    // and a null.
    QTest::newRow("elements that are not objects between the items")
        << products(many(400, [](int i) { return i % 3 ? dish(i) : QByteArray(R"(7, "x", [{"id": 1}], null)"); }))
        << true << true;
}

// A long list read by two threads gives what one thread reading it all gives, and the document.
void TestMenuReader::longListsReadInTwo() {
    QFETCH(QByteArray, body);
    QFETCH(bool, direct);
    QFETCH(bool, inTwo);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    FileLog::setFolderResolver([&folder] { return folder.path(); });
    // The guard is declared after the folder and so runs before the folder goes. The resolver,
    // which holds a reference to it, is then taken away in time even when a failed check returns
    // early.
    const auto restore = qScopeGuard([] { FileLog::setFolderResolver({}); });

    FileLog::restartRun();
    const QJsonValue decoded = decodeJsonBody(body);
    QVERIFY(decoded.isObject());
    const QString document = outcome([&] { return menuFromReply(200, decoded); });
    // Taken before the direct reading starts, so that these lines are known to come from the
    // document's route alone.
    const QStringList documentSkipped = skippedInLog();

    DirectMenuSplit split;
    // The bodies are far longer than 1024 bytes, so a list is long enough to be split. The same
    // struct brings back in `used` whether the worker's half was taken.
    split.fromBytes = 1024;
    const std::optional<Menu> read = readMenuDirectly(body, &split);
    QCOMPARE(read.has_value(), direct);
    QCOMPARE(split.used, inTwo);
    if (read) {
        QCOMPARE(menuText(*read), document);
        // Each left-out record said once, in the order of the reply.
        QCOMPARE(skippedInLog().mid(documentSkipped.size()), documentSkipped);
    }
    // The full route comes last because it may add lines to the log that was compared above. It
    // must give the document's menu even for the rows where the direct reading gave nothing.
    QCOMPARE(outcome([&] { return menuFromReplyBytes(200, body); }), document);
}

KELVANE_TEST_GUILESS_MAIN(TestMenuReader)
#include "test_menu_reader.moc"
