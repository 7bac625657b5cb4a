// ctest-label: unit
// Orders relayed from phones, guests and other tills read into kitchen ticket lines: dropped items,
// names, print areas, add-ons, and payloads that carry no order.

#include "features/printing/model/relayed_kot.h"

#include "support/log_capture.h"

#include "support/test_main.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Text that does not parse gives an empty object and no error, so a mistyped literal reads as an
// order without fields.
QJsonObject relayedJson(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Puts a line into one text so that a table row can state the whole result, as in "2 x Lassi
// (Sweet) + Ice, 3x Mint @ note no sugar p2 comp". Optional parts appear only when set, but the
// "@" is always written, so a line without print areas has nothing after it. The amount is not
// included.
QString described(const std::optional<PrintLine>& line) {
    if (!line)
        return QStringLiteral("dropped");
    QString text = QString::number(line->quantity) + QStringLiteral(" x ") + line->name;
    if (line->variant)
        text += QStringLiteral(" (") + *line->variant + u')';
    if (!line->modifiers.isEmpty())
        text += QStringLiteral(" + ") + line->modifiers.join(QStringLiteral(", "));
    text += QStringLiteral(" @") + line->areaIds.join(u',');
    if (line->note)
        text += QStringLiteral(" note ") + *line->note;
    // A priority of 0 means none and is left out of the text.
    if (line->priority > 0)
        text += QStringLiteral(" p") + QString::number(line->priority);
    if (line->complimentary)
        text += QStringLiteral(" comp");
    return text;
}

} // namespace

class TestRelayedKot : public QObject {
    Q_OBJECT

private slots:
    void oneItem_data();
    void oneItem();
    void anOrder();
    void tableNames_data();
    void tableNames();
    void anUnreadableStaffOrTableIsAnUnreadableOrder();
    void everyItemCancelledGivesNoLines();
    void fromAJob_data();
    void fromAJob();
};

void TestRelayedKot::oneItem_data() {
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QString>("line");
    // The status decides by itself: the quantity of 2 would otherwise give a line.
    QTest::newRow("cancelled") << QByteArray(
                                      R"({"status":"CANCELLED","quantity":2,"itemNameAtOrder":"Momo"})")
                               << "dropped";
    QTest::newRow("quantity 0") << QByteArray(R"({"quantity":0,"itemNameAtOrder":"Momo"})") << "dropped";
    // A number sent as text is accepted. Text that is no number does not fall back to 1 but drops
    // the item, as the next row shows.
    QTest::newRow("quantity as a whole-number text")
        << QByteArray(R"({"quantity":"3","itemNameAtOrder":"Momo"})") << "3 x Momo @";
    QTest::newRow("quantity as a text that is no number")
        << QByteArray(R"({"quantity":"three","itemNameAtOrder":"Momo"})") << "dropped";
    // An empty name at order is still a name and stops the search, which leaves the two spaces
    // before the "@". Only a missing one lets the menu item's name be used.
    QTest::newRow("the name at order first")
        << QByteArray(R"({"quantity":1,"itemNameAtOrder":"","menuItem":{"name":"Momo"},"customName":"X"})")
        << "1 x  @";
    QTest::newRow("the menu item's name next")
        << QByteArray(R"({"quantity":1,"menuItem":{"name":"Momo"},"customName":"X"})") << "1 x Momo @";
    // A null menu item counts as absent and is no error. One given as plain text is an error; see
    // anOrder().
    QTest::newRow("a custom name when the menu item is null")
        << QByteArray(R"({"quantity":1,"menuItem":null,"customName":"Chef's soup"})") << "1 x Chef's soup @";
    QTest::newRow("no name at all") << QByteArray(R"({"quantity":1})") << "1 x Item @";
    // The item's own areas replace those of the menu item: pa-kitchen is not added to pa-bar.
    QTest::newRow("its own print areas win")
        << QByteArray(
               R"({"quantity":1,"itemNameAtOrder":"Momo","customPrintingAreas":[{"printingAreaId":"pa-bar"}],
                          "menuItem":{"printingAreas":[{"id":"pa-kitchen"}]}})")
        << "1 x Momo @pa-bar";
    // An empty list counts as having no areas of its own.
    QTest::newRow("no areas of its own: the menu item's")
        << QByteArray(R"({"quantity":1,"itemNameAtOrder":"Momo","customPrintingAreas":[],
                          "menuItem":{"printingAreas":[{"id":"pa-kitchen"}]}})")
        << "1 x Momo @pa-kitchen";
    // The nested printingArea id comes before printingAreaId, and that before id, so the first
    // entry gives a1 and the second a2. A plain text is an id itself. An id that is a number, a
    // bare number and null are passed over without losing the rest of the line.
    QTest::newRow("every shape of an area id")
        << QByteArray(R"({"quantity":1,"itemNameAtOrder":"Momo","customPrintingAreas":[
                          {"printingArea":{"id":"a1"},"printingAreaId":"x","id":"y"},{"printingAreaId":"a2","id":"y"},
                          {"id":"a3"},"a4",{"printingArea":{"id":7}},5,null]})")
        << "1 x Momo @a1,a2,a3,a4";
    // An add-on's name may stand on the entry or inside its "modifier". A count of 3 is written in
    // front as "3x", while an entry without a count gets no number.
    QTest::newRow("variant, add-ons, note, priority, complimentary")
        << QByteArray(R"({"quantity":2,"itemNameAtOrder":"Lassi","variant":{"name":"Sweet"},
                          "orderItemModifiers":[{"name":"Ice"},{"modifier":{"name":"Mint"},"count":3}],
                          "note":"no sugar","priority":2,"isComplimentary":true,"price":440})")
        << "2 x Lassi (Sweet) + Ice, 3x Mint @ note no sugar p2 comp";
    QTest::newRow("complimentary only when it is the boolean true")
        << QByteArray(R"({"quantity":1,"itemNameAtOrder":"Momo","isComplimentary":"true"})") << "1 x Momo @";
}

