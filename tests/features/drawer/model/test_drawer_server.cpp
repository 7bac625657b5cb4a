// ctest-label: integration
// The drawer against the fake restaurant server: what each read asks for and how it reads the reply,
// the history feed's pages, the exact body of every write with its lookups, and which figures reload
// after a write (none after a refused one).

#include "features/drawer/model/drawer_access.h"
#include "features/drawer/model/drawer_actions.h"

#include "core/api/http_client.h"
#include "core/api/server_refusal.h"
#include "core/api/session_store_provider.h"
#include "features/auth/model/session_provider.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "support/caught.h"
#include "support/test_main.h"
#include <functional>
#include <memory>

using Write = std::function<QCoro::Task<void>(DrawerActions&)>;
using Setup = std::function<bool(FakeServer&)>;
using Query = QMap<QString, QString>;
// The tables below hold functions as cells: a Setup prepares the fake server and a Write makes one
// call on the actions. QTest stores its cells by meta type, so both are declared to it here.
Q_DECLARE_METATYPE(Write)
Q_DECLARE_METATYPE(Setup)

namespace {

// The longest a QTRY check keeps polling. It returns as soon as its condition holds, so a passing
// run does not wait this long.
constexpr int kWaitMs = 20000;
// Goes into the session at sign-in and comes back in the queries and bodies. The expected write
// bodies spell the same id out, so a change here has to be made there too.
const QString kRestaurant = QStringLiteral("rst-saffron-lane");

// The recorded requests carry this prefix, while client calls and prepared replies take the path
// without it.
QString api(const QString& path) {
    return QStringLiteral("/api/v1") + path;
}

QJsonValue json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Runs a coroutine to its end while the event loop goes on turning, so replies still arrive and a
// test can be written as plain steps. The task is moved in because it cannot be copied.
template <typename T> T wait(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

} // namespace

// Drives the drawer's providers and write actions against one fake server that is started once for
// the class. Before each test the server is reset, a new provider container is built and signed
// in, and the request log is emptied. A test then reads a provider or calls an action, and checks
// both sides: the value that came back, and the path, query or body the server recorded.
class TestDrawerServer : public QObject {
    Q_OBJECT

private:
    // Declared before the container, so it is destroyed after it and outlives the providers that
    // talk to it.
    FakeServer m_server;
    // Built anew for each test, so no value cached by a provider can reach the next one.
    std::unique_ptr<ProviderContainer> m_container;

    // Usable between init and cleanup; outside them the pointer is empty.
    ProviderContainer& c() { return *m_container; }
    QList<RecordedRequest> sentTo(const QString& path);
    void signIn();

private slots:
    void initTestCase();
    // QTest calls init and cleanup around each row of a table as well, so the rows of one test do
    // not see each other's writes or requests.
    void init();
    void cleanup();

    void readsTheDemoDrawer();
    void signedOutSendsNothing();
    void historyFeedPages_data();
    void historyFeedPages();
    void accountsHeadsAndParties();
    void settledBill();
    void settledBillRefusals_data();
    void settledBillRefusals();
    void eachWriteSendsItsBody_data();
    void eachWriteSendsItsBody();
    void aWriteReloadsTheDrawerAndEveryDayBook();
    void aRefusedWriteReloadsNothing();
    void theDemoShiftOpensMovesAndCloses();
};

// Picks the requests with exactly this path, in the order they were sent, so index 0 is the first.
// The query is recorded apart from the path and need not be given.
QList<RecordedRequest> TestDrawerServer::sentTo(const QString& path) {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : m_server.requests())
        if (request.path == api(path))
            found << request;
    return found;
}

// Signs in over the same client the drawer uses, so later requests carry a token the fake server
// gave out itself.
void TestDrawerServer::signIn() {
    HttpClient& client = *c().read(httpClientProvider);
    const HttpReply login = wait(client.post(QStringLiteral("/common-auth/staff-login"),
                                             QJsonObject{{"username", "cashier"}, {"pin", "1234"}}));
    // Missing keys give an empty text here and no crash, which the next check then catches.
    const QString token = login.body[QLatin1String("data")][QLatin1String("accessToken")].toString();
    QVERIFY(!token.isEmpty());
    // The token is stored before the session is set, so a request made for the new session can
    // already find it.
    wait(c().read(sessionStoreProvider)->save(token));
    PosSession session;
    session.restaurantId = kRestaurant;
    c().set(sessionProvider, session);
}

