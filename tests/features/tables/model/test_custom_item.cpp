// ctest-label: integration
// An off-menu dish for a table against the fake restaurant server: what counts as valid input, the
// exact body, the refusals, and the dish on the table's reloaded session.

#include "features/tables/model/custom_item.h"

#include "core/api/http_client.h"
#include "core/api/session_store_provider.h"
#include "features/pos/order/model/floor_plan.h"
#include "features/printing/model/ticket_builder.h"
#include "features/tables/model/table_session.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include <QJsonDocument>
#include <QTest>

#include "support/caught.h"
#include "support/test_main.h"
#include <memory>

namespace {

// Text that doesn't parse, or whose top level isn't an object, gives an empty object instead of a
// failure, so a typo in a row's JSON shows up only as a wrong refusal text.
QJsonValue json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

class TestCustomItem : public QObject {
    Q_OBJECT

private:
    // One server runs for the whole class. It starts in initTestCase() and init() resets it, so
    // replies set up by one test don't reach the next.
    FakeServer m_server;
    // Built anew by init() for each test, so provider state and the stored token don't carry over.
    std::unique_ptr<ProviderContainer> m_container;

    std::optional<TableSession> loadSession(const QString& tableId);
    QList<RecordedRequest> orders();

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void validity_data();
    void validity();
    void sentenceCase_data();
    void sentenceCase();
    void sendsTheBody();
    void refusals_data();
    void refusals();
    void serverErrorsUseTheClientsWords();
    void theDishJoinsTheBusyTable();
    void controlBytesGoAsTypedAndPrintSafely();
};

// Waits for the table's session to finish loading and returns it. A load that ends without a value
// gives nullopt, so callers verify the result before using it.
std::optional<TableSession> TestCustomItem::loadSession(const QString& tableId) {
    const Subscription watching =
        m_container->listen(tableSessionProvider(tableId), [](const auto*, const auto&) {});
    // On failure QTRY_VERIFY runs a bare return, which wouldn't compile in a function that returns
    // a value, so it sits in a void lambda. A timeout is recorded as a test failure but leaves
    // only the lambda, and the read below still runs.
    [&] { QTRY_VERIFY(!m_container->read(tableSessionProvider(tableId)).isLoading()); }();
    const auto& value = m_container->read(tableSessionProvider(tableId));
    return value.hasValue() ? value.value() : std::nullopt;
}

// Picks the order posts out of everything the server recorded, in the order they arrived. It
// matches on the path alone, so a test that cares about the method checks it itself.
QList<RecordedRequest> TestCustomItem::orders() {
    QList<RecordedRequest> out;
    for (const RecordedRequest& request : m_server.requests())
        if (request.path == QLatin1String("/api/v1/pos-orders/create"))
            out.append(request);
    return out;
}

void TestCustomItem::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    // Comes before the first init(), so the environment already points at the fake server when a
    // container creates its HTTP client.
    m_server.applyToEnvironment();
}

void TestCustomItem::init() {
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
    m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
        secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>()),
    });
    HttpClient& http = *m_container->read(httpClientProvider);
    // Logs in through the container's own client, then saves the token in its session store, so
    // the requests of the test go out as a logged-in cashier.
    const HttpReply login = QCoro::waitFor(http.post(QStringLiteral("/common-auth/staff-login"),
                                                     QJsonObject{{"username", "cashier"}, {"pin", "1234"}}));
    const QString token = login.body[QLatin1String("data")][QLatin1String("accessToken")].toString();
    // A failed login or a missing field reads as an empty string here. Failing in init() makes Qt
    // Test skip the test function itself.
    QVERIFY(!token.isEmpty());
    QCoro::waitFor(m_container->read(sessionStoreProvider)->save(token));
    // Drops the login from the record, so tests see only what they send themselves.
    QVERIFY(m_server.clearRequests());
}

void TestCustomItem::cleanup() {
    // Without this the old container would live on until init() replaces it, which is after the
    // server has been reset.
    m_container.reset();
}

