// ctest-label: integration
// Sending a kitchen order and settling bills: the bodies the server receives, what its replies are
// read as, and their refusals.

#include "core/socket/sync_bus.h"
#include "features/checkout/model/checkout_service.h"
#include "features/pos/order/model/floor_plan.h"

#include "core/api/http_client.h"
#include "core/api/server_refusal.h"
#include "core/api/session_store_provider.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "support/caught.h"
#include "support/test_main.h"
#include <memory>

// Drives the checkout service against a local fake server and checks three things: the JSON it
// posts, how replies become an order result or bill number, and which exception each failure
// surfaces as. Every test row starts with a reset server, an empty change list and a new provider
// container, so the reply or failure has to be armed before the service is called. Service calls
// are coroutines run to their end with `QCoro::waitFor`; afterwards the tests read the server's
// recorded requests and the changes collected from the sync bus. Table-driven tests pair a `_data`
// slot with a slot of the same name, and the metatype declarations let the project's own types
// travel as columns.
Q_DECLARE_METATYPE(SentOrder)
Q_DECLARE_METATYPE(Cart)
Q_DECLARE_METATYPE(OrderTarget)
Q_DECLARE_METATYPE(RefusalKind)

namespace {

// Paths are written without the "/api/v1" prefix that recorded requests carry, so lookups either
// match the end of the path or add the prefix.
const QString kCreate = QStringLiteral("/pos-orders/create");

// Malformed text, or a top level that is not an object, gives an empty object and no error. A typo
// in an expectation would therefore go unnoticed here, which is why body() first checks that its
// expected value is not empty.
QJsonValue json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Sets just three fields and leaves the others at their defaults, so a test line depends on
// nothing else from the menu.
MenuItem item(QString id, QString name, double price) {
    MenuItem::Fields fields;
    fields.id = std::move(id);
    fields.name = std::move(name);
    fields.price = price;
    return MenuItem(fields);
}

// Three lines: a variant with two add-ons and a note, a plain line with a priority, a plain line.
Cart busyCart(std::optional<QString> orderNote) {
    // The prices and names in this cart do not appear in the expected bodies: a line is sent as
    // ids, quantities, note and priority.
    const MenuVariant large{QStringLiteral("v-large"), QStringLiteral("Large"), 320, {}};
    const MenuModifier cheese{QStringLiteral("m-cheese"), QStringLiteral("Cheese"), 40};
    const MenuModifier chilli{QStringLiteral("m-chilli"), QStringLiteral("Chilli"), 0};
    Cart cart;
    // The leading numbers 3, 2, 1 are not sent either, and they do not decide the order: the
    // expected bodies list momo, lassi, tea, exactly as the list stands.
    cart.lines = {
        CartLine(3, item("i-momo", "Momo", 250), large, {CartModifier{cheese, 2}, CartModifier{chilli, 1}}, 2,
                 QStringLiteral("no onion")),
        CartLine(2, item("i-lassi", "Lassi", 120), std::nullopt, {}, 1, std::nullopt, 1),
        CartLine(1, item("i-tea", "Tea", 60), std::nullopt, {}, 3),
    };
    cart.orderNote = std::move(orderNote);
    return cart;
}

// The table's name stays out of the expected bodies. Its id is used twice: in the request as
// "tableId", and in the change announced after the order is sent.
OrderTarget dineIn(std::optional<int> guests) {
    OrderTarget target;
    target.type = PosOrderType::dineIn;
    target.tableId = QStringLiteral("t-4");
    target.tableName = QStringLiteral("T4");
    target.guestCount = guests;
    return target;
}

// The table path is a prefix of the other two, so settle requests have to be looked up by the
// whole path; a prefix match would mix up the three kinds.
const QString kQuickBill = QStringLiteral("/pos-checkout/quick-bill");
const QString kSettleTable = QStringLiteral("/pos-checkout");
const QString kSettleTakeaway = QStringLiteral("/pos-checkout/takeaway-delivery");

// The name given here is what the bodies send as "method"; the derived id, such as "Cash-id", and
// the fixed type "cash" are not part of the expected payments.
PaymentItem tender(const char* method, double amount) {
    return PaymentItem{QString::fromLatin1(method) + QStringLiteral("-id"), QString::fromLatin1(method),
                       amount, QStringLiteral("cash")};
}

// Without a discount or reward the subtotal is also the amount owed, so a row can state the bill
// directly; rows with deductions set those fields afterwards.
CheckoutState owing(double subtotal, QList<PaymentItem> payments) {
    CheckoutState state;
    state.subtotal = subtotal;
    state.payments = std::move(payments);
    return state;
}

// Only the id reaches the expected bodies, as "customerId". The 250 points are enough for the
// 100-point reward taken twice.
PosCustomer anita() {
    PosCustomer customer;
    customer.id = QStringLiteral("cus-anita");
    customer.name = QStringLiteral("Anita Gurung");
    customer.loyaltyPoints = 250;
    return customer;
}

// The amount counts for each unit of the reward: fixedOff(100) with a reward quantity of 2 takes
// 200 off the bill.
LoyaltyReward fixedOff(double amount) {
    LoyaltyReward reward;
    reward.id = QStringLiteral("rw-off");
    reward.name = QStringLiteral("Money off");
    reward.pointCost = 100;
    reward.type = LoyaltyRewardType::FIXED_DISCOUNT;
    reward.discountAmount = amount;
    return reward;
}

// Lets one table of rows run against all three settle calls; settle() maps a value to the service
// method and pathOf() to the server path.
enum class Settle { quickBill, table, takeaway };

// Check `error` to tell success from failure. An empty `number` does not mean failure, since a
// bill can be settled by a reply that names no number.
struct SettleOutcome {
    std::optional<QString> number;
    std::exception_ptr error;
};

// Turns a throw into a value, so a test can report it with its own message and still look at the
// result. The task is taken by value and so stays alive in this coroutine's frame while it is
// awaited; everything thrown is kept, whatever its type.
QCoro::Task<SettleOutcome> outcomeOf(QCoro::Task<std::optional<QString>> task) {
    SettleOutcome outcome;
    try {
        outcome.number = co_await std::move(task);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

QString pathOf(Settle settle) {
    switch (settle) {
    case Settle::quickBill:
        return kQuickBill;
    case Settle::table:
        return kSettleTable;
    case Settle::takeaway:
        return kSettleTakeaway;
    }
    // Reached only by a value outside the enum. As the switch has no default case, a compiler can
    // warn when a new kind is added without a path.
    return {};
}

} // namespace

// The server is shared by all tests and started once, while the container, the bus subscription
// and the change list are renewed by init() before each row. Nothing a row caches or signs in to
// carries over to the next.
class TestCheckoutService : public QObject {
    Q_OBJECT

private:
    FakeServer m_server;
    std::unique_ptr<ProviderContainer> m_container;
    QList<SyncChange> m_changes; // what the service announced on the sync bus
    // Handle of the bus subscription whose callback writes to m_changes. cleanup() lets go of it
    // before the container.
    std::shared_ptr<void> m_busWatch;

    // Reads the provider on every call, so after an invalidation it reaches the new instance. The
    // reference stays valid only as long as the container holds that instance; do not keep it
    // across an invalidate.
    CheckoutService& service() { return *m_container->read(checkoutServiceProvider); }
    QJsonValue recordedBody();

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void body_data();
    void body();
    void bodyKeepsItsKeyOrder();
    void reply_data();
    void reply();
    void refusal_data();
    void refusal();
    void serverErrorPassesThrough();
    void whichFailuresMayHaveArrived_data();
    void whichFailuresMayHaveArrived();
    void aLinkLostAfterTheSendReloadsTheTable();
    void aGiantAnswerIsRefusedAndTheTableReloads();

    void tendersSent_data();
    void tendersSent();
    void settleBodies_data();
    void settleBodies();
    void billNumber_data();
    void billNumber();
    void settleRefusal_data();
    void settleRefusal();
    void anyTwoHundredSettles_data();
    void anyTwoHundredSettles();
    void aTwoHundredWithoutAReadableBodySettles_data();
    void aTwoHundredWithoutAReadableBodySettles();
    void settleServerErrorPassesThrough();
    void tableSettledAfterTheServiceWent();
    void fakeServerSettlesEachKind();

private:
    // Not a coroutine itself: it picks the service call and hands back that call's task. The quick
    // bill goes out with a cart that has no order note, so a test that needs a note calls the
    // service directly.
    QCoro::Task<std::optional<QString>> settle(Settle kind, const CheckoutState& state);
    QString recordedText(const QString& path);
    // As the demo cashier, so that the server takes what is sent.
    void signIn();
};

// The macro has to stand at global scope, after the enum is defined and before the first column
// uses it.
Q_DECLARE_METATYPE(Settle)

QCoro::Task<std::optional<QString>> TestCheckoutService::settle(Settle kind, const CheckoutState& state) {
    switch (kind) {
    case Settle::quickBill:
        return service().quickBill(state, busyCart(std::nullopt));
    case Settle::table:
        // The two ids have separate uses: "ts-22" is what the body carries as "tableSessionId",
        // and "tbl-t2" is the table named in the announced change. Swapping them would break both
        // checks.
        return service().settleTable(state, QStringLiteral("tbl-t2"), QStringLiteral("ts-22"));
    case Settle::takeaway:
        // Leaves the switch to reach the shared return below, which also gives the function a
        // return on every path.
        break;
    }
    return service().settleExistingOrder(state, QStringLiteral("ord-9"));
}

// Returns the first POST to exactly this path as the raw text received, because a parsed object no
// longer shows the order of its keys. No match gives an empty string, which fails any comparison
// with a real body.
QString TestCheckoutService::recordedText(const QString& path) {
    for (const RecordedRequest& request : m_server.requests())
        if (request.path == QStringLiteral("/api/v1") + path && request.method == QLatin1String("POST"))
            return request.bodyText;
    return {};
}

// Returns undefined and not an empty object when no order was posted, so a request that never went
// out cannot equal an expected object.
QJsonValue TestCheckoutService::recordedBody() {
    for (const RecordedRequest& request : m_server.requests())
        if (request.path.endsWith(kCreate) && request.method == QLatin1String("POST"))
            return request.body;
    return QJsonValue(QJsonValue::Undefined);
}

// The server has to be listening before its settings go into the environment, and both happen
// before init() builds the first container.
void TestCheckoutService::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
}

// Runs before every data row, not just once per test function. The reset drops replies, failures
// and requests left by the row before, so recordedBody() and recordedText() can take the first
// match.
void TestCheckoutService::init() {
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
    m_changes.clear();
    // An in-memory store stands in for the platform's secure storage. It is new and empty for each
    // row, so a token written by signIn() does not leak into the next one.
    m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
        secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>()),
    });
    // Subscribed before any service call, because the tests count announcements exactly and a late
    // subscription would miss one.
    m_busWatch =
        m_container->read(syncBusProvider)->subscribe([this](const SyncChange& c) { m_changes << c; });
}

