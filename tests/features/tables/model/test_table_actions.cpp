// ctest-label: integration
// The table actions against the fake restaurant server: the exact body and path of each call, what a
// refusal reads as, and which holders reload after a success (and none after a failure).

#include "features/tables/model/table_actions.h"

#include "core/api/http_client.h"
#include "core/api/session_store_provider.h"
#include "features/pos/order/model/floor_plan.h"
#include "features/tables/model/table_session.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "support/caught.h"
#include "support/test_main.h"
#include <functional>
#include <memory>

using Action = std::function<QCoro::Task<void>(TableActions&)>;
// The data functions run before init has built a container for the row, so a row stores the call
// as a function and run() makes it later on the current TableActions.
Q_DECLARE_METATYPE(Action)

namespace {

// A reload is recorded only when something listens to the table's session, so a row that expects
// another table id in its reloads must add that id here.
const QStringList kWatchedTables = {"tbl-t1", "tbl-t2", "tbl-t6", "tbl-r3"};

// Recorded requests carry this prefix, while the rows and the fake server's setReply and failNext
// use the path without it.
QString api(const QString& path) {
    return QStringLiteral("/api/v1") + path;
}

// Accepts an object or a list at the top level, since the refusal rows need both shapes of body.
QJsonValue json(const char* text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

// The stock call for tests in which the reply matters and not the action. It is marked as the end
// of a series, so a success would reload the floor and tbl-t2, and an empty reload list is real
// evidence of a failure.
Action itemReady() {
    return [](TableActions& a) { return a.setItemStatus("oi-104-2", "READY", std::nullopt, true, "tbl-t2"); };
}

} // namespace

// Sends real HTTP calls to the fake server and checks both ends: the recorded request, and the
// holders that reload afterwards. init signs in and replaces the two loaders with ones that only
// note their name in m_reloads; a test then calls run() and reads sent() and m_reloads. One server
// serves the whole class and is reset for each test, while the container is built anew.
class TestTableActions : public QObject {
    Q_OBJECT

private:
    FakeServer m_server;
    std::unique_ptr<ProviderContainer> m_container;
    // These belong to m_container, so they have to be released before it is.
    std::vector<Subscription> m_watching;
    QStringList m_reloads; // "floor", or the table id of a session, in the order they were asked for

    // Looked up on each call, because the container behind it is replaced for each test and each
    // data row.
    TableActions& actions() { return *m_container->read(tableActionsProvider); }
    std::exception_ptr run(const Action& action);
    QList<RecordedRequest> sent();

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void eachCallSendsItsBody_data();
    void eachCallSendsItsBody();
    void idsInPathsAreOneSegment_data();
    void idsInPathsAreOneSegment();
    void anEmptySuccessIsASuccess();
    void refusals_data();
    void refusals();
    void serverErrorsPassThrough();
    void aSeriesReloadsOnceAtItsEnd();
    void theServerKeepsWhatWasDone();
};

// Waits for the action and returns its exception, or a null pointer on success, so "!run(...)"
// reads as "it worked". Handing the exception back lets a test check its type as well as its
// presence.
std::exception_ptr TestTableActions::run(const Action& action) {
    return QCoro::waitFor(failureOf(action(actions()))).error;
}

// Leaves out the GET requests, so the counts in the tests cover just the calls that change
// something.
QList<RecordedRequest> TestTableActions::sent() {
    QList<RecordedRequest> requests;
    for (const RecordedRequest& request : m_server.requests())
        if (request.method != QLatin1String("GET"))
            requests.append(request);
    return requests;
}

// Runs once, before the first init. The server must be up and its settings in the environment
// before a container creates an HttpClient.
void TestTableActions::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
}

