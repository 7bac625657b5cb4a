// ctest-label: unit
// The takeaway records read from the server's JSON: lenient plain values, a nested record of the
// wrong type that skips its element (and is logged), modifier labels, the waiting rule, and the
// dishes reply grouped by order.

#include "features/takeaway/model/takeaway_lists.h"
#include "features/takeaway/model/takeaway_order.h"

#include "core/api/server_refusal.h"
#include "core/json_read/json_read.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "support/log_capture.h"
#include "support/test_main.h"

namespace {

// Takes an object or an array at the top level. Text that does not parse gives a null document,
// which comes back as an empty array and not as an error, so a typo in a test's JSON shows up only
// as missing values.
QJsonValue json(const char* text) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text));
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

// Sets just the status and the parsed body, the two parts these tests vary; everything else in the
// reply keeps its default.
HttpReply reply(int status, const char* body) {
    HttpReply r;
    r.status = status;
    r.body = json(body);
    return r;
}

} // namespace

// The tests climb from single records to whole replies: fromJson on one order or dish, then
// parseEach over a list, then the functions that unwrap a server reply. Two kinds of bad input are
// kept apart throughout. A plain value that is missing or of another type is converted or given a
// default, while a nested record of the wrong type costs its whole element but not its neighbours.
class TestTakeawayOrder : public QObject {
    Q_OBJECT

private slots:
    void anOrderReadsLeniently();
    void waiting_data();
    void waiting();
    void aDishTakesItsDefaults();
    void modifierLabels_data();
    void modifierLabels();
    void displayName_data();
    void displayName();
    void aMistypedNestedRecordSkipsItsElementAndIsLogged();
    void theOrdersReply();
    void theDishesReplyKeepsOnlyTakeawayGroups();
    void refusedRepliesThrow();
};

void TestTakeawayOrder::anOrderReadsLeniently() {
    // The types are mixed on purpose: id and order number arrive as numbers and are kept as text,
    // while the total and the item count arrive as text and are read as numbers.
    const TakeawayOrder order = TakeawayOrder::fromJson(
        json(R"({"id": 42, "orderNumber": 17, "status": "READY", "totalAmount": "1300.5",
                 "remainingAmount": 500, "itemsCount": "3", "createdAt": "2026-05-06T07:08:09.000Z",
                 "customer": {"id": "c1", "name": "Anita", "phoneNumber": "98", "loyaltyPoints": 250}})")
            .toObject());
    QCOMPARE(order.id, QStringLiteral("42"));
    QCOMPARE(order.orderNumber, QStringLiteral("17"));
    QCOMPARE(order.totalAmount, 1300.5);
    QCOMPARE(order.remainingAmount, 500.0);
    QCOMPARE(order.itemsCount, 3);
    QVERIFY(order.createdAt);
    // The instant is compared in UTC so that the result does not depend on the time zone of the
    // machine; the next check then makes sure that the stored value is in local time.
    QCOMPARE(order.createdAt->toUTC(), QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9), Qt::UTC));
    QCOMPARE(order.createdAt->timeSpec(), Qt::LocalTime);
    QCOMPARE(order.customerName, std::optional<QString>(QStringLiteral("Anita")));
    QCOMPARE(order.customerPhone, std::optional<QString>(QStringLiteral("98")));
    QCOMPARE(order.loyaltyPoints, 250.0);
    QVERIFY(order.hasCustomer());

    // An unreadable date leaves the field unset and does not reject the order. A null customer
    // means there is none, unlike a customer given as text, which makes a list drop the order.
    const TakeawayOrder bare =
        TakeawayOrder::fromJson(json(R"({"createdAt": "yesterday", "customer": null})").toObject());
    QCOMPARE(bare.id, QString());
    QVERIFY(!bare.createdAt);
    QVERIFY(!bare.customerId);
    QVERIFY(!bare.hasCustomer());
    // A customer record with an empty id does not count as a customer, so having the object alone
    // is not enough.
    QVERIFY(!TakeawayOrder::fromJson(json(R"({"customer": {"id": ""}})").toObject()).hasCustomer());
}

// Only COMPLETED and CANCELLED end the wait. An empty or unknown status keeps the order waiting,
// so a status the code has not met cannot make an order vanish from the list.
void TestTakeawayOrder::waiting_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("waiting");
    QTest::newRow("pending") << "PENDING" << true;
    QTest::newRow("served still waits to be collected") << "SERVED" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("unknown") << "ON_HOLD" << true;
    QTest::newRow("completed") << "COMPLETED" << false;
    QTest::newRow("cancelled") << "CANCELLED" << false;
}