// The subscription goes first, while the container that provided the bus still exists.
void TestCheckoutService::cleanup() {
    m_busWatch.reset();
    m_container.reset();
}

// These expectations are compared as parsed JSON, so spacing and key order do not matter;
// bodyKeepsItsKeyOrder() covers the order.
void TestCheckoutService::body_data() {
    QTest::addColumn<Cart>("cart");
    QTest::addColumn<OrderTarget>("target");
    QTest::addColumn<QJsonValue>("expected");

    // Shared by all three rows, as they use the same cart lines. Whatever a line lacks is left
    // out, not sent as null: the tea line has just an id and a quantity.
    const char* items = R"("items": [
        {"menuItemId": "i-momo", "quantity": 2, "variantId": "v-large", "note": "no onion",
         "modifiers": [{"modifierId": "m-cheese", "quantity": 2}, {"modifierId": "m-chilli", "quantity": 1}]},
        {"menuItemId": "i-lassi", "quantity": 1, "priority": 1},
        {"menuItemId": "i-tea", "quantity": 3}])";

    QTest::newRow("dine in with guests and an order note")
        << busyCart(QStringLiteral("birthday, bring candles")) << dineIn(4)
        << json(QByteArray(R"({"orderType": "DINE_IN", "tableId": "t-4", "guestCount": 4,
                               "orderNote": "birthday, bring candles", )" +
                           QByteArray(items) + "}")
                    .constData());
    QTest::newRow("dine in without a guest count")
        << busyCart(std::nullopt) << dineIn(std::nullopt)
        << json(QByteArray(R"({"orderType": "DINE_IN", "tableId": "t-4", )" + QByteArray(items) + "}")
                    .constData());
    // With no table and no guests, the body is expected to hold neither "tableId" nor
    // "guestCount".
    OrderTarget takeaway;
    takeaway.type = PosOrderType::takeaway;
    QTest::newRow("takeaway")
        << busyCart(std::nullopt) << takeaway
        << json(QByteArray(R"({"orderType": "TAKEAWAY", )" + QByteArray(items) + "}").constData());
}

