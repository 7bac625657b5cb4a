// ctest-label: unit
// Reading a table's session and the arithmetic the tables screens take from it: which replies are a
// free table and which must fail, how equal items group into lines, and what is pending and billed.

#include "features/tables/model/table_session.h"

#include "core/api/server_refusal.h"

#include "core/reusable_widget/text_cut.h"
#include "support/test_main.h"
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

namespace {

// Q_ASSERT is compiled out of release builds, where a broken literal would read as an empty object
// instead of stopping the test.
QJsonObject object(const QByteArray& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    Q_ASSERT(document.isObject());
    return document.object();
}

SessionItem itemFrom(const QByteArray& json) {
    return SessionItem::fromJson(object(json));
}

// One order holding the items given as a JSON list.
SessionOrder orderOf(const QByteArray& items) {
    // The list is spliced in as it stands, brackets included, so a malformed one breaks the whole
    // document and trips the assertion in object().
    return SessionOrder::fromJson(object(R"({"id": "o1", "orderItems": )" + items + "}"));
}

// Apart from the id and the orders the session has no fields, so the rest takes its values for
// absent input.
TableSession sessionOf(const QByteArray& orders) {
    return TableSession::fromJson(object(R"({"id": "s1", "orders": )" + orders + "}"));
}

// Sets the raw bytes as well as the body decoded from them, so the two always agree. An empty body
// and text that is not JSON have to lead to different results in replies().
HttpReply reply(int status, const QByteArray& body) {
    HttpReply r;
    r.status = status;
    r.method = QStringLiteral("GET");
    r.path = QStringLiteral("/pos-tables/session/t1");
    r.bytes = body;
    r.body = decodeJsonBody(body);
    return r;
}

// Reduces lines to their summed quantities, which checks the number of lines and their order in
// one comparison.
QList<int> quantities(const QList<SessionLine>& lines) {
    QList<int> out;
    for (const SessionLine& line : lines)
        out << line.quantity();
    return out;
}

QStringList orderIds(const QList<SessionOrder>& orders) {
    QStringList out;
    for (const SessionOrder& order : orders)
        out << order.id;
    return out;
}

// The outcomes told apart for fromReply: no session, a session, a thrown ServerRefusal and a
// thrown TableSessionReplyError.
enum class Read { free, busy, refusal, badReply };

} // namespace

// Needed for Read to be a test column. The macro specialises a Qt template, so it has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Read)

class TestTableSession : public QObject {
    Q_OBJECT

private slots:
    void readsASession();
    void tableThatIsNotAnObject();
    void itemName_data();
    void itemName();
    void nestedThatIsNotAnObjectSkipsTheRecord_data();
    void nestedThatIsNotAnObjectSkipsTheRecord();
    void aSessionWithABadNestedObjectCannotBeRead();
    void guestCount_data();
    void guestCount();
    void labels();
    void envelope_data();
    void envelope();
    void replies_data();
    void replies();

    void grouping_data();
    void grouping();
    void aGroupShowsItsFirstItem();
    void counts();
    void statusCountsOnlyKnownLiveStatuses_data();
    void statusCountsOnlyKnownLiveStatuses();
    void itemCountsForCheckout();
    void newestFirst();
};