void TestTakeawayOrder::waiting() {
    QFETCH(QString, status);
    QFETCH(bool, waiting);
    TakeawayOrder order;
    order.status = status;
    QCOMPARE(order.isWaiting(), waiting);
    // Checked on every row, so COMPLETED also proves that an order can be finished without being
    // cancelled.
    QCOMPARE(order.isCancelled(), status == QLatin1String("CANCELLED"));
}

void TestTakeawayOrder::aDishTakesItsDefaults() {
    // Only id and price are given, so every other value checked below is a default. A dish without
    // a status starts as PENDING and one without a quantity counts as a single piece.
    const TakeawayLine line = TakeawayLine::fromJson(json(R"({"id": "d1", "price": 640})").toObject());
    QCOMPARE(line.name, QStringLiteral("Item"));
    QCOMPARE(line.quantity, 1);
    QCOMPARE(line.status, QStringLiteral("PENDING"));
    QCOMPARE(line.price, 640.0);
    QVERIFY(!line.variant);
    QVERIFY(line.modifiers.isEmpty());
    QVERIFY(!line.isComplimentary);
    // Only the JSON value true makes a dish free.
    QVERIFY(!TakeawayLine::fromJson(json(R"({"isComplimentary": "true"})").toObject()).isComplimentary);
    QVERIFY(TakeawayLine::fromJson(json(R"({"isComplimentary": true})").toObject()).isComplimentary);
}

// The count appears only from 2 upwards: a missing count and a count of 1 both give plain
// "Cheese", while 2 gives "2x Cheese", also when it arrives as text. Without a name the label is
// empty, whatever the count.
void TestTakeawayOrder::modifierLabels_data() {
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("label");
    QTest::newRow("no count") << R"({"modifier": {"name": "Cheese"}})"
                              << "Cheese";
    QTest::newRow("one") << R"({"count": 1, "modifier": {"name": "Cheese"}})"
                         << "Cheese";
    QTest::newRow("two") << R"({"count": 2, "modifier": {"name": "Cheese"}})"
                         << "2x Cheese";
    QTest::newRow("two as text") << R"({"count": "2", "modifier": {"name": "Cheese"}})"
                                 << "2x Cheese";
    QTest::newRow("no name") << R"({"count": 3, "modifier": {}})"
                             << "";
    QTest::newRow("no modifier") << R"({"count": 3})"
                                 << "";
}

void TestTakeawayOrder::modifierLabels() {
    QFETCH(QString, element);
    QFETCH(QString, label);
    const QJsonObject object = json(element.toUtf8().constData()).toObject();
    QCOMPARE(_modLabel(object), label);
    QJsonObject dish;
    // The number 7 and the text "x" are not modifier records and must be passed over without
    // losing the dish or the valid element beside them.
    dish.insert(QStringLiteral("orderItemModifiers"), QJsonArray{object, 7, QStringLiteral("x")});
    const QStringList labels = TakeawayLine::fromJson(dish).modifiers;
    // An empty label is left out of the dish's list, so the two nameless rows expect no entries
    // instead of one blank entry.
    QCOMPARE(labels, label.isEmpty() ? QStringList() : QStringList{label});
}

void TestTakeawayOrder::displayName_data() {
    QTest::addColumn<QString>("dish");
    QTest::addColumn<QString>("name");
    QTest::newRow("no variant") << R"({"menuItem": {"name": "Burger"}})"
                                << "Burger";
    QTest::newRow("variant") << R"({"menuItem": {"name": "Burger"}, "variant": {"name": "Large"}})"
                             << "Burger (Large)";
    // An empty variant name is treated like no variant, so the result has no empty brackets after
    // "Burger".
    QTest::newRow("empty variant name") << R"({"menuItem": {"name": "Burger"}, "variant": {"name": ""}})"
                                        << "Burger";
}

void TestTakeawayOrder::displayName() {
    QFETCH(QString, dish);
    QFETCH(QString, name);
    // The name is read from the nested menuItem record and combined with the variant only in
    // displayName().
    QCOMPARE(TakeawayLine::fromJson(json(dish.toUtf8().constData()).toObject()).displayName(), name);
}