void TestCheckoutService::body() {
    QFETCH(Cart, cart);
    QFETCH(OrderTarget, target);
    QFETCH(QJsonValue, expected);
    // Catches an expectation that failed to parse, which json() would otherwise pass on as an
    // empty object.
    QVERIFY(!expected.toObject().isEmpty());

    QVERIFY(
        m_server.setReply(QStringLiteral("POST"), kCreate, 201, json(R"({"data": {"orderNumber": 12}})")));
    // Spins the event loop until the reply has been handled, so the request is already recorded
    // when the next line looks for it.
    QCoro::waitFor(service().sendToKitchen(cart, target));
    QCOMPARE(recordedBody(), expected);
}

// Compares the raw text, since QJsonObject keeps its keys sorted and would hide a change of order.
// The quotes inside the note also show that user text is escaped: "50" in quotes has to arrive
// with backslashes.
void TestCheckoutService::bodyKeepsItsKeyOrder() {
    QVERIFY(
        m_server.setReply(QStringLiteral("POST"), kCreate, 201, json(R"({"data": {"orderNumber": 12}})")));
    QCoro::waitFor(service().sendToKitchen(busyCart(QStringLiteral("birthday \"50\"")), dineIn(4)));
    QString text;
    for (const RecordedRequest& request : m_server.requests())
        if (request.path.endsWith(kCreate))
            text = request.bodyText;
    const char* expected =
        "{\"orderType\":\"DINE_IN\",\"tableId\":\"t-4\",\"guestCount\":4,"
        "\"orderNote\":\"birthday \\\"50\\\"\","
        "\"items\":[{\"menuItemId\":\"i-momo\",\"quantity\":2,\"variantId\":\"v-large\","
        "\"note\":\"no onion\",\"modifiers\":[{\"modifierId\":\"m-cheese\",\"quantity\":2},"
        "{\"modifierId\":\"m-chilli\",\"quantity\":1}]},"
        "{\"menuItemId\":\"i-lassi\",\"quantity\":1,\"priority\":1},"
        "{\"menuItemId\":\"i-tea\",\"quantity\":3}]}";
    QCOMPARE(text, QString::fromUtf8(expected));
}

// Fixes how a successful reply is read: from "data" first, then from the "order" inside it, with
// anything of an unsuitable type read as absent and not as an error.
void TestCheckoutService::reply_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<SentOrder>("expected");

    // The arguments run number, id, print ticket, hub flag. The optional parameters let rows pass
    // plain literals or std::nullopt.
    const auto sent = [](std::optional<QString> number, std::optional<QString> id,
                         std::optional<QString> ticket, bool hub) {
        return SentOrder{number, id, ticket, hub};
    };
    // Numbers become text: 12 is read as "12" and 88 as "88". The ticket sits beside the order,
    // not in it.
    QTest::newRow("order inside data, ticket beside it")
        << 201 << json(R"({"data": {"order": {"orderNumber": 12, "id": 88}, "printTicketId": "pt-1"}})")
        << sent("12", "88", "pt-1", false);
    // The result has no flag of its own here, so the one in the order counts.
    QTest::newRow("hub flag inside the order only")
        << 200 << json(R"({"data": {"order": {"orderNumber": "7", "id": "o-7", "printRoutedToHub": true}}})")
        << sent("7", "o-7", std::nullopt, true);
    // An explicit false beside the order beats a true inside it: the order's flag is used only
    // when the outer one is missing.
    QTest::newRow("the result's own flag wins")
        << 200 << json(R"({"data": {"printRoutedToHub": false, "order": {"printRoutedToHub": true}}})")
        << sent(std::nullopt, std::nullopt, std::nullopt, false);
    // Only a JSON boolean counts, so the text "true" leaves the flag off. The order number is read
    // straight from "data" here, as there is no "order".
    QTest::newRow("hub flag as text is not the flag")
        << 200 << json(R"({"data": {"orderNumber": 3, "printRoutedToHub": "true"}})")
        << sent("3", std::nullopt, std::nullopt, false);
    // The number outside "data" is ignored, yet the call still succeeds: the status decides that,
    // not the body.
    QTest::newRow("no data: a success without result")
        << 200 << json(R"({"orderNumber": 5})") << sent(std::nullopt, std::nullopt, std::nullopt, false);
    QTest::newRow("data not an object")
        << 201 << json(R"({"data": [1]})") << sent(std::nullopt, std::nullopt, std::nullopt, false);
    // Only a ticket id that is a text means the server's ledger prints: otherwise this till does.
    QTest::newRow("ticket id a number, order number an object")
        << 201 << json(R"({"data": {"order": {"orderNumber": {"n": 1}, "id": "o-9"}, "printTicketId": 42}})")
        << sent(std::nullopt, "o-9", std::nullopt, false);
    // A ticket id of blanks counts as none, the same as a missing one.
    QTest::newRow("ticket id empty") << 201
                                     << json(R"({"data": {"orderNumber": "9", "printTicketId": "  "}})")
                                     << sent("9", std::nullopt, std::nullopt, false);
    // A flag is not turned into the text "true", and a list is not searched for a usable id inside
    // it.
    QTest::newRow("ticket id a list, order number a flag")
        << 201 << json(R"({"data": {"orderNumber": true, "printTicketId": ["pt-1"]}})")
        << sent(std::nullopt, std::nullopt, std::nullopt, false);
    // Fractions are kept, so 4.5 becomes "4.5", while the id in a list and the ticket in an object
    // are dropped.
    QTest::newRow("ticket id an object, id a list")
        << 201 << json(R"({"data": {"orderNumber": 4.5, "id": [7], "printTicketId": {"id": "pt-1"}}})")
        << sent("4.5", std::nullopt, std::nullopt, false);
    // 5000 digits come back as the first 64, so an absurd reply cannot fill a screen or a
    // printout.
    QTest::newRow("a long order number is cut")
        << 201 << QJsonValue(QJsonObject{{"data", QJsonObject{{"orderNumber", QString(5000, u'7')}}}})
        << sent(QString(64, u'7'), std::nullopt, std::nullopt, false);
}

