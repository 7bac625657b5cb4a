// ctest-label: widget
// The KOT and whole-table status flows driven like a cashier would: which statuses they offer, the
// reason a cancellation asks, the one call each makes and its toast, and who gets no dialog at all.

#include "features/tables/status_flows.h"

#include "core/reusable_widget/app_toast.h"
#include "core/state/provider_container.h"
#include "core/support/app_clock.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/tables/action_dialogs.h"
#include "features/tables/model/table_action_runner.h"
#include "features/tables/model/table_actions.h"

#include <QLabel>
#include <QTest>

#include "support/test_main.h"
#include <memory>


namespace {

// Opens the KOT and whole-table status dialogs on hand-built orders and records what they would
// send. A container override puts this recorder behind the table actions provider, and each call
// becomes one string holding its kind, id, status, reason and table. A test signs in with chosen
// permissions, starts a dialog as a coroutine, clicks its buttons and awaits the flow, then
// compares the recorded strings and the toast. Signing in must come before the dialog opens,
// because the permissions decide which tiles it offers and whether it opens at all.
class FlowRecordingActions : public TableActions {
public:
    explicit FlowRecordingActions(ProviderContainer* container) : TableActions(nullptr, container) {}

    // In the order the calls were made; comparing the whole list also catches a call made twice.
    QStringList calls;

    // Writes the call down and finishes without suspending. A missing reason is written as "-", so
    // serving KOT 12 reads "kot ord-12 SERVED - tbl-4".
    QCoro::Task<void> setKotStatus(QString orderId, QString status, std::optional<QString> reason,
                                   QString tableId) override {
        calls.append("kot " + orderId + " " + status + " " + reason.value_or("-") + " " + tableId);
        co_return;
    }
    // Same form with the prefix "session", so a flow that called the wrong one of the two would
    // show in the comparison.
    QCoro::Task<void> setSessionStatus(QString sessionId, QString status, std::optional<QString> reason,
                                       QString tableId) override {
        calls.append("session " + sessionId + " " + status + " " + reason.value_or("-") + " " + tableId);
        co_return;
    }
};

// The quantity is the number of units on the line; the dialogs' subtitles add these up.
SessionItem unit(const QString& id, const QString& status, int quantity = 1) {
    SessionItem item;
    item.id = id;
    item.name = QStringLiteral("Dish ") + id;
    item.quantity = quantity;
    item.price = 100;
    item.status = status;
    return item;
}

// The id and the number differ on purpose of the checks: "ord-12" shows up in recorded calls, "12"
// in titles and toasts.
SessionOrder kot(QList<SessionItem> items) {
    SessionOrder order;
    order.id = QStringLiteral("ord-12");
    order.orderNumber = QStringLiteral("12");
    order.items = std::move(items);
    return order;
}

// A session with a single order. The merged flag changes the subtitle's wording to the shared
// bill.
TableSession table(QList<SessionItem> items, bool merged = false) {
    TableSession s;
    s.id = QStringLiteral("ses-4");
    s.tableId = QStringLiteral("tbl-4");
    s.name = QStringLiteral("T4");
    s.isMerged = merged;
    s.orders = {kot(std::move(items))};
    return s;
}

// The first permission lets the dialogs open, the second adds the CANCELLED tile.
const QStringList kEverything = {"MANAGE_ORDERS", "CANCEL_ORDER_ITEM"};

} // namespace

class TestStatusFlows : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<ProviderContainer::Scope> m_scope;
    std::unique_ptr<RouteHost> m_host;
    // Set anew by each init and not deleted by this class.
    QLabel* m_screen = nullptr;
    std::shared_ptr<FlowRecordingActions> m_actions;

    // Replaces the whole session, so permissions from an earlier call do not linger.
    void signIn(const QStringList& permissions) {
        PosSession cashier;
        cashier.name = QStringLiteral("Asha Rai");
        cashier.permissions = permissions;
        m_container->set(sessionProvider, cashier);
    }
    // Null when no route is open or the top one holds no status choice. Tests wait for it to
    // become non-null before reading from it.
    StatusChoiceDialog* choice() {
        Route* route = m_host->topRoute();
        return route ? route->findChild<StatusChoiceDialog*>() : nullptr;
    }
    // The status behind each tile, in the order shown: "statusTile_READY" gives "READY". The
    // dialog must already be open, as the result of choice() is used unchecked.
    QStringList tileWords() {
        QStringList words;
        for (QAbstractButton* tile : choice()->tiles())
            words.append(tile->objectName().mid(QStringLiteral("statusTile_").size()));
        return words;
    }
    // Waits for the button in whichever route is on top, so it can be called straight after a
    // dialog is started or a step is answered.
    void tap(const QString& name) {
        QAbstractButton* button = nullptr;
        QTRY_VERIFY((button = m_host->topRoute() ? m_host->topRoute()->findChild<QAbstractButton*>(name)
                                                 : nullptr) != nullptr);
        button->click();
    }
    // Empty when no toast is up, so a missing toast fails the comparison instead of reading
    // through null.
    static QString toast() { return AppToast::current() ? AppToast::current()->message() : QString(); }

