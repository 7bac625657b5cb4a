// ctest-label: unit
// The menu's loading rules over a scripted repository: the first load, the version check, a forced
// reload, a change of restaurant, and what the grid sees meanwhile.

#include "core/api/http_reply.h"
#include "core/support/async_runner.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/menu/model/menu_provider.h"

#include "support/log_capture.h"

#include "support/test_main.h"
#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

// The id is the lower-cased name, so "Masala Chai" gets the id "masala chai". Duplicate names
// would give duplicate ids. Fields that are not set here keep their defaults.
Menu menuOf(std::initializer_list<const char*> names) {
    Menu menu;
    for (const char* name : names) {
        MenuItem::Fields f;
        f.id = QString::fromUtf8(name).toLower();
        f.name = QString::fromUtf8(name);
        menu.products.append(MenuItem(std::move(f)));
    }
    return menu;
}

// Keeps the order of the products, so comparing the result also checks the order of the menu.
QStringList names(const Menu& menu) {
    QStringList list;
    for (const MenuItem& item : menu.products)
        list.append(item.name());
    return list;
}

// Only the restaurant id is filled in. The optional always holds a session, so no test built on
// this helper covers a signed-out till.
std::optional<PosSession> sessionOf(const QString& restaurantId) {
    PosSession session;
    session.restaurantId = restaurantId;
    return session;
}

// Opens once for every waiting fetch when told to.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// Stands in for the server. A test changes the public fields between steps to decide what the next
// request answers, and reads the counters to see which requests the notifier really made. Without
// a gate neither coroutine suspends, so a request finishes inside the call that starts it.
class ScriptedRepository : public MenuRepository {
public:
    // Read when version() is called, not when a load begins. nullopt plays a version request that
    // yielded nothing.
    std::optional<QString> nextVersion = QStringLiteral("1");
    // May throw instead of returning, which is how the tests script a failed fetch.
    std::function<Menu()> nextMenu = [] { return menuOf({"Momo"}); };
    Gate* gate = nullptr; // when set, fetches wait for it
    // Both counters go up as a request starts, before any wait at the gate, so a fetch that is
    // still blocked is already counted.
    int fetches = 0;
    int versions = 0;

    QCoro::Task<Menu> fetch() override {
        ++fetches;
        // Without this copy a blocked fetch would answer with whatever script is set when the gate
        // opens. In restaurantChangeDropsOlderLoads the older fetch has to bring back "Old place"
        // although the script says "New place" by then.
        const std::function<Menu()> make = nextMenu; // the script as it stood when asked
        if (gate)
            co_await qCoro(gate, &Gate::opened);
        // A script that throws does so inside the coroutine, so the failure travels through the
        // task to whoever awaits it, and only after the gate has opened.
        co_return make();
    }
    QCoro::Task<std::optional<QString>> version() override {
        ++versions;
        // A copy: QCoro moves from any lvalue that is co_returned, members too.
        co_return std::optional<QString>(nextVersion);
    }
};

// One container with its own repository, signed in to restaurant "r1". The override captures this,
// so a Till must stay where it was built and not be copied or moved. Members are destroyed in
// reverse order: the subscription goes before the list its callback appends to, and the container
// before the repository.
struct Till {
    std::shared_ptr<ScriptedRepository> repository = std::make_shared<ScriptedRepository>();
    ProviderContainer container{{
        menuRepositoryProvider.overrideWith(
            [this](Ref&) -> std::shared_ptr<MenuRepository> { return repository; }),
        sessionProvider.overrideWithValue(sessionOf("r1")),
    }};
    QList<AsyncValue<Menu>> seen; // every state the menu published
    Subscription watching;

    // Reads the menu for the first time, as the boot sequence does.
    void start() {
        // The last argument asks for a call with the current state at once, so seen starts with
        // the state at the time of listening and not with the first change after it.
        watching = container.listen(
            menuProvider,
            [this](const AsyncValue<Menu>*, const AsyncValue<Menu>& next) { seen.append(next); }, true);
    }