// The order matters: reset the server, replace the providers, sign in, start watching, and only
// then clear both records, so that a test begins with nothing but its own traffic.
void TestTableActions::init() {
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
    m_reloads.clear();
    // The loaders keep this pointer for as long as the container lives. It stays valid because
    // m_reloads is a member that is cleared and never replaced.
    QStringList* reloads = &m_reloads;
    // The memory store keeps the test's token out of the platform's own credential storage. The
    // two loader overrides note that they were asked and return an empty result, so a reload
    // leaves a trace without needing the server.
    m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
        secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>()),
        floorPlanProvider.overrideWith([reloads](Ref&) -> QCoro::Task<FloorPlan> {
            reloads->append(QStringLiteral("floor"));
            co_return FloorPlan{};
        }),
        tableSessionProvider.overrideWith(
            [reloads](Ref&, const QString& id) -> QCoro::Task<std::optional<TableSession>> {
                reloads->append(id);
                co_return std::nullopt;
            }),
    });
    HttpClient& client = *m_container->read(httpClientProvider);
    // Signs in through the real endpoint and stores the token the server issued, so the actions
    // under test go out as a signed-in cashier would send them.
    const HttpReply login = QCoro::waitFor(client.post(
        QStringLiteral("/common-auth/staff-login"), QJsonObject{{"username", "cashier"}, {"pin", "1234"}}));
    const QString token = login.body[QLatin1String("data")][QLatin1String("accessToken")].toString();
    // Stops here when the login failed; otherwise each later call would fail for a reason that has
    // nothing to do with it.
    QVERIFY(!token.isEmpty());
    QCoro::waitFor(m_container->read(sessionStoreProvider)->save(token));

    // Watched as the screens would, so that a reload happens at once and can be seen.
    m_watching.push_back(m_container->listen(floorPlanProvider, [](const auto*, const auto&) {}));
    for (const QString& id : kWatchedTables)
        m_watching.push_back(m_container->listen(tableSessionProvider(id), [](const auto*, const auto&) {}));
    // Starting to listen made each loader run once, and those first loads are not reloads. The
    // login was a POST, which sent() would count, so the server's record is cleared as well.
    m_reloads.clear();
    QVERIFY(m_server.clearRequests());
}

// Ends the subscriptions while the container they were made on still exists.
void TestTableActions::cleanup() {
    m_watching.clear();
    m_container.reset();
}