void TestTableSession::readsASession() {
    const TableSession s = TableSession::fromJson(object(R"({
        "id": "ses-9", "table": {"id": 42, "name": "T4"}, "tableId": "ignored", "guestCount": 4,
        "openedBy": {"fullName": "Asha Rai"}, "isMerged": true,
        "mergedTables": [{"table": {"name": "T4"}}, {"name": "T5"}, {}, 7],
        "orders": [{"id": "o1", "orderNumber": 104, "createdAt": "2026-03-02T10:15:00Z",
                    "staff": {"fullName": "Bikash"}, "note": "no rush",
                    "orderItems": [{"id": "i1", "menuItemId": "m1", "itemNameAtOrder": "Momo",
                                    "variant": {"name": "Steamed"}, "quantity": "2", "price": "640.5",
                                    "status": "SERVED", "note": "less oil", "priority": 1,
                                    "refundedQuantity": 0, "isComplimentary": true,
                                    "orderItemModifiers": [{"modifier": {"name": "Chutney"}, "count": 2},
                                                           {"name": "Spicy"}]}]}],
        "tableHistories": [{"type": "MERGE", "description": "Merged", "item_names": ["Momo", 3],
                            "itemNames": ["not used"], "createdAt": "2026-03-02T10:00:00Z",
                            "actionBy": {"fullName": "Asha Rai"}},
                           {"type": "OPEN", "itemNames": ["Tea"]}]})"));
    QCOMPARE(s.id, QStringLiteral("ses-9"));
    // The id inside "table" wins over "tableId", and the number 42 becomes text.
    QCOMPARE(s.tableId, QStringLiteral("42"));
    QCOMPARE(s.name, QStringLiteral("T4"));
    QCOMPARE(s.guestCount, std::optional<int>(4));
    QCOMPARE(s.openedBy, std::optional<QString>("Asha Rai"));
    QVERIFY(s.isMerged);
    QCOMPARE(s.mergedTables.size(), 3); // the number is not an object
    QCOMPARE(s.mergedTables[0].name, QStringLiteral("T4"));
    QCOMPARE(s.mergedTables[1].name, QStringLiteral("T5"));
    // An empty object is still a merged table, just one without a name.
    QCOMPARE(s.mergedTables[2].name, QString());

    QCOMPARE(s.orders.size(), 1);
    const SessionOrder& order = s.orders[0];
    QCOMPARE(order.orderNumber, QStringLiteral("104"));
    QVERIFY(order.createdAt);
    // The time is converted to local time but stays the same instant. Comparing it in UTC on the
    // next line makes the test independent of the machine's time zone.
    QCOMPARE(order.createdAt->timeSpec(), Qt::LocalTime);
    QCOMPARE(order.createdAt->toUTC(), QDateTime(QDate(2026, 3, 2), QTime(10, 15), QTimeZone::utc()));
    QCOMPARE(order.staffName, std::optional<QString>("Bikash"));
    QCOMPARE(order.note, std::optional<QString>("no rush"));

    const SessionItem& item = order.items[0];
    QCOMPARE(item.menuItemId, std::optional<QString>("m1"));
    QCOMPARE(item.displayName(), QStringLiteral("Momo (Steamed)"));
    // Quantity and price arrive as text here, "2" and "640.5", and are read as numbers.
    QCOMPARE(item.quantity, 2);
    QCOMPARE(item.price, 640.5);
    QCOMPARE(item.status, QStringLiteral("SERVED"));
    QCOMPARE(item.note, std::optional<QString>("less oil"));
    QCOMPARE(item.priority, 1);
    QVERIFY(item.isComplimentary);
    // A complimentary item bills nothing while its price of 640.5 stays readable.
    QCOMPARE(item.billed(), 0.0);
    // The first name comes from the nested "modifier", the second from the entry itself; a missing
    // count reads as 1.
    QCOMPARE(item.modifiers, (QList<SessionModifier>{{"Chutney", 2}, {"Spicy", 1}}));

    QCOMPARE(s.histories.size(), 2);
    // "item_names" wins when both spellings are present, and the number 3 is kept as text instead
    // of being dropped.
    QCOMPARE(s.histories[0].itemNames, (QStringList{"Momo", "3"}));
    QCOMPARE(s.histories[0].actorName, std::optional<QString>("Asha Rai"));
    // Without "item_names" the other spelling is used.
    QCOMPARE(s.histories[1].itemNames, (QStringList{"Tea"}));
    QVERIFY(!s.histories[1].createdAt);
}

