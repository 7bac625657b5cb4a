// ctest-label: integration
// The guest order and waiter call lists against the fake restaurant server: fetching, the 60 s poll,
// the live signals and the bell's pulse, and approve, reject and resolve with their refusals; an
// approved order's kitchen ticket on a fake printer, printed once and only when it should be.

#include "features/guest/model/guest_requests.h"

#include "core/api/http_client.h"
#include "core/api/session_store.h"
#include "core/api/session_store_provider.h"
#include "core/socket/sync_bus.h"
#include "core/support/print_durations.h"
#include "features/auth/model/session_provider.h"
#include "features/printing/model/print_service_rig.h"
#include "support/fake_printer.h"
#include "support/fake_server.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "support/test_main.h"

using namespace std::chrono_literals;

// Drives the guest order and waiter call providers over HTTP against a fake server, and follows an
// approval on to a fake kitchen printer. A typical test signs in, seeds the server, waits for
// loaded(), acts on a list and then compares what the till holds, what the server received and
// what reached the printer. Provider timers run on a manual clock that tests move by hand, while
// network waits take real time. A new container has no session, so signIn() has to follow
// makeTill().
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Upper limit in milliseconds for real waits. The polling waits end as soon as their condition
// holds, so a passing test does not spend it.
constexpr int kWaitMs = 15000;
const QString kRestaurant = QStringLiteral("rst-saffron-lane");
const QString kReviews = QStringLiteral("/api/v1/pos-qr/pending-reviews");
const QString kCalls = QStringLiteral("/api/v1/pos-qr/waiter-calls");
const QString kActive = QStringLiteral("/api/v1/pos-orders/kots/active");
// After an approval that may have gone through, when no order made for it can be found.
const QString kApprovalUnknown =
    QStringLiteral("It is not known whether the server approved this order.\n"
                   "If it is still waiting here, approve it again; if not, check the table's KOTs.");

QJsonObject requestJson(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Holds the outcome of an approval that may still be running. The test and the coroutine share it,
// so either one may let go first.
struct Approval {
    bool finished = false;
    ApproveResult result;
};

// The caller drops the returned task, and the coroutine runs on without it. The shared pointer and
// the id are therefore taken by value into its frame, while reviews is a raw pointer whose
// container must stay alive until the approval ends.
QCoro::Task<void> approveInto(std::shared_ptr<Approval> into, PendingReviews* reviews, QString id,
                              bool print) {
    QCoro::Task<ApproveResult> approving = reviews->approve(std::move(id), print);
    // The result is stored before finished is set, so a test that sees the flag can read a
    // complete result.
    into->result = co_await std::move(approving);
    into->finished = true;
}

// A lookup of the active KOTs that tries four times at once: no timer to move between the tries.
PrintDurations quickLookups() {
    // Four waits of zero give four tries, the number that unlistedOrderPrintsFromTheApproveReply()
    // counts.
    PrintDurations durations;
    durations.relayedLookupWaits = {{0ms, 0ms, 0ms, 0ms}};
    return durations;
}

} // namespace

class TestGuestRequests : public QObject {
    Q_OBJECT

    FakeServer m_server;
    std::unique_ptr<FakePrinter> m_printer;
    // The container gets this as a raw pointer, so the timer source has to outlive it.
    std::unique_ptr<ManualTimerSource> m_timers;
    std::unique_ptr<ScopedPlatform> m_platform;
    std::unique_ptr<PrintDurations::TestOverride> m_durations;
    std::shared_ptr<FakeSpoolLink> m_link;
    std::unique_ptr<ProviderContainer> m_container;
    std::optional<std::chrono::milliseconds> m_receiveTimeout; // the client's, when shortened

    void makeTill();
    void signIn(const QString& restaurantId = kRestaurant);
    QList<RecordedRequest> sent(const QString& path, const QString& method = QStringLiteral("GET"));
    // Asks the server itself what it recorded, which can differ from what the till believes after
    // a lost reply.
    QJsonObject guestState() { return m_server.control("POST", "/guest/state").toObject(); }
    // The id returned is the one the server gave the order, and tests build the approve and reject
    // paths from it. Fields left out of the argument are filled in by the fake server.
    QString addOrder(const QJsonObject& order = {}) {
        QJsonObject body = order;
        body.insert("quiet", true);
        return m_server.control("POST", "/guest/order", body).toObject().value("id").toString();
    }
    QString addCall(const QJsonObject& call = {}) {
        QJsonObject body = call;
        body.insert("quiet", true);
        return m_server.control("POST", "/guest/call", body).toObject().value("id").toString();
    }
    // The reference points into the container, so it must not be kept across makeTill().
    const AsyncValue<QList<PendingReviewOrder>>& orders() {
        return m_container->read(pendingReviewsProvider);
    }
    const AsyncValue<QList<WaiterCall>>& calls() { return m_container->read(openWaiterCallsProvider); }
    // A list without a value gives -1, so a fetch that is pending or has failed is not mistaken
    // for an empty list, which gives 0.
    int orderCount() { return orders().hasValue() ? int(orders().value().size()) : -1; }
    int callCount() { return calls().hasValue() ? int(calls().value().size()) : -1; }
    PendingReviews& reviews() { return m_container->notifier(pendingReviewsProvider); }
    // Returns while the request may still be on its way; callers wait on finished. Two calls may
    // overlap, which aDoubleApproveSendsOneAndPrintsOne() relies on.
    std::shared_ptr<Approval> approve(const QString& id, bool print) {
        auto approval = std::make_shared<Approval>();
        approveInto(approval, &reviews(), id, print);
        return approval;
    }
    // Both lists held, fetched once each.
    bool loaded(int ordersExpected, int callsExpected);
    // Puts a change straight on the sync bus, because the socket in these tests is an offline one
    // and brings no signals of its own.
    void publish(const QStringList& scopes, bool everything = false) {
        SyncChange change;
        change.scopes = scopes;
        change.everything = everything;
        m_container->read(syncBusProvider)->publish(change);
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fetchesBothListsForTheRestaurant();
    void withoutARestaurantNothingIsAsked();
    void repliesOfOtherShapes_data();
    void repliesOfOtherShapes();
    void aFailedRefreshKeepsTheList_data();
    void aFailedRefreshKeepsTheList();
    void aFailedFirstFetchCountsNothingUntilAPollSucceeds();
    void pollsEveryMinute();
    void signalsRefreshAndPulse();
    void anotherRestaurantStartsOver();

    void approveAndWhetherItPrintsHere_data();
    void approveAndWhetherItPrintsHere();
    void approvedOrderPrintsTheQrKotFromTheActiveOrder();
    void unlistedOrderPrintsFromTheApproveReply();
    void guestTextCannotSteerThePrinter();
    void aDoubleApproveSendsOneAndPrintsOne();
    void approveFailures_data();
    void approveFailures();
    void anApproveWhoseReplyIsLostReconcilesAtOnce();
    void anApproveThatTimesOutReconcilesAtOnce();
    void anApprovedOrderWhoseReplyIsLostIsOfferedForPrinting_data();
    void anApprovedOrderWhoseReplyIsLostIsOfferedForPrinting();
    void idsStayOnePathSegment();

    void rejectAndResolve();
    void refusedRejectAndResolve_data();
    void refusedRejectAndResolve();
};

// One server serves the whole class, and init() resets it between tests. Its address goes into the
// environment here, before the first container is built.
void TestGuestRequests::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
}