    MenuNotifier& menu() { return container.notifier(menuProvider); }
    const AsyncValue<Menu>& state() { return container.read(menuProvider); }
    // The marker tells "no menu at all" apart from a menu without products, which gives an empty
    // list. The test is hasValue(), so an old menu kept during a reload or after an error still
    // counts as shown.
    QStringList shown() { return state().hasValue() ? names(state().value()) : QStringList{"<none>"}; }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one it is named after. Every test builds its own Till, so no menu, version or counter carries
// over between tests or rows.
class TestMenuProvider : public QObject {
    Q_OBJECT

private slots:
    void fromReply_data();
    void fromReply();
    void version_data();
    void version();
    void firstLoad();
    void firstLoadFails();
    void searchIndexFollowsTheMenu_data();
    void searchIndexFollowsTheMenu();
    void unchangedVersionMakesOneRequest();
    void aCheckDuringALoadWaitsForIt_data();
    void aCheckDuringALoadWaitsForIt();
    void changedVersionSwapsSilently();
    void noVersionChangesNothing();
    void failedReloadKeepsTheOldMenu();
    void versionReadFailedAtFirst();
    void forceRefresh();
    void restaurantChangeReloadsEvenOnAnEqualVersion();
    void restaurantChangeDropsOlderLoads();
    void visibleItemsFollow();
};

void TestMenuProvider::fromReply_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error"); // empty: reads

    QTest::newRow("200") << 200
                         << QByteArray(R"({"data": {"products": [{"id": 1, "name": "Momo", "price": 1}]}})")
                         << "";
    // An object without products is a valid, empty menu, not an error.
    QTest::newRow("200 without data") << 200 << QByteArray(R"({"ok": true})") << "";
    QTest::newRow("200 with a list") << 200 << QByteArray("[1]") << "The menu reply is not a JSON object.";
    QTest::newRow("200 that is not JSON")
        << 200 << QByteArray("<html>") << "The menu reply is not a JSON object.";
    QTest::newRow("200 cut short") << 200 << QByteArray(R"({"data": {"products": [)")
                                   << "The menu reply is not a JSON object.";
    // The body is a well-formed object, so it is the status alone that makes this row fail: a
    // success code other than 200 is refused too.
    QTest::newRow("201") << 201 << QByteArray("{}") << "Could not load the menu (201).";
    QTest::newRow("404") << 404 << QByteArray(R"({"message": "Not Found"})")
                         << "Could not load the menu (404).";
}

void TestMenuProvider::fromReply() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    // From the decoded body, and from the bytes as the worker reads them: the same menu or the same
    // error.
    const QJsonValue json = decodeJsonBody(body);
    const std::function<Menu()> readers[] = {[&] { return menuFromReply(status, json); },
                                             [&] { return menuFromReplyBytes(status, body); }};
    for (const std::function<Menu()>& read : readers) {
        try {
            const Menu menu = read();
            QVERIFY2(error.isEmpty(), "read a reply that should fail");
            // Reached only when the reader did not throw. Of the rows that read, "200" names
            // products and must give a non-empty menu, while "200 without data" does not and must
            // give an empty one.
            QCOMPARE(menu.isEmpty(), !body.contains("products"));
            // The reply holds the number 1 as id, and the item must carry it as the text "1".
            if (!menu.products.isEmpty())
                QCOMPARE(menu.products.first().id(), QStringLiteral("1"));
        } catch (const MenuLoadError& e) {
            // Also catches a reader that throws on a good row: error is empty there, so the
            // comparison with the message fails.
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
    }
}

void TestMenuProvider::version_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QVariant>("version"); // invalid: none

    QTest::newRow("number in data") << QByteArray(R"({"data": {"version": 42}})") << QVariant("42");
    QTest::newRow("text at the top") << QByteArray(R"({"version": "2024-05-06.3"})")
                                     << QVariant("2024-05-06.3");
    // When data is not an object, the version beside it at the top level is used.
    QTest::newRow("data not an object") << QByteArray(R"({"data": 5, "version": "7"})") << QVariant("7");
    QTest::newRow("null version") << QByteArray(R"({"data": {"version": null}})") << QVariant();
    // The raw text serves as the version only when it is not JSON. An error object must not become
    // a version, or every such reply would look like a changed menu.
    QTest::newRow("only a message") << QByteArray(R"({"message": "Unauthorized"})") << QVariant();
    QTest::newRow("plain text") << QByteArray("v17") << QVariant("v17");
    QTest::newRow("JSON text") << QByteArray(R"("v18")") << QVariant("v18");
    QTest::newRow("bare number") << QByteArray("19") << QVariant("19");
    QTest::newRow("no body") << QByteArray() << QVariant();
}

