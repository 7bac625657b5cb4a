// ctest-label: unit
// What the session panel says about a table's session and which of its buttons work: the merged
// title, the subtitle's parts, the pending line (items, not units), the KOT clock, the KOTs listed,
// "Mark all" by permission, and when "Estimate" and "Settle" are enabled.

#include "features/tables/model/session_panel_text.h"

#include "support/test_main.h"
#include <QTest>

// The guest count in subtitle_data is a column of this type, where an empty value means that the
// number of guests is not known.
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// The id is made from status and quantity, so two items alike in both share an id. The price is
// 100 times the quantity, 300 for three.
SessionItem item(const QString& status, int quantity = 1, bool comp = false) {
    SessionItem i;
    i.id = status + QString::number(quantity);
    i.name = QStringLiteral("Momo");
    i.quantity = quantity;
    i.price = 100.0 * quantity;
    i.status = status;
    i.isComplimentary = comp;
    return i;
}

// The minute places the order after 10:00 and gives kotsNewestFirstWithoutEmptyOnes its sequence.
// The other tests leave it at 0, since time plays no part there.
SessionOrder order(const QString& number, QList<SessionItem> items, int minute = 0) {
    SessionOrder o;
    o.id = QStringLiteral("o") + number;
    o.orderNumber = number;
    o.createdAt = QDateTime(QDate(2026, 3, 2), QTime(10, minute));
    o.items = std::move(items);
    return o;
}

// The name "T4" is what the expected titles start with. Guests, opener and merge are left unset
// for each test to fill in.
TableSession session(QList<SessionOrder> orders) {
    TableSession s;
    s.id = QStringLiteral("ses");
    s.tableId = QStringLiteral("t4");
    s.name = QStringLiteral("T4");
    s.orders = std::move(orders);
    return s;
}

PosSession cashier(QStringList permissions) {
    PosSession p;
    p.permissions = std::move(permissions);
    return p;
}

} // namespace

// The functions under test take a session, and in some cases the cashier or a busy flag, and
// return a text, a list or a yes or no. The tests build that input with the helpers above and
// compare the result, with no widgets involved.
class TestSessionPanelText : public QObject {
    Q_OBJECT

private slots:
    void title_data();
    void title();
    void subtitle_data();
    void subtitle();
    void pendingCountsItems_data();
    void pendingCountsItems();
    void kotTime_data();
    void kotTime();
    void kotsNewestFirstWithoutEmptyOnes();
    void markAllByPermission();
    void buttons_data();
    void buttons();
    void freeTitle();
};

// The list of merged tables includes the table itself, so the number shown is its size less one: 3
// tables give "+2". A session marked as merged with an empty list shows the plain name, not "+-1".
void TestSessionPanelText::title_data() {
    QTest::addColumn<bool>("merged");
    QTest::addColumn<int>("tables");
    QTest::addColumn<QString>("title");
    QTest::newRow("alone") << false << 0 << "T4";
    QTest::newRow("merge of three") << true << 3 << "T4 +2";
    QTest::newRow("merge of two") << true << 2 << "T4 +1";
    QTest::newRow("merged without its tables") << true << 0 << "T4";
}

void TestSessionPanelText::title() {
    QFETCH(bool, merged);
    QFETCH(int, tables);
    QFETCH(QString, title);
    TableSession s = session({});
    s.isMerged = merged;
    for (int i = 0; i < tables; ++i)
        s.mergedTables.append({QStringLiteral("T") + QString::number(i)});
    QCOMPARE(SessionPanelText::title(s), title);
}

// A part without a value is left out together with its separator. The KOT count stays even at 0
// and has a singular, "1 KOT", while the guests part keeps its plural for one.
void TestSessionPanelText::subtitle_data() {
    QTest::addColumn<std::optional<int>>("guests");
    QTest::addColumn<int>("orders");
    QTest::addColumn<std::optional<QString>>("openedBy");
    QTest::addColumn<QString>("text");
    QTest::newRow("all parts") << std::optional(4) << 2 << std::optional<QString>("Asha")
                               << "4 guests · 2 KOTs · by Asha";
    QTest::newRow("one guest stays guests")
        << std::optional(1) << 1 << std::optional<QString>() << "1 guests · 1 KOT";
    QTest::newRow("orders alone") << std::optional<int>() << 0 << std::optional<QString>() << "0 KOTs";
}

void TestSessionPanelText::subtitle() {
    QFETCH(std::optional<int>, guests);
    QFETCH(int, orders);
    QFETCH(std::optional<QString>, openedBy);
    QFETCH(QString, text);
    TableSession s = session({});
    // The orders have no items, so the subtitle counts orders as such, unlike the list from
    // kots(), which drops empty ones.
    for (int i = 0; i < orders; ++i)
        s.orders.append(order(QString::number(i), {}));
    s.guestCount = guests;
    s.openedBy = openedBy;
    QCOMPARE(SessionPanelText::subtitle(s), text);
}

