// ctest-label: integration
// Pictures of the tables side in every look, against the fake restaurant server: the floor with a
// session whose lines have every status, the actions drawer and the action dialogs, the split bill,
// the QR panel, the history, the review panel with orders and waiter calls, and the table picker
// with a single free table. Every text shown must read against what is painted behind it.
#include "core/api/http_client.h"
#include "core/api/session_store_provider.h"
#include "core/state/provider_container.h"
#include "core/support/async_runner.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/guest/model/guest_requests.h"
#include "features/guest/review_panel.h"
#include "features/pos/order/model/selected_table.h"
#include "features/pos/table_picker/table_picker.h"
#include "features/table_bill/split_bill_panel.h"
#include "features/tables/action_dialogs.h"
#include "features/tables/custom_item_dialog.h"
#include "features/tables/history_drawer.h"
#include "features/tables/model/table_session.h"
#include "features/tables/table_qr_panel.h"
#include "features/tables/tables_screen.h"
#include "features/takeaway/model/takeaway_lists.h"
#include "features/takeaway/takeaway_items_dialog.h"
#include "features/takeaway/takeaway_screen.h"
#include "platform/memory_secure_store.h"
#include "screens/server_scene.h"
#include "support/fake_server.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QLabel>

#include "support/test_main.h"

// The four tests share the server, window and container of the scene and gather unreadable texts
// in m_faint, which each test judges in its last line. The routes are mostly opened by calling
// their show functions directly, so a dialog can be pictured without the taps that lead to it.
class TestScreensTables : public QObject, screens::ServerScene {
    Q_OBJECT

    TablesScreen* m_screen = nullptr;

    void back() { screens::closeTop(*m_host); }
    // Opens a route, pictures it and closes it again.
    void shootRoute(const QString& scene) {
        // Waits for any route, not for a certain one. A route left open by an earlier step would
        // be pictured under the wrong name, which is why each call closes what it pictured before
        // the next is opened.
        QTRY_VERIFY(m_host->topRoute());
        m_faint << screens::shoot(m_host.get(), scene);
        back();
    }
    void everyStatusOnT2();
    TableSession sessionOf(const QString& tableId) {
        // Blocks this function until the provider has its session. When there is none an empty
        // session is returned, and dialogs built from it would have no dishes to show.
        const std::optional<TableSession> session = QCoro::waitFor(c().future(tableSessionProvider(tableId)));
        return session.value_or(TableSession{});
    }

private slots:
    void initTestCase() { startServer(); }
    void cleanupTestCase() { QVERIFY(screens::writeIndex(QString::fromLatin1(metaObject()->className()))); }
    // The tests rewrite the server's tables, sessions and guest requests, and this runs before
    // each look, so one row's changes have to be undone here before the next row starts.
    void init() { startOver(); }
    void cleanup() { closeEverything(); }

    void tables_data() { screens::addLooks(); }
    void tables();
    void guests_data() { screens::addLooks(); }
    void guests();
    void picker_data() { screens::addLooks(); }
    void picker();
    void takeaway_data() { screens::addLooks(); }
    void takeaway();
};

// T2's session with a line in each status the kitchen gives, a complimentary one among them.
void TestScreensTables::everyStatusOnT2() {
    // The session is fetched in the form the server sends it, altered and posted back whole, so
    // fields this test knows nothing about are kept.
    const HttpReply reply =
        QCoro::waitFor(c().read(httpClientProvider)->get(QStringLiteral("/pos-tables/session/tbl-t2")));
    // Missing keys give empty objects instead of an error, so the emptiness check is what catches
    // a changed reply. Below it, an empty order list would go unnoticed.
    QJsonObject session = reply.body[QLatin1String("data")][QLatin1String("session")].toObject();
    QVERIFY(!session.isEmpty());
    QJsonArray orders = session.value(QLatin1String("orders")).toArray();
    QJsonObject first = orders.first().toObject();
    QJsonArray items = first.value(QLatin1String("orderItems")).toArray();
    // Copies the first dish and changes only its id and status. The ids must differ from each
    // other and from the server's own, so the status is part of them, as in "oi-extra-READY".
    for (const char* status : {"READY", "CANCELLED"}) {
        QJsonObject extra = items.first().toObject();
        extra[QLatin1String("id")] = QStringLiteral("oi-extra-") + QLatin1String(status);
        extra[QLatin1String("status")] = QLatin1String(status);
        items.append(extra);
    }
    // Qt's JSON objects and arrays are values, so what was read above are copies. Each changed
    // level has to be put back into the one around it: items into the order, the order into the
    // list, the list into the session.
    first[QLatin1String("orderItems")] = items;
    orders[0] = first;
    session[QLatin1String("orders")] = orders;
    m_server.control("POST", "/table-session", QJsonObject{{"tableId", "tbl-t2"}, {"session", session}});
}

