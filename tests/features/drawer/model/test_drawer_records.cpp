// ctest-label: unit
// The drawer's records read from the server's JSON: defaults for every wrong or missing value, the
// counted notes, the balance fallback, and the settled bill's totals, merged payments and the nested
// names that make it unreadable.

#include "core/support/app_clock.h"
#include "features/drawer/model/drawer_records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "support/log_capture.h"
#include "support/test_main.h"

// Feeds small JSON texts to the fromJson readers of the drawer's records and compares the fields
// that come out with exact values. One shared settled bill gives the case where totals, payments
// and names are all read together; the other texts are short and change one thing at a time. Wrong
// types are tried at two levels: on the bill itself they throw, while inside its orders and lines
// they drop that part and leave a log message. The tests share no changing state, so their order
// does not matter.
Q_DECLARE_METATYPE(NoteCounts)

namespace {

// Parses a fixture that must be a JSON object. A typing mistake stops the run through qFatal;
// passed on as an empty object it would be read as defaults and could hide behind a passing test.
QJsonObject object(const char* json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    // Checks for an object and not just for a parse error, so a well-formed list is refused as
    // well.
    if (!document.isObject())
        qFatal("bad fixture: %s", qPrintable(error.errorString()));
    return document.object();
}

// Puts the text in brackets and takes the first element, so a bare null or a bare text can be a
// fixture too. Text that does not parse gives an Undefined value, because at(0) on an empty array
// returns that.
QJsonValue value(const char* json) {
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

// A settled bill of one dine-in table; each test changes what it needs.
const char* const kBill = R"({
    "table": {"name": "T3"}, "guestCount": "2", "closedAt": "2026-03-01T18:30:00Z",
    "closedBy": {"fullName": "Asha Rai"}, "customer": null, "orderType": "DINE_IN",
    "orders": [
        {"orderNumber": 88, "staff": {"fullName": "Asha Rai"},
         "items": [
            {"menuItem": {"name": "Chicken Momo"}, "variant": {"name": "Steamed"}, "quantity": 2, "itemTotal": 640},
            {"menuItem": {"name": "Garlic Naan"}, "price": 90},
            {"menuItem": {"name": "Mango Lassi"}, "itemTotal": 40, "isComplimentary": true},
            {"menuItem": {"name": "Butter Naan"}, "itemTotal": 110, "status": "CANCELLED"}],
         "payments": [{"method": "Cash", "amount": 100}, {"method": "Card", "amount": "50"}, "junk"]},
        {"orderNumber": "89", "items": [{"itemTotal": 30}],
         "payments": [{"method": "Cash", "amount": 20}]}]
})";

} // namespace

// QTest runs the private slots, calling a slot with the suffix _data first to fill the table that
// its namesake fetches from. The column names in both must match exactly, as QFETCH looks them up
// by text.
class TestDrawerRecords : public QObject {
    Q_OBJECT

private slots:
    void countedNotes_data();
    void countedNotes();
    void cashBankBalance_data();
    void cashBankBalance();
    void ledgerReadsTheSessionObjectOrNothing();
    void entryLinksAndLabels_data();
    void entryLinksAndLabels();
    void shiftDefaults();
    void settledBill();
    void pastLineDefaults();
    void modifierTexts();
    void nestedNamesThatAreNotObjects_data();
    void nestedNamesThatAreNotObjects();
    void aBadLineOrOrderIsSkippedAndLogged();
    void partiesAndHeads();
};

void TestDrawerRecords::countedNotes_data() {
    QTest::addColumn<QJsonValue>("json");
    QTest::addColumn<NoteCounts>("notes");
    // Of the six pairs three stay: 500 with 2, 50 with the text "4" read as 4, and 20 with 1.9 cut
    // down to 1, not rounded to 2. "abc" is no number, and a note of 0 or a count of 0 drops its
    // pair.
    QTest::newRow("bad keys, counts and texts")
        << value(R"({"500": 2, "abc": 1, "0": 3, "100": 0, "50": "4", "20": 1.9})")
        << NoteCounts{{500, 2}, {50, 4}, {20, 1}};
    // A bad pair drops out alone; the good pair of 5 and 3 beside it must survive.
    QTest::newRow("negative note or count")
        << value(R"({"-100": 2, "10": -1, "5": 3})") << NoteCounts{{5, 3}};
    // A note's key has to be a whole number: 2.5 is not cut to 2 the way a count of 1.9 is cut to
    // 1.
    QTest::newRow("a decimal key") << value(R"({"2.5": 2})") << NoteCounts{};
    // From here on the value is no object at all, which reads as no notes and does not throw.
    QTest::newRow("a list") << value(R"([{"500": 2}])") << NoteCounts{};
    QTest::newRow("a text") << value(R"("500:2")") << NoteCounts{};
    QTest::newRow("null") << value("null") << NoteCounts{};
}