// The body column is compared as text, so it fixes the order of the keys and also proves that an
// absent value is left out and not sent as null. The reloads column is ordered too: the floor
// first, then the tables.
void TestTableActions::eachCallSendsItsBody_data() {
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("reloads");

    QTest::newRow("void a session") << Action([](TableActions& a) {
        return a.voidSession("tbl-r3", "Guests left without ordering");
    }) << "POST"
                                    << "/pos-tables/void-session"
                                    << R"({"tableId":"tbl-r3","reason":"Guests left without ordering"})"
                                    << QStringList{"floor", "tbl-r3"};
    // The flag is sent as an explicit false, so the request itself says that the rest of the group
    // stays together.
    QTest::newRow("unmerge never dissolves the group")
        << Action([](TableActions& a) { return a.unmergeTable("tbl-t6"); }) << "POST"
        << "/pos-tables/unmerge-table"
        << R"({"tableId":"tbl-t6","dissolveGroup":false})" << QStringList{"floor", "tbl-t6"};
    // Both tables change, so both sessions reload, in the order of the arguments: tbl-r3 gives up
    // its place and tbl-t2 takes it in.
    QTest::newRow("merge reloads source then target")
        << Action([](TableActions& a) { return a.mergeTables("tbl-r3", "tbl-t2"); }) << "POST"
        << "/pos-tables/merge-tables"
        << R"({"sourceTableId":"tbl-r3","targetTableId":"tbl-t2"})"
        << QStringList{"floor", "tbl-r3", "tbl-t2"};
    QTest::newRow("change table reloads current then new")
        << Action([](TableActions& a) { return a.changeTable("tbl-r3", "tbl-t1"); }) << "POST"
        << "/pos-tables/change-table"
        << R"({"currentTableId":"tbl-r3","newTableId":"tbl-t1"})" << QStringList{"floor", "tbl-r3", "tbl-t1"};
    // A dish without a quantity moves whole and its entry has no "quantity" key; oi-104-3 moves
    // only 1, so its entry has one.
    QTest::newRow("move dishes, one of them in part")
        << Action([](TableActions& a) {
               return a.transferItems("tbl-t2", {{"oi-104-2", std::nullopt}, {"oi-104-3", 1}},
                                      QStringLiteral("tbl-t1"));
           })
        << "POST"
        << "/pos-tables/transfer-items"
        << R"({"items":[{"orderItemId":"oi-104-2"},{"orderItemId":"oi-104-3","quantity":1}],)"
           R"("targetTableId":"tbl-t1"})"
        << QStringList{"floor", "tbl-t2", "tbl-t1"};
    // The empty target leaves "targetTableId" out of the body, and with no target known there is
    // no second session to reload.
    QTest::newRow("move dishes without a target reloads the source only")
        << Action([](TableActions& a) {
               return a.transferItems("tbl-t2", {{"oi-104-2", std::nullopt}}, {});
           })
        << "POST"
        << "/pos-tables/transfer-items"
        << R"({"items":[{"orderItemId":"oi-104-2"}]})" << QStringList{"floor", "tbl-t2"};
    // The source table never appears in the body. It is passed so that its session can be reloaded
    // along with the target's.
    QTest::newRow("move a KOT") << Action([](TableActions& a) {
        return a.transferKot("tbl-r3", "ord-107", "tbl-t1");
    }) << "POST"
                                << "/pos-tables/transfer-kot"
                                << R"({"orderId":"ord-107","targetTableId":"tbl-t1"})"
                                << QStringList{"floor", "tbl-r3", "tbl-t1"};
    // The reason is given by the caller but must not be sent, because READY is not a cancellation.
    // The next row makes the same call with CANCELLED, and there the reason goes out.
    QTest::newRow("KOT status drops a reason that is not a cancellation")
        << Action(
               [](TableActions& a) { return a.setKotStatus("ord-104", "READY", "Kitchen error", "tbl-t2"); })
        << "PUT"
        << "/pos-orders/ord-104/items/status"
        << R"({"status":"READY"})" << QStringList{"floor", "tbl-t2"};
    QTest::newRow("KOT cancelled with its reason") << Action([](TableActions& a) {
        return a.setKotStatus("ord-104", "CANCELLED", "Kitchen error", "tbl-t2");
    }) << "PUT"
                                                   << "/pos-orders/ord-104/items/status"
                                                   << R"({"status":"CANCELLED","reason":"Kitchen error"})"
                                                   << QStringList{"floor", "tbl-t2"};
    // The session id goes into the path, while the table id beside it serves the reload alone.
    QTest::newRow("every item of the session") << Action([](TableActions& a) {
        return a.setSessionStatus("ses-t2", "SERVED", std::nullopt, "tbl-t2");
    }) << "PUT"
                                               << "/pos-orders/session/ses-t2/items/status"
                                               << R"({"status":"SERVED"})" << QStringList{"floor", "tbl-t2"};
    QTest::newRow("every item of the session cancelled")
        << Action([](TableActions& a) {
               return a.setSessionStatus("ses-t2", "CANCELLED", "Customer left", "tbl-t2");
           })
        << "PUT"
        << "/pos-orders/session/ses-t2/items/status"
        << R"({"status":"CANCELLED","reason":"Customer left"})" << QStringList{"floor", "tbl-t2"};
    QTest::newRow("item READY with a reason sends the status only") << Action([](TableActions& a) {
        return a.setItemStatus("oi-104-2", "READY", "Typo", true, "tbl-t2");
    }) << "PUT"
                                                                    << "/pos-orders/item/oi-104-2/status"
                                                                    << R"({"status":"READY"})"
                                                                    << QStringList{"floor", "tbl-t2"};
    // With the last-of-series argument false the call succeeds and still reloads nothing; the
    // caller is expected to send more.
    QTest::newRow("item cancelled, not the last of a series")
        << Action([](TableActions& a) {
               return a.setItemStatus("oi-104-2", "CANCELLED", "Wrong item ordered", false, "tbl-t2");
           })
        << "PUT"
        << "/pos-orders/item/oi-104-2/status"
        << R"({"status":"CANCELLED","reason":"Wrong item ordered"})" << QStringList{};
    // The quantity to change travels in the body, and the item id in the path stays that of the
    // whole line.
    QTest::newRow("part of an item cancelled")
        << Action([](TableActions& a) {
               return a.setPartialStatus("oi-104-3", 1, "CANCELLED", "Customer left", true, "tbl-t2");
           })
        << "PUT"
        << "/pos-orders/item/oi-104-3/partial-status"
        << R"({"quantity":1,"status":"CANCELLED","reason":"Customer left"})"
        << QStringList{"floor", "tbl-t2"};
    // Two rules meet in this row: SERVED drops the reason, and the false argument holds back the
    // reload.
    QTest::newRow("part of an item served drops the reason") << Action([](TableActions& a) {
        return a.setPartialStatus("oi-104-3", 1, "SERVED", "Customer left", false, "tbl-t2");
    }) << "PUT"
                                                             << "/pos-orders/item/oi-104-3/partial-status"
                                                             << R"({"quantity":1,"status":"SERVED"})"
                                                             << QStringList{};
    // The body puts the reason before the quantity although the call passes them the other way
    // round.
    QTest::newRow("part of an item on the house")
        << Action([](TableActions& a) {
               return a.setComplimentary("oi-104-3", true, 1, QStringLiteral("Staff meal"), true, "tbl-t2");
           })
        << "PUT"
        << "/pos-orders/item/oi-104-3/complimentary"
        << R"({"complimentary":true,"reason":"Staff meal","quantity":1})" << QStringList{"floor", "tbl-t2"};
    // With neither a quantity nor a reason the body shrinks to the one flag.
    QTest::newRow("taking an item back off the house") << Action([](TableActions& a) {
        return a.setComplimentary("oi-104-4", false, std::nullopt, std::nullopt, true, "tbl-t2");
    }) << "PUT"
                                                       << "/pos-orders/item/oi-104-4/complimentary"
                                                       << R"({"complimentary":false})"
                                                       << QStringList{"floor", "tbl-t2"};
}

