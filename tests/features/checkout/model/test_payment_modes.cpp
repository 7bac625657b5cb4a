// ctest-label: integration
// The restaurant's payment modes: the icon a mode or a tender shows, and the list as the server gives it.

#include "features/auth/model/session_provider.h"
#include "features/checkout/model/payment_mode.h"

#include "core/api/http_client.h"
#include "core/api/session_store_provider.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include <QJsonDocument>
#include <QTest>

#include "support/caught.h"
#include "support/test_main.h"
#include <memory>

// Checks which icon a payment mode gets and how the mode list is read from a local fake server.
// The icon cases call paymentIconFor() directly from a table of keys and names. The list cases set
// a session in the container, load paymentModesProvider and then compare both the modes and the
// requests the server recorded. The server lives for the whole run, while init() resets it and
// builds a new store and container for each case. A session is left unset there, so a case that
// needs the list has to set one first.
Q_DECLARE_METATYPE(MaterialIcon)

namespace {

const QString kList = QStringLiteral("/finance-payment-mode/list");
const QString kRestaurant = QStringLiteral("rst-saffron-lane");

MaterialIcon outlined(const char* name) {
    return {QString::fromLatin1(name), MaterialIconStyle::outlined};
}
MaterialIcon rounded(const char* name) {
    return {QString::fromLatin1(name), MaterialIconStyle::rounded};
}

// The restaurant is the part that varies, since the list request is made for the session's
// restaurant.
PosSession sessionOf(const QString& restaurantId) {
    PosSession session;
    session.name = QStringLiteral("Asha Rai");
    session.roleKind = QStringLiteral("CASHIER");
    session.restaurantId = restaurantId;
    return session;
}

// Keeps the order of the modes, so comparing names also checks their order.
QStringList namesOf(const QList<PaymentMode>& modes) {
    QStringList names;
    for (const PaymentMode& mode : modes)
        names << mode.name;
    return names;
}

} // namespace

class TestPaymentModes : public QObject {
    Q_OBJECT

private:
    // Started once in initTestCase() and shared by the cases; init() resets it, so recorded
    // requests and prepared replies do not carry over.
    FakeServer m_server;
    // Shared with the container, so that init() can put a token straight into the store the
    // container uses.
    std::shared_ptr<MemorySecureStore> m_store;
    std::unique_ptr<ProviderContainer> m_container;

    // Valid from init() to cleanup(); outside that span there is no container to refer to.
    ProviderContainer& c() { return *m_container; }
    QList<RecordedRequest> listRequests();
    QList<PaymentMode> load();

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void icon_data();
    void icon();
    void readsTheDemoModes();
    void signedOutAsksNothing();
    void anotherRestaurantLoadsAgain();
    void oddReplies_data();
    void oddReplies();
    void serverErrorIsAnError();
};

// Leaves out the sign-in that init() sends, so a count here is of list requests alone. The path is
// matched by its end, which allows for a prefix before it.
QList<RecordedRequest> TestPaymentModes::listRequests() {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : m_server.requests())
        if (request.path.endsWith(kList))
            found << request;
    return found;
}

// Runs the event loop until the provider has its list. A failed load would be rethrown here, which
// is why serverErrorIsAnError() waits through failureOf() instead.
QList<PaymentMode> TestPaymentModes::load() {
    QCoro::Task<QList<PaymentMode>> loading = c().future(paymentModesProvider);
    return QCoro::waitFor(std::move(loading));
}

// Runs before the first init(), so the server's address is in the environment before any container
// is built.
void TestPaymentModes::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
}

// Signs in through the HTTP client to get a real token from the server, but leaves sessionProvider
// alone. The cases therefore start with a token in the store and nobody signed in, as
// signedOutAsksNothing() needs.
void TestPaymentModes::init() {
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
    m_store = std::make_shared<MemorySecureStore>();
    m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
        secureStorageProvider.overrideWithValue(std::shared_ptr<SecureStore>(m_store)),
    });
    HttpClient& client = *c().read(httpClientProvider);
    QCoro::Task<HttpReply> signingIn = client.post(QStringLiteral("/common-auth/staff-login"),
                                                   QJsonObject{{"username", "cashier"}, {"pin", "1234"}});
    const HttpReply reply = QCoro::waitFor(std::move(signingIn));
    m_store->values().insert(QStringLiteral("pos.accessToken"),
                             reply.body[QLatin1String("data")][QLatin1String("accessToken")].toString());
}

