// ctest-label: unit
#include "features/printing/model/ticket_settings.h"

#include <QJsonDocument>
#include <QTest>

#include "support/test_main.h"
#include <stdexcept>

namespace {

// Text that does not parse, or is not an object, silently gives an empty object, which reads as
// the defaults. A typo in a row's JSON can therefore pass wherever defaults are expected.
QJsonObject jsonOf(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

class TestTicketSettings : public QObject {
    Q_OBJECT

private slots:
    void defaults();
    void columns_data();
    void columns();
    void billFromJson_data();
    void billFromJson();
    void kotFromJson();
    void unreadableRecord_data();
    void unreadableRecord();
};

void TestTicketSettings::defaults() {
    // An empty record reads as the defaults: 80 mm, 48 columns, 3 feed lines, cut on.
    const BillSettings bill = BillSettings::fromJson({});
    // Comparing with a default-constructed value would still pass if a default were changed, so
    // the lines below also state the values themselves.
    QCOMPARE(bill, BillSettings{});
    QCOMPARE(bill.columns(), 48);
    QCOMPARE(bill.feedLines, 3);
    QVERIFY(bill.autoCut);
    QVERIFY(bill.showRestaurantName && bill.showPhone && bill.showChangeDue);
    QVERIFY(!bill.showTaxNumber && !bill.showCustomerName && !bill.showItemNotes && !bill.footerEnabled);
    QCOMPARE(bill.footerText, std::nullopt);

    const KotSettings kot = KotSettings::fromJson({});
    QCOMPARE(kot, KotSettings{});
    QCOMPARE(kot.columns(), 48);
    QVERIFY(kot.showKotNumber && kot.showKotRemarks && kot.autoCut && !kot.footerEnabled);
}

// The border lies between 58 and 59: 58 and anything below it, even zero or a negative width,
// gives 32 columns, and larger widths give 48. The widths are text because they are pasted into
// JSON as they stand.
void TestTicketSettings::columns_data() {
    QTest::addColumn<QString>("paperWidth");
    QTest::addColumn<int>("columns");
    QTest::newRow("80") << "80" << 48;
    QTest::newRow("59") << "59" << 48;
    // Rounding would make this 59 and choose 48 columns, so the row tells truncating from
    // rounding.
    QTest::newRow("58.9 truncates to 58") << "58.9" << 32;
    QTest::newRow("58") << "58" << 32;
    QTest::newRow("0") << "0" << 32;
    QTest::newRow("-80") << "-80" << 32;
    QTest::newRow("null is the default") << "null" << 48;
}

void TestTicketSettings::columns() {
    QFETCH(QString, paperWidth);
    QFETCH(int, columns);
    const QByteArray json = "{\"paperWidth\": " + paperWidth.toLatin1() + "}";
    QCOMPARE(BillSettings::fromJson(jsonOf(json.constData())).columns(), columns);
    QCOMPARE(KotSettings::fromJson(jsonOf(json.constData())).columns(), columns);
}

void TestTicketSettings::billFromJson_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<BillSettings>("expected");

    const auto with = [](auto change) {
        BillSettings s;
        change(s);
        return s;
    };
    // A switch changes only on a real JSON boolean. The text "true" and the number 1 leave these
    // two at their default of off, and the next row shows the same for switches that are on.
    QTest::newRow("true only for JSON true")
        << R"({"showTaxNumber": "true", "showCustomerName": 1})" << BillSettings{};
    QTest::newRow("false only for JSON false")
        << R"({"showAddress": "false", "showPhone": 0, "autoCut": null})" << BillSettings{};
    QTest::newRow("switched") << R"({"showTaxNumber": true, "showAddress": false, "autoCut": false})"
                              << with([](BillSettings& s) {
                                     s.showTaxNumber = true;
                                     s.showAddress = false;
                                     s.autoCut = false;
                                 });
    QTest::newRow("numbers truncate toward zero")
        << R"({"feedLines": 4.9, "paperWidth": 57.99})" << with([](BillSettings& s) {
               s.feedLines = 4;
               s.paperWidth = 57;
           });
    // -2.5 first truncates to -2 and is then raised to 0, so a bad value cannot ask for a negative
    // feed.
    QTest::newRow("negative feed is none")
        << R"({"feedLines": -2.5})" << with([](BillSettings& s) { s.feedLines = 0; });
    QTest::newRow("feed held to fifty")
        << R"({"feedLines": 2147483647})" << with([](BillSettings& s) { s.feedLines = 50; });
    // 1e300 fits no integer type, and converting it directly would be undefined in C++, so the
    // limit has to apply while the value is still a double.
    QTest::newRow("feed beyond any integer held to fifty")
        << R"({"feedLines": 1e300})" << with([](BillSettings& s) { s.feedLines = 50; });
    QTest::newRow("footer") << R"({"footerEnabled": true, "footerText": "Come again"})"
                            << with([](BillSettings& s) {
                                   s.footerEnabled = true;
                                   s.footerText = QStringLiteral("Come again");
                               });
    QTest::newRow("footer null") << R"({"footerText": null})" << BillSettings{};
    // Every switch here is on by default, so a key that is misspelt or not read leaves its field
    // true and the comparison fails.
    QTest::newRow("every switch off") << R"({"showRestaurantName": false, "showAddress": false,
            "showPhone": false, "showBillNumber": false, "showDateTime": false, "showTable": false,
            "showCashier": false, "showModifiers": false, "showSubtotal": false, "showDiscount": false,
            "showGrandTotal": false, "showPaymentMethod": false, "showChangeDue": false})"
                                      << with([](BillSettings& s) {
                                             s.showRestaurantName = s.showAddress = s.showPhone = false;
                                             s.showBillNumber = s.showDateTime = s.showTable = false;
                                             s.showCashier = s.showModifiers = s.showSubtotal = false;
                                             s.showDiscount = s.showGrandTotal = s.showPaymentMethod = false;
                                             s.showChangeDue = false;
                                         });
}

