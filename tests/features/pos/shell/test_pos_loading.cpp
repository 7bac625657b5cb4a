// ctest-label: integration
// The menu, its version and the floor plan loaded from the fake restaurant server through the run's
// HTTP client.

#include "core/api/http_client.h"
#include "core/api/server_gate.h"
#include "core/api/session_store_provider.h"
#include "core/reusable_widget/text_cut.h"
#include "core/socket/sync_bus.h"
#include "features/pos/menu/model/menu_provider.h"
#include "features/pos/order/model/floor_plan.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include "support/log_capture.h"

#include "support/test_main.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

namespace {

// Loads the menu and the floor plan over HTTP from a fake server and checks both the state the
// providers end in and the requests the server saw. One server runs for the whole class, while
// each test gets its data reset, a new container and a fresh sign-in. A test prepares the server's
// replies first, because settled() reads the provider and that read starts the load. Later loads
// come from the menu's notifier, from invalidating a provider or from the sync bus. The value here
// is the longest wait for one load.
constexpr int kWaitMs = 20000;

// Keeps the order and any repeats, so comparing the list checks which requests were made, how many
// and in what order.
QStringList paths(const QList<RecordedRequest>& requests) {
    QStringList list;
    for (const RecordedRequest& r : requests)
        list.append(r.path);
    return list;
}

} // namespace

class TestPosLoading : public QObject {
    Q_OBJECT

private:
    FakeServer m_server;
    std::unique_ptr<ProviderContainer> m_container;

    // Valid only between init and cleanup, which make and drop the container.
    ProviderContainer& c() { return *m_container; }
    MenuNotifier& menu() { return c().notifier(menuProvider); }
    // Waits until the provider has settled (neither loading nor reloading) and gives its state.
    template <class P> const typename P::State& settled(const P& provider) {
        // The first read starts the load; without it there would be nothing to wait for.
        c().read(provider);
        // On a timeout the macro returns with no value, which this function's return type does not
        // allow, so it sits in a lambda of its own. After a timeout the failure is recorded, but
        // the caller still gets the state and goes on.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!c().read(provider).isLoading(), kWaitMs); }();
        return c().read(provider);
    }
    void signIn();

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menuFromTheDemo();
    void unchangedVersionMakesOneRequest();
    void changedVersionSwapsTheMenu();
    void failedReloadKeepsTheMenu_data();
    void failedReloadKeepsTheMenu();
    void versionReplies_data();
    void versionReplies();
    void refusedFirstLoad();
    void unreadableFirstLoad_data();
    void unreadableFirstLoad();
    void menuReadOffTheUiThreadIsTheSame();
    void aGiantDishNameIsCut();
    void floorFromTheDemo();
    void refusedFloorIsAnError_data();
    void refusedFloorIsAnError();
    void floorReplyShapes_data();
    void floorReplyShapes();
    void floorReloadKeepsThePlan();
    void floorFollowsTheSyncBus_data();
    void floorFollowsTheSyncBus();
};

// Logs in for real and keeps the token in the session store of this test's container. A failed
// check leaves only this function, but Qt Test does not run a test whose init has recorded a
// failure.
void TestPosLoading::signIn() {
    HttpClient& client = *c().read(httpClientProvider);
    HttpReply reply = QCoro::waitFor(client.post(QStringLiteral("/common-auth/staff-login"),
                                                 QJsonObject{{"username", "cashier"}, {"pin", "1234"}}));
    QCOMPARE(reply.status, 201);
    const QString token = reply.body[QLatin1String("data")][QLatin1String("accessToken")].toString();
    QVERIFY(!token.isEmpty());
    // Blocks until the token is stored, so no request of the test can go out ahead of it.
    QCoro::waitFor(c().read(sessionStoreProvider)->save(token));
}

// The server runs before its settings go into the environment, and both are done before init
// builds the first container.
void TestPosLoading::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
}

// The order counts: the server's data is put back before the login, and the request log is emptied
// after it, or the login would stand first in every list of paths a test compares.
void TestPosLoading::init() {
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
    // A new store in memory for each test, so no token is left over from the one before.
    m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
        secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>())});
    signIn();
    QVERIFY(m_server.clearRequests());
}

void TestPosLoading::cleanup() {
    m_container.reset();
}