// Runs once, before the first init. The server has to be running and its settings applied before a
// container makes its first request.
void TestDrawerServer::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
}

void TestDrawerServer::init() {
    // Some tests open and close shifts on the server, so the demo data has to be put back each
    // time.
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
    // The login token is kept in memory, which leaves the machine's own key store out of the
    // tests.
    m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
        secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>())});
    signIn();
    // The login is itself a recorded request. Clearing it lets the tests count from zero.
    QVERIFY(m_server.clearRequests());
}

void TestDrawerServer::cleanup() {
    // Lets go of the providers and their subscriptions while the server is still running.
    m_container.reset();
}

void TestDrawerServer::readsTheDemoDrawer() {
    const DrawerNow now = wait(c().future(activeDrawerProvider));
    QVERIFY(!now.isOpen());
    // The suggested float is the amount counted at the last close: the notes of the newest shift,
    // checked further down, are 8 x 1000 + 4 x 100 + 2 x 20 = 8440.
    QCOMPARE(now.suggested.amount, 8440.0);
    QCOMPARE(now.suggested.source, FloatSource::lastClose);

    // No id means the current shift. As none is open, the book comes back closed and with the
    // default account name.
    const DrawerLedger current = wait(c().future(drawerLedgerProvider(std::nullopt)));
    QVERIFY(!current.isOpen());
    QCOMPARE(current.accountName, QStringLiteral("Cash"));
    const DrawerLedger past = wait(c().future(drawerLedgerProvider(QStringLiteral("sh-101"))));
    QCOMPARE(past.status, QStringLiteral("CLOSED"));
    QCOMPARE(past.counted, std::optional<double>(5760));
    QCOMPARE(past.entries.size(), 1);
    QVERIFY(past.entries[0].isLinkableSale());
    QCOMPARE(past.entries[0].sessionId, std::optional<QString>("ses-past-t3"));

    const QList<RecordedRequest> ledgers = sentTo(QStringLiteral("/finance-drawer/ledger"));
    QCOMPARE(ledgers.size(), 2);
    // The reads were awaited one after the other, so the first request is the one without an id.
    // Its query has no sessionId key at all, not an empty one.
    QCOMPARE(ledgers[0].query, (QMap<QString, QString>{{"restaurantId", kRestaurant}}));
    QCOMPARE(ledgers[1].query,
             (QMap<QString, QString>{{"restaurantId", kRestaurant}, {"sessionId", "sh-101"}}));

    const QList<DrawerShift> shifts = wait(c().future(drawerHistoryProvider(std::nullopt)));
    QCOMPARE(shifts.size(), 3);
    QCOMPARE(shifts[0].id, QStringLiteral("sh-103"));
    QCOMPARE(shifts[0].countedNotes, (NoteCounts{{1000, 8}, {100, 4}, {20, 2}}));
    // A negative variance is a shift that closed short; the same shift also opened with an uneven
    // float.
    QCOMPARE(shifts[1].variance, -150.0);
    QVERIFY(shifts[1].openedUneven());
    const QList<RecordedRequest> history = sentTo(QStringLiteral("/finance-drawer/history"));
    QCOMPARE(history.size(), 1);
    // The plain history always starts at page 1 here and asks for 40 shifts, unlike the paged
    // feed, which asks for 25.
    QCOMPARE(history[0].query,
             (QMap<QString, QString>{{"restaurantId", kRestaurant}, {"page", "1"}, {"limit", "40"}}));
}