void TestDrawerRecords::countedNotes() {
    QFETCH(QJsonValue, json);
    QFETCH(NoteCounts, notes);
    QCOMPARE(notesFromJson(json), notes);
}

void TestDrawerRecords::cashBankBalance_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<double>("balance");
    // A null counts as missing, so the fallback applies although the key is there.
    QTest::newRow("balance null: the current balance")
        << QByteArray(R"({"balance": null, "currentBalance": 1200})") << 1200.0;
    QTest::newRow("balance missing: the current balance")
        << QByteArray(R"({"currentBalance": "1200.5"})") << 1200.5;
    // The fallback depends on whether a value is present, not on whether it comes out as zero. A
    // reader that tested the resulting number would wrongly give 1200 here.
    QTest::newRow("an empty balance is present and reads 0")
        << QByteArray(R"({"balance": "", "currentBalance": 1200})") << 0.0;
    QTest::newRow("balance wins") << QByteArray(R"({"balance": 75, "currentBalance": 1200})") << 75.0;
    QTest::newRow("neither") << QByteArray(R"({})") << 0.0;
}

void TestDrawerRecords::cashBankBalance() {
    QFETCH(QByteArray, json);
    QFETCH(double, balance);
    // QCOMPARE allows doubles a tiny relative difference, so a figure read from text need not
    // match the literal bit for bit.
    QCOMPARE(CashBankAccount::fromJson(QJsonDocument::fromJson(json).object()).balance, balance);
}

void TestDrawerRecords::ledgerReadsTheSessionObjectOrNothing() {
    // The opening amount arrives as text and still reads as 5000. A null count stays unset, which
    // keeps "not counted" apart from a count of 0, and a date that cannot be read is unset too.
    // The bare 3 among the entries is dropped, so the expense moves up to index 1.
    const DrawerLedger open = DrawerLedger::fromJson(object(R"({
        "session": {"status": "OPEN", "accountName": "Main Cash", "openedByName": "Asha", "openedAt": "bad"},
        "opening": "5000", "cashIn": 760, "cashOut": 120, "expected": 5640, "counted": null,
        "entries": [{"type": "INCOME", "amount": 760}, 3, {"type": "EXPENSE", "amount": -120}]})"));
    QVERIFY(open.isOpen());
    QCOMPARE(open.accountName, QStringLiteral("Main Cash"));
    QCOMPARE(open.opening, 5000.0);
    QCOMPARE(open.counted, std::nullopt);
    QCOMPARE(open.openedAt, std::nullopt);
    QCOMPARE(open.entries.size(), 2);
    // The sign is kept as sent: money going out is a negative amount, not a positive one marked by
    // its type.
    QCOMPARE(open.entries[1].amount, -120.0);

    // A session that is a text is read as missing, not as a failure.
    const DrawerLedger odd =
        DrawerLedger::fromJson(object(R"({"session": "OPEN", "counted": 10, "variance": -2})"));
    QVERIFY(!odd.isOpen());
    // Without a session the account name falls back to Cash while the opener's name stays unset.
    // Figures that sit outside the session, such as the variance, are still read.
    QCOMPARE(odd.accountName, QStringLiteral("Cash"));
    QCOMPARE(odd.openedByName, std::nullopt);
    QCOMPARE(odd.variance, std::optional<double>(-2));
    // The status is compared in exact case, so "open" is not an open drawer.
    QVERIFY(!DrawerLedger::fromJson(object(R"({"session": {"status": "open"}})")).isOpen());
}

void TestDrawerRecords::entryLinksAndLabels_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("linkable");
    QTest::addColumn<std::optional<QString>>("label");
    // A link needs both the source SALE and a session id that is not empty; the next two rows each
    // break one of these.
    QTest::newRow("a sale")
        << QByteArray(R"({"source": "SALE", "sessionId": "ses-1", "type": "INCOME", "category": "Sales"})")
        << true << std::optional<QString>("Sales");
    QTest::newRow("a sale without its session")
        << QByteArray(R"({"source": "SALE", "sessionId": ""})") << false << std::optional<QString>();
    QTest::newRow("sale in lower case")
        << QByteArray(R"({"source": "sale", "sessionId": "ses-1"})") << false << std::optional<QString>();
    // The category is trimmed before it is compared with the type: "  Rent " becomes "Rent",
    // equals the type and gives no label. Against the type EXPENSE in the next row the same text
    // does give "Rent".
    QTest::newRow("the category repeats the type")
        << QByteArray(R"({"type": "Rent", "category": "  Rent "})") << false << std::optional<QString>();
    QTest::newRow("a category of another type") << QByteArray(R"({"type": "EXPENSE", "category": "  Rent "})")
                                                << false << std::optional<QString>("Rent");
    // Spaces trim away to nothing, and the label is then unset, not an empty text.
    QTest::newRow("a blank category")
        << QByteArray(R"({"type": "EXPENSE", "category": "   "})") << false << std::optional<QString>();
}

