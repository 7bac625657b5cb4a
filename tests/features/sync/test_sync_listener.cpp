// ctest-label: unit
// The sync listener over a fake link: what it passes on to the sync bus for each signal and each
// (re)connection, the retries while no token is stored, and how the link follows sign-in, hand-over,
// a change of restaurant and sign-out.

#include "features/sync/sync_listener.h"

#include "core/socket/sync_bus.h"
#include "core/socket/sync_signal.h"
#include "core/state/provider.h"
#include "core/state/timer_source.h"
#include "core/support/async_runner.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/menu/model/menu_provider.h"
#include "features/pos/order/model/cart.h"
#include "features/pos/order/model/selected_table.h"
#include "features/sync/sync_link.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTest>
#include <qcoro/qcorosignal.h>
#include "support/test_main.h"

using namespace std::chrono_literals;

namespace {

// Opens when told to, so that a test can act while connect() waits.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// Stands in for the socket. It notes the calls the listener makes, answers connect() from
// tokenStored, and delivers only what a test adds to its channels. It does not tie the two
// together: a channel still delivers after disconnect(), which lets the tests check that the
// listener itself has stopped listening.
class FakeLink : public SyncLink {
public:
    QStringList calls;        // "connect r1", "disconnect", in order
    bool tokenStored = true;  // what connect() answers
    bool holdConnect = false; // connect() waits for gate.opened()
    Gate gate;
    BroadcastChannel<SyncSignal> signalChannel;
    BroadcastChannel<bool> connectionChannel;
    BroadcastChannel<QString> refusalChannel;

    // The id is taken by value because the coroutine may be suspended at the gate, where a
    // reference could outlive the caller's string. The call is noted before the wait, so a held
    // connect already shows in the list.
    QCoro::Task<bool> connect(QString restaurantId) override {
        calls.append(QStringLiteral("connect ") + restaurantId);
        if (holdConnect)
            co_await qCoro(&gate, &Gate::opened);
        co_return tokenStored;
    }
    QCoro::Task<void> disconnect() override {
        calls.append(QStringLiteral("disconnect"));
        // The co_return is what makes this function a coroutine; without it there would be no task
        // to hand back.
        co_return;
    }
    BroadcastStream<SyncSignal> syncSignals() const override { return signalChannel.stream(); }
    BroadcastStream<bool> connection() const override { return connectionChannel.stream(); }
    BroadcastStream<QString> refusals() const override { return refusalChannel.stream(); }

    // The trailing space matters: filter() looks for the text anywhere, and "disconnect" contains
    // "connect" but not "connect ".
    int connects() const { return int(calls.filter(QStringLiteral("connect ")).size()); }
};

// Each fetch makes a menu with a single product, numbered in order, so the id on screen tells
// which load it came from. Both coroutines finish without waiting for anything.
class CountingRepository : public MenuRepository {
public:
    int fetches = 0;
    int versionChecks = 0;
    // Unlike the two counters above, this one is not cleared by forget(). The load in Till's
    // constructor is itm-1, so the first reload in a test is itm-2.
    int menus = 0; // every menu made, for telling them apart
    QString serverVersion = QStringLiteral("1");
    QCoro::Task<Menu> fetch() override {
        ++fetches;
        Menu menu;
        MenuItem::Fields f;
        f.id = QStringLiteral("itm-%1").arg(++menus);
        menu.products.append(MenuItem(std::move(f)));
        co_return menu;
    }
    QCoro::Task<std::optional<QString>> version() override {
        ++versionChecks;
        co_return std::optional<QString>(serverVersion); // a copy: see core/support/COROUTINES.md
    }
};

// Two sessions made here differ only in restaurant and user name, so whatever the listener does on
// a change must come from one of those.
PosSession cashierOf(const QString& restaurantId, const QString& username = QStringLiteral("cashier")) {
    PosSession session;
    session.username = username;
    session.roleKind = QStringLiteral("CASHIER");
    session.permissions = {QStringLiteral("MANAGE_CHECKOUT"), QStringLiteral("READ_TABLES")};
    session.restaurantId = restaurantId;
    session.enableTableService = true;
    session.enableTakeaway = true;
    return session;
}

MenuItem dish(const QString& id) {
    MenuItem::Fields f;
    f.id = id;
    return MenuItem(std::move(f));
}

// Delivers what the link's streams and the state container have posted to the event loop.
void deliver() {
    // This handles what is already posted and does not wait for time to pass. Where a result may
    // take longer, the tests use the QTRY macros.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents();
}

// The set-up shared by the tests: a signed-in container with the fake link and menu in place of
// the real ones, and a record of what reaches the bus. The helpers that change the session or feed
// the link also deliver the posted events, so a test can compare right after them.
struct Till {
    ManualTimerSource timers;
    std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
    std::shared_ptr<CountingRepository> menu = std::make_shared<CountingRepository>();
    QList<SyncChange> changes; // what reached the bus, in order
    std::unique_ptr<ProviderContainer> c;
    // An opaque handle: the subscription lasts as long as it is held.
    std::shared_ptr<void> busWatch;
    // Becomes null by itself when a test deletes the listener early, so the delete in the
    // destructor then does nothing.
    QPointer<SyncListener> listener;