void TestDrawerServer::signedOutSendsNothing() {
    // The session is taken away after init has signed in, so the providers below find no
    // restaurant.
    c().set(sessionProvider, std::nullopt);
    QVERIFY(m_server.clearRequests());

    const DrawerNow now = wait(c().future(activeDrawerProvider));
    QVERIFY(!now.isOpen());
    // Each read gives its empty default and does not fail, so a caller needs no separate case for
    // being signed out.
    QCOMPARE(now.suggested, SuggestedFloat{});
    QCOMPARE(wait(c().future(drawerLedgerProvider(std::nullopt))).accountName, QStringLiteral("Cash"));
    QVERIFY(wait(c().future(drawerLedgerProvider(QStringLiteral("sh-101")))).entries.isEmpty());
    QVERIFY(wait(c().future(drawerHistoryProvider(std::nullopt))).isEmpty());
    QVERIFY(wait(c().future(cashBankAccountsProvider)).isEmpty());
    QVERIFY(wait(c().future(financeAccountsProvider)).isEmpty());
    QVERIFY(wait(c().future(financePartiesProvider)).isEmpty());
    QCOMPARE(wait(c().read(drawerHistoryFeedProvider)->page(std::nullopt, 1)), DrawerHistoryPage{});
    // Has to be counted before the settled bill is read, because that read does send a request.
    QCOMPARE(m_server.requests().size(), 0);

    // The settled bill is still asked for, with an empty restaurant.
    const Caught bill = wait(failureOf(c().future(pastSessionProvider(QStringLiteral("ses-past-t3")))));
    QVERIFY(bill.error);
    const QList<RecordedRequest> asked = sentTo(QStringLiteral("/admin-stats/session/ses-past-t3"));
    QCOMPARE(asked.size(), 1);
    // The key is sent with an empty value, not left out, and the read then ends in an error.
    QCOMPARE(asked[0].query, (QMap<QString, QString>{{"restaurantId", ""}}));
}

void TestDrawerServer::historyFeedPages_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<std::optional<QString>>("outcome");
    QTest::addColumn<int>("page");
    QTest::addColumn<Query>("query");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<DrawerHistoryPage>("expected");

    // The feed's own page size is 25. A request without a filter has no outcome key.
    const QMap<QString, QString> firstPage{{"restaurantId", kRestaurant}, {"page", "1"}, {"limit", "25"}};
    QMap<QString, QString> shortPage2 = firstPage;
    shortPage2["page"] = "2";
    shortPage2["outcome"] = "short";
    // The lambda keeps a bare pointer to the body. That works because each body is a string
    // literal and lives as long as the program.
    const auto reply = [](const char* body) {
        return Setup([body](FakeServer& s) {
            return s.setReply("GET", "/finance-drawer/history", 200, QJsonDocument::fromJson(body).object());
        });
    };
    // Builds an expected page whose shifts have an id and nothing else, as ids are what the test
    // compares.
    const auto page = [](bool more, QStringList ids, qint64 total) {
        DrawerHistoryPage p{more, {}, total};
        for (const QString& id : ids) {
            DrawerShift shift;
            shift.id = id;
            p.shifts << shift;
        }
        return p;
    };

    // An empty Setup leaves the demo data in place. The expected page of this row and the next is
    // not used, since the test checks the demo by its own figures.
    QTest::newRow("the demo's shifts")
        << Setup() << std::optional<QString>() << 1 << firstPage << false << DrawerHistoryPage{};
    QTest::newRow("a filter and a later page") << Setup() << std::optional<QString>("short") << 2
                                               << shortPage2 << false << DrawerHistoryPage{false, {}, 1};
    // Without a total the shifts on the page are counted, which gives 2 even though more pages
    // follow.
    QTest::newRow("no total: the shifts on the page")
        << reply(R"({"data": {"items": [{"id": "a"}, {"id": "b"}], "hasMore": true}})")
        << std::optional<QString>() << 1 << firstPage << false << page(true, {"a", "b"}, 2);
    // The text "true" does not count as true, and a total of 40.7 is cut down to 40.
    QTest::newRow("hasMore as a text is false")
        << reply(R"({"data": {"items": [{"id": "a"}], "hasMore": "true", "total": 40.7}})")
        << std::optional<QString>() << 1 << firstPage << false << page(false, {"a"}, 40);
    // A list in place of the object reads as an empty last page, not as a failure.
    QTest::newRow("data that is not an object")
        << reply(R"({"data": [{"id": "a"}]})") << std::optional<QString>() << 1 << firstPage << false
        << DrawerHistoryPage{};
    // A total that is missing is worked out, but one of the wrong type fails the whole page, even
    // where the text holds a number.
    QTest::newRow("a total that is not a number")
        << reply(R"({"data": {"items": [], "total": "3"}})") << std::optional<QString>() << 1 << firstPage
        << true << DrawerHistoryPage{};
}

