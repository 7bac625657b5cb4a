// ctest-label: integration
// The printers and print areas as the providers load them from the fake server, and the three
// printer changes with their bodies as sent.

#include "features/printing/model/printers.h"

#include "core/api/http_client.h"
#include "core/api/session_store_provider.h"
#include "features/auth/model/session_provider.h"
#include "features/printing/model/printer_answers.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include "support/test_main.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

const QString kRestaurant = QStringLiteral("rst-saffron-lane");
// The path in full, as the server records it. setReply() is given the same paths without the
// leading /api/v1.
const QString kPrinterPath = QStringLiteral("/api/v1/admin/restaurant-settings/printer");

// Anything that is not an array comes back as an object. Text that does not parse gives an empty
// object, with no error.
QJsonValue json(const char* text) {
    const QJsonDocument document = QJsonDocument::fromJson(text);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// waitFor does not hand an exception on, so the failure is caught inside a coroutine.
template <class T> QCoro::Task<QString> failureIn(QCoro::Task<T> task) {
    // A PrintingRefused gives its bare message, while any other exception is marked with "other:
    // ". The tables below rely on that mark to tell a refusal from an unexpected error such as a
    // reply of the wrong shape.
    try {
        co_await std::move(task);
    } catch (const PrintingRefused& refused) {
        co_return refused.message();
    } catch (const std::exception& error) {
        co_return QStringLiteral("other: ") + QString::fromUtf8(error.what());
    }
    // A task that succeeds also gives a text, so a test that expects a failure shows a readable
    // mismatch.
    co_return QStringLiteral("no failure");
}

template <class T> QString failureOf(QCoro::Task<T> task) {
    return QCoro::waitFor(failureIn(std::move(task)));
}

} // namespace

class TestPrintersLoad : public QObject {
    Q_OBJECT

    FakeServer m_server;
    std::unique_ptr<ProviderContainer> m_container;

    // waitFor does not pass on a failed load, so tests that expect one send the future through
    // failureOf() instead.
    QList<PosPrinter> printers() { return QCoro::waitFor(m_container->future(printersProvider)); }
    // The reference belongs to the current container and must not be kept past a reset of it.
    PrinterAdmin& admin() { return *m_container->read(printerAdminProvider); }
    // An empty record stands in when nothing was sent, so a missing request shows up as a failed
    // comparison and last() is not called on an empty list.
    RecordedRequest lastRequest() {
        const QList<RecordedRequest> requests = m_server.requests();
        return requests.isEmpty() ? RecordedRequest{} : requests.last();
    }

private slots:
    // One server serves the whole class. Its settings are put into the environment before init()
    // builds the first container and its HTTP client.
    void initTestCase() {
        const FakeServer::Options printers{.printers = true, .stateDir = {}, .fixedClock = {}};
        QVERIFY2(m_server.start(printers), qPrintable(m_server.errorString()));
        m_server.applyToEnvironment();
    }