// Every row is a success, including those without a usable result, so each one has to announce
// exactly one change for the table the order went to.
void TestCheckoutService::reply() {
    QFETCH(int, status);
    QFETCH(QJsonValue, body);
    QFETCH(SentOrder, expected);

    QVERIFY(m_server.setReply(QStringLiteral("POST"), kCreate, status, body));
    const SentOrder sent = QCoro::waitFor(service().sendToKitchen(busyCart(std::nullopt), dineIn(2)));
    QCOMPARE(sent, expected);
    // The floor and the open table show the order only after a reload: the service says what changed.
    QCOMPARE(m_changes.size(), 1);
    QCOMPARE(m_changes[0].scopes, QStringList{QStringLiteral("tables")});
    QCOMPARE(m_changes[0].tableId, std::optional<QString>(QStringLiteral("t-4")));
}

// Covers both the text and the kind of a refusal. A list of messages is joined with line breaks, a
// missing or blank one gives the fallback sentence, and 401 and 403 get kinds of their own while
// 400 and 409 share one.
void TestCheckoutService::refusal_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<RefusalKind>("kind");

    QTest::newRow("409 with a list") << 409
                                     << json(R"({"message": ["Table T4 is closed.", "Ask a manager."]})")
                                     << "Table T4 is closed.\nAsk a manager." << RefusalKind::refused;
    QTest::newRow("400 with an empty body")
        << 400 << QJsonValue(QJsonValue::Undefined) << "The bill was not settled." << RefusalKind::refused;
    QTest::newRow("400 with a blank message")
        << 400 << json(R"({"message": "  "})") << "The bill was not settled." << RefusalKind::refused;
    QTest::newRow("401") << 401 << json(R"({"message": "Unauthorized"})") << "Unauthorized"
                         << RefusalKind::signedOut;
    QTest::newRow("403 with a text") << 403 << json(R"({"message": "No checkout rights."})")
                                     << "No checkout rights." << RefusalKind::notAllowed;
}

// failureOf() hands the exception back as a value, and it is rethrown here to read its fields.
// Only CheckoutFailure is caught, so an exception of another type leaves the test function and
// does not pass unnoticed.
void TestCheckoutService::refusal() {
    QFETCH(int, status);
    QFETCH(QJsonValue, body);
    QFETCH(QString, message);
    QFETCH(RefusalKind, kind);

    QVERIFY(m_server.setReply(QStringLiteral("POST"), kCreate, status, body));
    const std::exception_ptr error =
        QCoro::waitFor(failureOf(service().sendToKitchen(busyCart(std::nullopt), dineIn(2)))).error;
    QVERIFY2(error, "a refusal must throw");
    try {
        std::rethrow_exception(error);
    } catch (const CheckoutFailure& failure) {
        QCOMPARE(failure.message(), message);
        QCOMPARE(failure.kind(), kind);
    }
    // The server turned the order down, so there is nothing new on the floor to reload.
    QVERIFY(m_changes.isEmpty());
}

// A 503 is not an answer about the order, so it stays an HttpFailure and is not turned into a
// CheckoutFailure with a message for the cashier. No change is announced for it either.
void TestCheckoutService::serverErrorPassesThrough() {
    QVERIFY(m_server.failNext(kCreate, 1, 503));
    const std::exception_ptr error =
        QCoro::waitFor(failureOf(service().sendToKitchen(busyCart(std::nullopt), dineIn(2)))).error;
    QVERIFY_THROWS_EXCEPTION(HttpFailure, std::rethrow_exception(error));
    QVERIFY(m_changes.isEmpty());
}

// The dividing line is whether the request could have left the till. Failures while connecting
// come before that, and a time-out or a broken link after it leaves the outcome open. The kind
// travels as an int and is cast back in the test.
void TestCheckoutService::whichFailuresMayHaveArrived_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("mayHaveArrived");
    QTest::newRow("refused connection") << int(HttpFailureKind::connection) << false;
    QTest::newRow("connect time-out") << int(HttpFailureKind::connectTimeout) << false;
    QTest::newRow("name lookup") << int(HttpFailureKind::nameLookup) << false;
    QTest::newRow("tls") << int(HttpFailureKind::tls) << false;
    QTest::newRow("cancelled") << int(HttpFailureKind::cancelled) << false;
    QTest::newRow("send time-out") << int(HttpFailureKind::sendTimeout) << true;
    QTest::newRow("receive time-out") << int(HttpFailureKind::receiveTimeout) << true;
    // An unknown failure counts as possibly arrived, so the doubtful case falls on the side where
    // the table reloads.
    QTest::newRow("link closed while waiting") << int(HttpFailureKind::unknown) << true;
    QTest::newRow("answer too large to read") << int(HttpFailureKind::tooLarge) << true;
}