    // The overrides and the bus subscription capture this, so a Till has to stay where it was
    // built.
    Till() {
        c = std::make_unique<ProviderContainer>(
            std::vector<Override>{
                syncLinkProvider.overrideWith([this](Ref&) -> std::shared_ptr<SyncLink> { return link; }),
                menuRepositoryProvider.overrideWith(
                    [this](Ref&) -> std::shared_ptr<MenuRepository> { return menu; }),
            },
            &timers);
        busWatch =
            c->read(syncBusProvider)->subscribe([this](const SyncChange& change) { changes << change; });
        // Signed in to r1, with the menu on screen as in the selling shell.
        c->set(sessionProvider, cashierOf(QStringLiteral("r1")));
        // The first load has to be over before the counters are cleared. Otherwise it would be
        // counted as a reload caused by the listener.
        QCoro::waitFor(c->future(menuProvider));
        forget();
    }
    // The listener comes up and opens the link for r1.
    void start() {
        // It gets no parent, so the destructor below or the test itself has to delete it.
        listener = new SyncListener(*c);
        deliver();
    }
    // The listener refers to the container and goes first, then the bus subscription, and the
    // container last.
    ~Till() {
        delete listener.data();
        busWatch.reset();
        c.reset();
    }

    int everythings() const {
        return int(
            std::count_if(changes.begin(), changes.end(), [](const SyncChange& c) { return c.everything; }));
    }

    void signIn(const QString& restaurantId, const QString& username = QStringLiteral("cashier")) {
        c->set(sessionProvider, cashierOf(restaurantId, username));
        deliver();
    }
    void signOut() {
        c->set(sessionProvider, std::nullopt);
        deliver();
    }
    // With false this reports a drop or a failed attempt; both reach the listener as the same
    // value.
    void connected(bool up = true) {
        link->connectionChannel.add(up);
        deliver();
    }
    void send(const SyncSignal& signal) {
        link->signalChannel.add(signal);
        deliver();
    }
    // A till whose link to r1 came up; the first reload is behind it.
    void online() {
        start();
        connected();
        forget();
    }
    // The link's calls are kept, so the lists the tests compare still begin with "connect r1"
    // after online().
    void forget() {
        changes.clear();
        menu->fetches = 0;
        menu->versionChecks = 0;
    }
    // Covers the bus and the menu's version checks only. Calls on the link are compared
    // separately.
    bool quiet() const { return changes.isEmpty() && menu->versionChecks == 0; }
};

// Goes through the real parser, so the rows also cover how a payload is read. Text that is not
// JSON would give an empty object.
SyncSignal signalOf(const QByteArray& json) {
    return SyncSignal::fromJson(QJsonDocument::fromJson(json).object());
}

} // namespace

class TestSyncListener : public QObject {
    Q_OBJECT

private slots:
    void signalIsPassedOnAsItCame_data();
    void signalIsPassedOnAsItCame();
    void inventoryReloadsTheMenuOnlyOnANewVersion_data();
    void inventoryReloadsTheMenuOnlyOnANewVersion();
    void everyConnectionReloadsEverything();
    void aLinkThatKeepsFailingShows();