// Drops the container while the server still runs and before the next init() resets it, so no
// provider outlives its case.
void TestPaymentModes::cleanup() {
    m_container.reset();
}

// The rows with an empty key test the words in the name, and those with a key test the key. Many
// names hold two known words, so the rows also fix which word is looked for first.
void TestPaymentModes::icon_data() {
    QTest::addColumn<QString>("iconKey");
    QTest::addColumn<QString>("name");
    QTest::addColumn<MaterialIcon>("expected");

    // The name holds both "credit" and "card"; card has to win, or a card would show the wallet.
    QTest::newRow("card before credit") << ""
                                        << "Credit Card" << outlined("credit_card");
    QTest::newRow("qr before bank") << ""
                                    << "Bank QR" << rounded("qr_code_2");
    QTest::newRow("scan") << ""
                          << "Scan to pay" << rounded("qr_code_2");
    QTest::newRow("fonepay is a bank") << ""
                                       << "Fonepay" << outlined("account_balance");
    // The same name as in the transfer row below, but without a key: here the word "bank" decides.
    QTest::newRow("a named transfer is a bank") << ""
                                                << "Bank Transfer" << outlined("account_balance");
    QTest::newRow("esewa") << ""
                           << "eSewa" << outlined("account_balance_wallet");
    QTest::newRow("cheque") << ""
                            << "Cheque" << outlined("receipt_long");
    QTest::newRow("check") << ""
                           << "Check" << outlined("receipt_long");
    QTest::newRow("credit") << ""
                            << "Store Credit" << outlined("account_balance_wallet");
    QTest::newRow("loyalty") << ""
                             << "Loyalty Points" << outlined("loyalty");
    QTest::newRow("points") << ""
                            << "Reward points" << outlined("loyalty");
    QTest::newRow("cash in any case") << ""
                                      << "CASH" << outlined("payments");
    QTest::newRow("no word fits") << ""
                                  << "House account" << outlined("account_balance_wallet");
    QTest::newRow("a key wins over the name") << "card"
                                              << "Cash" << outlined("credit_card");
    // The capital letter makes this an unknown key. It gets the wallet and not the cash icon, so a
    // key that fails to match does not fall back to the name.
    QTest::newRow("keys match exactly") << "Cash"
                                        << "Cash" << outlined("account_balance_wallet");
    QTest::newRow("the transfer key swaps") << "transfer"
                                            << "Bank Transfer" << rounded("swap_horiz");
    QTest::newRow("other") << "other"
                           << "" << rounded("keyboard_control");
    QTest::newRow("voucher") << "voucher"
                             << "" << outlined("confirmation_num");
    QTest::newRow("person") << "person"
                            << "" << rounded("person_outline");
    QTest::newRow("star") << "star"
                          << "" << rounded("star_outline");
    QTest::newRow("unknown key") << "bitcoin"
                                 << "Cash" << outlined("account_balance_wallet");
}

void TestPaymentModes::icon() {
    QFETCH(QString, iconKey);
    QFETCH(QString, name);
    QFETCH(MaterialIcon, expected);
    QCOMPARE(paymentIconFor(iconKey, name), expected);
}

void TestPaymentModes::readsTheDemoModes() {
    c().set(sessionProvider, std::optional<PosSession>(sessionOf(kRestaurant)));
    const QList<PaymentMode> modes = load();
    QCOMPARE(namesOf(modes), (QStringList{"Cash", "Card", "Fonepay QR", "Credit", "Loyalty"}));
    QCOMPARE(modes[0], (PaymentMode{"pm-cash", "Cash", true, false, "cash"}));
    QCOMPARE(modes[3], (PaymentMode{"pm-credit", "Credit", false, true, ""}));
    const QList<RecordedRequest> requests = listRequests();
    QCOMPARE(requests.size(), 1);
    // Compares the whole query, so an extra parameter fails as well as a wrong one.
    QCOMPARE(requests[0].query, (QMap<QString, QString>{{"restaurantId", kRestaurant}}));
}