// Builds the failures by hand, without the server, to check the classification alone. A
// CheckoutFailure has to give false in every row, since there the server did answer, and the
// answer was no.
void TestCheckoutService::whichFailuresMayHaveArrived() {
    QFETCH(int, kind);
    QFETCH(bool, mayHaveArrived);
    const HttpFailure failure(HttpFailureKind(kind), QStringLiteral("POST /pos-orders/create: failed"));
    QCOMPARE(sendMayHaveArrived(std::make_exception_ptr(failure)), mayHaveArrived);
    QVERIFY(!sendMayHaveArrived(std::make_exception_ptr(
        CheckoutFailure(QStringLiteral("Table T4 is being settled."), RefusalKind::refused))));
}

void TestCheckoutService::aLinkLostAfterTheSendReloadsTheTable() {
    // The order went out and the link broke before the answer: the kitchen may have it, so the floor
    // and the table's session reload to show what it got.
    FakeServer::Failure lost;
    lost.path = kCreate;
    lost.mode = FakeServer::FailMode::reset;
    lost.count = 20; // the network layer tries a reset request again by itself
    QVERIFY(m_server.failNext(lost));
    const std::exception_ptr error =
        QCoro::waitFor(failureOf(service().sendToKitchen(busyCart(std::nullopt), dineIn(2)))).error;
    // Removes whatever is left of the 20 armed resets once the client has given up.
    QVERIFY(m_server.clearFailures());
    QVERIFY2(error, "a lost link must throw");
    // Ties the two behaviours together: the failure that counts as possibly arrived is also the
    // one that announced a reload.
    QVERIFY(sendMayHaveArrived(error));
    QCOMPARE(m_changes.size(), 1);
    QCOMPARE(m_changes[0].scopes, QStringList{QStringLiteral("tables")});
    QCOMPARE(m_changes[0].tableId, std::optional<QString>(QStringLiteral("t-4")));
}

// A 60 MB order number: the client stops reading long before, the order may be on the server, so the
// table reloads to show what it got.
void TestCheckoutService::aGiantAnswerIsRefusedAndTheTableReloads() {
    // The text is well-formed JSON with an order, a number and a ticket, so its size, 60 * 1024 *
    // 1024 digits, is the one thing that can make reading it fail.
    const QByteArray giant = R"({"data": {"order": {"id": "o-1", "orderNumber": ")" +
                             QByteArray(60 * 1024 * 1024, '7') + R"("}, "printTicketId": "pt-1"}})";
    QVERIFY(m_server.setRawReply(QStringLiteral("POST"), kCreate, 201, giant));
    const std::exception_ptr error =
        QCoro::waitFor(failureOf(service().sendToKitchen(busyCart(std::nullopt), dineIn(2)))).error;
    QVERIFY2(error, "an answer too large to read must throw");
    try {
        std::rethrow_exception(error);
    } catch (const HttpFailure& failure) {
        QCOMPARE(failure.kind(), HttpFailureKind::tooLarge);
    } catch (...) {
        // Needed because the next checks would also run for an exception of another type; this
        // fails the test at once with a clear reason.
        QFAIL("not the client's failure");
    }
    QVERIFY(sendMayHaveArrived(error));
    QCOMPARE(m_changes.size(), 1);
    QCOMPARE(m_changes[0].tableId, std::optional<QString>(QStringLiteral("t-4")));
}

// Tenders are walked in order and each is sent as the smaller of its amount and what is still
// owed, until nothing is. With 100 owed, Card 70 leaves 30, so Cash 50 is sent as 30.
void TestCheckoutService::tendersSent_data() {
    QTest::addColumn<CheckoutState>("state");
    QTest::addColumn<QByteArray>("payments");

    QTest::newRow("change is not sent")
        << owing(100, {tender("Cash", 150)}) << QByteArray(R"([{"method":"Cash","amount":100}])");
    QTest::newRow("the last tender is cut to what was owed")
        << owing(100, {tender("Card", 70), tender("Cash", 50)})
        << QByteArray(R"([{"method":"Card","amount":70},{"method":"Cash","amount":30}])");
    QTest::newRow("tenders after the bill is covered are left out")
        << owing(100, {tender("Cash", 100), tender("Card", 20)})
        << QByteArray(R"([{"method":"Cash","amount":100}])");
    // The full 100 is still open when the 0 is reached, so it is sent. Being zero is no reason to
    // drop a tender; a bill already covered is.
    QTest::newRow("a tender of 0 before the bill is covered is sent")
        << owing(100, {tender("Cash", 0), tender("Card", 100)})
        << QByteArray(R"([{"method":"Cash","amount":0},{"method":"Card","amount":100}])");
    // The cut amount has to print as 99.99 exactly; rounding noise from floating point would show
    // up in the text.
    QTest::newRow("cents of the total")
        << owing(99.99, {tender("Cash", 100)}) << QByteArray(R"([{"method":"Cash","amount":99.99}])");
    // 500 off a bill of 300 leaves 0 owed, not -200, and the list is sent empty and not left out.
    CheckoutState covered = owing(300, {});
    covered.reward = fixedOff(500);
    QTest::newRow("a bill the reward covers") << covered << QByteArray("[]");
    // The counterpart to the earlier 0 tender: here nothing is owed from the start, so the same
    // tender is dropped.
    CheckoutState coveredWithTender = covered;
    coveredWithTender.payments = {tender("Cash", 0)};
    QTest::newRow("nothing owed, a tender of 0 left") << coveredWithTender << QByteArray("[]");
}

// Looks for the payments as a piece of the body text. The expected piece includes the closing
// bracket, so an extra tender fails the match, while the rest of the body is left to
// settleBodies().
void TestCheckoutService::tendersSent() {
    QFETCH(CheckoutState, state);
    QFETCH(QByteArray, payments);

    QVERIFY(
        m_server.setReply(QStringLiteral("POST"), kQuickBill, 201, json(R"({"data": {"orderNumber": 1}})")));
    QCoro::waitFor(service().quickBill(state, busyCart(std::nullopt)));
    const QString text = recordedText(kQuickBill);
    const QString expected = QStringLiteral("\"payments\":") + QString::fromUtf8(payments);
    QVERIFY2(text.contains(expected), qPrintable(text));
}