    void aFailingFollowerLeavesTheOthers();

    void retriesUntilATokenIsStored();
    void signingOutCancelsTheRetries();
    void handOverWithinTheRestaurantKeepsTheLink();
    void anotherRestaurantReconnectsAndStartsOver();
    void signingOutClosesTheLink();
    void anotherRestaurantWithoutTokenDropsTheOldLink();
    void sessionChangesDuringConnectAreActedOnInOrder_data();
    void sessionChangesDuringConnectAreActedOnInOrder();
    void aGoneListenerLeavesEverythingAlone();
};

// The last column is how many version checks the signal causes: one when the scopes hold
// "inventory", however many others come with it, and none otherwise.
void TestSyncListener::signalIsPassedOnAsItCame_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("scopes");
    QTest::addColumn<QString>("tableId"); // "" for none
    QTest::addColumn<int>("menuChecks");

    QTest::newRow("tables for t7") << QByteArray(R"({"scopes":["tables"],"tableId":"t7"})")
                                   << QStringList{"tables"} << "t7" << 0;
    QTest::newRow("kot without a table")
        << QByteArray(R"({"scopes":["kot"]})") << QStringList{"kot"} << "" << 0;
    QTest::newRow("a number for the table")
        << QByteArray(R"({"scopes":["tables"],"tableId":7})") << QStringList{"tables"} << "7" << 0;
    QTest::newRow("inventory") << QByteArray(R"({"scopes":["inventory"]})") << QStringList{"inventory"} << ""
                               << 1;
    QTest::newRow("all six at once")
        << QByteArray(R"({"scopes":["tables","orders","kot","reviews","waiterCalls","inventory"]})")
        << QStringList{"tables", "orders", "kot", "reviews", "waiterCalls", "inventory"} << "" << 1;
    // Exact case only: the followers match "inventory", never "Inventory".
    QTest::newRow("Inventory with a capital")
        << QByteArray(R"({"scopes":["Inventory"]})") << QStringList{"Inventory"} << "" << 0;
    // The unusable scopes come out empty, but the table is kept and the change is still passed on.
    QTest::newRow("scopes that are not a list")
        << QByteArray(R"({"scopes":"tables","tableId":"t7"})") << QStringList{} << "t7" << 0;
}

void TestSyncListener::signalIsPassedOnAsItCame() {
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, scopes);
    QFETCH(QString, tableId);
    QFETCH(int, menuChecks);

    Till till;
    till.online();
    till.send(signalOf(payload));

    QCOMPARE(till.changes.size(), 1);
    QCOMPARE(till.changes[0].scopes, scopes);
    // An absent table and an empty one look the same here, which is why "" can stand for none in
    // the rows.
    QCOMPARE(till.changes[0].tableId.value_or(QString()), tableId);
    QVERIFY(!till.changes[0].everything);
    QTRY_COMPARE(till.menu->versionChecks, menuChecks);

    // Nothing is coalesced: the same signal again is passed on again.
    till.send(signalOf(payload));
    QCOMPARE(till.changes.size(), 2);
}

void TestSyncListener::inventoryReloadsTheMenuOnlyOnANewVersion_data() {
    QTest::addColumn<QString>("serverVersion");
    QTest::addColumn<int>("fetches");
    QTest::newRow("same version") << "1" << 0;
    QTest::newRow("new version") << "2" << 1;
}

void TestSyncListener::inventoryReloadsTheMenuOnlyOnANewVersion() {
    QFETCH(QString, serverVersion);
    QFETCH(int, fetches);

    Till till;
    till.online();
    // Set only after online(), because the first connection checks the version too. Set earlier,
    // the new version would have been picked up there and its fetch cleared away by forget().
    till.menu->serverVersion = serverVersion;
    till.send(signalOf(R"({"scopes":["inventory"]})"));

    QTRY_COMPARE(till.menu->versionChecks, 1);
    QCOMPARE(till.menu->fetches, fetches);
    // itm-1 is the menu loaded by the constructor. A new version makes exactly one more, itm-2.
    QCOMPARE(till.c->read(menuProvider).value().products.first().id(),
             fetches ? QStringLiteral("itm-2") : QStringLiteral("itm-1"));
}