private slots:
    void init();
    void cleanup();

    void kotOffers_data();
    void kotOffers();
    void kotStatusIsOneCall();
    void kotCancelAsksWhy();
    void markAllOffers_data();
    void markAllOffers();
    void markAllReady();
    void markAllCancelOnTheSharedBill();
    void noDialog_data();
    void noDialog();
    void closingEndsQuietly();
};

void TestStatusFlows::init() {
    m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
        tableActionsProvider.overrideWith([this](Ref& ref) {
            // Kept under its own type so tests can read the calls, while the container sees only
            // the base type.
            m_actions = std::make_shared<FlowRecordingActions>(&ref.container());
            return std::shared_ptr<TableActions>(m_actions);
        }),
    });
    m_scope = std::make_unique<ProviderContainer::Scope>(*m_container);
    m_host = std::make_unique<RouteHost>();
    m_screen = new QLabel(QStringLiteral("Tables"));
    m_host->resize(1280, 860);
    m_host->setScreen(m_screen);
    m_host->show();
    RouteHost::setInstance(m_host.get());
    // The recorder is made only when the provider is first read. Without this, a test where no
    // action is sent would read the calls through a null pointer.
    m_container->read(tableActionsProvider);
}

void TestStatusFlows::cleanup() {
    // The toast is shared by the whole program. Moving the clock on makes it due, so it does not
    // carry over into the next test's checks.
    AppClock::advance(std::chrono::seconds(10));
    AppToast::dismissIfDue();
    // Cleared first, so nothing can reach the host through the shared pointer while it is torn
    // down. The widgets then go before the scope and container they were used with.
    RouteHost::setInstance(nullptr);
    m_host.reset();
    m_scope.reset();
    m_container.reset();
    m_actions.reset();
}

// Cancelled units are left out of the count: one ready unit beside two cancelled ones reads "all 1
// item", while 2 pending and 1 served read "all 3 items". The CANCELLED tile needs its permission,
// and PENDING is not offered for a KOT.
void TestStatusFlows::kotOffers_data() {
    QTest::addColumn<QStringList>("permissions");
    QTest::addColumn<QList<SessionItem>>("items");
    QTest::addColumn<QStringList>("tiles");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<int>("columns");
    QTest::newRow("three tiles, one unit")
        << QStringList{"MANAGE_ORDERS"} << QList<SessionItem>{unit("a", "READY"), unit("b", "CANCELLED", 2)}
        << QStringList{"PREPARING", "READY", "SERVED"} << "Applies to all 1 item on this ticket." << 2;
    QTest::newRow("four with cancel, several units")
        << kEverything << QList<SessionItem>{unit("a", "PENDING", 2), unit("b", "SERVED")}
        << QStringList{"PREPARING", "READY", "SERVED", "CANCELLED"}
        << "Applies to all 3 items on this ticket." << 2;
}

// Checks the tiles with their order, the layout and the wording, then closes the dialog to show
// that looking costs no call.
void TestStatusFlows::kotOffers() {
    QFETCH(QStringList, permissions);
    QFETCH(QList<SessionItem>, items);
    QFETCH(QStringList, tiles);
    QFETCH(QString, subtitle);
    QFETCH(int, columns);
    signIn(permissions);
    QCoro::Task<void> flow = showKotStatusDialog(m_screen, *m_container, kot(items), QStringLiteral("tbl-4"));
    QTRY_VERIFY(choice());
    QCOMPARE(tileWords(), tiles);
    QCOMPARE(choice()->columns(), columns);
    QCOMPARE(choice()->findChild<QLabel*>("statusTitle")->text(), QStringLiteral("KOT 12"));
    QCOMPARE(choice()->findChild<QLabel*>("statusSubtitle")->text(), subtitle);
    tap(QStringLiteral("statusClose"));
    QCoro::waitFor(std::move(flow));
    QVERIFY(m_actions->calls.isEmpty());
}