void TestTicketSettings::billFromJson() {
    QFETCH(QString, json);
    QFETCH(BillSettings, expected);
    QCOMPARE(BillSettings::fromJson(jsonOf(json.toUtf8().constData())), expected);
}

void TestTicketSettings::kotFromJson() {
    // showTime is given as text, so it keeps its default of on. That is why it is missing from the
    // expected changes below.
    const KotSettings kot = KotSettings::fromJson(jsonOf(R"({"showKotNumber": false, "showTime": "no",
        "showItemRemarks": false, "paperWidth": 58, "feedLines": 1, "autoCut": false, "footerEnabled": true,
        "footerText": "Bar"})"));
    KotSettings expected;
    expected.showKotNumber = false;
    expected.showItemRemarks = false;
    expected.paperWidth = 58;
    expected.feedLines = 1;
    expected.autoCut = false;
    expected.footerEnabled = true;
    expected.footerText = QStringLiteral("Bar");
    QCOMPARE(kot, expected);
    QCOMPARE(kot.columns(), 32);
    QCOMPARE(KotSettings::fromJson(jsonOf(R"({"feedLines": 2147483640})")).feedLines, 50);
}

// Numbers and the footer text are stricter than the switches: a value of the wrong type throws
// instead of falling back to the default. Null is the exception and counts as not given.
void TestTicketSettings::unreadableRecord_data() {
    QTest::addColumn<QString>("json");
    // The valid switch beside the bad width does not rescue the record. It is refused as a whole,
    // not read in part.
    QTest::newRow("paper width as text") << R"({"paperWidth": "80", "showCustomerName": true})";
    QTest::newRow("feed lines as flag") << R"({"feedLines": true})";
    QTest::newRow("footer as number") << R"({"footerText": 5})";
    QTest::newRow("footer as object") << R"({"footerText": {}})";
    // Unlike feedLines, which is held to fifty, a width beyond the range of int is an error.
    QTest::newRow("paper width beyond int") << R"({"paperWidth": 1e30})";
}

void TestTicketSettings::unreadableRecord() {
    QFETCH(QString, json);
    const QJsonObject object = jsonOf(json.toUtf8().constData());
    // Both kinds of settings must refuse the same record with the same exception type, so a caller
    // can handle them alike.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, BillSettings::fromJson(object));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, KotSettings::fromJson(object));
}

KELVANE_TEST_GUILESS_MAIN(TestTicketSettings)
#include "test_ticket_settings.moc"