void TestMenuProvider::version() {
    QFETCH(QByteArray, raw);
    QFETCH(QVariant, version);

    // Decoded as the client does: JSON when it is JSON, nothing otherwise.
    QJsonParseError error;
    // The brackets let a bare value parse as the first element of an array: 19 becomes [19], and
    // the quoted v18 comes out as text without its quotes. For v17 the result is [v17], which does
    // not parse, so the body is left undefined and only the raw bytes can supply the version.
    const QJsonDocument document = QJsonDocument::fromJson("[" + raw + "]", &error);
    // An empty reply becomes [], which parses without an error, so emptiness needs a check of its
    // own.
    const QJsonValue body = error.error == QJsonParseError::NoError && !raw.isEmpty()
                                ? document.array().first()
                                : QJsonValue(QJsonValue::Undefined);
    const std::optional<QString> read = menuVersionFromReply(body, raw);
    // No version maps to an invalid QVariant, as in the rows. A number must arrive as text: 42 is
    // compared with "42".
    QCOMPARE(read ? QVariant(*read) : QVariant(), version);
}

void TestMenuProvider::firstLoad() {
    Till till;
    till.start();
    QCOMPARE(QCoro::waitFor(till.container.future(menuProvider)).products.size(), 1);
    QCOMPARE(till.menu().lastVersion(), std::optional<QString>("1"));
    QCOMPARE(till.menu().restaurantId(), QStringLiteral("r1"));
    QCOMPARE(till.repository->fetches, 1);
    // The first load includes one version request, which later checks are compared against.
    QCOMPARE(till.repository->versions, 1);
}

void TestMenuProvider::firstLoadFails() {
    Till till;
    till.repository->nextMenu = []() -> Menu { throw MenuLoadError("Could not load the menu (403)."); };
    till.start();
    // QCoro::waitFor does not hand a failure on, so the state itself is awaited.
    QTRY_VERIFY(!till.state().isLoading());
    QVERIFY(till.state().hasError());
    // Rethrowing shows that the state keeps the original exception with its type, not just its
    // message.
    QVERIFY_THROWS_EXCEPTION(MenuLoadError, std::rethrow_exception(till.state().error()));
    QCOMPARE(till.state().errorMessage(), QStringLiteral("Could not load the menu (403)."));
    QCOMPARE(till.repository->versions, 0); // the version is not asked after a failed fetch
}

void TestMenuProvider::searchIndexFollowsTheMenu_data() {
    QTest::addColumn<QString>("search");         // in the search field as the menu lands
    QTest::addColumn<bool>("indexedWhenShown"); // the index is there in the state that shows it

    QTest::newRow("no search: the grid shows first") << QString() << false;
    QTest::newRow("blank search") << QStringLiteral("  ") << false;
    QTest::newRow("a search on screen waits for it") << QStringLiteral("mo") << true;
}