void TestTableSession::tableThatIsNotAnObject() {
    // Text in place of the table object is tolerated: the id falls back to "tableId" and the name
    // stays empty. This differs from "openedBy", where a value of the wrong kind makes the session
    // fail.
    const TableSession s = TableSession::fromJson(object(R"({"table": "T4", "tableId": "t-4"})"));
    QCOMPARE(s.tableId, QStringLiteral("t-4"));
    QCOMPARE(s.name, QString());
    QVERIFY(!s.guestCount);
    QVERIFY(!s.isMerged);
    QVERIFY(s.orders.isEmpty());
}

void TestTableSession::itemName_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("name");

    QTest::newRow("name at order first")
        << QByteArray(R"({"itemNameAtOrder": "Momo", "menuItem": {"name": "Dumpling"}, "customName": "x"})")
        << "Momo";
    // The fallback goes by null or absent, not by empty, so an empty name does not reach the menu
    // item.
    QTest::newRow("an empty name at order stays empty")
        << QByteArray(R"({"itemNameAtOrder": "", "menuItem": {"name": "Dumpling"}})") << "";
    QTest::newRow("null name at order: the menu item's")
        << QByteArray(R"({"itemNameAtOrder": null, "menuItem": {"name": "Dumpling"}})") << "Dumpling";
    // A menu item without a name does not end the search; the custom name is tried next.
    QTest::newRow("then the custom name")
        << QByteArray(R"({"menuItem": {}, "customName": "Corkage"})") << "Corkage";
    QTest::newRow("none of them") << QByteArray(R"({"id": "i1"})") << "Item";
    // Printed on the bill and the KOT: never laid out whole.
    QTest::newRow("a giant name is cut")
        << QByteArray(R"({"itemNameAtOrder": ")" + QByteArray(1024 * 1024, 'M') + R"("})")
        << QString(TextCut::kNameChars, u'M');
}

void TestTableSession::itemName() {
    QFETCH(QByteArray, json);
    QFETCH(QString, name);
    // The giant name is 1,048,576 letters long and comes back as exactly kNameChars of them, with
    // no ellipsis added.
    QCOMPARE(itemFrom(json).name, name);
}

void TestTableSession::nestedThatIsNotAnObjectSkipsTheRecord_data() {
    QTest::addColumn<QByteArray>("secondItem");
    QTest::addColumn<QStringList>("keptIds");
    QTest::addColumn<int>("addOnsOfLast");

    // A bad nested object costs the whole item, but its neighbours in the order are kept.
    QTest::newRow("menuItem") << QByteArray(R"({"id": "bad", "menuItem": "Momo"})") << QStringList{"good"}
                              << 0;
    QTest::newRow("variant") << QByteArray(R"({"id": "bad", "variant": ["Large"]})") << QStringList{"good"}
                             << 0;
    QTest::newRow("null variant is absent")
        << QByteArray(R"({"id": "ok", "variant": null})") << QStringList{"good", "ok"} << 0;
    // The damage stays at the innermost record: the add-on with the numeric "modifier" goes, while
    // the item and its "Raita" stay, hence a count of 1.
    QTest::newRow("only the add-on goes")
        << QByteArray(R"({"id": "ok", "orderItemModifiers": [{"modifier": 3}, {"name": "Raita"}]})")
        << QStringList{"good", "ok"} << 1;
}

void TestTableSession::nestedThatIsNotAnObjectSkipsTheRecord() {
    QFETCH(QByteArray, secondItem);
    QFETCH(QStringList, keptIds);
    QFETCH(int, addOnsOfLast);

    // The good item always comes first, so last() below has something to return even when the
    // second item is dropped. It is then "good" itself, which has no add-ons.
    const SessionOrder order = orderOf("[{\"id\": \"good\"}, " + secondItem + "]");
    QStringList ids;
    for (const SessionItem& item : order.items)
        ids << item.id;
    QCOMPARE(ids, keptIds);
    QCOMPARE(order.items.last().modifiers.size(), addOnsOfLast);
}