void TestCustomItem::validity_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("price");
    QTest::addColumn<bool>("valid");
    // The parsed price is checked apart from validity, because the two can differ: "-3" parses to
    // -3.0 and is still refused.
    QTest::addColumn<double>("value");

    QTest::newRow("zero") << "Cake"
                          << "0" << false << 0.0;
    QTest::newRow("negative") << "Cake"
                              << "-3" << false << -3.0;
    // Text that isn't a number gives 0.0, the same as a typed zero, and both are refused.
    QTest::newRow("not a number") << "Cake"
                                  << "twelve" << false << 0.0;
    QTest::newRow("empty price") << "Cake"
                                 << "" << false << 0.0;
    // The price alone would pass, so this row shows that a name of nothing but spaces is enough to
    // refuse the input.
    QTest::newRow("blank name") << "   "
                                << "12" << false << 12.0;
    QTest::newRow("spaces around the price") << " Cake "
                                             << " 12.50 " << true << 12.5;
    // The whole text is rejected; it isn't read as 12 up to the comma.
    QTest::newRow("a comma is no decimal point") << "Cake"
                                                 << "12,50" << false << 0.0;
}

void TestCustomItem::validity() {
    QFETCH(QString, name);
    QFETCH(QString, price);
    QFETCH(bool, valid);
    QFETCH(double, value);
    QCOMPARE(customItemPrice(price), value);
    QCOMPARE(customItemValid(name, price), valid);
}

void TestCustomItem::sentenceCase_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("first letter") << "birthday cake" << "Birthday cake";
    QTest::newRow("each sentence") << "cake. with candles! two? yes" << "Cake. With candles! Two? Yes";
    // Spaces are kept here and don't use up the sentence start. Trimming happens later, when the
    // dish is sent.
    QTest::newRow("leading spaces") << "  cake" << "  Cake";
    // A stop starts a sentence only when a space follows: the g after "e." stays small, the s
    // after "g. " is raised.
    QTest::newRow("no space after the stop") << "e.g. slice" << "E.g. Slice";
    // The digit takes the place of the first letter, so the s after it isn't raised.
    QTest::newRow("a number first") << "2 slices" << "2 slices";
    // Letters are only ever raised, never lowered, so DIY survives while the i of iPhone changes.
    QTest::newRow("capitals kept") << "iPhone cake. DIY" << "IPhone cake. DIY";
    QTest::newRow("other scripts") << "éclair" << "Éclair";
    QTest::newRow("empty") << "" << "";
}

void TestCustomItem::sentenceCase() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QCOMPARE(customItemSentenceCase(typed), shown);
}

void TestCustomItem::sendsTheBody() {
    // failureOf() hands back an exception as a value, and caught.error stays empty when the call
    // succeeds. The name goes in with its spaces, so the trimming seen in the body is done by
    // addCustomItem().
    const Caught caught = QCoro::waitFor(failureOf(
        addCustomItem(*m_container, "tbl-t2", "  Birthday cake slice ", customItemPrice(" 12.50 "), 4)));
    QVERIFY(!caught.error);
    const QList<RecordedRequest> sent = orders();
    // Stops the test on a mismatch, so sent[0] isn't read from an empty list.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].method, QStringLiteral("POST"));
    // Compares the raw text, so key order and number format count too: " 12.50 " must arrive as
    // 12.5.
    QCOMPARE(sent[0].bodyText, QStringLiteral(R"({"orderType":"DINE_IN","tableId":"tbl-t2","items":)"
                                              R"([{"customName":"Birthday cake slice","customPrice":12.5,)"
                                              R"("quantity":4}]})"));
}

void TestCustomItem::refusals_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<QString>("text");

    QTest::newRow("two messages, two lines")
        << 400 << json(R"({"message":["customPrice must be positive","Table is closed"]})")
        << "customPrice must be positive\nTable is closed";
    QTest::newRow("one message") << 409 << json(R"({"message":"Table is closed"})") << "Table is closed";
    // Only "message" is shown to the user. Other fields such as "error" are passed over for the
    // fixed fallback text.
    QTest::newRow("no message") << 400 << json(R"({"error":"Bad"})") << "It was not added.";
    QTest::newRow("no body") << 403 << QJsonValue(QJsonValue::Undefined) << "It was not added.";
}

void TestCustomItem::refusals() {
    QFETCH(int, status);
    QFETCH(QJsonValue, body);
    QFETCH(QString, text);
    // This path has no /api/v1 in front, unlike the one given to failNext() and the recorded
    // paths.
    QVERIFY(m_server.setReply("POST", "/pos-orders/create", status, body));
    const Caught caught = QCoro::waitFor(failureOf(addCustomItem(*m_container, "tbl-t2", "Cake", 5, 1)));
    QVERIFY(caught.error);
    QCOMPARE(customItemFailureText(caught.error), text);
}