void TestSyncListener::everyConnectionReloadsEverything() {
    Till till;
    till.start();
    QVERIFY(till.quiet()); // connecting is not being connected

    // Nothing is cleared between the rounds, so the totals equal the round number: one change and
    // one check after the first, two of each after the second.
    for (int round = 1; round <= 2; ++round) { // the first connection, then a reconnection
        till.connected(true);
        QCOMPARE(till.changes.size(), round);
        QVERIFY(till.changes.last().everything);
        QVERIFY(till.changes.last().scopes.isEmpty()); // no scope: the review bell stays quiet
        QTRY_COMPARE(till.menu->versionChecks, round);

        till.connected(false); // a drop reloads nothing
        QCOMPARE(till.changes.size(), round);
    }
    QCOMPARE(till.menu->fetches, 0); // the version did not move
    // Coming back after a drop is the link's own work; the listener does not call connect() again.
    QCOMPARE(till.link->calls, QStringList{"connect r1"});
}

void TestSyncListener::aLinkThatKeepsFailingShows() {
    Till till;
    till.online();
    // Reads the provider anew on each call, as its value changes during the test.
    const auto failing = [&] { return till.c->read(liveLinkFailingProvider); };
    QVERIFY(!failing());

    // A drop that comes back at once is not worth a word.
    till.connected(false);
    till.connected(true);
    QVERIFY(!failing());

    // A drop and failed attempts after it: the chip shows it from the third in a row.
    till.connected(false);
    till.connected(false);
    // Two in a row so far. The earlier drop does not count, because the connection after it
    // started the count again; otherwise this would be the third.
    QVERIFY(!failing());
    till.connected(false);
    QVERIFY(failing());
    till.connected(false);
    QVERIFY(failing());

    till.connected(true);
    QVERIFY(!failing());

    // Signing out ends it with the link.
    for (int i = 0; i < 3; ++i)
        till.connected(false);
    // Makes sure the state is on before signing out, or the last check would prove nothing.
    QVERIFY(failing());
    till.signOut();
    QVERIFY(!failing());
}

void TestSyncListener::aFailingFollowerLeavesTheOthers() {
    Till till;
    till.online();
    // Subscribed ahead of the follower below, so an exception that got out of the bus would keep
    // that one from being called.
    std::shared_ptr<void> failing = till.c->read(syncBusProvider)->subscribe([](const SyncChange&) {
        throw std::runtime_error("takeaway orders are gone");
    });
    int after = 0;
    std::shared_ptr<void> later =
        till.c->read(syncBusProvider)->subscribe([&](const SyncChange&) { ++after; });
    QStringList reported;
    // A failed QCOMPARE returns from the test at once, so the hook is removed by a destructor. It
    // is declared after the list the hook writes to, and therefore runs before that list is gone.
    const struct HookReset {
        ~HookReset() { setUncaughtErrorHook({}); }
    } hookReset;
    setUncaughtErrorHook(
        [&](const QString& what, const QString& message) { reported << what + ": " + message; });

    till.send(signalOf(R"({"scopes":["orders","inventory"]})"));
    till.connected();
    // One call for the signal and one for the connection. Both also lead to a version check, the
    // first through "inventory" and the second because everything reloads.
    QCOMPARE(after, 2);
    QCOMPARE(till.changes.size(), 2);
    QTRY_COMPARE(till.menu->versionChecks, 2);
    QCOMPARE(reported, (QStringList{"sync: takeaway orders are gone", "sync: takeaway orders are gone"}));
}