// Compares whole bodies as text, so key order counts: items or the id come first, then payments,
// customer, reward and discount, with the quick bill's note last.
void TestCheckoutService::settleBodies_data() {
    QTest::addColumn<Settle>("kind");
    QTest::addColumn<CheckoutState>("state");
    QTest::addColumn<std::optional<QString>>("orderNote");
    QTest::addColumn<QByteArray>("expected");

    // Written without spaces, unlike the fragment in body_data(), because it is matched character
    // by character.
    const QByteArray items = R"("items":[{"menuItemId":"i-momo","quantity":2,"variantId":"v-large",)"
                             R"("note":"no onion","modifiers":[{"modifierId":"m-cheese","quantity":2},)"
                             R"({"modifierId":"m-chilli","quantity":1}]},)"
                             R"({"menuItemId":"i-lassi","quantity":1,"priority":1},)"
                             R"({"menuItemId":"i-tea","quantity":3}])";

    // The percentage is taken from the full subtotal, not from what the reward leaves. The other
    // way round, 1000 - 200 = 800 less 10 % would be 720, and the cash share 220 where the row
    // expects 200.
    CheckoutState everything = owing(1000, {tender("Card", 500), tender("Cash", 500)});
    everything.customer = anita();
    everything.reward = fixedOff(100);
    everything.rewardQuantity = 2;
    everything.discountValue = 10;
    everything.isPercentage = true;
    // 1000 - 100 (10 %) - 200 (the reward twice) = 700 owed.
    const QByteArray tail = R"("payments":[{"method":"Card","amount":500},{"method":"Cash","amount":200}],)"
                            R"("customerId":"cus-anita","rewardId":"rw-off","rewardQuantity":2,)"
                            R"("manualDiscountValue":10,"isDiscountPercentage":true)";
    QTest::newRow("quick bill with everything")
        << Settle::quickBill << everything << std::optional<QString>(QStringLiteral("to go \"fast\""))
        << "{" + items + "," + tail + R"(,"orderNote":"to go \"fast\""})";
    // Settling a table names its session and sends no items; the takeaway row below does the same
    // with an order id. Just the quick bill carries the cart.
    QTest::newRow("table with everything") << Settle::table << everything << std::optional<QString>()
                                           << R"({"tableSessionId":"ts-22",)" + tail + "}";
    QTest::newRow("takeaway with everything") << Settle::takeaway << everything << std::optional<QString>()
                                              << R"({"orderId":"ord-9",)" + tail + "}";

    CheckoutState plain = owing(250, {tender("Cash", 250)});
    plain.isPercentage = true; // without a discount the flag is not sent either
    const QByteArray plainTail = R"("payments":[{"method":"Cash","amount":250}])";
    QTest::newRow("quick bill, nothing optional")
        << Settle::quickBill << plain << std::optional<QString>() << "{" + items + "," + plainTail + "}";
    QTest::newRow("table, nothing optional") << Settle::table << plain << std::optional<QString>()
                                             << R"({"tableSessionId":"ts-22",)" + plainTail + "}";
    QTest::newRow("takeaway, nothing optional") << Settle::takeaway << plain << std::optional<QString>()
                                                << R"({"orderId":"ord-9",)" + plainTail + "}";

    // 250 less 50 leaves 200, so the 300 in cash is sent as 200. As a discount is set, the
    // percentage flag is sent even though it is false, and without a reward both reward keys stay
    // out.
    CheckoutState amountOff = owing(250, {tender("Cash", 300)});
    amountOff.discountValue = 50;
    amountOff.customer = anita();
    QTest::newRow("an amount off and a customer without a reward")
        << Settle::takeaway << amountOff << std::optional<QString>()
        << QByteArray(R"({"orderId":"ord-9","payments":[{"method":"Cash","amount":200}],)"
                      R"("customerId":"cus-anita","manualDiscountValue":50,"isDiscountPercentage":false})");
}

void TestCheckoutService::settleBodies() {
    QFETCH(Settle, kind);
    QFETCH(CheckoutState, state);
    QFETCH(std::optional<QString>, orderNote);
    QFETCH(QByteArray, expected);

    const QString path = pathOf(kind);
    QVERIFY(m_server.setReply(QStringLiteral("POST"), path, 201, json(R"({"data": {"orderNumber": 1}})")));
    // Calls the service directly because settle() has no way to pass an order note; the other two
    // kinds have no cart to put one in.
    if (kind == Settle::quickBill)
        QCoro::waitFor(service().quickBill(state, busyCart(orderNote)));
    else
        QCoro::waitFor(settle(kind, state));
    QCOMPARE(recordedText(path), QString::fromUtf8(expected));
}

// Repeats the same four replies for each settle call, so the three are held to one way of reading
// the number.
void TestCheckoutService::billNumber_data() {
    QTest::addColumn<Settle>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<std::optional<QString>>("expected");

    for (Settle kind : {Settle::quickBill, Settle::table, Settle::takeaway}) {
        // Kept in a local so that the pointer from constData() stays valid while the row names are
        // formatted.
        const QByteArray k = pathOf(kind).toUtf8();
        QTest::addRow("%s: number inside the order", k.constData())
            << kind << 201 << json(R"({"data": {"order": {"orderNumber": 57}}})")
            << std::optional<QString>(QStringLiteral("57"));
        // Unlike the first row, both places hold a number here, and "B-3" beside the order is
        // preferred to 57 inside it.
        QTest::addRow("%s: the result's own number wins", k.constData())
            << kind << 200 << json(R"({"data": {"orderNumber": "B-3", "order": {"orderNumber": 57}}})")
            << std::optional<QString>(QStringLiteral("B-3"));
        // The text "57" is not taken for a number just because it stands where the order should
        // be. The bill still counts as settled, without a number.
        QTest::addRow("%s: an order that is not an object", k.constData())
            << kind << 200 << json(R"({"data": {"order": "57"}})") << std::optional<QString>();
        QTest::addRow("%s: no number", k.constData())
            << kind << 200 << json(R"({"data": {}})") << std::optional<QString>();
    }
}