void TestCustomItem::serverErrorsUseTheClientsWords() {
    QVERIFY(m_server.failNext("/api/v1/pos-orders/create", 1, 503));
    const Caught caught = QCoro::waitFor(failureOf(addCustomItem(*m_container, "tbl-t2", "Cake", 5, 1)));
    QVERIFY(caught.error);
    // Rethrowing is how the type behind the exception pointer is checked. The pointer stays usable
    // for the text below.
    QVERIFY_THROWS_EXCEPTION(HttpFailure, std::rethrow_exception(caught.error));
    const QString text = customItemFailureText(caught.error);
    QVERIFY(!text.isEmpty());
    // The exact wording isn't pinned down here, only that a 503 gets a text of its own and not the
    // fallback for refusals.
    QVERIFY(text != QStringLiteral("It was not added."));
}

void TestCustomItem::theDishJoinsTheBusyTable() {
    const std::optional<TableSession> before = loadSession("tbl-t2");
    QVERIFY(before);
    // The floor is listened to and loaded before the dish is added, so that its reload can be seen
    // as a new request.
    const Subscription floor = m_container->listen(floorPlanProvider, [](const auto*, const auto&) {});
    QTRY_VERIFY(!m_container->read(floorPlanProvider).isLoading());
    // Drops the first loads from the record, so the floor request looked for at the end must have
    // come after this point.
    QVERIFY(m_server.clearRequests());

    const Subscription watching =
        m_container->listen(tableSessionProvider(QStringLiteral("tbl-t2")), [](const auto*, const auto&) {});
    const Caught caught =
        QCoro::waitFor(failureOf(addCustomItem(*m_container, "tbl-t2", "Birthday cake", 7.5, 2)));
    QVERIFY(!caught.error);
    // Both the session and the floor are asked for again.
    QTRY_VERIFY(!m_container->read(tableSessionProvider(QStringLiteral("tbl-t2"))).isLoading());
    const std::optional<TableSession> after = loadSession("tbl-t2");
    QVERIFY(after);
    // The dish arrives as a new order at the end of the session, not as another item in an
    // existing order.
    QCOMPARE(after->orders.size(), before->orders.size() + 1);
    const SessionItem& dish = after->orders.last().items.first();
    QCOMPARE(dish.name, QStringLiteral("Birthday cake"));
    QVERIFY(!dish.menuItemId);
    QCOMPARE(dish.quantity, 2);
    // The session's price covers the whole line: 7.5 times 2 is 15.
    QCOMPARE(dish.price, 15.0);
    QStringList gets;
    for (const RecordedRequest& request : m_server.requests())
        if (request.method == QLatin1String("GET"))
            gets.append(request.path);
    QVERIFY(gets.contains(QStringLiteral("/api/v1/pos-tables/session/tbl-t2")));
    QVERIFY(gets.contains(QStringLiteral("/api/v1/pos-tables/all")));
}

void TestCustomItem::controlBytesGoAsTypedAndPrintSafely() {
    // ESC @ is the printer reset command in ESC/POS, so a name like this could steer a printer if
    // it reached the ticket raw. Trimming removes only the outer spaces, since 0x07 isn't
    // whitespace.
    const QString typed = QStringLiteral(" Cake\x1b@\x1d V\x07 ");
    const Caught caught = QCoro::waitFor(failureOf(addCustomItem(*m_container, "tbl-t2", typed, 5, 1)));
    QVERIFY(!caught.error);
    const QList<RecordedRequest> sent = orders();
    QCOMPARE(sent.size(), 1);
    // Reads the parsed body, because the raw JSON text holds control characters in escaped form.
    QCOMPARE(sent[0].body[QLatin1String("items")][0][QLatin1String("customName")].toString(),
             typed.trimmed());

    // The name comes back on the session and reaches tickets only through the ticket's text rule.
    const std::optional<TableSession> session = loadSession("tbl-t2");
    QVERIFY(session);
    const QString name = session->orders.last().items.first().name;
    QCOMPARE(name, typed.trimmed());
    Ticket ticket(48);
    ticket.line(name);
    // Each of the three control bytes becomes one question mark, and the printable @ and V stay.
    QCOMPARE(ticket.bytes(), QByteArray("Cake?@? V?\n"));
}

KELVANE_TEST_GUILESS_MAIN(TestCustomItem)
#include "test_custom_item.moc"