void TestPosLoading::menuFromTheDemo() {
    const AsyncValue<Menu>& state = settled(menuProvider);
    QVERIFY2(state.hasValue(), qPrintable(state.errorMessage()));
    const Menu& loaded = state.value();
    QCOMPARE(loaded.categories.size(), 6);
    QCOMPARE(loaded.products.size(), 41);
    QCOMPARE(loaded.quickMenu.size(), 8);
    QCOMPARE(menu().lastVersion(), std::optional<QString>("1"));
    // A first load fetches the menu and then asks for its version. A refresh goes the other way
    // round.
    QCOMPARE(paths(m_server.requests()),
             (QStringList{"/api/v1/pos-core/initial-data", "/api/v1/pos-core/menu-version"}));

    const auto find = [&](const QString& id) {
        for (const MenuItem& item : loaded.products) {
            if (item.id() == id)
                return item;
        }
        // An unknown id gives an empty item, so the checks that follow fail on its values.
        return MenuItem();
    };
    const MenuItem momo = find("itm-chicken-momo");
    QCOMPARE(momo.variants().size(), 3);
    // The dish has three variants, so its price is shown as a starting price.
    QCOMPARE(momo.displayPrice(), 320.0);
    QVERIFY(momo.priceIsFrom());
    QCOMPARE(momo.printingAreaIds(), QStringList{"pa-kitchen"});
    const MenuItem water = find("itm-water");
    QVERIFY(water.isTaxExempt());
    QVERIFY(water.printingAreaIds().isEmpty());

    // The grid's view of it: the quick menu first, a category, a search.
    QCOMPARE(c().read(visibleItemsProvider).size(), 8);
    c().set(selectedCategoryProvider, QStringLiteral("cat-breads"));
    QCOMPARE(c().read(visibleItemsProvider).size(), 6);
    // The category set above is still selected when this search is made.
    c().set(menuSearchProvider, QStringLiteral("raita"));
    QCOMPARE(c().read(visibleItemsProvider).size(), 1); // only the biryani offers it
    QCOMPARE(c().read(visibleItemsProvider).first().matchCount("raita"), 3);
}

// The server still has the version noted at the first load, so the check ends there and the menu
// itself is not fetched again.
void TestPosLoading::unchangedVersionMakesOneRequest() {
    QVERIFY(settled(menuProvider).hasValue());
    QVERIFY(m_server.clearRequests());
    QCoro::waitFor(menu().refreshIfStale());
    QCOMPARE(paths(m_server.requests()), QStringList{"/api/v1/pos-core/menu-version"});
}

void TestPosLoading::changedVersionSwapsTheMenu() {
    QVERIFY(settled(menuProvider).hasValue());
    QJsonObject data = m_server.data();
    // QJson gives copies, so the shortened product list has to be put back into the menu, and the
    // menu back into the server, for the change to count.
    QJsonObject demoMenu = data["menu"].toObject();
    QJsonArray products = demoMenu["products"].toArray();
    products.removeFirst();
    demoMenu["products"] = products;
    QVERIFY(m_server.setData("menu", demoMenu));
    QVERIFY(m_server.setData("menuVersion", 2));
    QVERIFY(m_server.clearRequests());

    // Collects the loading flag of each state the provider announces. A single false means the new
    // menu replaced the old one in one step, with no loading state for the grid to show in
    // between.
    QList<bool> loading;
    Subscription s = c().listen(menuProvider, [&](const AsyncValue<Menu>*, const AsyncValue<Menu>& next) {
        loading.append(next.isLoading());
    });
    QCoro::waitFor(menu().refreshIfStale());
    QCOMPARE(loading, QList<bool>{false});
    // One product fewer than the 41 of the demo.
    QCOMPARE(c().read(menuProvider).value().products.size(), 40);
    // Set on the server as the number 2, but kept as text.
    QCOMPARE(menu().lastVersion(), std::optional<QString>("2"));
    // The version is asked first, and only because it differs is the menu fetched.
    QCOMPARE(paths(m_server.requests()),
             (QStringList{"/api/v1/pos-core/menu-version", "/api/v1/pos-core/initial-data"}));
}

void TestPosLoading::failedReloadKeepsTheMenu_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("logged");

    QTest::newRow("refused") << 404 << "refresh failed: Could not load the menu (404).";
    // Only the start of the line is compared, so this row leaves the reason open.
    QTest::newRow("server error") << 503 << "refresh failed: ";
}