void TestCheckoutService::billNumber() {
    QFETCH(Settle, kind);
    QFETCH(int, status);
    QFETCH(QJsonValue, body);
    QFETCH(std::optional<QString>, expected);

    QVERIFY(m_server.setReply(QStringLiteral("POST"), pathOf(kind), status, body));
    // The tender covers the 100 owed exactly, so the rows differ in nothing but the settle kind
    // and the reply.
    QCOMPARE(QCoro::waitFor(settle(kind, owing(100, {tender("Cash", 100)}))), expected);
    // Only a table settle changes what other screens show: the floor and that table reload.
    if (kind == Settle::table) {
        QCOMPARE(m_changes.size(), 1);
        QCOMPARE(m_changes[0].scopes, QStringList{QStringLiteral("tables")});
        QCOMPARE(m_changes[0].tableId, std::optional<QString>(QStringLiteral("tbl-t2")));
    } else {
        QVERIFY(m_changes.isEmpty());
    }
}

// Settling shares its fallback sentence and its kinds with sending an order. Each row expects no
// reload, the table row included, because a refused bill leaves the table as it was.
void TestCheckoutService::settleRefusal_data() {
    QTest::addColumn<Settle>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<RefusalKind>("refusal");
    QTest::addColumn<bool>("reloads");

    const QString fallback = QStringLiteral("The bill was not settled.");
    QTest::newRow("409 with a list of two")
        << Settle::quickBill << 409 << json(R"({"message": ["Shift is closed.", "Open the drawer first."]})")
        << "Shift is closed.\nOpen the drawer first." << RefusalKind::refused << false;
    QTest::newRow("400 with an empty body") << Settle::takeaway << 400 << QJsonValue(QJsonValue::Undefined)
                                            << fallback << RefusalKind::refused << false;
    QTest::newRow("401") << Settle::table << 401 << json(R"({"message": "Unauthorized"})") << "Unauthorized"
                         << RefusalKind::signedOut << false;
}

// As in refusal(), only CheckoutFailure is caught, so a failure of another type is not mistaken
// for the expected one.
void TestCheckoutService::settleRefusal() {
    QFETCH(Settle, kind);
    QFETCH(int, status);
    QFETCH(QJsonValue, body);
    QFETCH(QString, message);
    QFETCH(RefusalKind, refusal);
    QFETCH(bool, reloads);

    QVERIFY(m_server.setReply(QStringLiteral("POST"), pathOf(kind), status, body));
    const std::exception_ptr error =
        QCoro::waitFor(failureOf(settle(kind, owing(100, {tender("Cash", 100)})))).error;
    QVERIFY2(error, "a refusal must throw");
    try {
        std::rethrow_exception(error);
    } catch (const CheckoutFailure& failure) {
        QCOMPARE(failure.message(), message);
        QCOMPARE(failure.kind(), refusal);
    }
    QCOMPARE(m_changes.size(), reloads ? 1 : 0);
}

// The replies are raw bytes, as some of them are not JSON at all. They range from a number in the
// wrong place to a 204 with no body, and all of them have to count as paid.
void TestCheckoutService::anyTwoHundredSettles_data() {
    QTest::addColumn<Settle>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("text");

    for (Settle kind : {Settle::quickBill, Settle::table, Settle::takeaway}) {
        const QByteArray k = pathOf(kind).toUtf8();
        QTest::addRow("%s: no data", k.constData()) << kind << 200 << QByteArray(R"({"orderNumber": 57})");
        QTest::addRow("%s: data is a list", k.constData()) << kind << 201 << QByteArray(R"({"data": [57]})");
        QTest::addRow("%s: data is a text", k.constData()) << kind << 200 << QByteArray(R"({"data": "ok"})");
        QTest::addRow("%s: not JSON", k.constData()) << kind << 200 << QByteArray("OK");
        QTest::addRow("%s: no body", k.constData()) << kind << 204 << QByteArray();
    }
}

// Goes through outcomeOf() so that a throw is reported with its meaning: an error after a 2xx
// would lead the cashier to charge a second time. The number stays empty even where the body holds
// 57, since it is not inside "data".
void TestCheckoutService::anyTwoHundredSettles() {
    QFETCH(Settle, kind);
    QFETCH(int, status);
    QFETCH(QByteArray, text);

    QVERIFY(m_server.setRawReply(QStringLiteral("POST"), pathOf(kind), status, text));
    const SettleOutcome outcome = QCoro::waitFor(outcomeOf(settle(kind, owing(100, {tender("Cash", 100)}))));
    QVERIFY2(!outcome.error, "a 2xx settled the bill: it must not ask for the money again");
    QCOMPARE(outcome.number, std::optional<QString>());
    // The table has to reload even when the body tells nothing, because the status alone says the
    // bill is gone.
    QCOMPARE(m_changes.size(), kind == Settle::table ? 1 : 0);
}

// Here the body itself cannot be received in full, whereas anyTwoHundredSettles() covers bodies
// that arrive whole but say nothing useful.
void TestCheckoutService::aTwoHundredWithoutAReadableBodySettles_data() {
    QTest::addColumn<Settle>("kind");
    QTest::addColumn<FakeServer::FailMode>("mode");
    for (Settle kind : {Settle::quickBill, Settle::table, Settle::takeaway}) {
        const QByteArray k = pathOf(kind).toUtf8();
        QTest::addRow("%s: over the size bound", k.constData()) << kind << FakeServer::FailMode::oversize;
        QTest::addRow("%s: cut short", k.constData()) << kind << FakeServer::FailMode::cutShort;
    }
}

