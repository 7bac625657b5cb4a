// ctest-label: unit
// Guest orders and waiter calls as the server sends them: every field of the wrong kind or missing
// reads as its fallback, never as a failure.

#include "features/guest/model/guest_records.h"

#include "core/support/app_clock.h"

#include <QJsonDocument>
#include <QTest>

#include "support/test_main.h"

// Checks how guest JSON turns into WaiterCall, PendingReviewItem and PendingReviewOrder values.
// The data-driven tests pass one small object per row through fromJson, while the field and
// fallback tests read fuller objects and compare the results one by one. The app clock is pinned
// to kNow around each test, so a time that falls back to the present can be compared exactly.
Q_DECLARE_METATYPE(WaiterCallReason)

namespace {

// Text that does not parse, or whose root is not an object, gives an empty object. A typing slip
// in a literal would therefore look like a test of absent fields.
QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

const QDateTime kNow(QDate(2026, 3, 14), QTime(19, 30), Qt::LocalTime);

} // namespace

class TestGuestRecords : public QObject {
    Q_OBJECT

private slots:
    void init() { AppClock::setForTest(kNow); }
    void cleanup() { AppClock::reset(); }

    void reasons_data();
    void reasons();
    void callFields();
    void callFallbacks();
    void itemQuantities_data();
    void itemQuantities();
    void orderFields();
    void orderFallbacks();
    void badItemsAreSkipped();
};

void TestGuestRecords::reasons_data() {
    QTest::addColumn<QJsonObject>("call");
    QTest::addColumn<WaiterCallReason>("reason");
    QTest::addColumn<QString>("label");

    QTest::newRow("water") << json(R"({"reason":"water"})") << WaiterCallReason::water << "Water";
    QTest::newRow("Water") << json(R"({"reason":"Water"})") << WaiterCallReason::water << "Water";
    // Letter case does not matter: "BILL" reads as bill, just as "Water" and "water" read the
    // same.
    QTest::newRow("BILL") << json(R"({"reason":"BILL"})") << WaiterCallReason::bill << "Wants the bill";
    QTest::newRow("help") << json(R"({"reason":"help"})") << WaiterCallReason::help << "Needs help";
    QTest::newRow("OTHER") << json(R"({"reason":"OTHER"})") << WaiterCallReason::other << "Something else";
    // An unknown word, a number, an absent key and null all end as other, so a reason added on the
    // server still gives a usable call.
    QTest::newRow("unknown text") << json(R"({"reason":"napkins"})") << WaiterCallReason::other
                                  << "Something else";
    QTest::newRow("a number") << json(R"({"reason":3})") << WaiterCallReason::other << "Something else";
    QTest::newRow("missing") << json(R"({})") << WaiterCallReason::other << "Something else";
    QTest::newRow("null") << json(R"({"reason":null})") << WaiterCallReason::other << "Something else";
}

void TestGuestRecords::reasons() {
    QFETCH(QJsonObject, call);
    QFETCH(WaiterCallReason, reason);
    QFETCH(QString, label);
    const WaiterCall read = WaiterCall::fromJson(call);
    QCOMPARE(read.reason, reason);
    QCOMPARE(labelOf(read.reason), label);
}

void TestGuestRecords::callFields() {
    // The id arrives as the number 7 and is kept as the text "7"; the note loses its outer spaces.
    const WaiterCall call = WaiterCall::fromJson(
        json(R"({"id":7,"tableId":"tbl-t1","reason":"BILL","note":"  by the window ","tableName":"T1",)"
             R"("calledAt":"2026-03-14T13:00:00.000Z"})"));
    QCOMPARE(call.id, QStringLiteral("7"));
    QCOMPARE(call.reason, WaiterCallReason::bill);
    QCOMPARE(call.note, std::optional<QString>(QStringLiteral("by the window")));
    QCOMPARE(call.tableName, QStringLiteral("T1"));
    QCOMPARE(call.calledAt, QDateTime(QDate(2026, 3, 14), QTime(13, 0), Qt::UTC).toLocalTime());
    // QDateTime equality compares instants, so a value left in UTC would pass the check above.
    // This one proves the conversion to local time.
    QCOMPARE(call.calledAt.timeSpec(), Qt::LocalTime);
    // Every reason has its own icon.
    QSet<QString> icons;
    for (const WaiterCallReason reason :
         {WaiterCallReason::water, WaiterCallReason::bill, WaiterCallReason::help, WaiterCallReason::other})
        icons.insert(iconOf(reason));
    // The set drops duplicates, so two reasons sharing an icon would leave 3 here.
    QCOMPARE(icons.size(), 4);
}

void TestGuestRecords::callFallbacks() {
    // A note of spaces is empty after trimming and reads as no note, and a date that cannot be
    // parsed becomes the pinned present.
    const WaiterCall blank = WaiterCall::fromJson(json(R"({"note":"   ","calledAt":"yesterday"})"));
    QCOMPARE(blank.id, QString());
    QCOMPARE(blank.note, std::nullopt);
    QCOMPARE(blank.tableName, QStringLiteral("Table"));
    QCOMPARE(blank.calledAt, kNow);
    // A number is not taken as a timestamp; 12 falls back to the clock like unreadable text.
    const WaiterCall missing = WaiterCall::fromJson(json(R"({"calledAt":12})"));
    QCOMPARE(missing.calledAt, kNow);
    QCOMPARE(missing.note, std::nullopt);
}