// The index is built on a worker and handed to the menu it was built over; a search on screen would
// otherwise build it on the UI thread the moment the menu shows.
void TestMenuProvider::searchIndexFollowsTheMenu() {
    QFETCH(QString, search);
    QFETCH(bool, indexedWhenShown);
    Till till;
    till.repository->nextMenu = [] { return menuOf({"Momo", "Chow mein", "Thukpa"}); };
    // Must be set before the first listen below, because that listen starts the load and the
    // search decides whether the menu waits for its index.
    till.container.set(menuSearchProvider, search);
    QList<bool> indexedOnPublish;
    const Subscription noting = till.container.listen(
        menuProvider,
        [&](const AsyncValue<Menu>*, const AsyncValue<Menu>& next) {
            if (next.hasValue())
                indexedOnPublish.append(next.value().hasSearchIndex());
        },
        true);
    till.start();
    QCoro::waitFor(till.container.future(menuProvider));
    // Exactly one state with a menu has been published by now. In the rows without a real search
    // it has no index yet; the index follows later, which is why the next check polls.
    QCOMPARE(indexedOnPublish, QList<bool>{indexedWhenShown});

    QTRY_VERIFY(till.state().value().hasSearchIndex());
    const MenuItems found = visibleItems(till.state().value(), std::nullopt, QStringLiteral("mo"));
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.toList().first().name(), QStringLiteral("Momo"));
    QCOMPARE(till.repository->fetches, 1);

    // A reload hands its own menu the index over its own products.
    till.repository->nextMenu = [] { return menuOf({"Sel roti", "Momo"}); };
    QCoro::waitFor(till.menu().forceRefresh());
    QTRY_VERIFY(till.state().value().hasSearchIndex());
    QCOMPARE(visibleItems(till.state().value(), std::nullopt, QStringLiteral("roti")).size(), 1);
}

void TestMenuProvider::unchangedVersionMakesOneRequest() {
    Till till;
    till.start();
    QCoro::waitFor(till.container.future(menuProvider));
    const qsizetype states = till.seen.size();
    QCoro::waitFor(till.menu().refreshIfStale());
    QCOMPARE(till.repository->versions, 2);
    QCOMPARE(till.repository->fetches, 1);
    // Not even a loading state was published, so a check that finds nothing new is invisible to
    // the grid.
    QCOMPARE(till.seen.size(), states);
}

void TestMenuProvider::aCheckDuringALoadWaitsForIt_data() {
    QTest::addColumn<bool>("forced"); // the running load: the first one, or "Try again"
    QTest::addColumn<int>("checks");  // asked while it runs
    QTest::newRow("first load, one check") << false << 1;
    QTest::newRow("first load, three checks") << false << 3;
    QTest::newRow("forced reload, one check") << true << 1;
}

// A change signal while the menu loads must not start a second load beside it; the version is
// checked once the load has ended, and only a newer one loads again.
void TestMenuProvider::aCheckDuringALoadWaitsForIt() {
    QFETCH(bool, forced);
    QFETCH(int, checks);
    Till till;
    Gate gate;
    if (forced) {
        till.start();
        QCoro::waitFor(till.container.future(menuProvider));
        till.repository->gate = &gate;
        // Not awaited, because its fetch stays blocked until the gate opens further down and
        // waiting here would never end.
        runDetached(till.menu().forceRefresh(), QStringLiteral("test"));
    } else {
        till.repository->gate = &gate;
        till.start();
    }
    // Baselines taken while the load is blocked. The first load gives 1 fetch and 0 versions,
    // since the version is asked after the fetch; the forced reload gives 2 and 1.
    const int fetches = till.repository->fetches;
    const int versions = till.repository->versions;
    // Each call returns although the load is still blocked, so a check during a load is only noted
    // for later and does not wait for the load itself.
    for (int i = 0; i < checks; ++i)
        QCoro::waitFor(till.menu().refreshIfStale());
    QCOMPARE(till.repository->fetches, fetches);
    QCOMPARE(till.repository->versions, versions);

    // Cleared before the signal so that a later fetch would not block. The waiting fetch is
    // already suspended on the gate and still gets the signal.
    till.repository->gate = nullptr;
    emit gate.opened();
    // The load reads version "1"; one check after it, which finds the same.
    QTRY_COMPARE(till.repository->versions, versions + 2);
    // Lets pending events run, so that a second fetch wrongly started by the check would show in
    // the count below.
    QTest::qWait(0);
    QCOMPARE(till.repository->fetches, fetches);
    QCOMPARE(till.shown(), QStringList{"Momo"});
}