void TestRelayedKot::oneItem() {
    QFETCH(QByteArray, item);
    QFETCH(QString, line);
    const QJsonObject object = QJsonDocument::fromJson(item).object();
    // A mistyped row would parse to an empty object; it fails here and is not read as an item
    // without fields.
    QVERIFY(!object.isEmpty());
    QCOMPARE(described(RelayedKot::_line(object)), line);
}

void TestRelayedKot::anOrder() {
    // Has to exist before fromOrder() runs, to catch the messages about skipped items.
    LogCapture log;
    // Of the six entries only Momo and Tea become lines. The bare text and the cancelled Soup are
    // left out without a message. A menuItem that is text and a variant that is a number make
    // their items unreadable, yet the items after them are still read.
    const RelayedKot kot = RelayedKot::fromOrder(relayedJson(R"({
        "orderNumber": 105, "note": "birthday", "source": "QR_TABLE",
        "staff": {"fullName": "  Bikash Lama "}, "table": {"name": " T7 "},
        "orderItems": [
            {"quantity": 1, "itemNameAtOrder": "Momo", "price": 350},
            "not an item",
            {"quantity": 1, "menuItem": "Momo"},
            {"quantity": 1, "itemNameAtOrder": "Lassi", "variant": 3},
            {"quantity": 2, "status": "CANCELLED", "itemNameAtOrder": "Soup"},
            {"quantity": 1, "itemNameAtOrder": "Tea"}
        ]})"));
    // The number in the JSON becomes text.
    QCOMPARE(kot.orderNumber, QStringLiteral("105"));
    // Spaces around the table and staff names are cut off.
    QCOMPARE(kot.tableName, std::optional<QString>("T7"));
    QCOMPARE(kot.staffName, std::optional<QString>("Bikash Lama"));
    QCOMPARE(kot.note, std::optional<QString>("birthday"));
    QVERIFY(kot.qrOrder);
    QStringList names;
    for (const PrintLine& line : kot.lines)
        names.append(line.name);
    QCOMPARE(names, (QStringList{"Momo", "Tea"}));
    QCOMPARE(kot.lines.first().amount, 350.0);
    // Two unreadable items skipped, each said so; the cancelled one left out silently.
    const QStringList skipped = log.messages(QStringLiteral("print"));
    // The count is checked first, so the indexes below exist. Each message names the field that
    // could not be read.
    QCOMPARE(skipped.size(), 2);
    QVERIFY(skipped[0].startsWith(QStringLiteral("skipped a bad KOT line: \"menuItem\"")));
    QVERIFY(skipped[1].startsWith(QStringLiteral("skipped a bad KOT line: \"variant\"")));
}