void TestGuestRecords::itemQuantities_data() {
    QTest::addColumn<QJsonObject>("item");
    QTest::addColumn<int>("quantity");

    QTest::newRow("whole") << json(R"({"quantity":3})") << 3;
    // Fractions are cut, not rounded: 2.7 gives 2, where rounding would give 3. The text form
    // follows the same rule.
    QTest::newRow("2.7 reads 2") << json(R"({"quantity":2.7})") << 2;
    QTest::newRow("text 2.7 reads 2") << json(R"({"quantity":"2.7"})") << 2;
    QTest::newRow("text 4") << json(R"({"quantity":" 4 "})") << 4;
    // The fallback is 1 and not 0, so a line with no readable quantity still counts as one dish.
    QTest::newRow("missing reads 1") << json(R"({})") << 1;
    QTest::newRow("unreadable reads 1") << json(R"({"quantity":"some"})") << 1;
    QTest::newRow("a list reads 1") << json(R"({"quantity":[2]})") << 1;
}

void TestGuestRecords::itemQuantities() {
    QFETCH(QJsonObject, item);
    QFETCH(int, quantity);
    QCOMPARE(PendingReviewItem::fromJson(item).quantity, quantity);
}

void TestGuestRecords::orderFields() {
    const PendingReviewOrder order = PendingReviewOrder::fromJson(
        json(R"({"id":"rv-1","tableId":"tbl-t3","tableName":"T3","note":" birthday ","totalAmount":"12.50",)"
             R"("createdAt":"2026-03-14T19:00:00","items":[)"
             R"({"name":"Momo","variantName":"Fried","quantity":2,"price":"700","note":" extra hot "},)"
             R"({"name":"Tea","variantName":"","quantity":2,"price":180,"note":""}]})"));
    QCOMPARE(order.id, QStringLiteral("rv-1"));
    QCOMPARE(order.tableName, QStringLiteral("T3"));
    QCOMPARE(order.note, std::optional<QString>(QStringLiteral("birthday")));
    QCOMPARE(order.totalAmount, 12.5);
    // This time has no zone mark, so 19:00 is read as local time and stays 19:00, unlike the call
    // time ending in Z.
    QCOMPARE(order.createdAt, QDateTime(QDate(2026, 3, 14), QTime(19, 0)));
    QCOMPARE(order.items.size(), 2);
    QCOMPARE(order.items[0].name, QStringLiteral("Momo"));
    QCOMPARE(order.items[0].variantName, std::optional<QString>(QStringLiteral("Fried")));
    QCOMPARE(order.items[0].price, 700.0);
    QCOMPARE(order.items[0].note, std::optional<QString>(QStringLiteral("extra hot")));
    // An empty variant name stays present as an empty string, while an empty note becomes nullopt.
    // Code that tests the variant must allow for both forms.
    QCOMPARE(order.items[1].variantName, std::optional<QString>(QString()));
    QCOMPARE(order.items[1].note, std::nullopt);
    // Dishes are counted, not lines: 2 Momo and 2 Tea make 4.
    QCOMPARE(order.quantity(), 4);
}

void TestGuestRecords::orderFallbacks() {
    // An object in place of the items list is not read as a single item; the order ends up with
    // none.
    const PendingReviewOrder order =
        PendingReviewOrder::fromJson(json(R"({"note":"  ","totalAmount":"lots","items":{"name":"x"}})"));
    QCOMPARE(order.id, QString());
    QCOMPARE(order.tableName, QStringLiteral("Table"));
    QCOMPARE(order.note, std::nullopt);
    QCOMPARE(order.totalAmount, 0.0);
    QCOMPARE(order.createdAt, kNow);
    QVERIFY(order.items.isEmpty());
    QCOMPARE(order.quantity(), 0);
    // A boolean price gives 0.0, not 1.0.
    const PendingReviewItem item = PendingReviewItem::fromJson(json(R"({"price":true})"));
    QCOMPARE(item.name, QStringLiteral("Item"));
    QCOMPARE(item.variantName, std::nullopt);
    QCOMPARE(item.price, 0.0);
}

void TestGuestRecords::badItemsAreSkipped() {
    // Of the four elements, the number, the text and the null are dropped. They do not turn into
    // lines named "Item" with quantity 1, as an empty object would.
    const PendingReviewOrder order =
        PendingReviewOrder::fromJson(json(R"({"items":[5,"Tea",null,{"name":"Lassi","quantity":1}]})"));
    QCOMPARE(order.items.size(), 1);
    QCOMPARE(order.items[0].name, QStringLiteral("Lassi"));
}

KELVANE_TEST_GUILESS_MAIN(TestGuestRecords)
#include "test_guest_records.moc"