// Two units on the ticket still make one call, which names the order and not its items. The "-"
// shows that no reason was asked for or sent.
void TestStatusFlows::kotStatusIsOneCall() {
    signIn(kEverything);
    QCoro::Task<void> flow =
        showKotStatusDialog(m_screen, *m_container, kot({unit("a", "PENDING", 2)}), QStringLiteral("tbl-4"));
    tap(QStringLiteral("statusTile_SERVED"));
    QCoro::waitFor(std::move(flow));
    QCOMPARE(m_actions->calls, QStringList{"kot ord-12 SERVED - tbl-4"});
    QCOMPARE(toast(), QStringLiteral("KOT 12 updated."));
    // By the time the flow has ended, the floor no longer counts as having an action in progress.
    QVERIFY(!floorActionRunning());
}

// Picking CANCELLED brings up the reason panel, and the call goes out only after a reason is
// confirmed. The 2 in the question is the number of units, as the ticket has a single line.
void TestStatusFlows::kotCancelAsksWhy() {
    signIn(kEverything);
    QCoro::Task<void> flow =
        showKotStatusDialog(m_screen, *m_container, kot({unit("a", "PENDING", 2)}), QStringLiteral("tbl-4"));
    tap(QStringLiteral("statusTile_CANCELLED"));
    QTRY_VERIFY(m_host->topRoute() && m_host->topRoute()->findChild<QWidget*>("reasonPanel"));
    QWidget* panel = m_host->topRoute()->findChild<QWidget*>("reasonPanel");
    QVERIFY(panel->findChild<QLabel*>() != nullptr);
    // Gathers every label's text so the check does not depend on label names; the joined list is
    // printed if the wording is missing.
    QStringList texts;
    for (QLabel* label : panel->findChildren<QLabel*>())
        texts.append(label->text());
    QVERIFY2(texts.contains(QStringLiteral("Cancel all 2?")), qPrintable(texts.join(" | ")));
    QVERIFY(texts.contains(QStringLiteral(
        "Every line on KOT 12 comes off the bill and stops billing. The reason is kept for the owner.")));
    // The chip's text travels with the call: this one gives "Kitchen error", where chip 0 gives
    // "Customer changed mind".
    tap(QStringLiteral("reasonChip4"));
    tap(QStringLiteral("reasonConfirm"));
    QCoro::waitFor(std::move(flow));
    QCOMPARE(m_actions->calls, QStringList{"kot ord-12 CANCELLED Kitchen error tbl-4"});
    QCOMPARE(toast(), QStringLiteral("KOT 12 updated."));
}

// A status that every item already has is left out, so an all-ready table offers no READY. With
// one item ready and one served, neither is shared by all and both are offered. PENDING is offered
// here, unlike for a single KOT.
void TestStatusFlows::markAllOffers_data() {
    QTest::addColumn<QStringList>("permissions");
    QTest::addColumn<QList<SessionItem>>("items");
    QTest::addColumn<QStringList>("tiles");
    QTest::newRow("all ready") << QStringList{"MANAGE_ORDERS"}
                               << QList<SessionItem>{unit("a", "READY", 2), unit("b", "READY")}
                               << QStringList{"PENDING", "PREPARING", "SERVED"};
    QTest::newRow("two statuses, may cancel")
        << kEverything << QList<SessionItem>{unit("a", "READY"), unit("b", "SERVED")}
        << QStringList{"PENDING", "PREPARING", "READY", "SERVED", "CANCELLED"};
}

// The same check as for a KOT, on a table that is not merged and with no subtitle passed in.
void TestStatusFlows::markAllOffers() {
    QFETCH(QStringList, permissions);
    QFETCH(QList<SessionItem>, items);
    QFETCH(QStringList, tiles);
    signIn(permissions);
    QCoro::Task<void> flow = showSessionStatusDialog(m_screen, *m_container, table(items));
    QTRY_VERIFY(choice());
    QCOMPARE(tileWords(), tiles);
    QCOMPARE(choice()->findChild<QLabel*>("statusTitle")->text(), QStringLiteral("Mark all items"));
    tap(QStringLiteral("statusClose"));
    QCoro::waitFor(std::move(flow));
    QVERIFY(m_actions->calls.isEmpty());
}

// The optional last argument replaces the usual subtitle. The call names only the session and the
// status, though one of the two dishes is already served.
void TestStatusFlows::markAllReady() {
    signIn(kEverything);
    QCoro::Task<void> flow =
        showSessionStatusDialog(m_screen, *m_container, table({unit("a", "PENDING"), unit("b", "SERVED")}),
                                QStringLiteral("Only served dishes go on a bill."));
    QTRY_VERIFY(choice());
    QCOMPARE(choice()->findChild<QLabel*>("statusSubtitle")->text(),
             QStringLiteral("Only served dishes go on a bill."));
    tap(QStringLiteral("statusTile_READY"));
    QCoro::waitFor(std::move(flow));
    QCOMPARE(m_actions->calls, QStringList{"session ses-4 READY - tbl-4"});
    QCOMPARE(toast(), QStringLiteral("All items marked ready."));
}