void TestGuestRequests::init() {
    QVERIFY(m_server.reset());
    m_printer = std::make_unique<FakePrinter>();
    m_timers = std::make_unique<ManualTimerSource>();
    Platform platform;
    platform.preferenceStore = std::make_shared<MemoryPreferenceStore>();
    m_platform = std::make_unique<ScopedPlatform>(platform);
    // The short lookup waits are in place before the container exists, so no print code can start
    // with the normal ones.
    m_durations = std::make_unique<PrintDurations::TestOverride>(quickLookups());
    m_link = std::make_shared<FakeSpoolLink>();
    // A timeout shortened by one test must not reach the next, so it is cleared before makeTill()
    // reads it.
    m_receiveTimeout.reset();
    makeTill();
}

// Builds a fresh till from the present settings. A test may call it again after changing
// m_receiveTimeout; the new container starts with an empty secure store and no session.
void TestGuestRequests::makeTill() {
    // The old container goes first, so that two of them do not use the same timers and spool link
    // at once.
    m_container.reset();
    // The replacements keep the till self-contained: storage in memory, a single kitchen printer
    // at the fake printer's port, default ticket settings and a socket that stays offline.
    std::vector<Override> overrides{
        secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>()),
        spoolLinkProvider.overrideWithValue(std::shared_ptr<SpoolLink>(m_link)),
        printersProvider.overrideWithValue(
            QList<PosPrinter>{printerAt("p-k", m_printer->port(), "pa-kitchen", "Kitchen")}),
        kotSettingsProvider.overrideWithValue(KotSettings{}),
        posSocketProvider.overrideWithValue(offlineSocket()),
    };
    if (m_receiveTimeout) {
        // Copied to a local so that the lambda holds the value itself and not a pointer to the
        // test object.
        const std::chrono::milliseconds timeout = *m_receiveTimeout;
        overrides.push_back(httpClientProvider.overrideWith([timeout](Ref& ref) {
            HttpClientOptions options;
            options.receiveTimeout = timeout;
            return buildHttpClient(ref.watch(sessionStoreProvider), {}, {}, {}, options);
        }));
    }
    m_container = std::make_unique<ProviderContainer>(std::move(overrides), m_timers.get());
}

void TestGuestRequests::cleanup() {
    // The container goes first because it uses everything released after it: the lookup waits, the
    // platform, the timers and the printer.
    m_container.reset();
    m_durations.reset();
    m_platform.reset();
    m_timers.reset();
    m_printer.reset();
    // A scripted reply or failure that a test did not use up would otherwise answer a request of
    // the next one.
    m_server.clearReplies();
    m_server.clearFailures();
}

// Logs in over HTTP for a token but fills the session by hand, so a test can choose the
// restaurant, even an empty one.
void TestGuestRequests::signIn(const QString& restaurantId) {
    HttpClient& client = *m_container->read(httpClientProvider);
    const HttpReply login = QCoro::waitFor(client.post(
        QStringLiteral("/common-auth/staff-login"), QJsonObject{{"username", "cashier"}, {"pin", "1234"}}));
    // The token is saved before the session is set, because a new session can start list fetches
    // at once and those need the token.
    QCoro::waitFor(
        m_container->read(sessionStoreProvider)->save(login.body["data"]["accessToken"].toString()));
    PosSession session;
    session.name = QStringLiteral("Asha Rai");
    session.username = QStringLiteral("cashier");
    session.restaurantId = restaurantId;
    session.permissions = QStringList{QStringLiteral("*")};
    m_container->set(sessionProvider, session);
    // Drops the login from the record, so a test's request counts start at zero.
    QVERIFY(m_server.clearRequests());
}

// Matches the path without its query, which tests compare separately. Percent escapes stay as they
// were sent, and idsStayOnePathSegment() depends on that.
QList<RecordedRequest> TestGuestRequests::sent(const QString& path, const QString& method) {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : m_server.requests()) {
        if (request.path == path && request.method == method)
            found.append(request);
    }
    return found;
}

bool TestGuestRequests::loaded(int ordersExpected, int callsExpected) {
    // The count draws on both lists, so reading it is enough to start both fetches.
    m_container->read(reviewCountProvider);
    if (!QTest::qWaitFor([this] { return !orders().isLoading() && !calls().isLoading(); }, kWaitMs))
        return false;
    // A failed fetch also stops loading, but its count is -1, so the comparison fails and the
    // caller's QVERIFY reports it.
    return orderCount() == ordersExpected && callCount() == callsExpected;
}

// ------------------------------------------------------------------------------------------- Lists