void TestMenuProvider::changedVersionSwapsSilently() {
    Till till;
    till.start();
    QCoro::waitFor(till.container.future(menuProvider));
    till.seen.clear();
    till.repository->nextVersion = QStringLiteral("2");
    till.repository->nextMenu = [] { return menuOf({"Momo", "Thali"}); };
    QCoro::waitFor(till.menu().refreshIfStale());

    QCOMPARE(till.seen.size(), 1); // straight to the new menu, no loading state between
    QVERIFY(!till.seen.first().isLoading());
    QCOMPARE(till.shown(), (QStringList{"Momo", "Thali"}));
    QCOMPARE(till.menu().lastVersion(), std::optional<QString>("2"));
}

void TestMenuProvider::noVersionChangesNothing() {
    Till till;
    till.start();
    QCoro::waitFor(till.container.future(menuProvider));
    till.repository->nextVersion = std::nullopt;
    QCoro::waitFor(till.menu().refreshIfStale());
    QCOMPARE(till.repository->fetches, 1);
    QCOMPARE(till.menu().lastVersion(), std::optional<QString>("1"));
}

void TestMenuProvider::failedReloadKeepsTheOldMenu() {
    LogCapture log;
    Till till;
    till.start();
    QCoro::waitFor(till.container.future(menuProvider));
    till.repository->nextVersion = QStringLiteral("2");
    till.repository->nextMenu = []() -> Menu { throw MenuLoadError("Could not load the menu (404)."); };
    QCoro::waitFor(till.menu().refreshIfStale());

    QCOMPARE(till.shown(), QStringList{"Momo"});
    // A failed background check goes to the log only. A failed forceRefresh, in contrast, puts the
    // error into the state.
    QVERIFY(!till.state().hasError());
    // The version moves on only together with its menu. Had "2" been stored here, the next check
    // would find no difference and the old menu would stay.
    QCOMPARE(till.menu().lastVersion(), std::optional<QString>("1"));
    QCOMPARE(log.messages("menu"), QStringList{"refresh failed: Could not load the menu (404)."});

    // The version still differs, so the next check tries again.
    till.repository->nextMenu = [] { return menuOf({"Biryani"}); };
    QCoro::waitFor(till.menu().refreshIfStale());
    // The first load, the failed reload and the retry.
    QCOMPARE(till.repository->fetches, 3);
    QCOMPARE(till.shown(), QStringList{"Biryani"});
}

void TestMenuProvider::versionReadFailedAtFirst() {
    Till till;
    till.repository->nextVersion = std::nullopt;
    till.start();
    QCoro::waitFor(till.container.future(menuProvider));
    QCOMPARE(till.menu().lastVersion(), std::nullopt);

    till.repository->nextVersion = QStringLiteral("1");
    QCoro::waitFor(till.menu().refreshIfStale());
    // With no version remembered, any version counts as a change, so the menu is fetched once more
    // even if it is the same.
    QCOMPARE(till.repository->fetches, 2);
    QCOMPARE(till.menu().lastVersion(), std::optional<QString>("1"));
}

void TestMenuProvider::forceRefresh() {
    Till till;
    till.start();
    QCoro::waitFor(till.container.future(menuProvider));
    Gate gate;
    till.repository->gate = &gate;
    till.repository->nextVersion = QStringLiteral("5");
    till.repository->nextMenu = [] { return menuOf({"Lassi"}); };
    till.seen.clear();

    // The task runs up to the gate inside this call, so the loading state can be checked before
    // anything is awaited.
    QCoro::Task<> reload = till.menu().forceRefresh();
    QVERIFY(till.state().isLoading());
    QCOMPARE(till.shown(), QStringList{"Momo"}); // the old menu stays while it loads
    emit gate.opened();
    QCoro::waitFor(reload);
    QCOMPARE(till.shown(), QStringList{"Lassi"});
    QCOMPARE(till.menu().lastVersion(), std::optional<QString>("5"));

    till.repository->gate = nullptr;
    till.repository->nextVersion = QStringLiteral("6");
    till.repository->nextMenu = []() -> Menu { throw std::runtime_error("Cannot reach the server."); };
    QCoro::waitFor(till.menu().forceRefresh());
    QVERIFY(till.state().hasError());
    QCOMPARE(till.shown(), QStringList{"Lassi"});
    // The fetch failed, so "6" was not taken over and the version still belongs to the menu on
    // screen.
    QCOMPARE(till.menu().lastVersion(), std::optional<QString>("5"));
}

