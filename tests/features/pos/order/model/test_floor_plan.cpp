// ctest-label: unit
// Reading the floor plan: tables with their busy state, figures and merge groups, and the reply's
// shape.

#include "features/pos/order/model/floor_plan.h"

#include "core/reusable_widget/text_cut.h"
#include "support/log_capture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>
#include "support/test_main.h"

namespace {

// Wrapping the text in brackets lets a bare value such as "busy" or null be parsed, because a JSON
// document has an array or object at its top. Empty bytes skip parsing and give Undefined, which
// stands for an absent value.
QJsonValue parsed(const QByteArray& json) {
    if (json.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    const QJsonDocument document = QJsonDocument::fromJson("[" + json + "]");
    Q_ASSERT(document.isArray());
    return document.array().first();
}

// A value that is not an object turns into an empty one here, so this helper cannot show how wrong
// entry types are handled. Those cases go through the whole reply instead.
PosTable tableFrom(const QByteArray& json) {
    return PosTable::fromJson(parsed(json).toObject());
}

QStringList tableIds(const FloorPlan& plan) {
    QStringList ids;
    for (const PosTable& t : plan.tables)
        ids.append(t.id);
    return ids;
}

} // namespace

class TestFloorPlan : public QObject {
    Q_OBJECT

private slots:
    void busy_data();
    void busy();
    void figuresAndLists();
    void lastUpdated_data();
    void lastUpdated();
    void groupKey_data();
    void groupKey();
    void mergedWith();
    void badTableSkippedAndLogged();
    void longNamesAreCut();
    void replyShape_data();
    void replyShape();
};

void TestFloorPlan::busy_data() {
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("busy");

    QTest::newRow("busy") << QByteArray(R"("busy")") << true;
    // The match is exact and case-sensitive: only the lower-case text counts as busy, and neither
    // a similar word nor the JSON value true does.
    QTest::newRow("BUSY") << QByteArray(R"("BUSY")") << false;
    QTest::newRow("occupied") << QByteArray(R"("occupied")") << false;
    QTest::newRow("free") << QByteArray(R"("free")") << false;
    QTest::newRow("true") << QByteArray("true") << false;
    QTest::newRow("missing") << QByteArray() << false;
}

void TestFloorPlan::busy() {
    QFETCH(QByteArray, status);
    QFETCH(bool, busy);

    // An empty status means the key is left out altogether, which differs from sending an empty
    // text.
    const QByteArray json =
        status.isEmpty() ? QByteArray(R"({"id": "t1"})") : R"({"id": "t1", "status": )" + status + "}";
    QCOMPARE(tableFrom(json).busy, busy);
}

void TestFloorPlan::figuresAndLists() {
    // Types are mixed on purpose: the number 12 must be read as the text "12", the text "4" as the
    // number 4, and the order numbers 104 and "105" both as text.
    const PosTable full = tableFrom(R"({
        "id": 12, "table_name": "T2", "table_capacity": "4", "status": "busy", "spaceId": "sp-hall",
        "orderStats": {"currentTotal": "1460.5", "pending": 2, "served": 3},
        "orderNumbers": [104, "105"], "customerName": "Mr Shrestha", "itemNames": ["Momo", null]})");
    QCOMPARE(full.id, QStringLiteral("12"));
    QCOMPARE(full.tableName, QStringLiteral("T2"));
    QCOMPARE(full.tableCapacity, 4);
    QCOMPARE(full.spaceId, std::optional<QString>("sp-hall"));
    QCOMPARE(full.currentTotal, 1460.5);
    QCOMPARE(full.pending, 2);
    QCOMPARE(full.served, 3);
    QCOMPARE(full.orderNumbers, (QStringList{"104", "105"}));
    QCOMPARE(full.customerName, std::optional<QString>("Mr Shrestha"));
    // The null entry stays in the list as an empty text, so the list keeps its length and the
    // positions of its items.
    QCOMPARE(full.itemNames, (QStringList{"Momo", ""}));

    // An explicit null is treated like a missing key: null order stats give zeros and null order
    // numbers an empty list. The missing id does not reject the table either; it is just empty.
    const PosTable bare = tableFrom(R"({"table_name": "T1", "orderStats": null, "orderNumbers": null})");
    QCOMPARE(bare.id, QString());
    QCOMPARE(bare.currentTotal, 0.0);
    QCOMPARE(bare.pending, 0);
    QCOMPARE(bare.served, 0);
    QVERIFY(!bare.spaceId);
    QVERIFY(!bare.customerName);
    QVERIFY(bare.orderNumbers.isEmpty());
    QVERIFY(!bare.lastUpdated);
}