void TestRelayedKot::tableNames_data() {
    QTest::addColumn<std::optional<QString>>("given");
    QTest::addColumn<QByteArray>("order");
    QTest::addColumn<std::optional<QString>>("tableName");
    // A given name is trimmed, and beats the order's own table.
    QTest::newRow("the given one wins")
        << std::optional<QString>(" T1 ") << QByteArray(R"({"table":{"name":"T7"}})")
        << std::optional<QString>("T1");
    QTest::newRow("else the order's table")
        << std::optional<QString>() << QByteArray(R"({"table":{"name":"T7"}})")
        << std::optional<QString>("T7");
    // A blank name that was given still counts as given: after trimming the result is no table,
    // and T7 is not used in its place. Only an absent name falls back to the order.
    QTest::newRow("an empty one is none")
        << std::optional<QString>("  ") << QByteArray(R"({"table":{"name":"T7"}})")
        << std::optional<QString>();
    // Null for the table or the staff means none and raises no error, unlike a value of the wrong
    // kind.
    QTest::newRow("no table at all") << std::optional<QString>()
                                     << QByteArray(R"({"table":null,"staff":null})")
                                     << std::optional<QString>();
}

void TestRelayedKot::tableNames() {
    QFETCH(std::optional<QString>, given);
    QFETCH(QByteArray, order);
    QFETCH(std::optional<QString>, tableName);
    const RelayedKot kot = RelayedKot::fromOrder(QJsonDocument::fromJson(order).object(), given);
    QCOMPARE(kot.tableName, tableName);
    // None of these orders has items, a number or a source. Each missing part gives an empty value
    // and the order is still read.
    QVERIFY(kot.lines.isEmpty());
    QCOMPARE(kot.orderNumber, QString());
    QVERIFY(!kot.qrOrder);
}

// A bad item costs only its own line, but staff or a table of the wrong kind fails the whole
// order, and the exception reaches the caller.
void TestRelayedKot::anUnreadableStaffOrTableIsAnUnreadableOrder() {
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             RelayedKot::fromOrder(relayedJson(R"({"staff":"Mina"})")));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             RelayedKot::fromOrder(relayedJson(R"({"table":["T1"]})")));
}

// An order with nothing left to cook is still a valid order. It gives an empty list and no
// exception, so a caller has to check for lines itself.
void TestRelayedKot::everyItemCancelledGivesNoLines() {
    const RelayedKot kot = RelayedKot::fromOrder(relayedJson(R"({"orderItems":[
        {"quantity":1,"status":"CANCELLED","itemNameAtOrder":"Momo"},
        {"quantity":2,"status":"CANCELLED","itemNameAtOrder":"Tea"}]})"));
    QVERIFY(kot.lines.isEmpty());
}

void TestRelayedKot::fromAJob_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("read");
    QTest::addColumn<std::optional<QString>>("tableName");
    // The payload's tableName is used as the given name, so T3 beats the T9 inside the order.
    QTest::newRow("an order object, the payload's table name")
        << QByteArray(R"({"tableName":"T3","order":{"table":{"name":"T9"},"orderItems":[]}})") << true
        << std::optional<QString>("T3");
    QTest::newRow("without a table name of its own")
        << QByteArray(R"({"order":{"table":{"name":"T9"}}})") << true << std::optional<QString>("T9");
    // An order has to be a JSON object. One packed into a text is not unpacked, even though the
    // text holds valid JSON.
    QTest::newRow("an order given as text")
        << QByteArray(R"({"order":"{\"orderItems\":[]}"})") << false << std::optional<QString>();
    // A payload without an order gives no value and does not throw.
    QTest::newRow("no order") << QByteArray(R"({"bytesB64":"AAAA"})") << false << std::optional<QString>();
}

void TestRelayedKot::fromAJob() {
    QFETCH(QByteArray, payload);
    QFETCH(bool, read);
    QFETCH(std::optional<QString>, tableName);
    const std::optional<RelayedKot> kot = RelayedKot::fromJob(QJsonDocument::fromJson(payload).object());
    QCOMPARE(kot.has_value(), read);
    // The table name is compared only when there is an order to look at; rows that are not read
    // leave that column empty.
    if (kot)
        QCOMPARE(kot->tableName, tableName);
}

KELVANE_TEST_GUILESS_MAIN(TestRelayedKot)
#include "test_relayed_kot.moc"