void TestTableSession::aSessionWithABadNestedObjectCannotBeRead() {
    // The session is not an entry in a list that could be skipped, so the failure reaches the
    // caller.
    QVERIFY_THROWS_EXCEPTION(std::exception, TableSession::fromJson(object(R"({"openedBy": "Asha"})")));
    // The envelope passes the failure on too. Returning no session here would make an occupied
    // table look free.
    QVERIFY_THROWS_EXCEPTION(std::exception,
                             TableSession::fromEnvelope(object(R"({"data": {"session": {"openedBy": 1}}})")));
    // A bad order is left out; the session still reads.
    QCOMPARE(sessionOf(R"([{"id": "o1", "staff": "Bikash"}, {"id": "o2"}])").orders.size(), 1);
}

void TestTableSession::guestCount_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("count"); // -1: absent

    QTest::newRow("number") << QByteArray(R"({"guestCount": 3})") << 3;
    QTest::newRow("text") << QByteArray(R"({"guestCount": "5"})") << 5;
    // Text that is no number gives 0 and not absent, so a present count and a missing one stay
    // distinguishable.
    QTest::newRow("non-numeric text reads 0") << QByteArray(R"({"guestCount": "many"})") << 0;
    QTest::newRow("null") << QByteArray(R"({"guestCount": null})") << -1;
    QTest::newRow("missing") << QByteArray("{}") << -1;
}

void TestTableSession::guestCount() {
    QFETCH(QByteArray, json);
    QFETCH(int, count);
    const TableSession s = TableSession::fromJson(object(json));
    // Any negative count in a row means absent, so the rows cannot express a negative guest count.
    QCOMPARE(s.guestCount, count < 0 ? std::nullopt : std::optional<int>(count));
}

void TestTableSession::labels() {
    QCOMPARE((SessionModifier{"Cheese", 1}.label()), QStringLiteral("Cheese"));
    // A count of 0 gets no prefix, just like a count of 1; "0x Cheese" is never shown.
    QCOMPARE((SessionModifier{"Cheese", 0}.label()), QStringLiteral("Cheese"));
    QCOMPARE((SessionModifier{"Cheese", 3}.label()), QStringLiteral("3x Cheese"));
    // An empty variant name counts as none, so the label does not end in empty brackets.
    QCOMPARE(itemFrom(R"({"itemNameAtOrder": "Tea", "variant": {"name": ""}})").displayName(),
             QStringLiteral("Tea"));
    // The nested name wins over the one beside it.
    QCOMPARE(SessionModifier::fromJson(object(R"({"modifier": {"name": "Raita"}, "name": "x"})")).name,
             QStringLiteral("Raita"));
    QCOMPARE(SessionModifier::fromJson(object(R"({"name": "Raita", "count": "2"})")).label(),
             QStringLiteral("2x Raita"));
}

void TestTableSession::envelope_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("busy");

    QTest::newRow("a session") << QByteArray(R"({"data": {"session": {"id": "s1"}}})") << true;
    QTest::newRow("null session") << QByteArray(R"({"data": {"session": null}})") << false;
    QTest::newRow("data without a session") << QByteArray(R"({"data": {}})") << false;
    QTest::newRow("no data") << QByteArray(R"({"message": "ok"})") << false;
    // A session that is not an object reads as no session, whereas a bad field inside a session
    // object throws.
    QTest::newRow("session is a text") << QByteArray(R"({"data": {"session": "s1"}})") << false;
    QTest::newRow("data is a list") << QByteArray(R"({"data": [{"session": {"id": "s1"}}]})") << false;
}

void TestTableSession::envelope() {
    QFETCH(QByteArray, body);
    QFETCH(bool, busy);
    const std::optional<TableSession> session = TableSession::fromEnvelope(object(body));
    QCOMPARE(session.has_value(), busy);
    // The comparison above leaves the slot on a mismatch, so an empty optional is not dereferenced
    // here.
    if (busy)
        QCOMPARE(session->id, QStringLiteral("s1"));
}