void TestFloorPlan::lastUpdated_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QDateTime>("utc"); // invalid: none

    const QDateTime at(QDate(2024, 5, 6), QTime(10, 15, 30), QTimeZone::utc());
    QTest::newRow("zulu") << QByteArray(R"("2024-05-06T10:15:30Z")") << at;
    QTest::newRow("milliseconds") << QByteArray(R"("2024-05-06T10:15:30.250Z")") << at.addMSecs(250);
    // 16:00:30 at five hours and 45 minutes ahead of UTC is 10:15:30 UTC, the same instant as the
    // first row.
    QTest::newRow("offset") << QByteArray(R"("2024-05-06T16:00:30+05:45")") << at;
    QTest::newRow("empty") << QByteArray(R"("")") << QDateTime();
    QTest::newRow("unreadable") << QByteArray(R"("yesterday")") << QDateTime();
    QTest::newRow("null") << QByteArray("null") << QDateTime();
}

void TestFloorPlan::lastUpdated() {
    QFETCH(QByteArray, json);
    QFETCH(QDateTime, utc);

    const PosTable table = tableFrom(R"({"id": "t1", "lastUpdated": )" + json + "}");
    // An invalid expected time stands for no value, so empty, unreadable and null input must all
    // leave the optional unset without failing the table.
    QCOMPARE(table.lastUpdated.has_value(), utc.isValid());
    if (table.lastUpdated) {
        // The value is held in local time, so it is converted back before comparing. That keeps
        // the result independent of the time zone of the machine running the test.
        QCOMPARE(table.lastUpdated->timeSpec(), Qt::LocalTime);
        QCOMPARE(table.lastUpdated->toUTC(), utc);
    }
}

void TestFloorPlan::groupKey_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("key");

    QTest::newRow("alone") << QByteArray(R"({"id": "t1", "mergedWith": []})") << "t1";
    // This row and the next describe one merge seen from each side. Both must give the same key,
    // which works because the ids are sorted before they are joined.
    QTest::newRow("t1 with t2") << QByteArray(R"({"id": "t1", "mergedWith": [{"id": "t2"}]})") << "t1|t2";
    QTest::newRow("t2 with t1") << QByteArray(R"({"id": "t2", "mergedWith": [{"id": "t1"}]})") << "t1|t2";
    // Ids are compared as text, character by character, so "10" comes before "9" because '1' sorts
    // before '9'.
    QTest::newRow("text order puts 10 before 9")
        << QByteArray(R"({"id": 9, "mergedWith": [{"id": 10}]})") << "10|9";
    // The table's own id is sorted together with the others, so b lands in the middle rather than
    // first.
    QTest::newRow("three tables") << QByteArray(R"({"id": "b", "mergedWith": [{"id": "c"}, {"id": "a"}]})")
                                  << "a|b|c";
}

void TestFloorPlan::groupKey() {
    QFETCH(QByteArray, json);
    QFETCH(QString, key);
    QCOMPARE(tableFrom(json).groupKey(), key);
}

void TestFloorPlan::mergedWith() {
    // Four entries go in and three come out: the bare text "t7" is dropped, while objects without
    // a usable id or name are kept. A numeric name is turned into text.
    const PosTable table = tableFrom(
        R"({"id": "t5", "mergedWith": [{"id": "t6"}, "t7", {"name": "T8"}, {"id": null, "name": 3}]})");
    QCOMPARE(table.mergedWith.size(), 3);
    QCOMPARE(table.mergedWith[0].id, QStringLiteral("t6"));
    QCOMPARE(table.mergedWith[0].name, QString());
    QCOMPARE(table.mergedWith[1].id, QString());
    QCOMPARE(table.mergedWith[1].name, QStringLiteral("T8"));
    QCOMPARE(table.mergedWith[2].name, QStringLiteral("3"));

    // An object where the list belongs counts as no merge at all, and the table itself is still
    // read.
    QVERIFY(tableFrom(R"({"id": "t5", "mergedWith": {"id": "t6"}})").mergedWith.isEmpty());
}

