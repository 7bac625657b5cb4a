// ctest-label: unit
#include "features/auth/model/auth_models.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include "support/test_main.h"

namespace {

// For literals that are known to hold an object. The assertion drops out of builds without
// Q_ASSERT, where a mistyped literal would give an empty object.
QJsonObject json(const char* text) {
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    Q_ASSERT(doc.isObject());
    return doc.object();
}

// The permission tests in one row, in a fixed order, so a table can state them all at once.
QString verdicts(const PosSession& s) {
    // The position of a flag here is the position of its digit in every "verdicts" cell of
    // permissions_data(). Moving or adding a flag means rewriting all those cells and the column
    // comment there.
    const bool flags[] = {s.canSettle(),         s.canSeeTables(),   s.canManageOrders(),
                          s.canManagePrinters(), s.canCancelItems(), s.canManageTableSessions(),
                          s.canCompItems(),      s.canOpenDrawer(),  s.canSeeDrawer()};
    QString text;
    for (bool f : flags)
        text += f ? u'1' : u'0';
    return text;
}

} // namespace

// Every session here comes from PosSession::fromPing(), fed with JSON written in the test, so both
// the reading of the reply and the rules built on it are checked without a server. The tables
// mostly hold replies with odd shapes: absent members, wrong types, padded texts.
class TestAuthModels : public QObject {
    Q_OBJECT

private slots:
    void readsTheWholePing();
    void recordIsDataOrTheReplyItself_data();
    void recordIsDataOrTheReplyItself();
    void permissions_data();
    void permissions();
    void cashierAndTill_data();
    void cashierAndTill();
    void restaurantFields_data();
    void restaurantFields();
};

// One full reply with every flag set to true, so a flag that is not read shows up as its false
// default. The members of the nested "restaurant" object end up as plain fields of the session.
void TestAuthModels::readsTheWholePing() {
    const PosSession s = PosSession::fromPing(json(R"({"data":{
        "id":"s1","name":"Anna Berg","username":"anna","roleKind":"CASHIER",
        "permissions":["MANAGE_CHECKOUT","READ_TABLES"],
        "restaurant":{"id":"rst-1","name":"Saffron Lane","currency":"Rs","address":"1 Lane",
            "taxRegistrationNumber":"VAT-9","loyaltyName":"Stars","enableTableService":true,
            "enableTakeaway":true,"askGuestCount":true,"taxEnabled":true,"taxName":"VAT",
            "taxPercent":13,"taxInclusive":true,"taxApplyAll":true}}})"));
    QCOMPARE(s.name, QString("Anna Berg"));
    QCOMPARE(s.username, QString("anna"));
    QCOMPARE(s.roleKind, QString("CASHIER"));
    QCOMPARE(s.permissions, (QStringList{"MANAGE_CHECKOUT", "READ_TABLES"}));
    QCOMPARE(s.restaurantId, QString("rst-1"));
    QCOMPARE(s.restaurantName, QString("Saffron Lane"));
    QCOMPARE(s.currency, QString("Rs"));
    QCOMPARE(s.address, QString("1 Lane"));
    QCOMPARE(s.taxRegistrationNumber, QString("VAT-9"));
    QCOMPARE(s.loyaltyName, QString("Stars"));
    QVERIFY(s.enableTableService && s.enableTakeaway && s.askGuestCount);
    QVERIFY(s.taxEnabled && s.taxInclusive && s.taxApplyAll);
    QCOMPARE(s.taxName, QString("VAT"));
    QCOMPARE(s.taxPercent, 13.0);
    // Follows from two of the values above: the role is CASHIER and MANAGE_CHECKOUT is held.
    QVERIFY(s.mayUseTill());
}

void TestAuthModels::recordIsDataOrTheReplyItself_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("restaurantId");

    // Both levels carry a user name, so the row shows that the inner record wins when "data" is an
    // object.
    QTest::newRow("data object") << QByteArray(R"({"username":"top","data":{"username":"inner",
        "restaurant":{"id":"r-in"}}})")
                                 << "inner"
                                 << "r-in";
    QTest::newRow("no data") << QByteArray(R"({"username":"top","restaurant":{"id":"r-top"}})") << "top"
                             << "r-top";
    // A "data" that is not an object is passed over and the reply itself is read, just as if the
    // member were absent.
    QTest::newRow("data is a text") << QByteArray(R"({"data":"x","username":"top"})") << "top"
                                    << "";
    // A number is taken over as its text, so 42 becomes "42" and is not dropped.
    QTest::newRow("number user name") << QByteArray(R"({"username":42})") << "42"
                                      << "";
    // A list is not searched for a restaurant: the id inside it is ignored and the field stays
    // empty.
    QTest::newRow("restaurant is a list") << QByteArray(R"({"restaurant":[{"id":"r"}]})") << ""
                                          << "";
}