void TestPosLoading::failedReloadKeepsTheMenu() {
    QFETCH(int, status);
    QFETCH(QString, logged);

    LogCapture log;
    QVERIFY(settled(menuProvider).hasValue());
    QVERIFY(m_server.setData("menuVersion", "3"));
    // Fails one request only; the second check at the end of the test gets the real menu.
    QVERIFY(m_server.failNext("/pos-core/initial-data", 1, status));
    QCoro::waitFor(menu().refreshIfStale());

    QCOMPARE(c().read(menuProvider).value().products.size(), 41);
    // A failed background refresh does not turn the state into an error, so the cashier keeps a
    // menu to work with.
    QVERIFY(!c().read(menuProvider).hasError());
    // The new version is noted only once its menu has loaded. Noted earlier, the next check would
    // find nothing changed and the old menu would stay.
    QCOMPARE(menu().lastVersion(), std::optional<QString>("1"));
    const QStringList lines = log.messages("menu");
    // The log is the one place where this failure shows, and it shows once.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(logged), qPrintable(lines.first()));

    // The version still differs, so the next check loads it.
    QCoro::waitFor(menu().refreshIfStale());
    QCOMPARE(menu().lastVersion(), std::optional<QString>("3"));
}

void TestPosLoading::versionReplies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("raw");   // the reply's body as it is sent
    QTest::addColumn<QVariant>("version"); // invalid: none

    QTest::newRow("number in data") << 200 << QByteArray(R"({"data":{"version":42}})") << QVariant("42");
    QTest::newRow("at the top") << 200 << QByteArray(R"({"version":"7b"})") << QVariant("7b");
    // A body that is not JSON is taken whole as the version, even though the reply is labelled as
    // JSON.
    QTest::newRow("plain text") << 200 << QByteArray("v9") << QVariant("v9");
    // An object without a version gives none; its message is not taken for one.
    QTest::newRow("only a message") << 200 << QByteArray(R"({"message":"Menu moved"})") << QVariant();
    QTest::newRow("status not tested") << 404 << QByteArray(R"({"version":"8"})") << QVariant("8");
    QTest::newRow("empty") << 200 << QByteArray() << QVariant();
}

void TestPosLoading::versionReplies() {
    QFETCH(int, status);
    QFETCH(QByteArray, raw);
    QFETCH(QVariant, version);

    QVERIFY(m_server.setRawReply("GET", "/pos-core/menu-version", status, raw,
                                 {{"Content-Type", "application/json"}}));
    MenuRepository repository(c().read(httpClientProvider));
    const std::optional<QString> read = QCoro::waitFor(repository.version());
    // An absent version becomes an invalid QVariant, so both kinds of row can be compared in one
    // line.
    QCOMPARE(read ? QVariant(*read) : QVariant(), version);

    // Without a version a background check changes nothing.
    if (!version.isValid()) {
        // The version reply set above is still in place, so the first load has to succeed without
        // learning a version.
        QVERIFY(settled(menuProvider).hasValue());
        QVERIFY(m_server.clearRequests());
        QCoro::waitFor(menu().refreshIfStale());
        // The menu is not fetched, since an unknown version is no sign that it has changed.
        QCOMPARE(paths(m_server.requests()), QStringList{"/api/v1/pos-core/menu-version"});
    }
}

void TestPosLoading::refusedFirstLoad() {
    // Only the first fetch is refused, so the retry further down goes through.
    QVERIFY(m_server.failNext("/pos-core/initial-data", 1, 403));
    const AsyncValue<Menu>& state = settled(menuProvider);
    QVERIFY(state.hasError());
    QVERIFY(!state.hasValue());
    QCOMPARE(state.errorMessage(), QStringLiteral("Could not load the menu (403)."));
    QVERIFY(m_server.requests().size() == 1); // no version asked after a failed fetch

    // "Try again" in the grid.
    QCoro::waitFor(menu().forceRefresh());
    QVERIFY(c().read(menuProvider).hasValue());
    // A forced refresh also notes the version, so later background checks have something to
    // compare with.
    QCOMPARE(menu().lastVersion(), std::optional<QString>("1"));
}