void TestTableSession::replies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Read>("read");
    // Each row has to fill every column, so rows that are no refusals carry a value that replies()
    // does not look at.
    QTest::addColumn<RefusalKind>("kind"); // for refusals

    const QByteArray busy = R"({"data": {"session": {"id": "s1"}}})";
    const QByteArray refusal = R"({"statusCode": 0, "message": "No open session"})";
    QTest::newRow("200 with a session") << 200 << busy << Read::busy << RefusalKind::refused;
    QTest::newRow("200 null session")
        << 200 << QByteArray(R"({"data": {"session": null}})") << Read::free << RefusalKind::refused;
    QTest::newRow("200 without data")
        << 200 << QByteArray(R"({"ok": true})") << Read::free << RefusalKind::refused;
    // A list has no "data" to look into, so it reads as a free table even though a session-like
    // object is inside.
    QTest::newRow("200 array") << 200 << QByteArray(R"([{"id": "s1"}])") << Read::free
                               << RefusalKind::refused;
    // Success with an empty body means a free table. The next row has bytes that do not parse, and
    // that is an error instead.
    QTest::newRow("204 empty") << 204 << QByteArray() << Read::free << RefusalKind::refused;
    QTest::newRow("200 not JSON") << 200 << QByteArray("<html>oops</html>") << Read::badReply
                                  << RefusalKind::refused;
    QTest::newRow("404 is a free table") << 404 << refusal << Read::free << RefusalKind::refused;
    // The status decides before the body is looked at: the same body under 200 reads as busy.
    QTest::newRow("404 even with a session") << 404 << busy << Read::free << RefusalKind::refused;
    // A refusal never looks like a free table.
    QTest::newRow("401 signs out") << 401 << refusal << Read::refusal << RefusalKind::signedOut;
    QTest::newRow("400") << 400 << refusal << Read::refusal << RefusalKind::refused;
    QTest::newRow("403") << 403 << refusal << Read::refusal << RefusalKind::notAllowed;
    QTest::newRow("409") << 409 << refusal << Read::refusal << RefusalKind::refused;
    QTest::newRow("429") << 429 << refusal << Read::refusal << RefusalKind::tooFast;
    // Here too the status wins, so a session inside a refusal is not returned. This body has no
    // message, which is why replies() checks the detail conditionally.
    QTest::newRow("403 with a session body") << 403 << busy << Read::refusal << RefusalKind::notAllowed;
}

void TestTableSession::replies() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(Read, read);
    QFETCH(RefusalKind, kind);

    const HttpReply r = reply(status, body);
    switch (read) {
    case Read::free:
        QVERIFY(!TableSession::fromReply(r));
        break;
    case Read::busy:
        QCOMPARE(TableSession::fromReply(r)->id, QStringLiteral("s1"));
        break;
    case Read::refusal:
        try {
            TableSession::fromReply(r);
            // Reached when nothing was thrown. QFAIL returns from the slot, and the catch below
            // takes ServerRefusal alone, so another kind of error does not pass for a refusal.
            QFAIL("a refusal was read as a table");
        } catch (const ServerRefusal& refused) {
            QCOMPARE(refused.kind(), kind);
            if (body.contains("message"))
                QCOMPARE(refused.detail(), QStringLiteral("No open session"));
        }
        break;
    case Read::badReply:
        // A type of its own lets callers tell an unreadable reply from a refusal by the server.
        QVERIFY_THROWS_EXCEPTION(TableSessionReplyError, TableSession::fromReply(r));
        break;
    }
}