void TestAuthModels::recordIsDataOrTheReplyItself() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, username);
    QFETCH(QString, restaurantId);
    const PosSession s = PosSession::fromPing(QJsonDocument::fromJson(reply).object());
    // QString treats null and empty as equal in a comparison, so the "" cells also accept a field
    // that was not set.
    QCOMPARE(s.username, username);
    QCOMPARE(s.restaurantId, restaurantId);
}

void TestAuthModels::permissions_data() {
    QTest::addColumn<QByteArray>("permissions"); // the JSON of "permissions"
    // What the session keeps, which can differ from what was sent: see the first two rows.
    QTest::addColumn<QStringList>("held");
    // canSettle, canSeeTables, canManageOrders, canManagePrinters, canCancelItems,
    // canManageTableSessions, canCompItems, canOpenDrawer, canSeeDrawer
    QTest::addColumn<QString>("verdicts");

    // SUPERADMIN and "*" both turn into this same pair. Whatever else was listed, such as
    // READ_TABLES or READ_FINANCE, is gone from the result, and every test says yes.
    const QStringList all{"*", "MANAGE_CHECKOUT"};
    QTest::newRow("superadmin") << QByteArray(R"(["SUPERADMIN","READ_TABLES"])") << all << "111111111";
    QTest::newRow("star") << QByteArray(R"(["READ_FINANCE","*"])") << all << "111111111";
    // A lone text is not read as a list of one, so it grants nothing.
    QTest::newRow("not a list") << QByteArray(R"("READ_TABLES")") << QStringList() << "000000000";
    QTest::newRow("absent") << QByteArray() << QStringList() << "000000000";
    // The 7 survives as "7" and does not spoil the list: MANAGE_ORDERS after it still sets the
    // third digit.
    QTest::newRow("number kept as text")
        << QByteArray(R"([7,"MANAGE_ORDERS"])") << QStringList{"7", "MANAGE_ORDERS"} << "001000000";
    // Permission words must match exactly, unlike the role, which cashierAndTill_data() also
    // accepts in lower case.
    QTest::newRow("case matters") << QByteArray(R"(["manage_checkout","superadmin"])")
                                  << QStringList{"manage_checkout", "superadmin"} << "000000000";
    QTest::newRow("checkout only") << QByteArray(R"(["MANAGE_CHECKOUT"])") << QStringList{"MANAGE_CHECKOUT"}
                                   << "100000000";
    // Five permissions set digits 2, 4, 5, 6 and 7: tables, printers, cancelling, table sessions
    // and comps. Settling, orders and both drawer digits stay 0, so none of the five spills over
    // into another right.
    QTest::newRow("one each") << QByteArray(R"(["READ_TABLES","MANAGE_PRINTERS","CANCEL_ORDER_ITEM",
        "MANAGE_TABLE_SESSIONS","COMP_ITEM"])")
                              << QStringList{"READ_TABLES", "MANAGE_PRINTERS", "CANCEL_ORDER_ITEM",
                                             "MANAGE_TABLE_SESSIONS", "COMP_ITEM"}
                              << "010111100";
    // Reading the drawer or the finances lets the user see the drawer, the last digit, but not
    // open it.
    QTest::newRow("drawer readers") << QByteArray(R"(["READ_CASH_DRAWER","READ_FINANCE"])")
                                    << QStringList{"READ_CASH_DRAWER", "READ_FINANCE"} << "000000001";
    // Each of the three is enough alone to open the drawer, and opening includes seeing, so the
    // last two digits go together.
    for (const char* opener : {"OPEN_CLOSE_CASH_DRAWER", "MANAGE_CASH_DRAWER", "MANAGE_FINANCE"})
        QTest::addRow("drawer %s", opener)
            << QByteArray("[\"") + opener + "\"]" << QStringList{opener} << "000000011";
}

void TestAuthModels::permissions() {
    QFETCH(QByteArray, permissions);
    QFETCH(QStringList, held);
    QFETCH(QString, verdicts);
    QJsonObject reply{{"roleKind", "CASHIER"}};
    // QJsonDocument takes an object or an array at the top level, and the cell may be a bare text.
    // Wrapped in brackets, "READ_TABLES" becomes a list of one, and first() gives the text back
    // with its type unchanged. An empty cell leaves the member out.
    if (!permissions.isEmpty())
        reply.insert("permissions", QJsonDocument::fromJson("[" + permissions + "]").array().first());
    const PosSession s = PosSession::fromPing(reply);
    QCOMPARE(s.permissions, held);
    // The :: is needed because QFETCH has declared a local variable of the same name, which hides
    // the function.
    QCOMPARE(::verdicts(s), verdicts);
}