void TestSyncListener::retriesUntilATokenIsStored() {
    Till till;
    till.link->tokenStored = false;
    till.start();
    QCOMPARE(till.link->connects(), 1);

    int attempts = 1;
    // The wait doubles from 3 s to 12 s and then stays at 30 s. Each step is tried 1 ms early,
    // where nothing may happen, and then exactly on time. The six steps bring the attempts from 1
    // to 7.
    for (const auto delay : {3s, 6s, 12s, 30s, 30s, 30s}) {
        till.timers.advance(delay - 1ms);
        QCOMPARE(till.link->connects(), attempts);
        till.timers.advance(1ms);
        QCOMPARE(till.link->connects(), ++attempts);
    }

    // The token is there now: the next attempt opens the link and the retries stop.
    till.link->tokenStored = true;
    till.timers.advance(30s);
    QCOMPARE(till.link->connects(), ++attempts);
    // No timer is left after a successful attempt, so even ten more minutes bring no further
    // connect.
    QCOMPARE(till.timers.pendingCount(), 0);
    till.timers.advance(10min);
    QCOMPARE(till.link->connects(), attempts);
    QVERIFY(!till.link->calls.contains("disconnect"));

    // And the link is listened to.
    till.connected();
    QCOMPARE(till.everythings(), 1);
}

void TestSyncListener::signingOutCancelsTheRetries() {
    Till till;
    till.link->tokenStored = false;
    till.start();
    till.timers.advance(3s);
    till.timers.advance(6s);
    // One attempt at the start, one after 3 s and one after 6 s more. The next would be due in 12
    // s, and signing out has to take that timer away.
    QCOMPARE(till.link->connects(), 3);

    till.signOut();
    QCOMPARE(till.timers.pendingCount(), 0);
    till.timers.advance(10min);
    QCOMPARE(till.link->connects(), 3);
    QVERIFY(!till.link->calls.contains("disconnect")); // nothing was open

    // Signing in again starts the ladder from its first step.
    till.signIn("r1");
    QCOMPARE(till.link->connects(), 4);
    // 3 s is enough only if the ladder began anew; carried on from before, the wait would be 12 s.
    till.timers.advance(3s);
    QCOMPARE(till.link->connects(), 5);
}

void TestSyncListener::handOverWithinTheRestaurantKeepsTheLink() {
    Till till;
    till.online();
    // Two of one dish, so the count of 2 further down shows that the cart survived the change of
    // user.
    till.c->notifier(cartProvider).add(dish("a"), std::nullopt, {}, 2);

    till.signIn("r1", QStringLiteral("trainee"));

    QCOMPARE(till.link->calls, QStringList{"connect r1"});
    QCOMPARE(till.c->read(cartProvider).count(), 2);
    QCOMPARE(till.menu->fetches, 0);
    till.send(signalOf(R"({"scopes":["tables"]})"));
    // Exactly one change: the listener still hears the link, and has not subscribed a second time.
    QCOMPARE(till.changes.size(), 1);
}

void TestSyncListener::anotherRestaurantReconnectsAndStartsOver() {
    Till till;
    till.online();
    till.c->notifier(cartProvider).add(dish("a"), std::nullopt, {}, 2);
    till.c->set(selectedTableProvider, QStringLiteral("t3"));

    till.signIn("r2");

    // There is no "disconnect" between the two: when the second connect succeeds, the listener
    // does not close the first link itself.
    QCOMPARE(till.link->calls, (QStringList{"connect r1", "connect r2"}));
    QVERIFY(till.c->read(cartProvider).isEmpty());
    QCOMPARE(till.c->read(selectedTableProvider), std::nullopt);
    // The menu loads anew although the server's version text is the same.
    QTRY_COMPARE(till.menu->fetches, 1);
    // The fetch is counted as it begins, so the test also waits for the load to settle before it
    // reads the menu.
    QTRY_VERIFY(!till.c->read(menuProvider).isLoading());
    QCOMPARE(till.c->read(menuProvider).value().products.first().id(), QStringLiteral("itm-2"));
    QCOMPARE(till.c->notifier(menuProvider).restaurantId(), QStringLiteral("r2"));

    // The new restaurant's link is listened to.
    till.forget();
    till.connected();
    // One and not two, so the subscription made for the first restaurant no longer passes things
    // on.
    QCOMPARE(till.everythings(), 1);
}