// One runner for all the calls above: the action must succeed, send exactly one changing request,
// and cause the listed reloads in that order and no others.
void TestTableActions::eachCallSendsItsBody() {
    QFETCH(Action, action);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QString, body);
    QFETCH(QStringList, reloads);

    const std::exception_ptr error = run(action);
    if (error) {
        // Rethrown only to read the refusal's own words, so that a failing row says why the server
        // said no.
        try {
            std::rethrow_exception(error);
        } catch (const TableActionFailure& failure) {
            QFAIL(qPrintable(QStringLiteral("refused: ") + failure.message()));
        } catch (...) {
            QFAIL("the call failed");
        }
    }
    const QList<RecordedRequest> requests = sent();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].method, method);
    QCOMPARE(requests[0].path, api(path));
    QCOMPARE(requests[0].bodyText, body);
    QCOMPARE(m_reloads, reloads);
}

// An id goes into the URL as a single path segment, so characters with a meaning in a URL must be
// escaped. Left as they are, "ord/1?x" would add a segment at the slash and start a query at the
// question mark.
void TestTableActions::idsInPathsAreOneSegment_data() {
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("path");

    QTest::newRow("KOT status") << Action([](TableActions& a) {
        return a.setKotStatus("ord/1?x", "READY", std::nullopt, "tbl-t2");
    }) << "/pos-orders/ord%2F1%3Fx/items/status";
    // The blank becomes %20 and the slash %2F, so "ses 1/2" still reads as one id.
    QTest::newRow("session status") << Action([](TableActions& a) {
        return a.setSessionStatus("ses 1/2", "READY", std::nullopt, "tbl-t2");
    }) << "/pos-orders/session/ses%201%2F2/items/status";
    QTest::newRow("item status") << Action([](TableActions& a) {
        return a.setItemStatus("a/b", "READY", std::nullopt, true, "tbl-t2");
    }) << "/pos-orders/item/a%2Fb/status";
    // An unescaped "#" would begin a fragment, which is not sent to the server, and the rest of
    // the path would be lost with it.
    QTest::newRow("partial status") << Action([](TableActions& a) {
        return a.setPartialStatus("a#b", 1, "READY", std::nullopt, true, "tbl-t2");
    }) << "/pos-orders/item/a%23b/partial-status";
    // The percent sign itself must be escaped too: "50%/x" becomes "50%25%2Fx". Escaping the slash
    // alone would leave a stray "%" in the path.
    QTest::newRow("complimentary") << Action([](TableActions& a) {
        return a.setComplimentary("50%/x", true, std::nullopt, QStringLiteral("Staff meal"), true, "tbl-t2");
    }) << "/pos-orders/item/50%25%2Fx/complimentary";
}

void TestTableActions::idsInPathsAreOneSegment() {
    QFETCH(Action, action);
    QFETCH(QString, path);

    const std::exception_ptr error = run(action);
    // The server knows no such id: a refusal in its words, and nothing reloads.
    QVERIFY(error);
    // The type matters as well as the failure: a refusal by the server has to arrive as
    // TableActionFailure, or the screens could not show its words.
    QVERIFY_THROWS_EXCEPTION(TableActionFailure, std::rethrow_exception(error));
    const QList<RecordedRequest> requests = sent();
    QCOMPARE(requests.size(), 1);
    // Compared in its escaped form, since a decoded path would hide the difference between a slash
    // in the id and one between segments.
    QCOMPARE(requests[0].path, api(path));
    QVERIFY(m_reloads.isEmpty());
}