void TestTableSession::grouping_data() {
    QTest::addColumn<QByteArray>("items");
    QTest::addColumn<QList<int>>("lineQuantities");
    QTest::addColumn<double>("firstLinePrice");

    // Builds items that agree in name, variant, status, note, priority and add-ons. The extra text
    // must begin with a comma. It may repeat one of these keys, since Qt's JSON parser keeps the
    // last value of a duplicate; the rows that vary one field rely on that.
    const auto same = [](const char* extra) {
        return QByteArray(R"({"itemNameAtOrder": "Momo", "variant": {"name": "Steamed"}, "status": "SERVED",
                              "note": "less oil", "priority": 1, "orderItemModifiers": [{"name": "Chutney"}])") +
               extra + "}";
    };
    const auto list = [](std::initializer_list<QByteArray> items) {
        QByteArrayList all(items);
        return "[" + all.join(", ") + "]";
    };
    // The price belongs to the whole item, not to one unit: 100 / 2 and 50 / 1 are both 50, so the
    // items join. Quantities add up to 3 and prices to 150.
    QTest::newRow("2 at 100 and 1 at 50 are one line of 3")
        << list({same(R"(, "id": "a", "quantity": 2, "price": 100)"),
                 same(R"(, "id": "b", "quantity": 1, "price": 50)")})
        << QList<int>{3} << 150.0;
    // The unit prices are 50 and 60, so the items stay apart although everything else agrees.
    QTest::newRow("another unit price is another line")
        << list({same(R"(, "quantity": 2, "price": 100)"), same(R"(, "quantity": 1, "price": 60)")})
        << QList<int>{2, 1} << 100.0;
    // 100 / 3 and 100.00001 / 3 are both 33.3333 at four decimals, so they join. The rounding
    // serves the comparison only; the sum keeps the full 200.00001.
    QTest::newRow("unit price to four decimals")
        << list({same(R"(, "quantity": 3, "price": 100)"), same(R"(, "quantity": 3, "price": 100.00001)")})
        << QList<int>{6} << 200.00001;
    // With no units there is nothing to divide by, so the price of 80 itself is compared and
    // equals 80 / 1. The line then has 0 + 1 units and costs 80 + 80.
    QTest::newRow("quantity 0 keys on the price")
        << list({same(R"(, "quantity": 0, "price": 80)"), same(R"(, "quantity": 1, "price": 80)")})
        << QList<int>{1} << 160.0;
    // The refunded b does not close the group: c still joins a, which gives 2 units at 100,
    // followed by b alone.
    QTest::newRow("a refunded item stays alone")
        << list({same(R"(, "id": "a", "quantity": 1, "price": 50)"),
                 same(R"(, "id": "b", "quantity": 1, "price": 50, "refundedQuantity": 1)"),
                 same(R"(, "id": "c", "quantity": 1, "price": 50)")})
        << QList<int>{2, 1} << 100.0;
    // Refunded items do not even join each other.
    QTest::newRow("two refunded items stay apart")
        << list({same(R"(, "id": "a", "quantity": 1, "price": 50, "refundedQuantity": 1)"),
                 same(R"(, "id": "b", "quantity": 1, "price": 50, "refundedQuantity": 2)")})
        << QList<int>{1, 1} << 50.0;
    // The first line is the complimentary one and its price() is still 50: it sums prices, not
    // what is billed.
    QTest::newRow("complimentary apart")
        << list({same(R"(, "quantity": 1, "price": 50, "isComplimentary": true)"),
                 same(R"(, "quantity": 1, "price": 50)")})
        << QList<int>{1, 1} << 50.0;
    // The names of the add-ons are compared, not their counts, so two portions and one portion of
    // Chutney share a line.
    QTest::newRow("add-on counts do not split")
        << list(
               {same(
                    R"(, "quantity": 1, "price": 50, "orderItemModifiers": [{"name": "Chutney", "count": 2}])"),
                same(
                    R"(, "quantity": 1, "price": 50, "orderItemModifiers": [{"name": "Chutney", "count": 1}])")})
        << QList<int>{2} << 100.0;
    // The names are compared in sequence, so A, B and B, A differ.
    QTest::newRow("add-on order splits")
        << list(
               {same(R"(, "quantity": 1, "price": 50, "orderItemModifiers": [{"name": "A"}, {"name": "B"}])"),
                same(
                    R"(, "quantity": 1, "price": 50, "orderItemModifiers": [{"name": "B"}, {"name": "A"}])")})
        << QList<int>{1, 1} << 50.0;
    // The first item is the pattern and the other four each differ from it in one field, so a
    // field missing from the comparison would merge two lines.
    QTest::newRow("other status, note, priority or variant split")
        << list({same(R"(, "quantity": 1, "price": 50)"),
                 same(R"(, "quantity": 1, "price": 50, "status": "READY")"),
                 same(R"(, "quantity": 1, "price": 50, "note": null)"),
                 same(R"(, "quantity": 1, "price": 50, "priority": 0)"),
                 same(R"(, "quantity": 1, "price": 50, "variant": null)")})
        << QList<int>{1, 1, 1, 1, 1} << 50.0;
    // Items are matched by name; the menu item id plays no part.
    QTest::newRow("different menu items with the same name join")
        << list({same(R"(, "menuItemId": "m1", "quantity": 1, "price": 50)"),
                 same(R"(, "menuItemId": "m2", "quantity": 1, "price": 50)")})
        << QList<int>{2} << 100.0;
    // Name and note run together would read "abc" for both items, so the grouping has to keep the
    // fields separate.
    QTest::newRow("a field cannot run into the next")
        << list({QByteArray(R"({"itemNameAtOrder": "ab", "note": "c", "quantity": 1, "price": 5})"),
                 QByteArray(R"({"itemNameAtOrder": "a", "note": "bc", "quantity": 1, "price": 5})")})
        << QList<int>{1, 1} << 5.0;
    // The third item joins the first across the Tea between them: 1 + 2 units and 50 + 100. A line
    // keeps the place of its first item, so Tea stays second.
    QTest::newRow("groups keep the order they were opened in")
        << list({same(R"(, "quantity": 1, "price": 50)"),
                 QByteArray(R"({"itemNameAtOrder": "Tea", "quantity": 1})"),
                 same(R"(, "quantity": 2, "price": 100)")})
        << QList<int>{3, 1} << 150.0;
}