void TestPosLoading::unreadableFirstLoad_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::newRow("not JSON") << QByteArray("<html>busy</html>");
    QTest::newRow("cut short") << QByteArray(R"({"data": {"products": [{"id": "a")");
    // Valid JSON, but not an object, so it gets the same error as the other two.
    QTest::newRow("a list") << QByteArray("[]");
}

// The worker's failure reaches the grid as the reading's own error, like any refused load.
void TestPosLoading::unreadableFirstLoad() {
    QFETCH(QByteArray, raw);
    // The status is 200, so the error can come only from reading the body.
    QVERIFY(m_server.setRawReply(QStringLiteral("GET"), QStringLiteral("/pos-core/initial-data"), 200, raw));
    const AsyncValue<Menu>& state = settled(menuProvider);
    QVERIFY(state.hasError());
    QVERIFY(!state.hasValue());
    QCOMPARE(state.errorMessage(), QStringLiteral("The menu reply is not a JSON object."));
}

// Read on a worker, the menu is the one the reply's decoded body gives, down to the search.
void TestPosLoading::menuReadOffTheUiThreadIsTheSame() {
    QJsonArray products;
    for (int i = 0; i < 300; ++i) {
        QJsonArray variants;
        // Every third dish gets one variant, and with it the only mention of Raita: 100 of the
        // 300. The names alternate, with Half for dish 0 and Large for dish 3.
        if (i % 3 == 0)
            variants.append(
                QJsonObject{{"id", QStringLiteral("v%1").arg(i)},
                            {"name", i % 2 ? "Large" : "Half"},
                            {"price", 200 + i},
                            {"modifiers", QJsonArray{QJsonObject{{"id", "m1"}, {"name", "Raita"}}}}});
        products.append(QJsonObject{{"id", QStringLiteral("p%1").arg(i)},
                                    {"name", QStringLiteral("Dish %1 ñandú").arg(i)},
                                    {"category_id", QStringLiteral("c%1").arg(i % 7)},
                                    {"price", 100 + i},
                                    {"variants", variants}});
    }
    const QJsonObject body{
        {"data", QJsonObject{{"categories", QJsonArray{QJsonObject{{"id", "c0"}, {"name", "Mains"}}}},
                             {"products", products},
                             {"quickmenu", QJsonArray{products.at(4)}}}}};
    const QByteArray raw = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QVERIFY(m_server.setRawReply(QStringLiteral("GET"), QStringLiteral("/pos-core/initial-data"), 200, raw));

    const AsyncValue<Menu>& state = settled(menuProvider);
    QVERIFY2(state.hasValue(), qPrintable(state.errorMessage()));
    const Menu& loaded = state.value();
    // The same bytes read directly in the test, as the measure for what the provider loaded.
    const Menu expected = menuFromReply(200, decodeJsonBody(raw));
    QCOMPARE(loaded.categories.size(), expected.categories.size());
    QCOMPARE(loaded.products.size(), expected.products.size());
    QCOMPARE(loaded.quickMenu.size(), 1);
    QCOMPARE(loaded.quickMenu.first().id(), QStringLiteral("p4"));
    // The sizes were compared above, so each index is valid in both lists.
    for (qsizetype i = 0; i < expected.products.size(); ++i) {
        const MenuItem& a = loaded.products.at(i);
        const MenuItem& b = expected.products.at(i);
        QCOMPARE(a.id(), b.id());
        QCOMPARE(a.name(), b.name());
        QCOMPARE(a.displayPrice(), b.displayPrice());
        QCOMPARE(a.searchText(), b.searchText());
    }
    // One search by dish name, one by a modifier's name and one with letters outside ASCII.
    for (const QString& q : {QStringLiteral("dish 1"), QStringLiteral("raita"), QStringLiteral("ñandú")}) {
        QStringList found;
        QStringList wanted;
        for (const MenuItem& item : visibleItems(loaded, std::nullopt, q))
            found << item.id();
        for (const MenuItem& item : visibleItems(expected, std::nullopt, q))
            wanted << item.id();
        QCOMPARE(found, wanted);
        // Two empty lists would also be equal, so each search has to find something.
        QVERIFY(!found.isEmpty());
    }
}