// Backs out of a cancellation first, then goes through with it on an equal table. In the subtitle
// 3 counts units and 1 counts lines, since the table has one pending line of three.
void TestStatusFlows::markAllCancelOnTheSharedBill() {
    signIn(kEverything);
    QCoro::Task<void> flow =
        showSessionStatusDialog(m_screen, *m_container, table({unit("a", "PENDING", 3)}, true));
    QTRY_VERIFY(choice());
    QCOMPARE(
        choice()->findChild<QLabel*>("statusSubtitle")->text(),
        QStringLiteral("Every one of the 3 items on the shared bill moves to whatever you pick. 1 is not "
                       "served yet. Cancelled lines are left alone."));
    tap(QStringLiteral("statusTile_CANCELLED"));
    QTRY_VERIFY(m_host->topRoute() && m_host->topRoute()->findChild<QWidget*>("reasonPanel"));
    // "Keep them" backs out without a call.
    tap(QStringLiteral("reasonDismiss"));
    QCoro::waitFor(std::move(flow));
    QVERIFY(m_actions->calls.isEmpty());

    // A second flow after the dismissed one shows that backing out leaves the table open to
    // another action.
    QCoro::Task<void> again =
        showSessionStatusDialog(m_screen, *m_container, table({unit("a", "PENDING", 3)}, true));
    tap(QStringLiteral("statusTile_CANCELLED"));
    tap(QStringLiteral("reasonChip0"));
    tap(QStringLiteral("reasonConfirm"));
    QCoro::waitFor(std::move(again));
    QCOMPARE(m_actions->calls, QStringList{"session ses-4 CANCELLED Customer changed mind tbl-4"});
    QCOMPARE(toast(), QStringLiteral("All items cancelled."));
}

// Three ways to get no dialog: the right to cancel without the right to manage orders, nobody
// signed in, and a table with nothing left but cancelled units.
void TestStatusFlows::noDialog_data() {
    QTest::addColumn<QStringList>("permissions");
    QTest::addColumn<QList<SessionItem>>("items");
    QTest::newRow("may not manage orders")
        << QStringList{"MANAGE_CHECKOUT", "CANCEL_ORDER_ITEM"} << QList<SessionItem>{unit("a", "READY")};
    QTest::newRow("signed out") << QStringList() << QList<SessionItem>{unit("a", "READY")};
    QTest::newRow("everything cancelled") << kEverything << QList<SessionItem>{unit("a", "CANCELLED", 2)};
}

void TestStatusFlows::noDialog() {
    QFETCH(QStringList, permissions);
    QFETCH(QList<SessionItem>, items);
    // An empty list means no session at all, which is a different case from a cashier with no
    // permissions.
    if (permissions.isEmpty())
        m_container->set(sessionProvider, std::nullopt);
    else
        signIn(permissions);
    QCoro::Task<void> flow = showSessionStatusDialog(m_screen, *m_container, table(items));
    // The flow must have finished before the event loop runs, so there is no dialog still on its
    // way that the checks below could miss.
    QVERIFY(flow.isReady());
    QCoro::waitFor(std::move(flow));
    QVERIFY(!m_host->anyRouteOpen());
    QVERIFY(m_actions->calls.isEmpty());
}

void TestStatusFlows::closingEndsQuietly() {
    // The screen goes while the choice is open: nothing is sent.
    signIn(kEverything);
    // A child of the screen, so the flow's opener can be deleted while the host and the open
    // dialog stay.
    auto* opener = new QLabel(m_screen);
    QCoro::Task<void> flow =
        showKotStatusDialog(opener, *m_container, kot({unit("a", "PENDING")}), QStringLiteral("tbl-4"));
    QTRY_VERIFY(choice());
    // Found before the opener goes, so the click lands on the dialog that was already open. The
    // flow must still end, or the wait below would not return.
    QAbstractButton* served = choice()->findChild<QAbstractButton*>("statusTile_SERVED");
    delete opener;
    served->click();
    QCoro::waitFor(std::move(flow));
    QVERIFY(m_actions->calls.isEmpty());
}

KELVANE_TEST_MAIN(TestStatusFlows)
#include "test_status_flows.moc"