void TestTableSession::grouping() {
    QFETCH(QByteArray, items);
    QFETCH(QList<int>, lineQuantities);
    QFETCH(double, firstLinePrice);

    const QList<SessionLine> lines = orderOf(items).lines();
    QCOMPARE(quantities(lines), lineQuantities);
    // The quantities are compared first, so first() is not called on an empty list. QCOMPARE
    // allows doubles a tiny relative difference, so rounding in the sum does not fail a row.
    QCOMPARE(lines.first().price(), firstLinePrice);
}

void TestTableSession::aGroupShowsItsFirstItem() {
    const QList<SessionLine> lines = orderOf(R"([
        {"id": "a", "itemNameAtOrder": "Momo", "quantity": 1, "price": 50, "orderItemModifiers": [{"name": "Chutney", "count": 2}]},
        {"id": "b", "itemNameAtOrder": "Momo", "quantity": 1, "price": 50, "orderItemModifiers": [{"name": "Chutney"}]}])")
                                         .lines();
    QCOMPARE(lines.size(), 1);
    // The item that opened the line speaks for it: the label below says 2x because a has that
    // count, although b has one. Both items remain in the line.
    QCOMPARE(lines[0].first().id, QStringLiteral("a"));
    QCOMPARE(lines[0].first().modifiers.first().label(), QStringLiteral("2x Chutney"));
    QCOMPARE(lines[0].items.size(), 2);
}