// A 60 MB name fits the menu's limit: the menu loads, and the name is kept and shown cut.
void TestPosLoading::aGiantDishNameIsCut() {
    // 60 * 1024 * 1024 gives 62914560 letters in one name. The small dish after it shows that the
    // reading goes on past the giant.
    const QByteArray raw = R"({"data": {"products": [{"id": "p1", "price": 120, "name": ")" +
                           QByteArray(60 * 1024 * 1024, 'N') +
                           R"("}, {"id": "p2", "price": 90, "name": "Tea"}]}})";
    QVERIFY(m_server.setRawReply(QStringLiteral("GET"), QStringLiteral("/pos-core/initial-data"), 200, raw));

    const AsyncValue<Menu>& state = settled(menuProvider);
    QVERIFY2(state.hasValue(), qPrintable(state.errorMessage()));
    const Menu& loaded = state.value();
    QCOMPARE(loaded.products.size(), 2);
    // Exactly the first kNameChars letters, with no mark added for the cut.
    QCOMPARE(loaded.products.at(0).name(), QString(TextCut::kNameChars, u'N'));
    QCOMPARE(loaded.products.at(1).name(), QStringLiteral("Tea"));
}

void TestPosLoading::floorFromTheDemo() {
    const AsyncValue<FloorPlan>& state = settled(floorPlanProvider);
    QVERIFY2(state.hasValue(), qPrintable(state.errorMessage()));
    const FloorPlan& plan = state.value();
    QCOMPARE(plan.tables.size(), 12);
    QCOMPARE(plan.spaces.size(), 2);
    QCOMPARE(plan.spaces.first().name, QStringLiteral("Main Hall"));

    QStringList busy;
    QSet<QString> busyGroups;
    for (const PosTable& t : plan.tables) {
        if (t.busy) {
            busy.append(t.tableName);
            busyGroups.insert(t.groupKey());
        }
    }
    // In the order of the plan's tables, not sorted.
    QCOMPARE(busy, (QStringList{"T2", "T5", "T6", "R3"}));
    // Four busy tables but three keys: T2, R3, and the one that T5 and T6 share.
    QCOMPARE(busyGroups.size(), 3); // T5 and T6 are one merged group
    const PosTable& t2 = plan.tables[1];
    QCOMPARE(t2.currentTotal, 1460.0);
    QCOMPARE(t2.orderNumbers, QStringList{"104"});
    QVERIFY(t2.lastUpdated.has_value());
    // The key of a merged table joins the ids of its group, so it is the same whichever of them is
    // asked.
    QCOMPARE(plan.tables[4].groupKey(), QStringLiteral("tbl-t5|tbl-t6"));
}

// The kind is carried as an int, so that it can be a plain test column, and is cast back the same
// way for the comparison.
void TestPosLoading::refusedFloorIsAnError_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("kind");

    QTest::newRow("401") << 401 << int(RefusalKind::signedOut);
    QTest::newRow("403") << 403 << int(RefusalKind::notAllowed);
    QTest::newRow("404") << 404 << int(RefusalKind::refused);
}

void TestPosLoading::refusedFloorIsAnError() {
    QFETCH(int, status);
    QFETCH(int, kind);

    QVERIFY(m_server.failNext("/pos-tables/all", 1, status));
    const AsyncValue<FloorPlan>& state = settled(floorPlanProvider);
    QVERIFY(state.hasError());
    QVERIFY(!state.hasValue()); // not an empty floor
    try {
        // The state holds the exception itself. Throwing it again is how the test gets at its
        // type, and with it the kind and the status.
        std::rethrow_exception(state.error());
    } catch (const ServerRefusal& refusal) {
        QCOMPARE(int(refusal.kind()), kind);
        QCOMPARE(refusal.status(), status);
    } catch (...) {
        // Any other exception fails the test here and does not escape from it.
        QFAIL("not a ServerRefusal");
    }

    // "Try again" loads the floor.
    c().invalidate(floorPlanProvider);
    // Only one failure was set up, so the load that follows the invalidation gets the whole floor.
    QCOMPARE(settled(floorPlanProvider).value().tables.size(), 12);
}