// A 204 reply has no body to parse. It must count as done, and the reload must happen just as
// after a reply with content.
void TestTableActions::anEmptySuccessIsASuccess() {
    QVERIFY(m_server.setReply("PUT", "/pos-orders/item/oi-104-2/status", 204));
    QVERIFY(!run(itemReady()));
    QCOMPARE(m_reloads, (QStringList{"floor", "tbl-t2"}));
}

// The message comes from the reply's "message" value where that gives readable text, and is a
// fixed sentence otherwise; the kind comes from the status code. An Undefined body with empty raw
// bytes means a reply without any body.
void TestTableActions::refusals_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<QByteArray>("raw"); // a body that is not JSON, when not empty
    QTest::addColumn<QString>("message");
    QTest::addColumn<RefusalKind>("kind");

    const QByteArray none;
    // Several messages are joined with a line break, so the cashier sees them all.
    QTest::newRow("a list of messages") << 400 << json(R"({"message": ["Too late.", "Ask the kitchen."]})")
                                        << none << "Too late.\nAsk the kitchen." << RefusalKind::refused;
    // The outer blanks survive, so trimming may serve to decide whether a message is blank but
    // must not alter the one that is shown.
    QTest::newRow("a text stays as it is") << 409 << json(R"({"message": "  Already served. "})") << none
                                           << "  Already served. " << RefusalKind::refused;
    // A message that is not text is still turned into text: 42 reads as "42" and does not fall
    // back to the fixed sentence.
    QTest::newRow("a number") << 400 << json(R"({"message": 42})") << none << "42" << RefusalKind::refused;
    QTest::newRow("no message") << 400 << json(R"({"error": "Bad Request"})") << none
                                << "That did not work. Try again." << RefusalKind::refused;
    QTest::newRow("a null message") << 422 << json(R"({"message": null})") << none
                                    << "That did not work. Try again." << RefusalKind::refused;
    QTest::newRow("a blank message") << 400 << json(R"({"message": "  "})") << none
                                     << "That did not work. Try again." << RefusalKind::refused;
    QTest::newRow("an empty list") << 400 << json(R"({"message": []})") << none
                                   << "That did not work. Try again." << RefusalKind::refused;
    // Here the body itself is a list, with no "message" to look up, so its text is not used. That
    // differs from the first row, where the list sits under "message".
    QTest::newRow("a list body") << 400 << json(R"(["nope"])") << none << "That did not work. Try again."
                                 << RefusalKind::refused;
    // The raw column is filled, which makes the test send these bytes as they are; a body that
    // cannot be parsed must still end as a refusal and not as a parsing error.
    QTest::newRow("a plain text body") << 400 << QJsonValue(QJsonValue::Undefined) << QByteArray("Bad things")
                                       << "That did not work. Try again." << RefusalKind::refused;
    QTest::newRow("an empty body") << 404 << QJsonValue(QJsonValue::Undefined) << none
                                   << "That did not work. Try again." << RefusalKind::refused;
    // This row and the next two show the statuses with a kind of their own: 401, 403 and 429. The
    // other statuses in the table give the general kind.
    QTest::newRow("signed out") << 401 << json(R"({"message": "Unauthorized"})") << none << "Unauthorized"
                                << RefusalKind::signedOut;
    QTest::newRow("not allowed") << 403 << json(R"({"message": "No rights to cancel."})") << none
                                 << "No rights to cancel." << RefusalKind::notAllowed;
    QTest::newRow("too fast") << 429 << json(R"({"message": "Slow down."})") << none << "Slow down."
                              << RefusalKind::tooFast;
    // Only treating 400 and above as failures would let this reply pass as done.
    QTest::newRow("a redirect is not a success") << 302 << QJsonValue(QJsonValue::Undefined) << none
                                                 << "That did not work. Try again." << RefusalKind::refused;
}