void TestTableSession::counts() {
    // Hand-worked: two orders; a comp and a cancelled item cost nothing, the comp one still counts.
    const TableSession s = sessionOf(R"([
        {"id": "o1", "orderItems": [
            {"quantity": 4, "price": 400, "status": "PREPARING"},
            {"quantity": 2, "price": 100, "status": "SERVED"},
            {"quantity": 1, "price": 90, "status": "CANCELLED"}]},
        {"id": "o2", "orderItems": [
            {"quantity": 1, "price": 60, "status": "PENDING", "isComplimentary": true},
            {"quantity": 3, "price": 30, "status": ""},
            {"quantity": 1, "price": 10, "status": "pending"}]}])");
    // 400 + 100; the cancelled 90 is left out.
    QCOMPARE(s.orders[0].total(), 500.0);
    // 4 + 2 units, without the cancelled one.
    QCOMPARE(s.orders[0].liveCount(), 6);
    // 30 + 10; the complimentary 60 bills as 0.
    QCOMPARE(s.orders[1].total(), 40.0);
    QCOMPARE(s.total(), 540.0);
    // 6 units in the first order and 1 + 3 + 1 in the second, where the complimentary one counts.
    QCOMPARE(s.itemCount(), 11);
    // Items, not units: the four in preparation count once; unknown and empty statuses are pending.
    QCOMPARE(s.pendingCount(), 4);
    // Units; unknown statuses are never keys.
    const std::vector<std::pair<QString, int>> expected{{"PENDING", 1}, {"PREPARING", 4}, {"SERVED", 2}};
    // The vector fixes the order as well as the numbers. PENDING has 1 unit, from the
    // complimentary item: the 3 units with an empty status and the one marked "pending" in lower
    // case are not counted under it.
    QCOMPARE(s.statusCounts(), expected);
}

void TestTableSession::statusCountsOnlyKnownLiveStatuses_data() {
    QTest::addColumn<QByteArray>("items");
    QTest::newRow("all cancelled") << QByteArray(R"([{"quantity": 2, "status": "CANCELLED"}])");
    // Statuses are compared exactly, so lower-case "served" is unknown, as is a missing status.
    QTest::newRow("unknown statuses")
        << QByteArray(R"([{"quantity": 2, "status": "served"}, {"quantity": 1}])");
    // A known status without units gets no entry, rather than one with 0.
    QTest::newRow("no units") << QByteArray(R"([{"quantity": 0, "status": "READY"}])");
}

void TestTableSession::statusCountsOnlyKnownLiveStatuses() {
    QFETCH(QByteArray, items);
    QVERIFY(sessionOf("[{\"orderItems\": " + items + "}]").statusCounts().empty());
}

void TestTableSession::itemCountsForCheckout() {
    const TableSession s = sessionOf(R"([
        {"orderItems": [{"menuItemId": "m1", "quantity": 2}, {"menuItemId": "m2", "quantity": 1},
                        {"menuItemId": "m1", "quantity": 1, "status": "SERVED"}]},
        {"orderItems": [{"menuItemId": "m1", "quantity": 5, "status": "CANCELLED"},
                        {"menuItemId": "m2", "quantity": 1, "isComplimentary": true},
                        {"customName": "Corkage", "quantity": 1, "price": 100}]}])");
    const QMap<QString, int> expected{{"m1", 3}, {"m2", 1}};
    // m1 is 2 + 1, without the 5 cancelled. m2 stays at 1 because the complimentary one is left
    // out, unlike in itemCount(). Corkage has no menu item id and so no key.
    QCOMPARE(s.itemCounts(), expected);
}

void TestTableSession::newestFirst() {
    const TableSession s = sessionOf(R"([
        {"id": "undated-1"},
        {"id": "ten", "createdAt": "2026-03-02T10:00:00Z"},
        {"id": "undated-2", "createdAt": "not a time"},
        {"id": "eleven", "createdAt": "2026-03-02T11:00:00Z"},
        {"id": "ten-again", "createdAt": "2026-03-02T10:00:00Z"}])");
    // Dated orders come first, the latest leading; an unreadable time counts as none. Among equals
    // the one later in the input goes first, so "ten-again" precedes "ten" and "undated-2"
    // precedes "undated-1".
    QCOMPARE(orderIds(s.ordersNewestFirst()),
             (QStringList{"eleven", "ten-again", "ten", "undated-2", "undated-1"}));
    // The session's own list keeps the order of the reply, since the sorted orders are a separate
    // list.
    QCOMPARE(orderIds(s.orders), (QStringList{"undated-1", "ten", "undated-2", "eleven", "ten-again"}));
}

KELVANE_TEST_GUILESS_MAIN(TestTableSession)
#include "test_table_session.moc"