void TestScreensTables::tables() {
    signIn();
    // Done before the screen is built, so the screen's first request for T2 already gets the added
    // lines.
    everyStatusOnT2();
    m_screen = new TablesScreen(c());
    openWindow(m_screen, true);
    // The floor must have reached its tiles before a table is selected. The selection is then made
    // through the provider, with no tap on a tile.
    QTRY_COMPARE_WITH_TIMEOUT(m_screen->shown().shows, FloorShows::tiles, screens::kServerWaitMs);
    c().set(selectedTableProvider, std::optional<QString>(QStringLiteral("tbl-t2")));
    // READY is one of the lines everyStatusOnT2() added, so its entry shows that the session's
    // dishes are on the screen and can be pictured.
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->findChild<QWidget*>(QStringLiteral("statusEntry_READY")),
                             screens::kServerWaitMs);
    m_faint << screens::shoot(m_host.get(), QStringLiteral("tables-session"));
    // A dish's status pill is small; the row around it takes the finger.
    QVERIFY(m_screen->findChild<QWidget*>(QStringLiteral("statusPill")));
    m_faint << screens::smallTapOwners(m_host.get(), QStringLiteral("statusPill"));

    auto* actions = m_screen->findChild<QAbstractButton*>(QStringLiteral("tableActions"));
    QVERIFY(actions);
    actions->click();
    shootRoute(QStringLiteral("table-actions"));

    // Read after the extra lines were added, so the item picker, the KOT picker, the split bill
    // and the history all work from the session with its added dishes.
    const TableSession session = sessionOf(QStringLiteral("tbl-t2"));
    const QString currency = c().read(sessionProvider)->currency;
    // Each dialog's task waits for an answer nobody gives here, so it is run detached and
    // shootRoute() ends it by closing the route.
    runDetached(askReason(m_screen, QStringLiteral("Cancel item"), QStringLiteral("Chicken Momo"),
                          QStringLiteral("Why is it cancelled?"),
                          {QStringLiteral("Guest changed mind"), QStringLiteral("Out of stock")},
                          QStringLiteral("Cancel item"), QStringLiteral("Keep it")),
                QStringLiteral("reason"));
    shootRoute(QStringLiteral("action-reason"));
    runDetached(showStatusChoice(m_screen, QStringLiteral("Chicken Momo"), QStringLiteral("2 x Fried"),
                                 {"PENDING", "PREPARING", "READY", "SERVED"}, QStringLiteral("PREPARING"),
                                 true, true),
                QStringLiteral("status"));
    shootRoute(QStringLiteral("action-status"));
    runDetached(pickQuantity(m_screen, QStringLiteral("How many?"), QStringLiteral("Chicken Momo"), 4),
                QStringLiteral("quantity"));
    shootRoute(QStringLiteral("action-quantity"));
    runDetached(pickTable(m_screen, c(), QStringLiteral("tbl-t2"), QStringLiteral("Move the dishes to"),
                          QStringLiteral("Move dishes")),
                QStringLiteral("table"));
    shootRoute(QStringLiteral("action-table"));
    // The item picker gets the whole session, the KOT picker below only its orders. Both are given
    // the currency because neither receives the container.
    runDetached(pickItems(m_screen, currency, session), QStringLiteral("items"));
    shootRoute(QStringLiteral("action-items"));
    runDetached(pickKot(m_screen, currency, session.orders), QStringLiteral("kot"));
    shootRoute(QStringLiteral("action-kot"));
    runDetached(showCustomItemDialog(m_screen, c(), QStringLiteral("tbl-t2"), QStringLiteral("T2")),
                QStringLiteral("custom item"));
    shootRoute(QStringLiteral("action-custom-item"));
    runDetached(showSplitBill(m_screen, c(), session), QStringLiteral("split bill"));
    shootRoute(QStringLiteral("split-bill"));
    runDetached(showHistoryDrawer(m_screen, session), QStringLiteral("history"));
    shootRoute(QStringLiteral("table-history"));
    runDetached(showTableQr(m_screen, c(), QStringLiteral("tbl-t2"), QStringLiteral("T2")),
                QStringLiteral("qr"));
    // shootRoute() waits for no more than the route. The panel is up before its code is ready, so
    // the test first waits until the button for a new code is enabled.
    auto* newCode = waitFor<QAbstractButton>(QStringLiteral("qrNewCode"));
    QVERIFY(newCode);
    QTRY_VERIFY_WITH_TIMEOUT(newCode->isEnabled(), screens::kServerWaitMs);
    QCOMPARE(newCode->property("variant").toString(), QStringLiteral("tonal"));
    QCOMPARE(newCode->property("glyph").toString(), QStringLiteral("refresh"));
    QCOMPARE(find(QStringLiteral("qrDone"))->property("variant").toString(), QStringLiteral("filled"));
    shootRoute(QStringLiteral("table-qr"));

    QVERIFY2(m_faint.isEmpty(), qPrintable(m_faint.join(u'\n')));
}