// One parsed entry answers both questions, so the rows about labels also expect false for the
// link: they carry no source.
void TestDrawerRecords::entryLinksAndLabels() {
    QFETCH(QByteArray, json);
    QFETCH(bool, linkable);
    QFETCH(std::optional<QString>, label);
    const DrawerEntry entry = DrawerEntry::fromJson(QJsonDocument::fromJson(json).object());
    QCOMPARE(entry.isLinkableSale(), linkable);
    QCOMPARE(entry.categoryLabel(), label);
}

void TestDrawerRecords::shiftDefaults() {
    // The clock is pinned because a missing opening time is filled with the current time. With a
    // running clock the reader and the comparison below could see different moments.
    AppClock::TestOverride clock(QDateTime(QDate(2026, 3, 2), QTime(9, 30)));
    // A numeric id becomes text and a variance that is no number reads 0. The two times differ: a
    // missing opening time becomes now, while a closing time that cannot be read stays unset.
    const DrawerShift shift = DrawerShift::fromJson(object(R"({
        "id": 101, "counted": "5760", "variance": "x", "openedAt": null, "closedAt": "soon",
        "openedShortBy": -0.0051, "countedNotes": {"500": 11}})"));
    QCOMPARE(shift.id, QStringLiteral("101"));
    QCOMPARE(shift.counted, 5760.0);
    QCOMPARE(shift.variance, 0.0);
    QCOMPARE(shift.openedAt, AppClock::now());
    QCOMPARE(shift.closedAt, std::nullopt);
    // The limit is half a cent: -0.0051 lies just past it and counts as uneven, while 0.005 in the
    // last check lies on it and does not.
    QVERIFY(shift.openedUneven());
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // two macro arguments.
    QCOMPARE(shift.countedNotes, (NoteCounts{{500, 11}}));
    QVERIFY(!DrawerShift::fromJson(object(R"({"openedShortBy": 0.005})")).openedUneven());
}

void TestDrawerRecords::settledBill() {
    // An itemTotal covers the whole line, so two momos add 640 and not 1280. The garlic naan has
    // no itemTotal and falls back to its price of 90.
    const PastSession bill = PastSession::fromJson(object(kBill));
    QCOMPARE(bill.tableName, std::optional<QString>("T3"));
    QCOMPARE(bill.guestCount, std::optional<qint64>(2));
    // The expected time is built in UTC and then turned into local time, so the check holds
    // whatever time zone the machine is in.
    QCOMPARE(bill.closedAt, QDateTime(QDate(2026, 3, 1), QTime(18, 30), Qt::UTC).toLocalTime());
    QCOMPARE(bill.closedByName, std::optional<QString>("Asha Rai"));
    // A null customer means no customer and is accepted, unlike a customer of the wrong type,
    // which throws.
    QCOMPARE(bill.customerName, std::nullopt);
    QCOMPARE(bill.orders.size(), 2);
    QCOMPARE(bill.orders[0].orderNumber, QStringLiteral("88"));
    QCOMPARE(bill.orders[1].staffName, std::nullopt);
    // 640 + 90 + 30: the cancelled naan and the free lassi are not what the guest paid for.
    QCOMPARE(bill.total(), 760.0);
    // 100 + 50 + 20 over both orders; the card amount is a text that reads as 50, and the "junk"
    // entry is skipped.
    QCOMPARE(bill.paid(), 170.0);
    // Payments of one method are merged across the orders and keep the place where the method
    // first appeared: Cash 100 + 20, then Card 50.
    QCOMPARE(bill.payments(), (QList<PastPayment>{{"Cash", 120}, {"Card", 50}}));
}