void TestDrawerServer::historyFeedPages() {
    QFETCH(Setup, setup);
    QFETCH(std::optional<QString>, outcome);
    QFETCH(int, page);
    QFETCH(Query, query);
    QFETCH(bool, fails);
    QFETCH(DrawerHistoryPage, expected);
    // An empty std::function tests as false, which is how the demo rows skip this step.
    if (setup)
        QVERIFY(setup(m_server));

    const std::shared_ptr<DrawerHistoryFeed> feed = c().read(drawerHistoryFeedProvider);
    std::optional<DrawerHistoryPage> got;
    // The feed's page is written through a pointer because failureOf hands back just the error.
    // The lambda captures nothing: its parameters are copied into the coroutine and last until it
    // ends, while captures would live in the lambda object.
    const Caught caught =
        wait(failureOf([](std::shared_ptr<DrawerHistoryFeed> f, std::optional<QString> o, int p,
                          std::optional<DrawerHistoryPage>* out) -> QCoro::Task<void> {
            *out = co_await f->page(o, p);
        }(feed, outcome, page, &got)));
    QCOMPARE(bool(caught.error), fails);
    const QList<RecordedRequest> asked = sentTo(QStringLiteral("/finance-drawer/history"));
    // One request even in the failing row, so a page that cannot be read is not asked for again.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].query, query);
    // After a failure no page was stored, so reading it below would be undefined.
    if (fails)
        return;
    if (!setup) { // the demo: three shifts, one of them short
        QCOMPARE(got->total, outcome ? 1 : 3);
        // The one short shift fits on page 1, so page 2 is empty while the total still says 1.
        QCOMPARE(got->shifts.size(), outcome ? (page == 1 ? 1 : 0) : 3);
        QVERIFY(!got->hasMore);
        return;
    }
    QCOMPARE(got->hasMore, expected.hasMore);
    QCOMPARE(got->total, expected.total);
    QCOMPARE(got->shifts.size(), expected.shifts.size());
    for (qsizetype i = 0; i < expected.shifts.size(); ++i)
        QCOMPARE(got->shifts[i].id, expected.shifts[i].id);
}

void TestDrawerServer::accountsHeadsAndParties() {
    const QList<CashBankAccount> accounts = wait(c().future(cashBankAccountsProvider));
    QCOMPARE(accounts.size(), 3);
    QCOMPARE(accounts[1].name, QStringLiteral("Main Cash"));
    QCOMPARE(accounts[1].balance, 12000.0);
    QCOMPARE(wait(c().future(financeAccountsProvider)).size(), 4);
    const QList<RecordedRequest> heads = sentTo(QStringLiteral("/finance-account/list"));
    QCOMPARE(heads.size(), 1);
    QCOMPARE(heads[0].query, (QMap<QString, QString>{{"restaurantId", kRestaurant}}));

    // This reply can be set without a refresh because the parties have not been read yet in this
    // test. The accounts have been, so further down they need a refresh or an invalidate before a
    // new reply shows.
    QVERIFY(m_server.setReply("GET", "/finance-party/list", 200,
                              json(R"({"data": [{"id": "1", "name": "beta"}, {"id": "2", "name": "Alpha"},
                                                {"id": "3", "name": "alpha"}, "junk"]})")));
    QStringList names;
    // The names are lowered because the order of "Alpha" and "alpha" between themselves is left
    // open; what matters is that both come before "beta". The "junk" entry is gone.
    for (const FinanceParty& party : wait(c().future(financePartiesProvider)))
        names << party.name.toLower();
    QCOMPARE(names, (QStringList{"alpha", "alpha", "beta"}));

    // A plain list under "data" reads too, and a reply without a body is no accounts.
    QVERIFY(m_server.setReply("GET", "/finance-account/cash-bank/list", 200,
                              json(R"({"data": [{"id": "x", "name": "Till"}]})")));
    // A refresh starts the new read at once and gives back the loading state, while an invalidate
    // leaves it to the next read.
    QCOMPARE(c().refresh(cashBankAccountsProvider).isLoading(), true);
    // value(0) gives a default account if the list is empty, so a failure shows up as a wrong id
    // and not as a crash.
    QCOMPARE(wait(c().future(cashBankAccountsProvider)).value(0).id, QStringLiteral("x"));
    QVERIFY(m_server.setRawReply("GET", "/finance-account/cash-bank/list", 200, QByteArray()));
    c().invalidate(cashBankAccountsProvider);
    QVERIFY(wait(c().future(cashBankAccountsProvider)).isEmpty());
    // Valid JSON whose top level is a list is an error, whereas the empty body before it just
    // meant no accounts.
    QVERIFY(m_server.setRawReply("GET", "/finance-account/cash-bank/list", 200, "[1]"));
    c().invalidate(cashBankAccountsProvider);
    QVERIFY(wait(failureOf(c().future(cashBankAccountsProvider))).error);
}