    // Each test and data row gets a server put back to its demo data and a new container, so
    // changes, fixed replies and loaded lists do not carry over.
    void init() {
        QVERIFY(m_server.reset());
        m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
            secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>()),
        });
        HttpClient& client = *m_container->read(httpClientProvider);
        const HttpReply reply = QCoro::waitFor(
            client.post("/common-auth/staff-login", QJsonObject{{"username", "cashier"}, {"pin", "1234"}}));
        QCOMPARE(reply.status, 201);
        // The token from the login is stored before the session is set: setting a session lets the
        // providers ask for this restaurant's data, and those requests need the sign-in.
        QCoro::waitFor(
            m_container->read(sessionStoreProvider)->save(reply.body["data"]["accessToken"].toString()));
        PosSession session;
        session.name = "Asha Rai";
        session.restaurantId = kRestaurant;
        m_container->set(sessionProvider, session);
        // Has to be the last step. It removes the login request made above, which would otherwise
        // be counted in signedOutAsksNothing().
        QVERIFY(m_server.clearRequests());
    }
    void cleanup() { m_container.reset(); }

    void theDemoPrintersAndAreas() {
        const QList<PosPrinter> list = printers();
        QCOMPARE(list.size(), 2);
        // The port is read from the running server and not written as a fixed number. The last
        // three fields are the name, kind and id of the printer's area.
        QCOMPARE(list.at(0),
                 (PosPrinter{"prn-kitchen", "Kitchen printer", "127.0.0.1", m_server.printerPorts().at(0),
                             true, "Kitchen", "kitchen", "pa-kitchen"}));
        QCOMPARE(list.at(1).areaName, QString("Counter"));
        QCOMPARE(list.at(1).port, int(m_server.printerPorts().at(1)));
        const QList<PrintArea> areas = QCoro::waitFor(m_container->future(printAreasProvider));
        QCOMPARE(areas, (QList<PrintArea>{{"pa-kitchen", "Kitchen"}, {"pa-counter", "Counter"}}));
        QCOMPARE(lastRequest().path, "/api/v1/admin/restaurant-settings/print-areas/" + kRestaurant);
    }

    // The id goes into the path as one escaped piece: "/" becomes %2F and "?" becomes %3F.
    // Unescaped, a/b?c would add a path segment and start a query. The demo server refuses this
    // restaurant, so the load fails, but the request is still recorded.
    void theRestaurantIdIsOneSegment() {
        PosSession session;
        session.restaurantId = "a/b?c";
        m_container->set(sessionProvider, session);
        QCOMPARE(failureOf(m_container->future(printersProvider)),
                 QString("This account may not see the printers."));
        QCOMPARE(lastRequest().path, QString("/api/v1/admin/restaurant-settings/printers/a%2Fb%3Fc"));
    }

    void aPrinterListThatFails_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QString>("failure");
        // The server's own text, "no", is not shown: the list has fixed messages for a refused
        // account and for other failing statuses.
        QTest::newRow("403") << 403 << json(R"({"message":"no"})")
                             << "This account may not see the printers.";
        QTest::newRow("404") << 404 << json("{}") << "The printers did not load.";
        // From here on the status is 200 and the shape is wrong. The error names the part at
        // fault, going one level deeper with each row: data, the list, an entry, the entry's area.
        QTest::newRow("data not an object")
            << 200 << json(R"({"data":[]})") << "other: data is not an object";
        QTest::newRow("printers not a list")
            << 200 << json(R"({"data":{"printers":{}}})") << "other: printers is not a list";
        // One bad entry fails the whole list; it is not skipped.
        QTest::newRow("a printer not an object")
            << 200 << json(R"({"data":{"printers":[1]}})") << "other: a printer is not an object";
        QTest::newRow("an area not an object")
            << 200 << json(R"({"data":{"printers":[{"printingArea":[]}]}})")
            << "other: printingArea is not an object";
    }
    void aPrinterListThatFails() {
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        QFETCH(QString, failure);
        // Set before the first use of printersProvider in this container, so the very first load
        // gets this reply.
        QVERIFY(m_server.setReply("GET", "/admin/restaurant-settings/printers/" + kRestaurant, status, body));
        QCOMPARE(failureOf(m_container->future(printersProvider)), failure);
    }

    void areasInEitherShapeAndNoneOnARefusal_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<int>("count");
        QTest::newRow("data is the list") << 200 << json(R"({"data":[{"id":"a","name":"Bar"}]})") << 1;
        QTest::newRow("data holds printingAreas")
            << 200 << json(R"({"data":{"printingAreas":[{"id":"a","name":"Bar"}]}})") << 1;
        // Unlike the printers, a refused list of areas comes back empty and raises no error.
        QTest::newRow("refused") << 403 << json("{}") << 0;
    }
    void areasInEitherShapeAndNoneOnARefusal() {
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        QFETCH(int, count);
        QVERIFY(
            m_server.setReply("GET", "/admin/restaurant-settings/print-areas/" + kRestaurant, status, body));
        const QList<PrintArea> areas = QCoro::waitFor(m_container->future(printAreasProvider));
        QCOMPARE(areas.size(), count);
        // With no areas there is no first entry to compare.
        if (count)
            QCOMPARE(areas.at(0), (PrintArea{"a", "Bar"}));
    }

    // The second container starts with an empty store and is never given a session, so both lists
    // must come back empty without a request. The count of 0 holds only because init() clears its
    // own login request.
    void signedOutAsksNothing() {
        m_container->set(sessionProvider, std::nullopt);
        ProviderContainer fresh(std::vector<Override>{
            secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>()),
        });
        QVERIFY(QCoro::waitFor(fresh.future(printersProvider)).isEmpty());
        QVERIFY(QCoro::waitFor(fresh.future(printAreasProvider)).isEmpty());
        QCOMPARE(m_server.requests().size(), 0);
    }

    void adminBodiesAsSent() {
        // The list is loaded before the first change, so the later sizes show that a change
        // replaces a list already held.
        QCOMPARE(printers().size(), 2);
        QCoro::waitFor(admin().create("127.0.0.1", "Pass printer", 9105, "pa-kitchen"));
        QCOMPARE(lastRequest().method, QString("POST"));
        QCOMPARE(lastRequest().path, kPrinterPath);
        // The body is compared as raw text, so the order of the keys counts too. The arguments of
        // create() come in another order, address before name, and the restaurant id is taken from
        // the session.
        QCOMPARE(lastRequest().bodyText,
                 QString(R"({"name":"Pass printer","ipAddress":"127.0.0.1","port":9105,)"
                         R"("restaurantId":"rst-saffron-lane","printingAreaId":"pa-kitchen"})"));
        // The change reloads the list for everyone.
        QCOMPARE(printers().size(), 3);

        // An update names the printer by printerId and sends no restaurantId.
        QCoro::waitFor(admin().update("127.0.0.2", "Kitchen printer", 9100, "prn-kitchen", "pa-counter"));
        QCOMPARE(lastRequest().method, QString("PUT"));
        QCOMPARE(lastRequest().bodyText,
                 QString(R"({"printerId":"prn-kitchen","name":"Kitchen printer","ipAddress":"127.0.0.2",)"
                         R"("port":9100,"printingAreaId":"pa-counter"})"));
        // The change sent only the area's id. The name "Counter" comes from the reloaded list,
        // where the printer has kept its place.
        QCOMPARE(printers().at(0).areaName, QString("Counter"));

        QCoro::waitFor(admin().remove("prn-kitchen"));
        // The id travels in the body of the DELETE, not in the path.
        QCOMPARE(lastRequest().method, QString("DELETE"));
        QCOMPARE(lastRequest().bodyText, QString(R"({"printerId":"prn-kitchen"})"));
        // Two demo printers and one added, less the one removed.
        QCOMPARE(printers().size(), 2);
    }

    // A printer saved at an address may be another model: what the till learnt of that address's
    // answers to the status request is learnt again; a refused change keeps it.
    void aSavedPrinterIsLearntAgain() {
        const std::shared_ptr<PrinterAnswers> answers = m_container->read(printerAnswersProvider);
        // One answer heard at each port moves it to Confirmation::answer. The three ports then
        // take different ways: 9100 is updated, 9105 is created and 9106 is only part of a refused
        // change.
        for (const int port : {9100, 9105, 9106})
            answers->heard("127.0.0.1", port, true);
        QVERIFY(m_server.setReply("PUT", "/admin/restaurant-settings/printer", 400,
                                  json(R"({"message":"Printer not found."})")));
        QCOMPARE(failureOf(admin().update("127.0.0.1", "X", 9106, "prn-kitchen", "pa-kitchen")),
                 QString("Printer not found."));
        QCOMPARE(answers->confirmationFor("127.0.0.1", 9106), Confirmation::answer);
        // Removes the fixed 400 reply, which would otherwise also refuse the update below.
        QVERIFY(m_server.reset());
        QCoro::waitFor(admin().update("127.0.0.1", "Kitchen printer", 9100, "prn-kitchen", "pa-kitchen"));
        QCoro::waitFor(admin().create("127.0.0.1", "Pass printer", 9105, "pa-kitchen"));
        // answerOrFlush is the state before anything has been learnt, so both saved addresses have
        // been forgotten.
        QCOMPARE(answers->confirmationFor("127.0.0.1", 9100), Confirmation::answerOrFlush);
        QCOMPARE(answers->confirmationFor("127.0.0.1", 9105), Confirmation::answerOrFlush);
        // Same address, another port: forgetting goes by address and port together, so saving 9100
        // and 9105 leaves 9106 alone.
        QCOMPARE(answers->confirmationFor("127.0.0.1", 9106), Confirmation::answer);
    }

    void aChangeAnsweredAfterTheTillWent() {
        // The server took the change, but the container that would reload the list is gone: a clear
        // error instead of touching freed memory.
        const std::shared_ptr<HttpClient> client = m_container->read(httpClientProvider);
        // The call starts at once and waits for its reply, so the container can be dropped in the
        // middle of the change. The client held above outlives the container, which lets the
        // request finish.
        QCoro::Task<void> creating = admin().create("127.0.0.1", "Pass printer", 9105, "pa-kitchen");
        m_container.reset();
        const QString failure = failureOf(std::move(creating));
        QVERIFY2(failure.startsWith("other: The ProviderContainer behind this handle is gone"),
                 qPrintable(failure));
        // The request did go out: the error is about the reload afterwards and does not mean that
        // the server never got the change.
        QCOMPARE(lastRequest().method, QString("POST"));
    }

    void adminRefusals_data() {
        QTest::addColumn<QJsonValue>("body"); // undefined: no body
        QTest::addColumn<QString>("message");
        // Several texts are joined with a comma and a space.
        QTest::newRow("a list of texts") << json(R"({"message":["name should not be empty","port is bad"]})")
                                         << "name should not be empty, port is bad";
        QTest::newRow("a text") << json(R"({"message":"Printer not found."})") << "Printer not found.";
        QTest::newRow("a number") << json(R"({"message":42})") << "42";
        // Only "message" is read. A reply without one gets the fixed text, even when it has an
        // "error".
        QTest::newRow("no message") << json(R"({"error":"Bad Request"})") << "That did not save.";
        QTest::newRow("no body") << QJsonValue(QJsonValue::Undefined) << "That did not save.";
    }
    void adminRefusals() {
        QFETCH(QJsonValue, body);
        QFETCH(QString, message);
        // Loaded first, so that the last two checks can tell a list that was kept from one that is
        // being fetched again.
        QCOMPARE(printers().size(), 2);
        QVERIFY(m_server.setReply("PUT", "/admin/restaurant-settings/printer", 400, body));
        QCOMPARE(failureOf(admin().update("127.0.0.1", "X", 9100, "prn-kitchen", "pa-kitchen")), message);
        QVERIFY(m_container->read(printersProvider).hasValue());
        QVERIFY(!m_container->read(printersProvider).isLoading()); // not reloaded
    }

    // No reply is fixed here, so the fake server checks the values itself. All four are wrong at
    // once (70000 is above the highest port, 65535) and every fault is reported, in one text.
    void theServersOwnRules() {
        QCOMPARE(
            failureOf(admin().create("not-an-ip", "", 70000, "pa-nowhere")),
            QString(
                "name should not be empty, ipAddress must be an IPv4 address, port must be a whole number "
                "from 1 to 65535, printingAreaId must name a print area"));
        QCOMPARE(failureOf(admin().remove("prn-gone")), QString("Printer not found."));
    }
};

KELVANE_TEST_MAIN(TestPrintersLoad)
#include "test_printers_load.moc"