void TestGuestRequests::fetchesBothListsForTheRestaurant() {
    signIn();
    addOrder();
    addCall(QJsonObject{{"reason", "bill"}, {"note", "  "}});
    // Seeding also talks to the server, so the record is cleared again to leave just the two list
    // fetches to count.
    QVERIFY(m_server.clearRequests());
    QVERIFY(loaded(1, 1));
    // One order and one call make 2.
    QCOMPARE(m_container->read(reviewCountProvider), 2);
    const PendingReviewOrder& order = orders().value().first();
    QCOMPARE(order.tableName, QStringLiteral("T3"));
    QCOMPARE(order.items.size(), 2);
    // The server's default order has two lines holding three dishes, so lines and dishes cannot be
    // confused here.
    QCOMPARE(order.quantity(), 3);
    QCOMPARE(calls().value().first().reason, WaiterCallReason::bill);
    QCOMPARE(calls().value().first().note, std::nullopt);
    for (const QString& path : {kReviews, kCalls}) {
        const QList<RecordedRequest> gets = sent(path);
        QCOMPARE(gets.size(), 1);
        QCOMPARE(gets.first().query, (QMap<QString, QString>{{"restaurantId", kRestaurant}}));
        QVERIFY(gets.first().bodyText.isEmpty());
    }
}

void TestGuestRequests::withoutARestaurantNothingIsAsked() {
    signIn(QString());
    addOrder();
    // With no restaurant both lists count as loaded and empty. An error or an endless load would
    // fail here.
    QVERIFY(loaded(0, 0));
    QCOMPARE(m_container->read(reviewCountProvider), 0);
    // Neither the poll nor a refresh asked for by hand may send a request without a restaurant.
    m_timers->advance(GuestTiming::poll);
    QCoro::waitFor(reviews().refresh());
    QVERIFY(loaded(0, 0));
    QVERIFY(sent(kReviews).isEmpty());
    QVERIFY(sent(kCalls).isEmpty());
}

void TestGuestRequests::repliesOfOtherShapes_data() {
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QStringList>("ids");

    QTest::newRow("data is not a list") << requestJson(R"({"data":{"id":"rv-1"}})") << QStringList{};
    QTest::newRow("no data") << requestJson(R"({"items":[]})") << QStringList{};
    // Only rv-2 is an object directly inside the list. The text, the number and the null are
    // skipped, and so is rv-3, which sits one list deeper.
    QTest::newRow("elements that are not objects")
        << requestJson(R"({"data":["rv-1",3,null,{"id":"rv-2"},[{"id":"rv-3"}]]})") << QStringList{"rv-2"};
}

void TestGuestRequests::repliesOfOtherShapes() {
    QFETCH(QJsonObject, reply);
    QFETCH(QStringList, ids);
    // The reply is set before signing in, so the first fetch already receives it.
    QVERIFY(m_server.setReply("GET", kReviews, 200, reply));
    signIn();
    // A reply of the wrong shape still counts as a successful fetch with 0 orders, not as an
    // error, which would give -1.
    QVERIFY(loaded(int(ids.size()), 0));
    QStringList read;
    for (const PendingReviewOrder& order : orders().value())
        read.append(order.id);
    QCOMPARE(read, ids);
}

void TestGuestRequests::aFailedRefreshKeepsTheList_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("server error") << 503;
    QTest::newRow("refused") << 400;
}

void TestGuestRequests::aFailedRefreshKeepsTheList() {
    QFETCH(int, status);
    signIn();
    addOrder();
    QVERIFY(loaded(1, 0));
    // The second order makes the two states differ: a count of 1 means the old list was kept, 2
    // means a fresh one arrived.
    addOrder();
    QVERIFY(m_server.setReply("GET", kReviews, status, requestJson(R"({"message":"No."})")));
    QCoro::waitFor(reviews().refresh());
    QCOMPARE(orderCount(), 1);
    // While an older list is there to show, a failed refresh does not put the provider into its
    // error state.
    QVERIFY(!orders().hasError());
    QVERIFY(m_server.clearReplies());
    QCoro::waitFor(reviews().refresh());
    QCOMPARE(orderCount(), 2);
}

void TestGuestRequests::aFailedFirstFetchCountsNothingUntilAPollSucceeds() {
    signIn();
    addOrder();
    addCall();
    // One failure, for the orders path alone, so the waiter calls load normally and the next
    // orders fetch succeeds.
    QVERIFY(m_server.failNext(kReviews, 1, 503));
    m_container->read(reviewCountProvider);
    // The two fetches may end in either order, so both conditions are awaited together.
    QTRY_VERIFY_WITH_TIMEOUT(orders().hasError() && callCount() == 1, kWaitMs);
    QVERIFY(!orders().hasValue());
    // The failed list adds nothing and the loaded one still counts: 0 orders and 1 call give 1.
    QCOMPARE(m_container->read(reviewCountProvider), 1);
    m_timers->advance(GuestTiming::poll);
    QTRY_COMPARE_WITH_TIMEOUT(orderCount(), 1, kWaitMs);
    QCOMPARE(m_container->read(reviewCountProvider), 2);
}