// Without a session the provider answers with an empty list and sends no request.
void TestPaymentModes::signedOutAsksNothing() {
    QCOMPARE(load(), QList<PaymentMode>());
    QVERIFY(listRequests().isEmpty());
}

void TestPaymentModes::anotherRestaurantLoadsAgain() {
    // Keeps the provider listened to while the session changes under it, and has to live to the
    // end of the case. The callback does nothing; the results are read through load().
    Subscription kept = c().listen(paymentModesProvider, [](const auto*, const auto&) {});
    c().set(sessionProvider, std::optional<PosSession>(sessionOf(kRestaurant)));
    QCOMPARE(load().size(), 5);
    // The demo server refuses another restaurant's modes: a refusal reads as no modes.
    c().set(sessionProvider, std::optional<PosSession>(sessionOf(QStringLiteral("rst other&x"))));
    QCOMPARE(load(), QList<PaymentMode>());
    const QList<RecordedRequest> requests = listRequests();
    QCOMPARE(requests.size(), 2);
    // The blank and the & must arrive as one value. Unescaped, the & would split the query.
    QCOMPARE(requests[1].query.value("restaurantId"), QStringLiteral("rst other&x"));
    c().set(sessionProvider, std::optional<PosSession>());
    QCOMPARE(load(), QList<PaymentMode>());
    // Signing out empties the list without another request, so the count stays at 2.
    QCOMPARE(listRequests().size(), 2);
}

void TestPaymentModes::oddReplies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("names");

    // Of the four entries one has an empty name, one is a number and one has no name, which leaves
    // UPI.
    QTest::newRow("nameless and non-object modes are left out")
        << 200
        << QByteArray(R"({"data": [{"id": "a", "name": ""}, 7, {"id": "b"}, {"id": "c", "name": "UPI"}]})")
        << QStringList{"UPI"};
    QTest::newRow("numbers read as text")
        << 200 << QByteArray(R"({"data": [{"id": 4, "name": 500, "isDefault": "true"}]})")
        << QStringList{"500"};
    QTest::newRow("data not a list") << 200 << QByteArray(R"({"data": {"name": "Cash"}})") << QStringList{};
    // The list counts more than the status: a 403 that carries one is read like a 200.
    QTest::newRow("a refusal with a list still reads it")
        << 403 << QByteArray(R"({"data": [{"name": "Cash"}]})") << QStringList{"Cash"};
    QTest::newRow("a refusal") << 403 << QByteArray(R"({"message": "No."})") << QStringList{};
}

void TestPaymentModes::oddReplies() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, names);

    // Prepared before the load, which would otherwise get the demo list.
    QVERIFY(m_server.setReply(QStringLiteral("GET"), kList, status, QJsonDocument::fromJson(body).object()));
    c().set(sessionProvider, std::optional<PosSession>(sessionOf(kRestaurant)));
    const QList<PaymentMode> modes = load();
    QCOMPARE(namesOf(modes), names);
    // Picks out the row with numbers by its expected names, for checks that the names alone do not
    // cover.
    if (!modes.isEmpty() && names == QStringList{"500"}) {
        QCOMPARE(modes[0].id, QStringLiteral("4"));
        QVERIFY(!modes[0].isDefault); // only the JSON value true
    }
}

// A 503 must come out as an error, unlike the 403 of oddReplies(), which reads as an empty list.
// Otherwise a server in trouble would look like a restaurant without payment modes.
void TestPaymentModes::serverErrorIsAnError() {
    QVERIFY(m_server.failNext(kList, 1, 503));
    c().set(sessionProvider, std::optional<PosSession>(sessionOf(kRestaurant)));
    QCoro::Task<QList<PaymentMode>> loading = c().future(paymentModesProvider);
    QVERIFY(QCoro::waitFor(failureOf(std::move(loading))).error);
    // The error also stays in the provider's state, where a reader that does not wait for the
    // future finds it.
    QVERIFY(c().read(paymentModesProvider).hasError());
}

KELVANE_TEST_GUILESS_MAIN(TestPaymentModes)
#include "test_payment_modes.moc"