void TestScreensTables::guests() {
    signIn();
    // The orders and calls are placed before the shell opens, so the review panel finds them
    // waiting. The note is long on purpose: it has to wrap over several lines for the height check
    // below to mean anything.
    m_server.control(
        "POST", "/guest/order",
        QJsonObject{{"quiet", true},
                    {"note", "Birthday at this table: please bring the cake last, after the "
                             "mains are cleared, with one candle and the lights dimmed if you "
                             "can. Two of us are vegetarian, so no chicken on the shared plate."}});
    // A second order, for a table named outright where the first names none, so the panel is
    // pictured with more than one.
    m_server.control("POST", "/guest/order", QJsonObject{{"quiet", true}, {"tableId", "tbl-r1"}});
    m_server.control("POST", "/guest/call", QJsonObject{{"quiet", true}, {"reason", "BILL"}});
    m_server.control("POST", "/guest/call", QJsonObject{{"quiet", true}, {"note", "Two more glasses"}});
    openShell();
    runDetached(showReviewPanel(m_host->screen(), c()), QStringLiteral("review panel"));
    QVERIFY(waitFor<ReviewPanel>(QStringLiteral("reviewPanel")));
    QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("orderNote")), screens::kServerWaitMs);
    // Two cards, one for each call posted above: the one with a reason and the one with a free
    // note. The panel is looked up again on each try.
    QTRY_COMPARE_WITH_TIMEOUT(find<ReviewPanel>(QStringLiteral("reviewPanel"))->callCards().size(), 2,
                              screens::kServerWaitMs);
    // The note box is as high as its text needs on the first opening.
    auto* note = find<QLabel>(QStringLiteral("orderNote"));
    // The label's width is final only after the layout has settled, and the height its text needs
    // is worked out from that width. Measured earlier, the comparison could pass or fail by
    // chance.
    screens::settle(m_host.get());
    QVERIFY2(
        note->height() >= note->heightForWidth(note->width()),
        qPrintable(QStringLiteral("%1 < %2").arg(note->height()).arg(note->heightForWidth(note->width()))));
    m_faint << screens::shoot(m_host.get(), QStringLiteral("review-panel"));
    QVERIFY2(m_faint.isEmpty(), qPrintable(m_faint.join(u'\n')));
}

// A floor of one free table: the picker still lays its one tile out on the grid.
void TestScreensTables::picker() {
    signIn();
    QJsonArray one;
    // The one table is taken from the server's own list, not written by hand, so it has the fields
    // a real entry has. It must be stored before openShell(), as the floor is read from then on.
    for (const QJsonValue& table : m_server.data().value(QLatin1String("tables")).toArray())
        if (table[QLatin1String("id")] == QLatin1String("tbl-t7"))
            one.append(table);
    QVERIFY(m_server.setData(QStringLiteral("tables"), one));
    openShell();
    runDetached(showTableDrawer(m_host->screen(), c()), QStringLiteral("table picker"));
    QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("tableGrid")), screens::kServerWaitMs);
    m_faint << screens::shoot(m_host.get(), QStringLiteral("table-picker"));
    QVERIFY2(m_faint.isEmpty(), qPrintable(m_faint.join(u'\n')));
}

// The takeaway board with an order in each status, and the dishes of one.
void TestScreensTables::takeaway() {
    signIn();
    // This test builds its own window but keeps it in m_host, where the picture calls, find() and
    // the closing steps of the scene expect it.
    m_host = std::make_unique<RouteHost>();
    auto* board = new TakeawayScreen(c());
    m_host->resize(1400, 900);
    m_host->setScreen(board);
    screens::applyLook(m_host.get());
    m_host->show();
    RouteHost::setInstance(m_host.get());
    // Both lists are waited for before the picture, the orders and then their dishes, so the board
    // is not caught half filled. The orders are also checked because first() below needs at least
    // one.
    const QList<TakeawayOrder> orders = QCoro::waitFor(c().future(takeawayOrdersProvider));
    QVERIFY(!orders.isEmpty());
    QVERIFY(!QCoro::waitFor(c().future(takeawayLinesProvider)).isEmpty());
    screens::settle(m_host.get());
    m_faint << screens::shoot(m_host.get(), QStringLiteral("takeaway-board"));
    runDetached(showTakeawayItems(board, c(), orders.first()), QStringLiteral("takeaway dishes"));
    QVERIFY(waitFor<TakeawayItemsDialog>(QStringLiteral("takeawayItemsDialog")));
    // The dialog can be open while its dishes are still being fetched. A button inside it is the
    // sign that its content has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(
        !find(QStringLiteral("takeawayItemsDialog"))->findChildren<QAbstractButton*>().isEmpty(),
        screens::kServerWaitMs);
    m_faint << screens::shoot(m_host.get(), QStringLiteral("takeaway-dishes"));
    // As with the table session, the pill must be present or the check of its tap area would pass
    // with nothing looked at.
    QVERIFY(find(QStringLiteral("takeawayItemsDialog"))->findChild<QWidget*>(QStringLiteral("statusPill")));
    m_faint << screens::smallTapOwners(m_host.get(), QStringLiteral("statusPill"));
    QVERIFY2(m_faint.isEmpty(), qPrintable(m_faint.join(u'\n')));
}

KELVANE_TEST_MAIN(TestScreensTables)
#include "test_screens_tables.moc"
