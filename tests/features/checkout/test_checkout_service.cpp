// ctest-label: integration
// Sending a kitchen order: the body the server receives, what its reply is read as, and its refusals.

#include "core/socket/sync_bus.h"
#include "features/checkout/model/checkout_service.h"
#include "features/pos/order/model/floor_plan.h"

#include "core/api/http_client.h"
#include "core/api/session_store_provider.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>
#include "support/test_main.h"

Q_DECLARE_METATYPE(SentOrder)
Q_DECLARE_METATYPE(Cart)
Q_DECLARE_METATYPE(OrderTarget)
Q_DECLARE_METATYPE(RefusalKind)

namespace {

const QString kCreate = QStringLiteral("/pos-orders/create");

QJsonValue json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

MenuItem item(QString id, QString name, double price) {
    MenuItem::Fields fields;
    fields.id = std::move(id);
    fields.name = std::move(name);
    fields.price = price;
    return MenuItem(fields);
}

// Three lines: a variant with two add-ons and a note, a plain line with a priority, a plain line.
Cart busyCart(std::optional<QString> orderNote) {
    const MenuVariant large{QStringLiteral("v-large"), QStringLiteral("Large"), 320, {}};
    const MenuModifier cheese{QStringLiteral("m-cheese"), QStringLiteral("Cheese"), 40};
    const MenuModifier chilli{QStringLiteral("m-chilli"), QStringLiteral("Chilli"), 0};
    Cart cart;
    cart.lines = {
        CartLine(3, item("i-momo", "Momo", 250), large, {CartModifier{cheese, 2}, CartModifier{chilli, 1}}, 2,
                 QStringLiteral("no onion")),
        CartLine(2, item("i-lassi", "Lassi", 120), std::nullopt, {}, 1, std::nullopt, 1),
        CartLine(1, item("i-tea", "Tea", 60), std::nullopt, {}, 3),
    };
    cart.orderNote = std::move(orderNote);
    return cart;
}

OrderTarget dineIn(std::optional<int> guests) {
    OrderTarget target;
    target.type = PosOrderType::dineIn;
    target.tableId = QStringLiteral("t-4");
    target.tableName = QStringLiteral("T4");
    target.guestCount = guests;
    return target;
}

// QCoro::waitFor never returns from a task that throws: keep the error instead.
struct Caught {
    std::exception_ptr error;
};

QCoro::Task<Caught> failureOf(QCoro::Task<SentOrder> task) {
    Caught caught;
    try {
        co_await std::move(task);
    } catch (...) {
        caught.error = std::current_exception();
    }
    co_return caught;
}

} // namespace

class TestCheckoutService : public QObject {
    Q_OBJECT

private:
    FakeServer m_server;
    std::unique_ptr<ProviderContainer> m_container;
    QList<SyncChange> m_changes; // what the service announced on the sync bus
    std::shared_ptr<void> m_busWatch;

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
};

QJsonValue TestCheckoutService::recordedBody() {
    for (const RecordedRequest& request : m_server.requests())
        if (request.path.endsWith(kCreate) && request.method == QLatin1String("POST"))
            return request.body;
    return QJsonValue(QJsonValue::Undefined);
}

void TestCheckoutService::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
}

void TestCheckoutService::init() {
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
    m_changes.clear();
    m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
        secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>()),
    });
    m_busWatch =
        m_container->read(syncBusProvider)->subscribe([this](const SyncChange& c) { m_changes << c; });
}

void TestCheckoutService::cleanup() {
    m_busWatch.reset();
    m_container.reset();
}

void TestCheckoutService::body_data() {
    QTest::addColumn<Cart>("cart");
    QTest::addColumn<OrderTarget>("target");
    QTest::addColumn<QJsonValue>("expected");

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
    QVERIFY(!expected.toObject().isEmpty());

    QVERIFY(
        m_server.setReply(QStringLiteral("POST"), kCreate, 201, json(R"({"data": {"orderNumber": 12}})")));
    QCoro::waitFor(service().sendToKitchen(cart, target));
    QCOMPARE(recordedBody(), expected);
}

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

void TestCheckoutService::reply_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<SentOrder>("expected");

    const auto sent = [](std::optional<QString> number, std::optional<QString> id,
                         std::optional<QString> ticket, bool hub) {
        return SentOrder{number, id, ticket, hub};
    };
    QTest::newRow("order inside data, ticket beside it")
        << 201 << json(R"({"data": {"order": {"orderNumber": 12, "id": 88}, "printTicketId": "pt-1"}})")
        << sent("12", "88", "pt-1", false);
    QTest::newRow("hub flag inside the order only")
        << 200 << json(R"({"data": {"order": {"orderNumber": "7", "id": "o-7", "printRoutedToHub": true}}})")
        << sent("7", "o-7", std::nullopt, true);
    QTest::newRow("the result's own flag wins")
        << 200 << json(R"({"data": {"printRoutedToHub": false, "order": {"printRoutedToHub": true}}})")
        << sent(std::nullopt, std::nullopt, std::nullopt, false);
    QTest::newRow("hub flag as text is not the flag")
        << 200 << json(R"({"data": {"orderNumber": 3, "printRoutedToHub": "true"}})")
        << sent("3", std::nullopt, std::nullopt, false);
    QTest::newRow("no data: a success without result")
        << 200 << json(R"({"orderNumber": 5})") << sent(std::nullopt, std::nullopt, std::nullopt, false);
    QTest::newRow("data not an object")
        << 201 << json(R"({"data": [1]})") << sent(std::nullopt, std::nullopt, std::nullopt, false);
}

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
    QVERIFY(m_changes.isEmpty());
}

void TestCheckoutService::serverErrorPassesThrough() {
    QVERIFY(m_server.failNext(kCreate, 1, 503));
    const std::exception_ptr error =
        QCoro::waitFor(failureOf(service().sendToKitchen(busyCart(std::nullopt), dineIn(2)))).error;
    QVERIFY_THROWS_EXCEPTION(HttpFailure, std::rethrow_exception(error));
    QVERIFY(m_changes.isEmpty());
}

KELVANE_TEST_GUILESS_MAIN(TestCheckoutService)
#include "test_checkout_service.moc"