void TestDrawerServer::settledBill() {
    const PastSession bill = wait(c().future(pastSessionProvider(QStringLiteral("ses-past-t3"))));
    QCOMPARE(bill.tableName, std::optional<QString>("T3"));
    // 640 + 120; the free lassi and the cancelled naan are not charged.
    QCOMPARE(bill.total(), 760.0);
    QCOMPARE(bill.paid(), 760.0);
    // 500 + 260 = 760, so the demo bill is paid exactly.
    QCOMPARE(bill.payments(), (QList<PastPayment>{{"Cash", 500}, {"Card", 260}}));
    QCOMPARE(bill.orders[0].items[0].modifiers, QStringList{"2x Extra chutney"});

    // An id is one path segment, whatever it holds.
    wait(failureOf(c().future(pastSessionProvider(QStringLiteral("../ledger?x=1 #")))));
    // The slash, question mark, equals sign, space and hash must arrive percent-encoded. Left
    // bare, the slash would lead to another path and the question mark would begin a query. The
    // result of the read is not needed, just the path it used.
    const QList<RecordedRequest> all = m_server.requests();
    QCOMPARE(all.last().path, api(QStringLiteral("/admin-stats/session/..%2Fledger%3Fx%3D1%20%23")));
    // Two dots would climb out of the path: the client refuses to send them at all.
    QVERIFY(wait(failureOf(c().future(pastSessionProvider(QStringLiteral(".."))))).error);
    // The list was copied before the second read, so an equal size shows that nothing was sent for
    // the two dots.
    QCOMPARE(m_server.requests().size(), all.size());
}

void TestDrawerServer::settledBillRefusals_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<RefusalKind>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");
    // A reply of 200 that holds no bill is turned into a refusal with wording of its own, as the
    // server gave no reason.
    QTest::newRow("no data") << 200 << QByteArray(R"({"data": null})") << RefusalKind::refused
                             << "That bill could not be opened."
                             << "The server did not send it back.";
    QTest::newRow("data is a list") << 200 << QByteArray(R"({"data": []})") << RefusalKind::refused
                                    << "That bill could not be opened."
                                    << "The server did not send it back.";
    // Here the server did give a reason, so its message becomes the detail under a general title.
    QTest::newRow("not found") << 404 << QByteArray(R"({"message": "Session not found."})")
                               << RefusalKind::refused << "The server said no."
                               << "Session not found.";
}

void TestDrawerServer::settledBillRefusals() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(RefusalKind, kind);
    QFETCH(QString, title);
    QFETCH(QString, detail);
    QVERIFY(m_server.setRawReply("GET", "/admin-stats/session/ses-x", status, body));
    const Caught caught = wait(failureOf(c().future(pastSessionProvider(QStringLiteral("ses-x")))));
    // Turns whatever was thrown into the title and detail that can be shown to a person, so the
    // rows can compare plain texts.
    const ServerRefusal refusal = ServerRefusal::from(caught.error);
    QCOMPARE(refusal.kind(), kind);
    QCOMPARE(refusal.title(), title);
    QCOMPARE(refusal.detail(), detail);

    // A bill whose table is a text cannot be read at all.
    QVERIFY(
        m_server.setReply("GET", "/admin-stats/session/ses-y", 200, json(R"({"data": {"table": "T3"}})")));
    // Checks that there is an error and nothing more, since the wording for an unreadable bill is
    // not fixed here.
    QVERIFY(wait(failureOf(c().future(pastSessionProvider(QStringLiteral("ses-y"))))).error);
}