void TestFloorPlan::badTableSkippedAndLogged() {
    // Created before the reply is read so that the messages written during parsing are captured.
    LogCapture log;
    // t2, t4 and t5 each have one field of the wrong type and are dropped one by one, so a bad
    // table does not cost the good ones around it.
    const FloorPlan plan = FloorPlan::fromReplyBody(parsed(R"({"data": {
        "tables": [{"id": "t1"}, {"id": "t2", "orderNumbers": "104"}, "t3", {"id": "t4", "orderStats": 5},
                   {"id": "t5", "itemNames": {"a": 1}}, {"id": "t6"}],
        "spaces": [{"id": "sp-hall", "name": "Main Hall"}, 7, {}]}})"));

    QCOMPARE(tableIds(plan), (QStringList{"t1", "t6"}));
    // The number 7 is dropped but the empty object counts as a space, which leaves two.
    QCOMPARE(plan.spaces.size(), 2);
    QCOMPARE(plan.spaces[0].name, QStringLiteral("Main Hall"));
    const QStringList parse = log.messages("parse");
    QCOMPARE(parse.size(), 3); // the text "t3" is skipped without a word
    for (const QString& line : parse)
        QVERIFY2(line.startsWith(u"skipped a bad PosTable: "), qPrintable(line));
    // Messages follow the order of the tables, so the first belongs to t2 and must name the field
    // that was wrong.
    QVERIFY(parse[0].contains(u"orderNumbers"));
}

void TestFloorPlan::longNamesAreCut() {
    const QString huge(1024 * 1024, u'T');
    // The same name of 1,048,576 characters is placed on the table, on its merge partner and on a
    // space, because each of the three is read separately and each must be cut.
    const QJsonObject table{{"id", "t1"},
                            {"table_name", huge},
                            {"mergedWith", QJsonArray{QJsonObject{{"id", "t2"}, {"name", huge}}}}};
    const QJsonObject data{{"tables", QJsonArray{table}},
                           {"spaces", QJsonArray{QJsonObject{{"id", "sp"}, {"name", huge}}}}};
    const FloorPlan plan = FloorPlan::fromReplyBody(QJsonObject{{"data", data}});
    // The expected text is exactly the limit in length and made of the original characters alone,
    // so no ellipsis or other mark is added.
    const QString cut(TextCut::kNameChars, u'T');
    QCOMPARE(plan.tables.size(), 1);
    QCOMPARE(plan.tables[0].tableName, cut);
    QCOMPARE(plan.tables[0].mergedWith.size(), 1);
    QCOMPARE(plan.tables[0].mergedWith[0].name, cut);
    QCOMPARE(plan.spaces.size(), 1);
    QCOMPARE(plan.spaces[0].name, cut);
}

void TestFloorPlan::replyShape_data() {
    QTest::addColumn<QByteArray>("body"); // empty: no body at all
    QTest::addColumn<bool>("fails");
    QTest::addColumn<int>("tables");

    QTest::newRow("no body") << QByteArray() << false << 0;
    QTest::newRow("null body") << QByteArray("null") << false << 0;
    QTest::newRow("no data") << QByteArray(R"({"message": "ok"})") << false << 0;
    QTest::newRow("data null") << QByteArray(R"({"data": null})") << false << 0;
    QTest::newRow("tables") << QByteArray(R"({"data": {"tables": [{"id": "t1"}, {"id": "t2"}]}})") << false
                            << 2;
    // A wrong type at this level only means no tables. The rows below put the wrong type one or
    // two levels higher, at the data or the body, and there the reply is refused with an
    // exception.
    QTest::newRow("tables not a list") << QByteArray(R"({"data": {"tables": {"id": "t1"}}})") << false << 0;
    QTest::newRow("data a list") << QByteArray(R"({"data": [{"id": "t1"}]})") << true << 0;
    QTest::newRow("data a text") << QByteArray(R"({"data": "tables"})") << true << 0;
    QTest::newRow("plain text body") << QByteArray(R"("Service Unavailable")") << true << 0;
    // Even an empty list is refused, unlike a null or absent body, which reads as an empty plan.
    QTest::newRow("list body") << QByteArray("[]") << true << 0;
}

void TestFloorPlan::replyShape() {
    QFETCH(QByteArray, body);
    QFETCH(bool, fails);
    QFETCH(int, tables);

    if (fails) {
        // The call throws, so there is no plan to look at and the checks further down must not run
        // for these rows.
        QVERIFY_THROWS_EXCEPTION(FloorPlanReplyError, FloorPlan::fromReplyBody(parsed(body)));
        return;
    }
    const FloorPlan plan = FloorPlan::fromReplyBody(parsed(body));
    QCOMPARE(plan.tables.size(), tables);
    QVERIFY(plan.spaces.isEmpty());
}

KELVANE_TEST_GUILESS_MAIN(TestFloorPlan)
#include "test_floor_plan.moc"