void TestMenuProvider::restaurantChangeReloadsEvenOnAnEqualVersion() {
    Till till;
    till.start();
    QCoro::waitFor(till.container.future(menuProvider));
    till.repository->nextMenu = [] { return menuOf({"Pasta"}); };
    till.seen.clear();

    till.menu().reloadForRestaurant("r2");
    // Nothing of the other restaurant's menu stays on screen.
    QVERIFY(till.seen.first().isLoading());
    QVERIFY(!till.seen.first().hasValue());
    QCOMPARE(QCoro::waitFor(till.container.future(menuProvider)).products.first().name(),
             QStringLiteral("Pasta"));
    QCOMPARE(till.repository->fetches, 2);
    QCOMPARE(till.menu().restaurantId(), QStringLiteral("r2"));
    // Both restaurants answer version "1", so comparing versions would have kept the wrong menu.
    QCOMPARE(till.menu().lastVersion(), std::optional<QString>("1"));
}

void TestMenuProvider::restaurantChangeDropsOlderLoads() {
    Till till;
    till.start();
    QCoro::waitFor(till.container.future(menuProvider));
    Gate gate;
    till.repository->gate = &gate;
    till.repository->nextVersion = QStringLiteral("2");
    till.repository->nextMenu = [] { return menuOf({"Old place"}); };
    QCoro::Task<> stale = till.menu().refreshIfStale(); // waits in its fetch

    // Affects only fetches that start from here on. The older one is already suspended on the
    // gate, so the reload can overtake it.
    till.repository->gate = nullptr;
    till.repository->nextMenu = [] { return menuOf({"New place"}); };
    till.menu().reloadForRestaurant("r2");
    QTRY_COMPARE(till.shown(), QStringList{"New place"});
    emit gate.opened(); // the older fetch answers last and must not land
    // Runs the older load to its end, so the checks below see the state after its answer came in
    // and was dropped.
    QCoro::waitFor(stale);
    QCOMPARE(till.shown(), QStringList{"New place"});
    QCOMPARE(till.menu().lastVersion(), std::optional<QString>("2"));
}

void TestMenuProvider::visibleItemsFollow() {
    Till till;
    till.repository->nextMenu = [] {
        Menu menu = menuOf({"Momo", "Thali", "Masala Chai"});
        return menu;
    };
    QList<QStringList> shown;
    Subscription s = till.container.listen(
        visibleItemsProvider,
        [&](const MenuItems*, const MenuItems& items) {
            QStringList ids;
            for (const MenuItem& i : items)
                ids.append(i.id());
            shown.append(ids);
        },
        true);
    // Nothing is awaited before this: the scripted requests do not suspend, and the list is
    // expected to be complete as soon as listen returns.
    QCOMPARE(shown.last(), (QStringList{"momo", "thali", "masala chai"}));
    QCOMPARE(shown.last(), (QStringList{"momo", "thali", "masala chai"}));

    till.container.set(menuSearchProvider, QStringLiteral("ma"));
    QCOMPARE(shown.last(), QStringList{"masala chai"});
    const qsizetype before = shown.size();
    till.container.set(menuSearchProvider, QStringLiteral("ma  ")); // the same list: no new value
    QCOMPARE(shown.size(), before);

    // A failed reload keeps the last menu's items.
    till.repository->nextMenu = []() -> Menu { throw std::runtime_error("offline"); };
    QCoro::waitFor(till.menu().forceRefresh());
    // One item and not three, because the search "ma" is still set and filters the kept menu.
    QCOMPARE(till.container.read(visibleItemsProvider).size(), 1);
}

// The .moc include after this line is needed because Gate and TestMenuProvider declare Q_OBJECT in
// a .cpp file.
KELVANE_TEST_GUILESS_MAIN(TestMenuProvider)
#include "test_menu_provider.moc"