// Entries are counted, not their quantities: one item of 3 units is "1 item". The count runs over
// all orders of the session, so one in each of two orders makes 2. Served and cancelled items do
// not count, and with none left the text is empty.
void TestSessionPanelText::pendingCountsItems_data() {
    QTest::addColumn<TableSession>("s");
    QTest::addColumn<QString>("text");
    QTest::newRow("one ready") << session({order("1", {item("READY"), item("SERVED")})})
                               << "1 item is not served yet.";
    QTest::newRow("three units of one item")
        << session({order("1", {item("PREPARING", 3)})}) << "1 item is not served yet.";
    QTest::newRow("two items") << session({order("1", {item("PENDING")}), order("2", {item("READY", 2)})})
                               << "2 items are not served yet.";
    QTest::newRow("served and cancelled") << session({order("1", {item("SERVED"), item("CANCELLED")})}) << "";
}

void TestSessionPanelText::pendingCountsItems() {
    QFETCH(TableSession, s);
    QFETCH(QString, text);
    QCOMPARE(SessionPanelText::pending(s), text);
}

// Both ends of the 12-hour clock are covered: hour 0 is written as 12 am, hour 12 as 12 pm, and 23
// becomes 11 pm. Minutes keep two digits but the hour has no leading zero, so 09:07 is "9:07 am".
void TestSessionPanelText::kotTime_data() {
    QTest::addColumn<QTime>("at");
    QTest::addColumn<QString>("text");
    QTest::newRow("00:05") << QTime(0, 5) << "12:05 am";
    QTest::newRow("12:30") << QTime(12, 30) << "12:30 pm";
    QTest::newRow("09:07") << QTime(9, 7) << "9:07 am";
    QTest::newRow("23:59") << QTime(23, 59) << "11:59 pm";
}

void TestSessionPanelText::kotTime() {
    QFETCH(QTime, at);
    QFETCH(QString, text);
    QCOMPARE(SessionPanelText::kotTime(QDateTime(QDate(2026, 3, 2), at)), text);
}

void TestSessionPanelText::kotsNewestFirstWithoutEmptyOnes() {
    const TableSession s =
        session({order("101", {item("SERVED")}, 1), order("102", {}, 2), order("103", {item("READY")}, 3)});
    QStringList numbers;
    for (const SessionOrder& o : SessionPanelText::kots(s))
        numbers.append(o.orderNumber);
    QCOMPARE(numbers, (QStringList{"103", "101"}));
}

// Two conditions must hold together: the cashier may manage orders, and the table has an item that
// is not cancelled. The "*" permission counts as holding the right, and checkout rights alone do
// not. With no cashier signed in the answer is no.
void TestSessionPanelText::markAllByPermission() {
    const TableSession s = session({order("1", {item("READY")})});
    QVERIFY(SessionPanelText::showsMarkAll(cashier({"MANAGE_ORDERS"}), s));
    QVERIFY(SessionPanelText::showsMarkAll(cashier({"*"}), s));
    QVERIFY(!SessionPanelText::showsMarkAll(cashier({"MANAGE_CHECKOUT"}), s));
    QVERIFY(!SessionPanelText::showsMarkAll(std::nullopt, s));
    // Nothing live on the table: nothing to mark.
    QVERIFY(!SessionPanelText::showsMarkAll(cashier({"*"}), session({order("1", {item("CANCELLED")})})));
}

// Estimating needs at least one order. Settling also needs every item served or cancelled and no
// other settlement under way. An order without items has nothing pending, so both are allowed
// there. One ready item blocks settling but not the estimate.
void TestSessionPanelText::buttons_data() {
    QTest::addColumn<TableSession>("s");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("estimate");
    QTest::addColumn<bool>("settle");
    QTest::newRow("no orders") << session({}) << false << false << false;
    QTest::newRow("orders without items") << session({order("1", {})}) << false << true << true;
    QTest::newRow("one item ready") << session({order("1", {item("READY"), item("SERVED")})}) << false << true
                                    << false;
    QTest::newRow("all served") << session({order("1", {item("SERVED")})}) << false << true << true;
    QTest::newRow("another settle runs") << session({order("1", {item("SERVED")})}) << true << true << false;
}

void TestSessionPanelText::buttons() {
    QFETCH(TableSession, s);
    QFETCH(bool, busy);
    QFETCH(bool, estimate);
    QFETCH(bool, settle);
    // The busy flag goes to canSettle alone, so a running settlement leaves the estimate
    // available.
    QCOMPARE(SessionPanelText::canEstimate(s), estimate);
    QCOMPARE(SessionPanelText::canSettle(s, busy), settle);
}

void TestSessionPanelText::freeTitle() {
    QCOMPARE(SessionPanelText::freeTitle(QStringLiteral("T4")), QStringLiteral("T4 is free"));
    // An empty name is replaced by "This table", so the title does not begin with a blank.
    QCOMPARE(SessionPanelText::freeTitle(QString()), QStringLiteral("This table is free"));
}

KELVANE_TEST_GUILESS_MAIN(TestSessionPanelText)
#include "test_session_panel_text.moc"