// The status said it was settled; what came after it cannot change that.
void TestCheckoutService::aTwoHundredWithoutAReadableBodySettles() {
    QFETCH(Settle, kind);
    QFETCH(FakeServer::FailMode, mode);
    // Needed because the last check counts the settlements the server really took, and it takes
    // them only from a signed-in cashier.
    signIn();
    // A failed QVERIFY inside signIn() returns from signIn() alone, so the test has to stop itself
    // here.
    if (QTest::currentTestFailed())
        return;
    FakeServer::Failure failure;
    failure.path = pathOf(kind);
    failure.method = QStringLiteral("POST");
    failure.mode = mode;
    failure.status = 201;
    // The body does name a number, but as it cannot be read to the end, the expected result is no
    // number, not "57".
    failure.body = QJsonObject{{"data", QJsonObject{{"orderNumber", "57"}}}};
    QVERIFY(m_server.failNext(failure));
    const SettleOutcome outcome = QCoro::waitFor(outcomeOf(settle(kind, owing(100, {tender("Cash", 100)}))));
    QVERIFY2(!outcome.error, qPrintable(QStringLiteral("a 2xx settled the bill, yet: ") +
                                        ServerRefusal::from(outcome.error).detail()));
    QCOMPARE(outcome.number, std::optional<QString>());
    QCOMPARE(m_changes.size(), kind == Settle::table ? 1 : 0);
    // The server took the oversized one; a short answer comes without taking it.
    QCOMPARE(m_server.data().value("settlements").toArray().size(),
             mode == FakeServer::FailMode::oversize ? 1 : 0);
}

// A 502 does not settle the bill and is not a refusal with a message, so the HttpFailure comes
// through unchanged and the table is not reloaded.
void TestCheckoutService::settleServerErrorPassesThrough() {
    QVERIFY(m_server.failNext(kSettleTable, 1, 502));
    const std::exception_ptr error =
        QCoro::waitFor(failureOf(settle(Settle::table, owing(100, {tender("Cash", 100)})))).error;
    QVERIFY_THROWS_EXCEPTION(HttpFailure, std::rethrow_exception(error));
    QVERIFY(m_changes.isEmpty());
}

void TestCheckoutService::tableSettledAfterTheServiceWent() {
    // A rebuild may replace the service while the server answers: the floor and the table still reload.
    QVERIFY(m_server.setReply(QStringLiteral("POST"), kSettleTable, 201,
                              json(R"({"data": {"orderNumber": 8}})")));
    // A weak pointer, so the test does not keep the old service alive itself; a shared one would
    // make the expiry check below fail.
    const std::weak_ptr<CheckoutService> first = m_container->read(checkoutServiceProvider);
    // QCoro tasks start running at once, up to their first wait, so the settle is already under
    // way when the provider is invalidated.
    QCoro::Task<std::optional<QString>> settling = settle(Settle::table, owing(100, {tender("Cash", 100)}));
    m_container->invalidate(checkoutServiceProvider);
    const std::shared_ptr<CheckoutService> second = m_container->read(checkoutServiceProvider);
    // Proves that the old service is really gone while its settle still waits. What runs after the
    // reply must not rely on the service object, or the announcement checked below would touch
    // freed memory.
    QVERIFY(first.expired());

    QCOMPARE(QCoro::waitFor(std::move(settling)), std::optional<QString>(QStringLiteral("8")));
    QCOMPARE(m_changes.size(), 1);
    QCOMPARE(m_changes[0].tableId, std::optional<QString>(QStringLiteral("tbl-t2")));
}

// Logs in through the server and puts the token into the in-memory store by hand. Call it after
// init() has built the container, and check currentTestFailed() afterwards, as its checks cannot
// end the caller.
void TestCheckoutService::signIn() {
    HttpClient& client = *m_container->read(httpClientProvider);
    QCoro::Task<HttpReply> signingIn = client.post(QStringLiteral("/common-auth/staff-login"),
                                                   QJsonObject{{"username", "cashier"}, {"pin", "1234"}});
    const HttpReply signedIn = QCoro::waitFor(std::move(signingIn));
    // A reply without "data" or without the token gives an empty string here and not a crash; the
    // next line turns that into a failure.
    const QString token = signedIn.body[QLatin1String("data")][QLatin1String("accessToken")].toString();
    QVERIFY(!token.isEmpty());
    // The provider hands out the general store type. The cast works because init() overrode it
    // with a MemorySecureStore, and it gives null if that override ever changes.
    auto* store = dynamic_cast<MemorySecureStore*>(m_container->read(secureStorageProvider).get());
    QVERIFY(store);
    store->values().insert(QStringLiteral("pos.accessToken"), token);
}

// No reply is armed here: the fake server handles the requests by its own rules, which checks that
// the bodies are ones it accepts.
void TestCheckoutService::fakeServerSettlesEachKind() {
    signIn();
    if (QTest::currentTestFailed())
        return;

    const CheckoutState state = owing(100, {tender("Cash", 150)});
    // The three calls run one after the other and must keep this order, since the server counts
    // its bill numbers up from 501 and the settlements below are read by position.
    QCOMPARE(QCoro::waitFor(settle(Settle::quickBill, state)), std::optional<QString>(QStringLiteral("501")));
    QCOMPARE(QCoro::waitFor(settle(Settle::table, state)), std::optional<QString>(QStringLiteral("502")));
    QCOMPARE(QCoro::waitFor(settle(Settle::takeaway, state)), std::optional<QString>(QStringLiteral("503")));

    const QJsonArray settlements = m_server.data().value(QLatin1String("settlements")).toArray();
    QCOMPARE(settlements.size(), 3);
    // 150 was tendered for 100 owed, so the server has to have recorded 100; the change of 50
    // stays at the till.
    const QJsonArray cash = QJsonArray{QJsonObject{{"method", "Cash"}, {"amount", 100}}};
    QCOMPARE(settlements[1][QLatin1String("body")].toObject(),
             (QJsonObject{{"tableSessionId", "ts-22"}, {"payments", cash}}));
    QCOMPARE(settlements[2][QLatin1String("body")].toObject(),
             (QJsonObject{{"orderId", "ord-9"}, {"payments", cash}}));
    // Only the payments are compared for the quick bill, because its body also holds the cart's
    // items, which settleBodies() already checks in full.
    QCOMPARE(settlements[0][QLatin1String("body")][QLatin1String("payments")].toArray(), cash);
}

// The class with Q_OBJECT is defined in a .cpp, so its generated moc source has to be included
// after it; without that include the test would not link.
KELVANE_TEST_GUILESS_MAIN(TestCheckoutService)
#include "test_checkout_service.moc"