void TestDrawerServer::eachWriteSendsItsBody_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<Write>("write");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("body");

    // Replaces the list of payment modes, so a row decides which modes the cash-in lookup has to
    // choose from.
    const auto modes = [](const char* list) {
        return Setup([list](FakeServer& s) {
            return s.setReply("GET", "/finance-payment-mode/list", 200,
                              QJsonObject{{"data", QJsonDocument::fromJson(list).array()}});
        });
    };
    // Makes the server report an open shift on account A, without really opening one.
    const Setup openOnA = [](FakeServer& s) {
        return s.setReply("GET", "/finance-drawer/active", 200,
                          QJsonObject{{"data", QJsonObject{{"active", QJsonObject{{"accountId", "A"}}}}}});
    };

    // The bodies are compared as text, so the order of the keys counts. It is not alphabetical,
    // while a QJsonObject would write its keys sorted.
    QTest::newRow("open") << Setup() << Write([](DrawerActions& a) { return a.open(5000); })
                          << "/finance-drawer/open"
                          << R"({"restaurantId":"rst-saffron-lane","openingFloat":5000})";
    // The note is trimmed and the counts keep the order in which they were given, 500 before 100.
    // They add up to the counted 1300.
    QTest::newRow("close with notes")
        << openOnA << Write([](DrawerActions& a) {
               return a.close(1300, QStringLiteral("  short by the tip jar "),
                              NoteCounts{{500, 2}, {100, 3}});
           })
        << "/finance-drawer/close"
        << R"({"restaurantId":"rst-saffron-lane","countedAmount":1300,"note":"short by the tip jar","countedNotes":{"500":2,"100":3}})";
    // A blank note and missing counts leave their keys out; neither is sent as an empty value or
    // null.
    QTest::newRow("close by total, a blank note")
        << Setup()
        << Write([](DrawerActions& a) { return a.close(1250.5, QStringLiteral("   "), std::nullopt); })
        << "/finance-drawer/close"
        << R"({"restaurantId":"rst-saffron-lane","countedAmount":1250.5})";
    // An empty set of counts is left out like a missing one, but a counted amount of 0 is a real
    // figure and is sent.
    QTest::newRow("close with no notes counted")
        << Setup() << Write([](DrawerActions& a) { return a.close(0, QString(), NoteCounts{}); })
        << "/finance-drawer/close"
        << R"({"restaurantId":"rst-saffron-lane","countedAmount":0})";
    // The caller does not pass a payment mode: the action looks it up first and finds pm-cash in
    // the demo's list. The memo is trimmed.
    QTest::newRow("cash in: the demo's cash mode")
        << Setup() << Write([](DrawerActions& a) {
               return a.cashIn("fa-tips", 150.5, QStringLiteral(" Tip jar "), QStringLiteral("pty-anita"));
           })
        << "/finance-money/income"
        << R"({"restaurantId":"rst-saffron-lane","accountId":"fa-tips","amount":150.5,"paymentModeId":"pm-cash","memo":"Tip jar","partyId":"pty-anita"})";
    // The name is trimmed before it is compared, so " Cash " wins although the card comes first
    // and is the default. The null memo and the missing party add no keys.
    QTest::newRow("cash in: a name of Cash beats a default card")
        << modes(R"([{"id": "m-card", "name": "Card", "isDefault": true, "iconKey": "card"},
                     {"id": "m-cash", "name": " Cash ", "iconKey": ""}])")
        << Write([](DrawerActions& a) { return a.cashIn("fa-sales", 20, QString(), std::nullopt); })
        << "/finance-money/income"
        << R"({"restaurantId":"rst-saffron-lane","accountId":"fa-sales","amount":20,"paymentModeId":"m-cash"})";
    // The lookup fails once with 503. Recording the money matters more than naming the mode, so
    // the write still goes out, without paymentModeId.
    QTest::newRow("cash in: modes that cannot load leave the mode out")
        << Setup(
               [](FakeServer& s) { return s.failNext(QStringLiteral("/finance-payment-mode/list"), 1, 503); })
        << Write([](DrawerActions& a) { return a.cashIn("fa-sales", 20, QString(), std::nullopt); })
        << "/finance-money/income"
        << R"({"restaurantId":"rst-saffron-lane","accountId":"fa-sales","amount":20})";
    // Money going out names the account it is paid from. With a shift open that is the shift's own
    // account, and no choice from the list is needed.
    QTest::newRow("cash out: the open shift's account")
        << openOnA << Write([](DrawerActions& a) {
               return a.cashOut("fa-rent", 900, "Rent", QStringLiteral("pty-valley"));
           })
        << "/finance-money/expense"
        << R"({"restaurantId":"rst-saffron-lane","accountId":"fa-rent","amount":900,"paymentAccountId":"A","memo":"Rent","partyId":"pty-valley"})";
    // No shift is open, so the account comes from the list. Main Cash is taken although Bank
    // stands before it, so the first account is not simply used.
    QTest::newRow("cash out: Bank, Main Cash, Counter 2 picks Main Cash")
        << Setup()
        << Write([](DrawerActions& a) { return a.cashOut("fa-supplies", 75.25, QString(), std::nullopt); })
        << "/finance-money/expense"
        << R"({"restaurantId":"rst-saffron-lane","accountId":"fa-supplies","amount":75.25,"paymentAccountId":"acc-main-cash"})";
    // As with the payment mode, a failed lookup drops its field and does not stop the write.
    QTest::newRow("cash out: accounts that cannot load leave the account out")
        << Setup([](FakeServer& s) {
               return s.failNext(QStringLiteral("/finance-account/cash-bank/list"), 1, 503);
           })
        << Write([](DrawerActions& a) { return a.cashOut("fa-supplies", 10, QString(), std::nullopt); })
        << "/finance-money/expense"
        << R"({"restaurantId":"rst-saffron-lane","accountId":"fa-supplies","amount":10})";
    QTest::newRow("transfer")
        << Setup() << Write([](DrawerActions& a) {
               return a.transfer("acc-main-cash", "acc-bank", 2000, QStringLiteral(" Banked "));
           })
        << "/finance-transfer/create"
        << R"({"restaurantId":"rst-saffron-lane","fromAccountId":"acc-main-cash","toAccountId":"acc-bank","amount":2000,"memo":"Banked"})";
}