void TestGuestRequests::pollsEveryMinute() {
    signIn();
    QVERIFY(loaded(0, 0));
    addOrder();
    addCall();
    // One millisecond short of the interval, which for 60 s is 59,999 ms. The record must still
    // hold just the first fetch.
    m_timers->advance(GuestTiming::poll - 1ms);
    // Gives a request started too early the chance to go out before the count is read.
    QCoreApplication::processEvents();
    QCOMPARE(sent(kReviews).size(), 1);
    m_timers->advance(1ms);
    QTRY_VERIFY_WITH_TIMEOUT(orderCount() == 1 && callCount() == 1, kWaitMs);
    QCOMPARE(sent(kReviews).size(), 2);
    QCOMPARE(sent(kCalls).size(), 2);
    // A second full interval shows that the poll repeats and does not fire once.
    m_timers->advance(GuestTiming::poll);
    QTRY_COMPARE_WITH_TIMEOUT(sent(kReviews).size(), 3, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(sent(kCalls).size(), 3, kWaitMs);
}

void TestGuestRequests::signalsRefreshAndPulse() {
    signIn();
    QVERIFY(loaded(0, 0));
    addOrder();
    publish({QStringLiteral("reviews")});
    // The pulse is checked before any waiting, so it must rise as the signal is published and not
    // when the fetch ends.
    QCOMPARE(m_container->read(reviewPulseProvider), 1);
    QTRY_COMPARE_WITH_TIMEOUT(orderCount(), 1, kWaitMs);
    QCOMPARE(sent(kCalls).size(), 1); // a signal refreshes only the list it names

    addCall();
    publish({QStringLiteral("reviews"), QStringLiteral("waiterCalls")});
    // The pulse rises once per list named, so two scopes take it from 1 to 3.
    QCOMPARE(m_container->read(reviewPulseProvider), 3);
    QTRY_COMPARE_WITH_TIMEOUT(callCount(), 1, kWaitMs);

    // Scopes that name neither list leave the pulse at 3.
    publish({QStringLiteral("tables"), QStringLiteral("kot")});
    QCOMPARE(m_container->read(reviewPulseProvider), 3);
    // A reconnection refreshes both and rings nothing.
    addCall();
    publish({}, true);
    QTRY_COMPARE_WITH_TIMEOUT(callCount(), 2, kWaitMs);
    QCOMPARE(m_container->read(reviewPulseProvider), 3);
}

void TestGuestRequests::anotherRestaurantStartsOver() {
    signIn();
    addOrder();
    QVERIFY(loaded(1, 0));
    QVERIFY(m_server.clearRequests());
    // An empty session stands for signing out.
    m_container->set(sessionProvider, std::nullopt);
    // Nothing of the previous session stays while the list starts over.
    QVERIFY(!orders().hasValue() || orders().value().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(orderCount(), 0, kWaitMs);
    QCOMPARE(m_container->read(reviewCountProvider), 0);
    // The record was cleared before signing out, so an empty one shows that the restart sent
    // nothing while no session was there.
    QVERIFY(sent(kReviews).isEmpty());
    // The same restaurant signs in again, and the order still waiting on the server returns
    // through a new fetch.
    signIn();
    QTRY_COMPARE_WITH_TIMEOUT(orderCount(), 1, kWaitMs);
}

// ----------------------------------------------------------------------------------------- Approve

void TestGuestRequests::approveAndWhetherItPrintsHere_data() {
    QTest::addColumn<bool>("print");
    QTest::addColumn<QJsonValue>("reply"); // undefined: the fake server's own reply
    QTest::addColumn<std::optional<QString>>("number");
    QTest::addColumn<bool>("printsHere");

    // An undefined value marks the rows that keep the fake server's own reply, since null would be
    // a valid reply to script.
    const QJsonValue own(QJsonValue::Undefined);
    QTest::newRow("print") << true << own << std::optional<QString>("1") << true;
    QTest::newRow("without printing") << false << own << std::optional<QString>("1") << false;
    // The cashier asked for a print, but the reply routes it to the hub, so this till prints
    // nothing. The order number 42 is read as the text "42".
    QTest::newRow("the hub prints it")
        << true
        << QJsonValue(requestJson(R"({"data":{"printRoutedToHub":true,"orderNumber":42,"id":"ord-42"}})"))
        << std::optional<QString>("42") << false;
    QTest::newRow("routed false")
        << true
        << QJsonValue(requestJson(R"({"data":{"printRoutedToHub":false,"orderNumber":"42","id":"ord-42",)"
                                  R"("orderItems":[{"itemNameAtOrder":"Tea","quantity":1}]}})"))
        << std::optional<QString>("42") << true;
    // Only the JSON boolean true hands the print to the hub; the text "true" does not, so the
    // ticket is still printed here.
    QTest::newRow("\"true\" as text still prints")
        << true
        << QJsonValue(requestJson(R"({"data":{"printRoutedToHub":"true","orderNumber":"42",)"
                                  R"("orderItems":[{"itemNameAtOrder":"Tea","quantity":1}]}})"))
        << std::optional<QString>("42") << true;
    // The approval succeeds, but without a data object there is neither an order number nor
    // anything to print.
    QTest::newRow("no data object prints nothing")
        << true << QJsonValue(requestJson(R"({"data":"ok"})")) << std::optional<QString>() << false;
    // The cashier's choice wins: this reply could be printed, yet no ticket may come out.
    QTest::newRow("without printing whatever the reply says")
        << false
        << QJsonValue(requestJson(R"({"data":{"printRoutedToHub":false,"orderNumber":"42",)"
                                  R"("orderItems":[{"itemNameAtOrder":"Tea","quantity":1}]}})"))
        << std::optional<QString>("42") << false;
}

void TestGuestRequests::approveAndWhetherItPrintsHere() {
    QFETCH(bool, print);
    QFETCH(QJsonValue, reply);
    QFETCH(std::optional<QString>, number);
    QFETCH(bool, printsHere);

    signIn();
    const QString id = addOrder();
    // A second order, at another table, shows that an approval removes one entry and not the whole
    // list.
    const QString other = addOrder(QJsonObject{{"tableId", "tbl-t4"}});
    QVERIFY(loaded(2, 0));
    if (!reply.isUndefined())
        QVERIFY(m_server.setReply("POST", kReviews + "/" + id + "/approve", 201, reply));
    auto approval = approve(id, print);
    QTRY_VERIFY_WITH_TIMEOUT(approval->finished, kWaitMs);
    // Success carries no message and no unprinted ticket, even when the print was not made here.
    QCOMPARE(approval->result, (ApproveResult{true, std::nullopt, number, std::nullopt}));
    const QList<RecordedRequest> posts = sent(kReviews + "/" + id + "/approve", "POST");
    QCOMPARE(posts.size(), 1);
    // The choice to print goes to the server as well, as text in the query, while the body stays
    // empty.
    QCOMPARE(posts.first().query,
             (QMap<QString, QString>{{"restaurantId", kRestaurant}, {"print", print ? "true" : "false"}}));
    QVERIFY(posts.first().bodyText.isEmpty());
    // Gone at once, the other order kept; the server is asked again 3 s later.
    QCOMPARE(orderCount(), 1);
    QCOMPARE(orders().value().first().id, other);
    // Counted before the clock moves, so the one fetch added below must come from the reconcile
    // timer.
    const qsizetype fetched = sent(kReviews).size();
    // At 2,999 ms nothing may be asked yet; the next millisecond completes the 3 s.
    m_timers->advance(GuestTiming::reconcile - 1ms);
    QCoreApplication::processEvents();
    QCOMPARE(sent(kReviews).size(), fetched);
    m_timers->advance(1ms);
    QTRY_COMPARE_WITH_TIMEOUT(sent(kReviews).size(), fetched + 1, kWaitMs);

    if (printsHere) {
        QVERIFY(m_printer->waitForClosed(1, kWaitMs));
        const EscPosDecoder paper(m_printer->connections().first());
        QVERIFY2(paper.find(QStringLiteral("*** CUSTOMER QR ORDER ***")), qPrintable(paper.dump()));
    } else {
        // The lookup comes first on every print; none was made, nor any ticket.
        QCoreApplication::processEvents();
        QVERIFY(sent(kActive).isEmpty());
        QCOMPARE(m_printer->connectionCount(), 0);
        QVERIFY(m_container->read(printSpoolProvider).jobs.isEmpty());
    }
}

void TestGuestRequests::approvedOrderPrintsTheQrKotFromTheActiveOrder() {
    signIn();
    const QString id = addOrder(QJsonObject{{"note", "Birthday table"}});
    QVERIFY(loaded(1, 0));
    auto approval = approve(id, true);
    QTRY_VERIFY_WITH_TIMEOUT(approval->finished, kWaitMs);
    // Waits until the printer connection has closed, so the whole ticket has arrived before it is
    // decoded.
    QVERIFY(m_printer->waitForClosed(1, kWaitMs));
    const EscPosDecoder paper(m_printer->connections().first());
    QVERIFY2(paper.clean(), qPrintable(paper.dump()));
    const QString dump = paper.lines().join('\n');
    for (const char* text : {"*** CUSTOMER QR ORDER ***", "KITCHEN TICKET", "Butter Chicken", "Garlic Naan",
                             "Less oil", "Birthday table", "T3", "Dine in"})
        QVERIFY2(dump.contains(QLatin1String(text)), qPrintable(text + ("\n" + dump)));
    QVERIFY2(!dump.contains(QLatin1String("Asha Rai")), qPrintable(dump)); // no staff name on a guest's order
    // The order is listed on the first try, so one request is enough and the other three tries are
    // not used.
    QCOMPARE(sent(kActive).size(), 1);
    QCOMPARE(sent(kActive).first().query.value("restaurantId"), kRestaurant);
}

void TestGuestRequests::unlistedOrderPrintsFromTheApproveReply() {
    signIn();
    const QString id = addOrder();
    QVERIFY(loaded(1, 0));
    // An empty list of active orders makes the lookup come up empty, which leaves the approve
    // reply as the source of the ticket.
    QVERIFY(m_server.setReply("GET", kActive, 200, requestJson(R"({"data":[]})")));
    // The lines cover several readings: quantity "2.7" prints as 2x, customName fills in for an
    // absent item name, the text "junk" is skipped, and an object with no name and quantity "x"
    // prints as "1x  Item".
    QVERIFY(m_server.setReply(
        "POST", kReviews + "/" + id + "/approve", 201,
        requestJson(
            R"({"data":{"orderNumber":77,"id":"ord-77","orderItems":[)"
            R"({"itemNameAtOrder":"Paneer Tikka","quantity":"2.7","price":840,"variantNameAtOrder":"Half"},)"
            R"({"customName":"Birthday cake","quantity":1,"note":"Candles"},"junk",{"quantity":"x"}]}})")));
    auto approval = approve(id, true);
    QTRY_VERIFY_WITH_TIMEOUT(approval->finished, kWaitMs);
    QVERIFY(m_printer->waitForClosed(1, kWaitMs));
    QCOMPARE(sent(kActive).size(), 4); // every try of the lookup
    const EscPosDecoder paper(m_printer->connections().first());
    const QString dump = paper.lines().join('\n');
    for (const char* text : {"*** CUSTOMER QR ORDER ***", "77", "2x  Paneer Tikka", "Half",
                             "1x  Birthday cake", "Candles", "1x  Item"})
        QVERIFY2(dump.contains(QLatin1String(text)), qPrintable(text + ("\n" + dump)));
    QVERIFY2(!dump.contains(QLatin1String("T3")), qPrintable(dump)); // the reply names no table

    // Nothing to print when the reply has no line either.
    const QString next = addOrder();
    // Brings the new order into the till's list before it is approved.
    QCoro::waitFor(reviews().refresh());
    QVERIFY(
        m_server.setReply("POST", kReviews + "/" + next + "/approve", 201,
                          requestJson(R"({"data":{"orderNumber":78,"id":"ord-78","orderItems":["x"]}})")));
    auto second = approve(next, true);
    QTRY_VERIFY_WITH_TIMEOUT(second->finished, kWaitMs);
    // The second lookup also runs through its four tries: 4 and 4 make 8.
    QTRY_COMPARE_WITH_TIMEOUT(sent(kActive).size(), 8, kWaitMs);
    QCoreApplication::processEvents();
    // Still the one connection from the first ticket, because an order whose only line is not an
    // object leaves nothing to print.
    QCOMPARE(m_printer->connectionCount(), 1);
}

void TestGuestRequests::guestTextCannotSteerThePrinter() {
    signIn();
    // ESC d 5 would feed paper, GS V cut it, ESC @ reset the printer mid-ticket.
    const QString sneaky = QStringLiteral("Less oil\x1b"
                                          "d\x05"
                                          "\x1dV\x01"
                                          "\x1b@");
    // Control bytes are placed in the order note, the dish name and the dish note, since all three
    // end up on the ticket.
    const QString id =
        addOrder(QJsonObject{{"note", QStringLiteral("Table\x1b@ note")},
                             {"items", QJsonArray{QJsonObject{{"menuItemId", "itm-garlic-naan"},
                                                              {"name", QStringLiteral("Naan\x1b!\x30")},
                                                              {"quantity", 1},
                                                              {"price", 120},
                                                              {"note", sneaky}}}}});
    QVERIFY(loaded(1, 0));
    auto approval = approve(id, true);
    QTRY_VERIFY_WITH_TIMEOUT(approval->finished, kWaitMs);
    QVERIFY(m_printer->waitForClosed(1, kWaitMs));
    const QByteArray bytes = m_printer->connections().first();
    const EscPosDecoder paper(bytes);
    QVERIFY2(paper.clean(), qPrintable(paper.dump()));
    const QString dump = paper.lines().join('\n');
    // Each control byte becomes a question mark and the printable ones stay: ESC d 5 turns into
    // "?d?", GS V 1 into "?V?" and ESC @ into "?@".
    QVERIFY2(dump.contains(QLatin1String("Less oil?d??V??@")), qPrintable(dump));
    // The last byte, hexadecimal 30, is the digit 0, so it is printed as it stands.
    QVERIFY2(dump.contains(QLatin1String("Naan?!0")), qPrintable(dump));
    QVERIFY2(dump.contains(QLatin1String("Table?@ note")), qPrintable(dump));
    // The raw bytes are searched too, as decoded text alone would not show a command that got
    // through. The first literal is split because d is a hexadecimal digit and would otherwise
    // join the escape before it.
    for (const QByteArray& injected : {QByteArray("\x1b"
                                                  "d\x05"),
                                       QByteArray("\x1dV\x01")})
        QVERIFY(!bytes.contains(injected));
}

void TestGuestRequests::aDoubleApproveSendsOneAndPrintsOne() {
    signIn();
    const QString id = addOrder();
    QVERIFY(loaded(1, 0));
    auto first = approve(id, true);
    // Started while the first approval is still waiting for its answer, so it joins that one and
    // sends no request of its own.
    auto second = approve(id, true);
    QTRY_VERIFY_WITH_TIMEOUT(first->finished && second->finished, kWaitMs);
    // The second tap gets the first one's answer, success included, and not an error about an
    // order already handled.
    QCOMPARE(second->result, first->result);
    QVERIFY(first->result.ok);
    QCOMPARE(sent(kReviews + "/" + id + "/approve", "POST").size(), 1);
    QVERIFY(m_printer->waitForClosed(1, kWaitMs));
    QCOMPARE(sent(kActive).size(), 1); // one lookup: one print
    QCOMPARE(m_printer->connectionCount(), 1);
    // Once it answered, the order may be approved again (the server says it was handled).
    auto again = approve(id, true);
    QTRY_VERIFY_WITH_TIMEOUT(again->finished, kWaitMs);
    QVERIFY(!again->result.ok);
    // A new request did go out, so calls are joined only while one is running and not for good.
    QCOMPARE(sent(kReviews + "/" + id + "/approve", "POST").size(), 2);
}

void TestGuestRequests::approveFailures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<QString>("message");

    // The message loses its outer spaces before it is shown.
    QTest::newRow("the server's words")
        << 409 << QJsonValue(requestJson(R"({"message":"  Already approved on the waiter's phone. "})"))
        << "Already approved on the waiter's phone.";
    // Several messages are joined with a line break between them.
    QTest::newRow("a list of words") << 400
                                     << QJsonValue(requestJson(R"({"message":["Closed.","Ask staff."]})"))
                                     << "Closed.\nAsk staff.";
    // For a 503 the server's own text, "down", is not shown; the general sentence takes its place.
    QTest::newRow("server error") << 503 << QJsonValue(requestJson(R"({"message":"down"})"))
                                  << "Could not reach the server.";
}

void TestGuestRequests::approveFailures() {
    QFETCH(int, status);
    QFETCH(QJsonValue, body);
    QFETCH(QString, message);

    signIn();
    const QString id = addOrder();
    QVERIFY(loaded(1, 0));
    FakeServer::Failure failure;
    failure.path = kReviews + "/" + id + "/approve";
    failure.status = status;
    failure.body = body;
    QVERIFY(m_server.failNext(failure));
    // Taken before the approval, so that the refresh after the failure shows as exactly one more
    // fetch.
    const qsizetype fetched = sent(kReviews).size();
    auto approval = approve(id, true);
    QTRY_VERIFY_WITH_TIMEOUT(approval->finished, kWaitMs);
    QCOMPARE(approval->result, (ApproveResult{false, message, std::nullopt, std::nullopt}));
    // Refreshed at once, without waiting for the reconcile.
    QTRY_COMPARE_WITH_TIMEOUT(sent(kReviews).size(), fetched + 1, kWaitMs);
    // The server refused and still has the order, so the refresh keeps it in the list.
    QCOMPARE(orderCount(), 1);
    QCOMPARE(m_printer->connectionCount(), 0);
}

void TestGuestRequests::anApproveWhoseReplyIsLostReconcilesAtOnce() {
    signIn();
    const QString id = addOrder();
    QVERIFY(loaded(1, 0));
    // The connection drops before the reply arrives.
    FakeServer::Failure failure;
    failure.path = kReviews + "/" + id + "/approve";
    failure.mode = FakeServer::FailMode::reset;
    QVERIFY(m_server.failNext(failure));
    // The server takes it in before the connection drops.
    QJsonObject handled = m_server.data().value("guest").toObject();
    // Emptying the waiting orders on the server makes it look as if the approval was recorded,
    // which the next fetch will show.
    handled.insert("reviews", QJsonArray());
    QVERIFY(m_server.setData("guest", handled));
    auto approval = approve(id, true);
    QTRY_VERIFY_WITH_TIMEOUT(approval->finished, kWaitMs);
    // Lost, or asked again by the network layer and refused as handled: a failure either way.
    QVERIFY(!approval->result.ok);
    // The wording depends on which of the two failures happened, so any message that is not empty
    // will do.
    QVERIFY(approval->result.message && !approval->result.message->isEmpty());
    QCOMPARE(approval->result.orderNumber, std::nullopt);
    // The server had approved it: the refresh right after the failure drops it; no timer moved.
    QTRY_COMPARE_WITH_TIMEOUT(orderCount(), 0, kWaitMs);
    // The manual clock still stands at zero, so neither the 3 s reconcile nor the poll can have
    // caused the refresh.
    QCOMPARE(m_timers->now(), 0ms);
}

void TestGuestRequests::anApproveThatTimesOutReconcilesAtOnce() {
    // The timeout is read while the container is built, so it has to be set first. The till from
    // init() is thrown away, and its session with it.
    m_receiveTimeout = 500ms;
    makeTill();
    signIn();
    const QString id = addOrder();
    QVERIFY(loaded(1, 0)); // the approve goes out on a kept connection
    FakeServer::Failure failure;
    failure.path = kReviews + "/" + id + "/approve";
    failure.mode = FakeServer::FailMode::stall;
    QVERIFY(m_server.failNext(failure));
    auto approval = approve(id, true);
    // The server's data is changed only after the request has arrived and while it is stalled, so
    // the order is handled between the request and the timeout.
    QTRY_VERIFY_WITH_TIMEOUT(!sent(kReviews + "/" + id + "/approve", "POST").isEmpty(), kWaitMs);
    // The server handled it, but its answer never comes.
    QJsonObject handled = m_server.data().value("guest").toObject();
    handled.insert("reviews", QJsonArray());
    QVERIFY(m_server.setData("guest", handled));
    QTRY_VERIFY_WITH_TIMEOUT(approval->finished, kWaitMs);
    // No order came of it that the till could find: it says so rather than guess.
    QCOMPARE(approval->result, (ApproveResult{false, kApprovalUnknown, std::nullopt, std::nullopt}));
    QTRY_COMPARE_WITH_TIMEOUT(orderCount(), 0, kWaitMs);
    // As no time passed on the manual clock, the list was corrected by the refresh that follows
    // the failure.
    QCOMPARE(m_timers->now(), 0ms);
    QCOMPARE(m_printer->connectionCount(), 0);
}

void TestGuestRequests::anApprovedOrderWhoseReplyIsLostIsOfferedForPrinting_data() {
    QTest::addColumn<FakeServer::FailMode>("mode");
    QTest::addColumn<bool>("recorded"); // whether the server approved it
    QTest::addColumn<bool>("print");
    // The server approves the order but its reply does not arrive. The till finds the order by
    // itself and offers the ticket.
    QTest::newRow("approve & print: offered") << FakeServer::FailMode::lose << true << true;
    // No ticket was wanted, so the till does not go looking for the order and reports the plain
    // failure.
    QTest::newRow("approve without printing: nothing to offer")
        << FakeServer::FailMode::lose << true << false;
    QTest::newRow("cut after the server approved it") << FakeServer::FailMode::cut << true << true;
    QTest::newRow("an answer over the size bound") << FakeServer::FailMode::oversize << true << true;
    // The server did not approve this one. The older order with the same table and dishes must not
    // be offered in its place.
    QTest::newRow("stalled before the server took it: the older twin is not it")
        << FakeServer::FailMode::stall << false << true;
}

void TestGuestRequests::anApprovedOrderWhoseReplyIsLostIsOfferedForPrinting() {
    QFETCH(FakeServer::FailMode, mode);
    QFETCH(bool, recorded);
    QFETCH(bool, print);
    m_receiveTimeout = 500ms;
    makeTill();
    signIn();
    // An order of the same table with the same dishes, approved ten minutes ago, stays as it was.
    const QString earlier = addOrder(QJsonObject{{"note", "Earlier"}});
    const QString id = addOrder(QJsonObject{{"note", "Birthday table"}});
    QVERIFY(loaded(2, 0));
    // Approved without printing, so this order adds no ticket and no lookup to the counts below.
    auto first = approve(earlier, false);
    QTRY_VERIFY_WITH_TIMEOUT(first->finished, kWaitMs);
    QVERIFY(first->result.ok);
    QJsonObject guest = m_server.data().value("guest").toObject();
    QJsonArray approved = guest.value("approved").toArray();
    QJsonObject old = approved.first().toObject();
    // Moves the earlier approval back by 600 s, so that its age tells it apart from one made just
    // now.
    old.insert("createdAt", QDateTime::currentDateTimeUtc().addSecs(-600).toString(Qt::ISODateWithMs));
    // QJsonObject and QJsonArray hand out copies, so the changed order goes back step by step:
    // into the array, into the guest object and then to the server.
    approved.replace(0, old);
    guest.insert("approved", approved);
    QVERIFY(m_server.setData("guest", guest));

    // Its answer never comes.
    FakeServer::Failure failure;
    failure.path = kReviews + "/" + id + "/approve";
    failure.mode = mode;
    QVERIFY(m_server.failNext(failure));
    auto approval = approve(id, print);
    QTRY_VERIFY_WITH_TIMEOUT(approval->finished, kWaitMs);
    // The earlier order is one of them; the one under test makes 2 if the server recorded it,
    // otherwise it stays at 1.
    QCOMPARE(guestState()["approved"].toArray().size(), recorded ? 2 : 1);
    // Nothing is printed without asking. The till only offers the ticket, because it had to work
    // out the order for itself.
    QCOMPARE(m_printer->connectionCount(), 0);
    if (!print) {
        QCOMPARE(approval->result, (ApproveResult{false, QStringLiteral("Could not reach the server."),
                                                  std::nullopt, std::nullopt}));
        QCOMPARE(sent(kActive).size(), 0);
        return;
    }
    if (!recorded) {
        // Nothing ties an order to this approval: nothing is offered, and the cashier is told why.
        QVERIFY(!sent(kActive).isEmpty());
        QCOMPARE(approval->result, (ApproveResult{false, kApprovalUnknown, std::nullopt, std::nullopt}));
        // The server still has the order waiting, so the refresh keeps it and the cashier can
        // approve it again.
        QTRY_COMPARE_WITH_TIMEOUT(orderCount(), 1, kWaitMs);
        return;
    }
    // The server's reply was lost, yet finding the new order is proof enough to report success.
    QVERIFY(approval->result.ok);
    // This is the second order approved since the server was reset; the earlier one took number 1.
    QCOMPARE(approval->result.orderNumber, std::optional<QString>("2"));
    QVERIFY(approval->result.unprinted);
    // The two orders share table and dishes, so the note is what shows that the right one was
    // picked.
    QCOMPARE(approval->result.unprinted->note, std::optional<QString>("Birthday table"));
    QTRY_COMPARE_WITH_TIMEOUT(orderCount(), 0, kWaitMs);

    // The cashier's one tap prints it here through the print service.
    const PrintOutcome printed =
        QCoro::waitFor(PendingReviews::printKot(m_container->handle(), *approval->result.unprinted));
    // The offered ticket must go out in full from the stored order alone, with no second approval.
    QCOMPARE(printed, (PrintOutcome{1, 0, false}));
    QVERIFY(m_printer->waitForClosed(1, kWaitMs));
    const QString dump = EscPosDecoder(m_printer->connections().first()).lines().join('\n');
    for (const char* text : {"*** CUSTOMER QR ORDER ***", "Butter Chicken", "Birthday table", "T3"})
        QVERIFY2(dump.contains(QLatin1String(text)), qPrintable(text + ("\n" + dump)));
    QVERIFY2(!dump.contains(QLatin1String("Earlier")), qPrintable(dump));
}

void TestGuestRequests::idsStayOnePathSegment() {
    signIn();
    QVERIFY(loaded(0, 0));
    // The server knows none of these ids, so the answers are ignored and just the recorded paths
    // matter. Unescaped, the slashes and dots here would lead to a different address.
    QCoro::waitFor(reviews().approve(QStringLiteral("a/../b"), false));
    QCoro::waitFor(reviews().reject(QStringLiteral("x?y#z")));
    QCoro::waitFor(m_container->notifier(openWaiterCallsProvider).resolve(QStringLiteral("c/1")));
    QCOMPARE(sent(kReviews + "/a%2F..%2Fb/approve", "POST").size(), 1);
    // A bare question mark would start the query and a number sign the fragment, cutting /reject
    // off the path.
    QCOMPARE(sent(kReviews + "/x%3Fy%23z/reject", "POST").size(), 1);
    QCOMPARE(sent(kCalls + "/c%2F1/resolve", "POST").size(), 1);
}

// ------------------------------------------------------------------------------- Reject and resolve

void TestGuestRequests::rejectAndResolve() {
    signIn();
    // Two orders and two calls are added so that one of each must remain after the reject and the
    // resolve.
    const QString order = addOrder();
    addOrder();
    const QString call = addCall();
    addCall();
    QVERIFY(loaded(2, 2));
    QVERIFY(QCoro::waitFor(reviews().reject(order)));
    // Read as soon as the reject has finished, with no clock moved: the entry is taken out locally
    // and not by a later fetch.
    QCOMPARE(orderCount(), 1);
    QVERIFY(QCoro::waitFor(m_container->notifier(openWaiterCallsProvider).resolve(call)));
    QCOMPARE(callCount(), 1);
    // One order and one call are left, so the count falls from 4 to 2.
    QCOMPARE(m_container->read(reviewCountProvider), 2);
    const QList<RecordedRequest> rejects = sent(kReviews + "/" + order + "/reject", "POST");
    QCOMPARE(rejects.size(), 1);
    QCOMPARE(rejects.first().query, (QMap<QString, QString>{{"restaurantId", kRestaurant}}));
    QCOMPARE(sent(kCalls + "/" + call + "/resolve", "POST").size(), 1);
    // The server's own log must hold both actions, one reject and one resolve.
    const QJsonArray actions = guestState().value("actions").toArray();
    QCOMPARE(actions.size(), 2);
    // Both reconcile 3 s later.
    const qsizetype orders = sent(kReviews).size();
    const qsizetype calls = sent(kCalls).size();
    // One step of the clock serves both lists, as each action started a reconcile for its own
    // list.
    m_timers->advance(GuestTiming::reconcile);
    QTRY_COMPARE_WITH_TIMEOUT(sent(kReviews).size(), orders + 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(sent(kCalls).size(), calls + 1, kWaitMs);
}

void TestGuestRequests::refusedRejectAndResolve_data() {
    // A conflict, a missing permission and a server error must all end the same way, with the
    // entry kept.
    QTest::addColumn<int>("status");
    QTest::newRow("refused") << 409;
    QTest::newRow("not allowed") << 403;
    QTest::newRow("server error") << 500;
}

void TestGuestRequests::refusedRejectAndResolve() {
    QFETCH(int, status);
    signIn();
    const QString order = addOrder();
    const QString call = addCall();
    QVERIFY(loaded(1, 1));
    QVERIFY(m_server.failNext(kReviews + "/" + order + "/reject", 1, status));
    QVERIFY(m_server.failNext(kCalls + "/" + call + "/resolve", 1, status));
    // Both counts are taken before the refusals, since the refreshes they set off may start before
    // the next lines run.
    const qsizetype orders = sent(kReviews).size();
    const qsizetype calls = sent(kCalls).size();
    // A refusal comes back as false and not as an exception, which waitFor would pass on to the
    // test.
    QVERIFY(!QCoro::waitFor(reviews().reject(order)));
    QVERIFY(!QCoro::waitFor(m_container->notifier(openWaiterCallsProvider).resolve(call)));
    // Still listed until the refresh that starts at once says otherwise; here the server still has them.
    QCOMPARE(orderCount(), 1);
    QCOMPARE(callCount(), 1);
    // The clock is not moved in this test, so these fetches come from the refusals themselves and
    // not from the reconcile timer or the poll.
    QTRY_COMPARE_WITH_TIMEOUT(sent(kReviews).size(), orders + 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(sent(kCalls).size(), calls + 1, kWaitMs);
    QCOMPARE(orderCount(), 1);
    QCOMPARE(callCount(), 1);
}

KELVANE_TEST_GUILESS_MAIN(TestGuestRequests)
#include "test_guest_requests.moc"