// Using the till takes both the cashier role and the right to settle. The rows break one condition
// at a time.
void TestAuthModels::cashierAndTill_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("cashier");
    QTest::addColumn<bool>("mayUseTill");

    QTest::newRow("cashier") << QByteArray(R"({"roleKind":"CASHIER","permissions":["MANAGE_CHECKOUT"]})")
                             << true << true;
    QTest::newRow("lower case") << QByteArray(R"({"roleKind":"cashier","permissions":["MANAGE_CHECKOUT"]})")
                                << true << true;
    QTest::newRow("cannot settle") << QByteArray(R"({"roleKind":"CASHIER","permissions":["READ_TABLES"]})")
                                   << true << false;
    // SUPERADMIN gives the right to settle, but it does not stand in for the role, so a waiter
    // holding it is still turned away.
    QTest::newRow("superadmin waiter")
        << QByteArray(R"({"roleKind":"WAITER","permissions":["SUPERADMIN"]})") << false << false;
    QTest::newRow("no role") << QByteArray(R"({"permissions":["*"]})") << false << false;
    // A null role is handled like an absent one, even with every permission held.
    QTest::newRow("null role") << QByteArray(R"({"roleKind":null,"permissions":["*"]})") << false << false;
}

void TestAuthModels::cashierAndTill() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, cashier);
    QFETCH(bool, mayUseTill);
    const PosSession s = PosSession::fromPing(QJsonDocument::fromJson(reply).object());
    QCOMPARE(s.isCashier(), cashier);
    QCOMPARE(s.mayUseTill(), mayUseTill);
}

void TestAuthModels::restaurantFields_data() {
    QTest::addColumn<QByteArray>("restaurant"); // empty: no "restaurant" member
    QTest::addColumn<QString>("loyaltyName");
    QTest::addColumn<QString>("taxName");
    QTest::addColumn<double>("taxPercent");
    QTest::addColumn<bool>("takeaway");
    QTest::addColumn<bool>("taxEnabled");

    // These are the defaults: the names "Points" and "Tax", no tax and all flags off.
    QTest::newRow("absent") << QByteArray() << "Points"
                            << "Tax" << 0.0 << false << false;
    // Names that are empty after trimming fall back to the defaults and do not show as blanks.
    QTest::newRow("blank names") << QByteArray(R"({"loyaltyName":"   ","taxName":""})") << "Points"
                                 << "Tax" << 0.0 << false << false;
    QTest::newRow("padded tax name") << QByteArray(R"({"taxName":"  VAT ","loyaltyName":" Stars "})")
                                     << "Stars"
                                     << "VAT" << 0.0 << false << false;
    // A percent sent as text is trimmed and converted; in the next row, text that is no number
    // gives 0.
    QTest::newRow("percent as text") << QByteArray(R"({"taxPercent":" 12.5 "})") << "Points"
                                     << "Tax" << 12.5 << false << false;
    QTest::newRow("percent not a number") << QByteArray(R"({"taxPercent":"abc"})") << "Points"
                                          << "Tax" << 0.0 << false << false;
    // Only a JSON true switches a flag on. The text "true" and the number 1 both read as false.
    QTest::newRow("flag as text") << QByteArray(R"({"enableTakeaway":"true","taxEnabled":1})") << "Points"
                                  << "Tax" << 0.0 << false << false;
    QTest::newRow("flag true") << QByteArray(R"({"enableTakeaway":true,"taxEnabled":true})") << "Points"
                               << "Tax" << 0.0 << true << true;
}

void TestAuthModels::restaurantFields() {
    QFETCH(QByteArray, restaurant);
    QFETCH(QString, loyaltyName);
    QFETCH(QString, taxName);
    QFETCH(double, taxPercent);
    QFETCH(bool, takeaway);
    QFETCH(bool, taxEnabled);
    QJsonObject record{{"username", "anna"}};
    if (!restaurant.isEmpty())
        record.insert("restaurant", QJsonDocument::fromJson(restaurant).object());
    // The record goes inside "data" here, so the restaurant is looked up in the same record as the
    // user name.
    const PosSession s = PosSession::fromPing(QJsonObject{{"data", record}});
    QCOMPARE(s.loyaltyName, loyaltyName);
    QCOMPARE(s.taxName, taxName);
    QCOMPARE(s.taxPercent, taxPercent);
    QCOMPARE(s.enableTakeaway, takeaway);
    QCOMPARE(s.taxEnabled, taxEnabled);
    // The fields without a column of their own are checked just for the row with no restaurant,
    // where each must have its default.
    if (restaurant.isEmpty()) {
        QCOMPARE(s.restaurantId, QString());
        QVERIFY(!s.enableTableService && !s.askGuestCount && !s.taxInclusive && !s.taxApplyAll);
    }
}

KELVANE_TEST_GUILESS_MAIN(TestAuthModels)
#include "test_auth_models.moc"