void TestTableActions::refusals() {
    QFETCH(int, status);
    QFETCH(QJsonValue, body);
    QFETCH(QByteArray, raw);
    QFETCH(QString, message);
    QFETCH(RefusalKind, kind);

    const QString path = QStringLiteral("/pos-orders/item/oi-104-2/status");
    // An empty raw column selects the JSON reply, so a row must fill one of the two body columns
    // or neither, not both.
    if (raw.isEmpty())
        QVERIFY(m_server.setReply("PUT", path, status, body));
    else
        QVERIFY(m_server.setRawReply("PUT", path, status, raw));
    const std::exception_ptr error = run(itemReady());
    // Checked before the rethrow, because std::rethrow_exception must not be given a null pointer.
    QVERIFY2(error, "a refusal must throw");
    try {
        std::rethrow_exception(error);
    } catch (const TableActionFailure& failure) {
        QCOMPARE(failure.message(), message);
        QCOMPARE(failure.kind(), kind);
    } catch (...) {
        // A failure of another type would otherwise escape from the test function, so it is turned
        // into an ordinary test failure here.
        QFAIL("a refusal must be a TableActionFailure");
    }
    QVERIFY(m_reloads.isEmpty());
}

// A 503 is a fault of the server and not an answer about the table, so it must keep its
// HttpFailure type and not be turned into a TableActionFailure. As with a refusal, nothing
// reloads.
void TestTableActions::serverErrorsPassThrough() {
    QVERIFY(m_server.failNext(QStringLiteral("/pos-tables/void-session"), 1, 503));
    const std::exception_ptr error =
        run([](TableActions& a) { return a.voidSession("tbl-r3", "Duplicate session"); });
    QVERIFY(error);
    QVERIFY_THROWS_EXCEPTION(HttpFailure, std::rethrow_exception(error));
    QVERIFY(m_reloads.isEmpty());
}

// Three calls go out, the first two marked as not the last. Nothing may reload until the third,
// which reloads the floor and the table once for the whole series and not three times.
void TestTableActions::aSeriesReloadsOnceAtItsEnd() {
    QVERIFY(!run(
        [](TableActions& a) { return a.setItemStatus("oi-104-1", "READY", std::nullopt, false, "tbl-t2"); }));
    QVERIFY(!run([](TableActions& a) {
        return a.setPartialStatus("oi-104-3", 1, "READY", std::nullopt, false, "tbl-t2");
    }));
    QVERIFY(m_reloads.isEmpty());
    QVERIFY(!run(
        [](TableActions& a) { return a.setItemStatus("oi-104-2", "READY", std::nullopt, true, "tbl-t2"); }));
    QCOMPARE(m_reloads, (QStringList{"floor", "tbl-t2"}));
}

void TestTableActions::theServerKeepsWhatWasDone() {
    // The fake server applies each call, so a reload shows it.
    QVERIFY(!run([](TableActions& a) { return a.changeTable("tbl-r3", "tbl-t1"); }));
    QVERIFY(!run([](TableActions& a) {
        return a.setPartialStatus("oi-104-3", 1, "CANCELLED", "Customer left", true, "tbl-t2");
    }));
    // Read after both actions have finished, straight from the server's own state and not from the
    // holders, whose loaders are replaced in this class.
    const QJsonObject data = m_server.data();
    const QJsonObject sessions = data.value(QLatin1String("tableSessions")).toObject();
    QVERIFY(!sessions.contains(QLatin1String("tbl-r3")));
    // The session keeps its id ses-r3 under its new table, so it was moved and not closed and
    // opened again.
    QCOMPARE(sessions.value(QLatin1String("tbl-t1"))[QLatin1String("id")].toString(),
             QStringLiteral("ses-r3"));
    // Parsed with the application's own model, so the check also covers that the changed session
    // can still be read.
    const TableSession t2 = TableSession::fromJson(sessions.value(QLatin1String("tbl-t2")).toObject());
    // Gathers quantity and status of each line with this dish. Cancelling 1 must split the dish
    // into two lines, one still PREPARING and one CANCELLED, in that order; a single line would
    // mean that the status was applied to the whole.
    QList<std::pair<int, QString>> fried;
    for (const SessionItem& item : t2.orders[0].items)
        if (item.displayName() == QLatin1String("Chicken Momo (Fried)"))
            fried.append({item.quantity, item.status});
    QCOMPARE(fried, (QList<std::pair<int, QString>>{{1, "PREPARING"}, {1, "CANCELLED"}}));
    // One entry for each of the two calls, so neither was dropped or applied twice.
    QCOMPARE(data.value(QLatin1String("tableActions")).toArray().size(), 2);
}

// The actions, the providers and the fake server work without widgets, so this class runs without
// a GUI too.
KELVANE_TEST_GUILESS_MAIN(TestTableActions)
#include "test_table_actions.moc"