void TestPosLoading::floorReplyShapes_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("tables"); // -1: the load fails

    // Data that is null or absent, like an empty body, means a floor with no tables. Data of the
    // wrong shape, as in the list and plain text rows, is an error.
    QTest::newRow("data null") << QByteArray(R"({"data":null})") << 0;
    QTest::newRow("no data") << QByteArray(R"({"message":"No floor yet"})") << 0;
    QTest::newRow("empty body") << QByteArray() << 0;
    QTest::newRow("data a list") << QByteArray(R"({"data":[]})") << -1;
    QTest::newRow("plain text") << QByteArray("All tables") << -1;
    QTest::newRow("a bad table among good ones")
        << QByteArray(R"({"data":{"tables":[{"id":"a"},{"id":"b","orderNumbers":"1"}]}})") << 1;
}

void TestPosLoading::floorReplyShapes() {
    QFETCH(QByteArray, raw);
    QFETCH(int, tables);

    QVERIFY(m_server.setRawReply("GET", "/pos-tables/all", 200, raw, {{"Content-Type", "application/json"}}));
    const AsyncValue<FloorPlan>& state = settled(floorPlanProvider);
    if (tables < 0) {
        QVERIFY(state.hasError());
        // The type matters: an unreadable reply is told apart from the refusals, which throw
        // ServerRefusal.
        QVERIFY_THROWS_EXCEPTION(FloorPlanReplyError, std::rethrow_exception(state.error()));
        return;
    }
    QVERIFY2(state.hasValue(), qPrintable(state.errorMessage()));
    QCOMPARE(state.value().tables.size(), tables);
}

void TestPosLoading::floorReloadKeepsThePlan() {
    QCOMPARE(settled(floorPlanProvider).value().tables.size(), 12);
    QVERIFY(m_server.failNext("/pos-tables/all", 1, 503));
    c().invalidate(floorPlanProvider);
    // Read right after the invalidation: the provider is loading again and still holds the old
    // plan, so the tables need not vanish during a reload.
    QVERIFY(c().read(floorPlanProvider).isLoading());
    QCOMPARE(c().read(floorPlanProvider).value().tables.size(), 12);
    const AsyncValue<FloorPlan>& failed = settled(floorPlanProvider);
    // Unlike a refused first load, this state has an error and a value at once, so code that looks
    // at only one of them misses the other.
    QVERIFY(failed.hasError());
    QCOMPARE(failed.value().tables.size(), 12); // the last plan stays with the error
}

void TestPosLoading::floorFollowsTheSyncBus_data() {
    QTest::addColumn<QStringList>("scopes");
    QTest::addColumn<bool>("everything");
    QTest::addColumn<bool>("reloads");
    QTest::newRow("tables") << QStringList{"tables"} << false << true;
    QTest::newRow("orders") << QStringList{"orders"} << false << true;
    QTest::newRow("kot") << QStringList{"kot"} << false << true;
    // No scope is named; the everything flag alone is enough for a reload.
    QTest::newRow("a reconnection") << QStringList{} << true << true;
    // Scopes are matched by case, so this one does not touch the floor.
    QTest::newRow("Tables with a capital") << QStringList{"Tables"} << false << false;
    QTest::newRow("reviews and inventory") << QStringList{"reviews", "inventory"} << false << false;
}

void TestPosLoading::floorFollowsTheSyncBus() {
    QFETCH(QStringList, scopes);
    QFETCH(bool, everything);
    QFETCH(bool, reloads);

    // Held in a variable so that the floor plan is listened to for the whole test; a temporary
    // would end the subscription on this line.
    const Subscription watching = c().listen(floorPlanProvider, [](const auto*, const auto&) {});
    settled(floorPlanProvider);
    // Drops the first load from the log, so the count at the end covers only what the change
    // caused.
    QVERIFY(m_server.clearRequests());

    SyncChange change;
    change.scopes = scopes;
    change.everything = everything;
    c().read(syncBusProvider)->publish(change);
    // Checked straight after publishing, with no event loop between: the change has to reach the
    // provider within the call.
    QCOMPARE(c().read(floorPlanProvider).isLoading(), reloads);
    // Waits for the reload to finish if there is one, and otherwise returns at once.
    settled(floorPlanProvider);
    // Exactly one request for a change that concerns the floor, and none for one that does not.
    QCOMPARE(paths(m_server.requests()).count(QStringLiteral("/api/v1/pos-tables/all")), reloads ? 1 : 0);
}

KELVANE_TEST_GUILESS_MAIN(TestPosLoading)
#include "test_pos_loading.moc"