void TestSyncListener::signingOutClosesTheLink() {
    Till till;
    till.online();

    till.signOut();
    QCOMPARE(till.link->calls, (QStringList{"connect r1", "disconnect"}));

    // What the link still delivers reloads nothing.
    till.send(signalOf(R"({"scopes":["tables","reviews"]})"));
    till.connected();
    // The fake goes on delivering after disconnect(), so silence here means the listener has let
    // go of the channels.
    QVERIFY(till.quiet());

    till.signIn("r1");
    QCOMPARE(till.link->calls, (QStringList{"connect r1", "disconnect", "connect r1"}));
}

// The attempt for r2 finds no token while the link for r1 is still up. The listener then has to
// close that link itself and start the retries for r2.
void TestSyncListener::anotherRestaurantWithoutTokenDropsTheOldLink() {
    Till till;
    till.online();
    till.link->tokenStored = false;

    till.signIn("r2");

    // The first restaurant's link must not go on feeding the second one's screens.
    QCOMPARE(till.link->calls, (QStringList{"connect r1", "connect r2", "disconnect"}));
    // The change of restaurant loads the menu anew. That load has to finish before the counters
    // are cleared, or it could disturb the check for quiet.
    QTRY_VERIFY(!till.c->read(menuProvider).isLoading()); // r2's menu
    till.forget();
    till.send(signalOf(R"({"scopes":["orders"]})"));
    till.connected();
    QVERIFY(till.quiet());

    till.link->tokenStored = true;
    // The failed attempt for r2 was the first of its own ladder, so the retry comes after 3 s.
    till.timers.advance(3s);
    QCOMPARE(till.link->calls.last(), QStringLiteral("connect r2"));
    till.connected();
    QCOMPARE(till.everythings(), 1);

    // Signing out closes the new link.
    till.signOut();
    QCOMPARE(till.link->calls.last(), QStringLiteral("disconnect"));
}

// In each row the change arrives while the connect for r1 is still waiting. Once that has
// finished, the listener acts on the session as it then stands, and for the same restaurant there
// is nothing left to do.
void TestSyncListener::sessionChangesDuringConnectAreActedOnInOrder_data() {
    QTest::addColumn<QString>("next"); // "" signs out
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("sign-out") << "" << QStringList{"connect r1", "disconnect"};
    QTest::newRow("another restaurant") << "r2" << QStringList{"connect r1", "connect r2"};
    QTest::newRow("same restaurant") << "r1" << QStringList{"connect r1"};
}

void TestSyncListener::sessionChangesDuringConnectAreActedOnInOrder() {
    QFETCH(QString, next);
    QFETCH(QStringList, calls);

    Till till;
    // Has to be set before start(), which makes the first connect.
    till.link->holdConnect = true;
    till.start();
    QCOMPARE(till.link->calls, QStringList{"connect r1"});

    if (next.isEmpty())
        till.signOut();
    else
        till.signIn(next, QStringLiteral("trainee"));
    QCOMPARE(till.link->calls, QStringList{"connect r1"}); // nothing overlaps a running connect

    // Released before the gate opens, so that the connect to r2 that may follow does not wait for
    // a second signal.
    till.link->holdConnect = false;
    emit till.link->gate.opened();
    deliver();
    QCOMPARE(till.link->calls, calls);
}

void TestSyncListener::aGoneListenerLeavesEverythingAlone() {
    {
        Till till;
        till.online();
        // The link is up at this point. Whatever arrives afterwards, sign-out included, finds
        // nobody to act on it.
        delete till.listener.data();

        till.send(signalOf(R"({"scopes":["tables","reviews","inventory"]})"));
        till.connected();
        till.signOut();
        QVERIFY(till.quiet());
        QCOMPARE(till.link->calls, QStringList{"connect r1"}); // the link belongs to the run
    }
    {
        Till till;
        till.link->tokenStored = false;
        till.start();
        // The failed first attempt has left one retry waiting. Deleting the listener has to cancel
        // it, or the timer would fire for an object that is gone.
        QCOMPARE(till.timers.pendingCount(), 1);
        delete till.listener.data();

        QCOMPARE(till.timers.pendingCount(), 0);
        till.timers.advance(10min);
        QCOMPARE(till.link->connects(), 1);
    }
}

KELVANE_TEST_GUILESS_MAIN(TestSyncListener)
#include "test_sync_listener.moc"