void TestDrawerServer::eachWriteSendsItsBody() {
    QFETCH(Setup, setup);
    QFETCH(Write, write);
    QFETCH(QString, path);
    QFETCH(QString, body);
    if (setup)
        QVERIFY(setup(m_server));
    // A close needs an open shift on the fake server.
    if (path == QLatin1String("/finance-drawer/close")) {
        // The real shift opens with 1000 so that the server accepts the close. The log is then
        // cleared, as the opening is not part of what the row checks.
        wait(c().read(drawerActionsProvider)->open(1000));
        QVERIFY(m_server.clearRequests());
    }

    const Caught caught = wait(failureOf(write(*c().read(drawerActionsProvider))));
    // On failure the server's own refusal is printed, which says more than a missing request
    // would.
    QVERIFY2(!caught.error, qPrintable(ServerRefusal::from(caught.error).toString()));
    const QList<RecordedRequest> posted = sentTo(path);
    // Filtering by path leaves out the lookups, and a size of 1 shows that the write was not sent
    // twice.
    QCOMPARE(posted.size(), 1);
    QCOMPARE(posted[0].method, QStringLiteral("POST"));
    QCOMPARE(posted[0].bodyText, body);
}

void TestDrawerServer::aWriteReloadsTheDrawerAndEveryDayBook() {
    // Holds the subscriptions until the test ends; a dropped one would no longer keep its provider
    // watched, and watched providers are the ones that reload at once.
    std::vector<Subscription> watching;
    // A generic lambda, because the providers passed in have different types. The callbacks do
    // nothing: being listened to is what counts.
    const auto watch = [&](const auto& provider) {
        watching.push_back(c().listen(provider, [](const auto*, const auto&) {}));
    };
    watch(activeDrawerProvider);
    watch(drawerLedgerProvider(std::nullopt));
    watch(drawerLedgerProvider(QStringLiteral("sh-101")));
    watch(drawerHistoryProvider(std::nullopt));
    // Read once but not watched: it reloads at its next read.
    wait(c().future(drawerLedgerProvider(QStringLiteral("sh-102"))));
    // Four watched reads and the one for sh-102 make five. The test waits for all of them so that
    // a late first read is not taken for a reload.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requests().size(), 5, kWaitMs);
    // A request can be recorded before its reply has been handled, so the history must also have
    // finished loading before the log is cleared.
    QTRY_VERIFY_WITH_TIMEOUT(!c().read(drawerHistoryProvider(std::nullopt)).isLoading(), kWaitMs);
    QVERIFY(m_server.clearRequests());

    wait(c().read(drawerActionsProvider)->open(5000));
    // Two ledgers reload, the current one and sh-101, because both are watched. The one for sh-102
    // is out of date too but waits for its next read.
    QTRY_COMPARE_WITH_TIMEOUT(sentTo("/finance-drawer/ledger").size(), 2, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(sentTo("/finance-drawer/active").size(), 1, kWaitMs);
    // Seeing the request is not enough: the old value stays readable until the reply is in, so
    // loading has to end first.
    QTRY_VERIFY_WITH_TIMEOUT(!c().read(activeDrawerProvider).isLoading(), kWaitMs);
    QVERIFY(c().read(activeDrawerProvider).value().isOpen());
    QTRY_VERIFY_WITH_TIMEOUT(c().read(drawerLedgerProvider(std::nullopt)).hasValue() &&
                                 c().read(drawerLedgerProvider(std::nullopt)).value().isOpen(),
                             kWaitMs);
    // Opening a shift does not reload the list of past shifts, although it is being watched.
    QCOMPARE(sentTo("/finance-drawer/history").size(), 0);

    wait(c().future(drawerLedgerProvider(QStringLiteral("sh-102"))));
    // The third ledger request appears now, which shows that the value read earlier was dropped
    // and not served again.
    QCOMPARE(sentTo("/finance-drawer/ledger").size(), 3);
    QCOMPARE(sentTo("/finance-drawer/ledger").last().query.value("sessionId"), QStringLiteral("sh-102"));
}

void TestDrawerServer::aRefusedWriteReloadsNothing() {
    Subscription watching = c().listen(activeDrawerProvider, [](const auto*, const auto&) {});
    Subscription book = c().listen(drawerLedgerProvider(std::nullopt), [](const auto*, const auto&) {});
    // Lets both first reads go out before the log is cleared, so that later requests can come only
    // from the refused close.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requests().size(), 2, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!c().read(activeDrawerProvider).isLoading(), kWaitMs);
    QVERIFY(m_server.clearRequests());

    // No shift is open on the fake server.
    const Caught caught =
        wait(failureOf(c().read(drawerActionsProvider)->close(100, QString(), std::nullopt)));
    const ServerRefusal refusal = ServerRefusal::from(caught.error);
    QCOMPARE(refusal.kind(), RefusalKind::refused);
    // The detail is the server's own sentence, passed on unchanged.
    QCOMPARE(refusal.detail(), QStringLiteral("No drawer shift is open."));
    // Gives the event loop a turn, so a reload that was merely queued would be sent and show up in
    // the count.
    QTest::qWait(0);
    // The single request is the refused close itself.
    QCOMPARE(m_server.requests().size(), 1);
    QVERIFY(!c().read(activeDrawerProvider).isLoading());
}

void TestDrawerServer::theDemoShiftOpensMovesAndCloses() {
    DrawerActions& actions = *c().read(drawerActionsProvider);
    // Each write is awaited before the next one, as the server takes money moves and the close
    // against the shift opened here.
    wait(actions.open(5000));
    wait(actions.cashIn("fa-tips", 200, "Tips", std::nullopt));
    wait(actions.cashOut("fa-supplies", 50, "Gas", QStringLiteral("pty-valley")));
    const DrawerLedger book = wait(c().future(drawerLedgerProvider(std::nullopt)));
    QVERIFY(book.isOpen());
    // 5000 + 200 - 50 = 5150. The opening float is part of this figure but is not one of the two
    // entries.
    QCOMPARE(book.expected, 5150.0);
    QCOMPARE(book.entries.size(), 2);
    QCOMPARE(book.entries[1].amount, -50.0);
    // The name is kept just as the server spells it, small first letter included.
    QCOMPARE(book.entries[1].partyName, std::optional<QString>("valley Vegetables"));

    // The notes make 5 x 1000 + 100 = 5100, which is 50 less than the expected 5150.
    wait(actions.close(5100, "fifty short", NoteCounts{{1000, 5}, {100, 1}}));
    const DrawerNow now = wait(c().future(activeDrawerProvider));
    QVERIFY(!now.isOpen());
    // The next float is suggested from what was counted, 5100, and not from what the book
    // expected.
    QCOMPARE(now.suggested.amount, 5100.0);
    const DrawerHistoryPage page =
        wait(c().read(drawerHistoryFeedProvider)->page(QStringLiteral("short"), 1));
    // The demo's one short shift and the one just closed; the new shift comes first on the page.
    QCOMPARE(page.total, 2);
    QCOMPARE(page.shifts[0].variance, -50.0);
    QCOMPARE(page.shifts[0].countedNotes, (NoteCounts{{1000, 5}, {100, 1}}));
}

KELVANE_TEST_GUILESS_MAIN(TestDrawerServer)
#include "test_drawer_server.moc"