void TestTakeawayOrder::aMistypedNestedRecordSkipsItsElementAndIsLogged() {
    // Has to exist before the first parse, because the messages counted at the end are written
    // during the parsing calls.
    LogCapture log;
    // Dish b has text where a variant record belongs, so it alone is dropped; a and c stay, in
    // their original order.
    const QList<TakeawayLine> lines =
        parseEach<TakeawayLine>(json(R"([{"id": "a"}, {"id": "b", "variant": "Large"}, {"id": "c"}])"),
                                &TakeawayLine::fromJson, u"TakeawayLine");
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).id, QStringLiteral("a"));
    QCOMPARE(lines.at(1).id, QStringLiteral("c"));

    // The same rule holds one level up, through a whole reply: order 1 has text for its customer
    // and is skipped, and order 2 is still returned.
    const QList<TakeawayOrder> orders = takeawayOrdersFromReply(
        reply(200, R"({"data": {"data": [{"id": "1", "customer": "Anita"}, {"id": "2"}]}})"));
    QCOMPARE(orders.size(), 1);
    QCOMPARE(orders.at(0).id, QStringLiteral("2"));

    const QStringList logged = log.messages(QStringLiteral("parse"));
    // One message for each skipped element, in the order of the two parses: the dish first, then
    // the order. The good elements log nothing here.
    QCOMPARE(logged.size(), 2);
    QVERIFY2(logged.at(0).startsWith(QStringLiteral("skipped a bad TakeawayLine: ")),
             qPrintable(logged.at(0)));
    QVERIFY2(logged.at(1).startsWith(QStringLiteral("skipped a bad TakeawayOrder: ")),
             qPrintable(logged.at(1)));
}

void TestTakeawayOrder::theOrdersReply() {
    // The list sits two levels deep, under "data" inside "data". The bare 5 is no record and is
    // dropped, leaving orders 3 and 1.
    const QList<TakeawayOrder> orders = takeawayOrdersFromReply(
        reply(200, R"({"data": {"data": [{"id": "3", "status": "COMPLETED"}, 5, {"id": "1"}]}})"));
    QCOMPARE(orders.size(), 2);
    QCOMPARE(orders.at(0).id, QStringLiteral("3"));
    // Reading a reply does not filter by status: the completed order 3 is still in the list and
    // only waitingOrders removes it. Order 1 has no status and therefore waits.
    QCOMPARE(waitingOrders(orders).size(), 1);
    // When the outer "data" is a list and not an object, the result is an empty list and no
    // exception.
    QVERIFY(takeawayOrdersFromReply(reply(200, R"({"data": []})")).isEmpty());
}

void TestTakeawayOrder::theDishesReplyKeepsOnlyTakeawayGroups() {
    // Entries are keyed by order id across all TAKEAWAY groups. The DINE_IN group is ignored with
    // its order t1, the junk texts are passed over, and a group whose "orders" is not a list adds
    // nothing, yet the group after it is still read.
    const TakeawayLines lines = takeawayLinesFromReply(reply(200, R"({"data": [
        {"groupType": "DINE_IN", "orders": [{"id": "t1", "orderItems": [{"id": "x"}]}]},
        {"groupType": "TAKEAWAY", "orders": [
            {"id": "o1", "orderItems": [{"id": "a"}, {"id": "b"}]},
            {"id": "o2"},
            "junk"
        ]},
        "junk",
        {"groupType": "TAKEAWAY", "orders": {"id": "not a list"}},
        {"groupType": "TAKEAWAY", "orders": [{"id": "o1", "orderItems": [{"id": "c"}]}]}
    ]})"));
    // The keys are o1 and o2: o1 appears in two groups but makes one key, and its dishes a and b
    // give way to c instead of being joined with it.
    QCOMPARE(lines.keys().size(), 2);
    QVERIFY(!lines.contains(QStringLiteral("t1")));
    // A later entry of an order replaces the earlier one.
    QCOMPARE(lines.value(QStringLiteral("o1")).size(), 1);
    QCOMPARE(lines.value(QStringLiteral("o1")).at(0).id, QStringLiteral("c"));
    // An order without "orderItems" stands with no dishes.
    QVERIFY(lines.contains(QStringLiteral("o2")));
    QVERIFY(lines.value(QStringLiteral("o2")).isEmpty());
}

// A refused request must not look like an empty list, which would read as no orders waiting. Both
// readers throw instead, and the 404 case shows that this does not depend on the body carrying a
// message.
void TestTakeawayOrder::refusedRepliesThrow() {
    QVERIFY_THROWS_EXCEPTION(ServerRefusal, takeawayOrdersFromReply(reply(403, R"({"message": "No."})")));
    QVERIFY_THROWS_EXCEPTION(ServerRefusal, takeawayLinesFromReply(reply(404, R"({})")));
}

// The generated meta-object code for this class has to come after its definition, which is why the
// include closes the file.
KELVANE_TEST_GUILESS_MAIN(TestTakeawayOrder)
#include "test_takeaway_order.moc"