void TestDrawerRecords::pastLineDefaults() {
    // With nothing but a price the line still needs a name and a quantity, so it gets "Item" and
    // 1.
    const PastLine bare = PastLine::fromJson(object(R"({"price": 90})"));
    QCOMPARE(bare.name, QStringLiteral("Item"));
    QCOMPARE(bare.quantity, 1);
    QCOMPARE(bare.price, 90.0);
    QCOMPARE(bare.variant, std::nullopt);
    QVERIFY(!bare.complimentary);
    QVERIFY(!bare.cancelled);

    // Numbers and texts are read loosely: the name 7 becomes "7", the quantity "3" becomes 3, and
    // the null itemTotal lets the price "12.5" take its place.
    const PastLine odd = PastLine::fromJson(object(
        R"({"menuItem": {"name": 7}, "itemTotal": null, "price": "12.5", "quantity": "3", "isComplimentary": "true", "status": "cancelled"})"));
    QCOMPARE(odd.name, QStringLiteral("7"));
    QCOMPARE(odd.price, 12.5);
    QCOMPARE(odd.quantity, 3);
    // The flags are strict where the numbers are loose. The text "true" and a lower-case
    // "cancelled" are not recognised, so such a line still counts as charged.
    QVERIFY(!odd.complimentary);
    QVERIFY(!odd.cancelled);

    const PastSession onlyCancelled = PastSession::fromJson(
        object(R"({"orders": [{"items": [{"itemTotal": 110, "status": "CANCELLED"}]}]})"));
    QCOMPARE(onlyCancelled.total(), 0.0);
}

void TestDrawerRecords::modifierTexts() {
    // A count above one is put in front, as in "2x Cheese"; a missing count or a count of 1 gives
    // the plain name. The empty name and the bare text are dropped.
    const PastLine line = PastLine::fromJson(object(R"({"modifiers": [
        {"name": "Cheese", "count": 2}, {"name": "Onion"}, {"name": ""}, "Chilli", {"name": "Mint", "count": 1}]})"));
    QCOMPARE(line.modifiers, (QStringList{"2x Cheese", "Onion", "Mint"}));
    // A single object in place of the list gives no modifiers, even though it holds a usable name.
    QVERIFY(PastLine::fromJson(object(R"({"modifiers": {"name": "Cheese"}})")).modifiers.isEmpty());
}

// Each row gives one nested field a value that is neither an object nor null.
void TestDrawerRecords::nestedNamesThatAreNotObjects_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("table is a text") << QByteArray(R"({"table": "T3"})");
    QTest::newRow("closedBy is a number") << QByteArray(R"({"closedBy": 4})");
    QTest::newRow("customer is a list") << QByteArray(R"({"customer": ["Anita"]})");
}

void TestDrawerRecords::nestedNamesThatAreNotObjects() {
    QFETCH(QByteArray, json);
    // The exception leaves fromJson, so the caller gets no half-read bill with a name silently
    // missing.
    QVERIFY_THROWS_EXCEPTION(DrawerReplyError, PastSession::fromJson(QJsonDocument::fromJson(json).object()));
}

void TestDrawerRecords::aBadLineOrOrderIsSkippedAndLogged() {
    // The capture has to exist before the parsing starts, or the messages would be gone when they
    // are looked up.
    LogCapture log;
    // Order 1 is lost as a whole because its staff is a text. Order 2 stays but loses two of its
    // three lines, one for its menuItem and one for its variant, which leaves the line of 5.
    const PastSession bill = PastSession::fromJson(object(R"({"orders": [
        {"orderNumber": "1", "staff": "Asha"},
        {"orderNumber": "2", "items": [{"menuItem": "Momo"}, {"variant": 3}, {"itemTotal": 5}]}]})"));
    QCOMPARE(bill.orders.size(), 1);
    QCOMPARE(bill.orders[0].orderNumber, QStringLiteral("2"));
    QCOMPARE(bill.orders[0].items.size(), 1);
    QCOMPARE(bill.total(), 5.0);
    // Joining the messages lets each check find its text whatever the order, and the whole log is
    // printed if one fails.
    const QString logged = log.messages(QStringLiteral("parse")).join(u'\n');
    QVERIFY2(logged.contains(QStringLiteral("skipped a bad PastOrder")), qPrintable(logged));
    QVERIFY2(logged.contains(QStringLiteral("skipped a bad PastLine")), qPrintable(logged));
}

void TestDrawerRecords::partiesAndHeads() {
    // The missing type falls back to CUSTOMER, and the phone sent as a number is kept as text.
    const FinanceParty party =
        FinanceParty::fromJson(object(R"({"id": "p1", "name": "Anita", "phone": 98010})"));
    QCOMPARE(party.type, QStringLiteral("CUSTOMER"));
    QCOMPARE(party.phone, std::optional<QString>("98010"));
    QCOMPARE(party.designation, std::nullopt);
    const FinanceAccount head =
        FinanceAccount::fromJson(object(R"({"id": "fa", "name": "Rent", "type": "EXPENSE"})"));
    QCOMPARE(head.type, QStringLiteral("EXPENSE"));
    QCOMPARE(head.group, std::nullopt);
}

// The .moc include after this is needed because a Q_OBJECT class defined in a .cpp file must have
// its generated meta-object code compiled in the same place.
KELVANE_TEST_GUILESS_MAIN(TestDrawerRecords)
#include "test_drawer_records.moc"
