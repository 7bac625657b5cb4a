// ctest-label: widget
// A table's "Actions": the drawer's rows and taps, the flows behind them driven like a cashier would
// (which questions they ask, which call they make), the history drawer and the off-menu panel.

#include "features/tables/actions_strip.h"

#include "core/reusable_widget/app_toast.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/side_panel.h"
#include "core/state/provider_container.h"
#include "core/support/async_runner.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/order/model/floor_plan.h"
#include "features/tables/custom_item_dialog.h"
#include "features/tables/history_drawer.h"
#include "features/tables/model/table_action_runner.h"
#include "features/tables/model/table_actions.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "support/gate.h"
#include "support/test_main.h"
#include <memory>
#include <stdexcept>

namespace {

// Records each call as one line of words, which is enough here because these tests ask which call
// was made and between which tables. Unmerging can also be held open through the gate, to look at
// the strip while a change is running.
class StripRecordingActions : public TableActions {
public:
    explicit StripRecordingActions(ProviderContainer* container) : TableActions(nullptr, container) {}

    QStringList calls;

    QCoro::Task<void> transferKot(QString source, QString orderId, QString target) override {
        calls.append("kot " + source + " " + orderId + " " + target);
        co_return;
    }
    // Notes how many dishes were passed, not which ones, and writes "-" when no target table was
    // given.
    QCoro::Task<void> transferItems(QString source, QList<PickedDish> items,
                                    std::optional<QString> target) override {
        calls.append("items " + source + " " + QString::number(items.size()) + " " + target.value_or("-"));
        co_return;
    }
    QCoro::Task<void> unmergeTable(QString tableId) override {
        // Recorded before the wait, so a test can see that the call has begun while it is still
        // held.
        calls.append("unmerge " + tableId);
        co_await gate;
    }

    // A test sets closed before it taps and calls open() to let the call finish. Left untouched,
    // it does not hold the flow up.
    Gate gate;
};

// As with real entries the price covers all units, at 100 each.
SessionItem dish(const QString& id, int quantity, const QString& status = QStringLiteral("PENDING")) {
    SessionItem i;
    i.id = id;
    i.name = QStringLiteral("Momo");
    i.quantity = quantity;
    i.price = 100.0 * quantity;
    i.status = status;
    return i;
}

SessionOrder order(const QString& id, const QString& number, QList<SessionItem> items) {
    SessionOrder o;
    o.id = id;
    o.orderNumber = number;
    o.items = std::move(items);
    return o;
}

// Always table T2, so the expected calls name tbl-t2 as their source. The merged flag is what the
// unmerge tests switch on.
TableSession session(QList<SessionOrder> orders, bool merged = false) {
    TableSession s;
    s.id = QStringLiteral("ses-t2");
    s.tableId = QStringLiteral("tbl-t2");
    s.name = QStringLiteral("T2");
    s.isMerged = merged;
    s.orders = std::move(orders);
    return s;
}

PosTable table(const QString& id, const QString& name) {
    PosTable t;
    t.id = id;
    t.tableName = name;
    t.tableCapacity = 4;
    return t;
}

// The default for strip(). Tests about missing groups pass fewer rights.
const QStringList kAll = {"MANAGE_ORDERS", "MANAGE_TABLE_SESSIONS", "CANCEL_ORDER_ITEM", "MANAGE_CHECKOUT"};

} // namespace

// The tests press the strip's button, pick a row in the drawer and then answer whatever the row's
// flow asks. Container, host and recorder are new for each test, and the helpers look at the top
// route alone.
class TestActionsStrip : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<ProviderContainer::Scope> m_scope;
    std::unique_ptr<RouteHost> m_host;
    QLabel* m_screen = nullptr;
    std::shared_ptr<StripRecordingActions> m_actions;

    template <typename W = QAbstractButton> W* find(const QString& name) {
        Route* route = m_host->topRoute();
        return route ? route->findChild<W*>(name) : nullptr;
    }
    QString routeName() {
        Route* route = m_host->topRoute();
        if (!route)
            return {};
        auto* shell = qobject_cast<SidePanelShell*>(route->content());
        return (shell ? shell->content() : route->content())->objectName();
    }
    void tap(const QString& name);
    // Returns the strip already shown under the screen label; the tests use it but do not delete
    // it.
    ActionsStrip* strip(TableSession s, QStringList permissions = kAll);
    static QString toast() { return AppToast::current() ? AppToast::current()->message() : QString(); }

private slots:
    void init();
    void cleanup();

    void drawerHeader_data();
    void drawerHeader();
    void emptyGroupsHaveNoHeading();
    void aDisabledRowIsInert();
    void anOutsideTapRunsNothing();
    void aFailingActionIsReported();
    void oneKotSkipsTheKotPicker();
    void twoKotsAskWhichFirst();
    void unmergeAsksNothing();
    void theActionsWaitForARunningChange();
    void splitBillOpensTheSplitPanel();
    void historyDrawer();
    void offMenuPanelValidatesAndSteps();
};

void TestActionsStrip::tap(const QString& name) {
    QAbstractButton* button = nullptr;
    QTRY_VERIFY((button = find(name)) != nullptr);
    QVERIFY2(button->isEnabled(), qPrintable(name));
    button->click();
}

// The session goes into the container before the strip is built, because the rights in it decide
// which actions are offered.
ActionsStrip* TestActionsStrip::strip(TableSession s, QStringList permissions) {
    PosSession cashier;
    cashier.name = QStringLiteral("Asha Rai");
    cashier.currency = QStringLiteral("Rs");
    cashier.permissions = std::move(permissions);
    m_container->set(sessionProvider, std::optional(cashier));
    auto* made = new ActionsStrip(*m_container, std::move(s), m_screen);
    // A child added to a parent that is already on screen stays hidden until it is shown
    // explicitly.
    made->show();
    return made;
}

// The third table has a name of two blanks, which is there to test how a question refers to a
// table without a usable name.
void TestActionsStrip::init() {
    QVERIFY(!floorActionRunning());
    m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
        tableActionsProvider.overrideWith([this](Ref& ref) {
            m_actions = std::make_shared<StripRecordingActions>(&ref.container());
            return std::shared_ptr<TableActions>(m_actions);
        }),
        floorPlanProvider.overrideWithValue(
            FloorPlan{{table("tbl-t1", "T1"), table("tbl-t2", "T2"), table("tbl-t9", "  ")}, {}}),
    });
    m_scope = std::make_unique<ProviderContainer::Scope>(*m_container);
    // Creates the recorder up front, so m_actions is valid in tests where no action is ever
    // called.
    m_container->read(tableActionsProvider);
    m_host = std::make_unique<RouteHost>();
    m_screen = new QLabel(QStringLiteral("Tables"));
    m_host->resize(1400, 900);
    m_host->setScreen(m_screen);
    m_host->show();
    RouteHost::setInstance(m_host.get());
}

// The host and its widgets go first, then the recorder, and last the container that both were
// given.
void TestActionsStrip::cleanup() {
    RouteHost::setInstance(nullptr);
    m_host.reset();
    m_scope.reset();
    m_actions.reset();
    m_container.reset();
}

void TestActionsStrip::drawerHeader_data() {
    QTest::addColumn<TableSession>("s");
    QTest::addColumn<QString>("line");
    // The two counts choose their plural separately, and items are counted in units: one dish of 3
    // gives "3 items · 1 KOT". A KOT without items still counts as a KOT, and zero takes the
    // plural.
    QTest::newRow("one and one") << session({order("o1", "104", {dish("a", 1)})}) << "1 item · 1 KOT";
    QTest::newRow("each count on its own")
        << session({order("o1", "104", {dish("a", 3)})}) << "3 items · 1 KOT";
    QTest::newRow("plural KOTs") << session({order("o1", "104", {dish("a", 1)}), order("o2", "105", {})})
                                 << "1 item · 2 KOTs";
    QTest::newRow("nothing") << session({}) << "0 items · 0 KOTs";
}

void TestActionsStrip::drawerHeader() {
    QFETCH(TableSession, s);
    QFETCH(QString, line);
    // The line is a static function of the session, so this check opens no drawer.
    QCOMPARE(ActionsDrawer::sizeLine(s), line);
}

void TestActionsStrip::emptyGroupsHaveNoHeading() {
    // May manage sessions, may not cancel: no CLEANUP, and no heading for it.
    ActionsStrip* s = strip(session({order("o1", "104", {dish("a", 1)})}), {"MANAGE_TABLE_SESSIONS"});
    s->actionsButton()->click();
    QTRY_COMPARE(routeName(), QStringLiteral("actionsDrawer"));
    QVERIFY(find<QLabel>("groupTitle_TABLE"));
    for (const char* hidden :
         {"groupTitle_CLEANUP", "groupTitle_ORDER", "groupTitle_CUSTOMER", "groupTitle_BILLING"})
        QVERIFY2(!find<QLabel>(hidden), hidden);
    QVERIFY(!find("actionRow_Void table"));
}

void TestActionsStrip::aDisabledRowIsInert() {
    ActionsStrip* s = strip(session({}));
    s->actionsButton()->click();
    QTRY_COMPARE(routeName(), QStringLiteral("actionsDrawer"));
    auto* row = find<ActionRow>("actionRow_Move a KOT");
    QVERIFY(row);
    // The row is kept and greyed out instead of removed, and its description gives the reason.
    QVERIFY(!row->isEnabled());
    QCOMPARE(row->action().description, QStringLiteral("Nothing on this table to move."));
    // The mouse event goes to the row itself, and the loop then gets one turn, so a flow started
    // by mistake would have its chance to open something. One route, still the drawer, shows that
    // none did.
    QTest::mouseClick(row, Qt::LeftButton);
    QTest::qWait(0);
    QCOMPARE(routeName(), QStringLiteral("actionsDrawer"));
    QCOMPARE(m_host->routeCount(), 1);
}

void TestActionsStrip::anOutsideTapRunsNothing() {
    ActionsStrip* s = strip(session({order("o1", "104", {dish("a", 1)})}, true));
    s->actionsButton()->click();
    QTRY_COMPARE(routeName(), QStringLiteral("actionsDrawer"));
    // A point near the top left corner of the route, outside the drawer, which closes it like a
    // dismissal.
    QTest::mouseClick(m_host->topRoute(), Qt::LeftButton, {}, QPoint(20, 20));
    QTRY_COMPARE(m_host->routeCount(), 0);
    // Actions start once the drawer is closed, so one more turn of the loop is given before
    // concluding that none was started.
    QTest::qWait(0);
    QCOMPARE(m_host->routeCount(), 0);
    QVERIFY(m_actions->calls.isEmpty());
}

void TestActionsStrip::aFailingActionIsReported() {
    QStringList reports;
    // The hook captures a local list by reference, so it is taken out again below before that list
    // goes away.
    setUncaughtErrorHook([&reports](const QString& what, const QString& message) {
        reports.append(what + QStringLiteral(": ") + message);
    });
    TableAction broken;
    broken.icon = QStringLiteral("print");
    broken.label = QStringLiteral("Print estimate");
    broken.onTap = []() -> QCoro::Task<void> {
        // The co_return after the throw is never reached but makes the lambda a coroutine. The
        // exception is therefore kept in the returned task, as with a real action that fails, and
        // is not thrown at the moment of the tap.
        throw std::runtime_error("printer layer broke");
        co_return;
    };
    const QList<TableActionGroup> groups{{QStringLiteral("BILLING"), {broken}}};
    QCoro::Task<void> showing = showActionsDrawer(m_screen, groups, session({}));
    QTRY_COMPARE(routeName(), QStringLiteral("actionsDrawer"));
    QTest::mouseClick(find<ActionRow>("actionRow_Print estimate"), Qt::LeftButton);
    QTRY_COMPARE(reports.size(), 1);
    setUncaughtErrorHook({});
    // The report consists of the words "table action", the row's label and the text of the
    // exception.
    QCOMPARE(reports.first(), QStringLiteral("table action Print estimate: printer layer broke"));
    // The drawer's own task still ends normally: the failure went to the hook, not to whoever
    // opened the drawer.
    QCoro::waitFor(std::move(showing));
}

void TestActionsStrip::oneKotSkipsTheKotPicker() {
    // All its items cancelled: still taken, counted as 0 dishes.
    ActionsStrip* s = strip(session({order("o1", "104", {dish("a", 2, "CANCELLED")})}));
    s->actionsButton()->click();
    tap("actionRow_Move a KOT");
    QTRY_COMPARE(routeName(), QStringLiteral("")); // the table picker's panel
    QTRY_VERIFY(find("tableTile_tbl-t9"));
    // With a single KOT there is nothing to choose, so the table picker is the first thing to
    // open.
    QVERIFY(!find("kotRow_o1"));
    tap("tableTile_tbl-t9");
    QTRY_VERIFY(find<QWidget>("dialogMessage"));
    // The dialog's texts are read through their accessible names, which hold the plain wording.
    QCOMPARE(find<QWidget>("dialogTitle")->accessibleName(), QStringLiteral("Move KOT 104?"));
    // The chosen table's name is blank, so the sentence falls back to "that table" where it would
    // normally say T1.
    QCOMPARE(find<QWidget>("dialogMessage")->accessibleName(),
             QStringLiteral("The whole ticket - 0 dishes - leaves T2 and lands on the bill of that table."));
    tap("confirmButton");
    // Source table, order and target table, in that order. The call waits until the question is
    // confirmed.
    QTRY_COMPARE(m_actions->calls, QStringList{"kot tbl-t2 o1 tbl-t9"});
    QTRY_COMPARE(toast(), QStringLiteral("KOT 104 moved."));
}

void TestActionsStrip::twoKotsAskWhichFirst() {
    ActionsStrip* s =
        strip(session({order("o1", "104", {dish("a", 1)}), order("o2", "105", {dish("b", 1)})}));
    s->actionsButton()->click();
    tap("actionRow_Move a KOT");
    // The second ticket is picked on purpose: the question below must name 105, not the first one
    // in the session. With one unit it also uses the singular "1 dish".
    tap("kotRow_o2");
    tap("tableTile_tbl-t1");
    QTRY_VERIFY(find<QWidget>("dialogTitle"));
    QCOMPARE(find<QWidget>("dialogTitle")->accessibleName(), QStringLiteral("Move KOT 105?"));
    QCOMPARE(find<QWidget>("dialogMessage")->accessibleName(),
             QStringLiteral("The whole ticket - 1 dish - leaves T2 and lands on the bill of T1."));
    // Dismissed: no call, no toast.
    tap("confirmCancelButton");
    QTRY_COMPARE(m_host->routeCount(), 0);
    QVERIFY(m_actions->calls.isEmpty());
}

// One tap on the row leads straight to the call and the toast, and no route is open afterwards.
void TestActionsStrip::unmergeAsksNothing() {
    ActionsStrip* s = strip(session({order("o1", "104", {dish("a", 1)})}, true));
    s->actionsButton()->click();
    tap("actionRow_Unmerge");
    QTRY_COMPARE(m_actions->calls, QStringList{"unmerge tbl-t2"});
    QTRY_COMPARE(toast(), QStringLiteral("Taken out of the shared bill."));
    QCOMPARE(m_host->routeCount(), 0);
}

void TestActionsStrip::theActionsWaitForARunningChange() {
    ActionsStrip* s = strip(session({order("o1", "104", {dish("a", 1)})}, true));
    // Closed before the tap, so the call stops right after it has been recorded.
    m_actions->gate.closed = true;
    s->actionsButton()->click();
    tap("actionRow_Unmerge");
    QTRY_COMPARE(m_actions->calls, QStringList{"unmerge tbl-t2"});
    // The call is under way: the strip shows it, and its actions wait.
    QVERIFY(!s->actionsButton()->isEnabled());
    QCOMPARE(s->actionsButton()->text(), QStringLiteral("Sending..."));
    // Lets the call finish. The toast comes after it, and by then the button has to be usable
    // again with its usual text.
    m_actions->gate.open();
    QTRY_COMPARE(toast(), QStringLiteral("Taken out of the shared bill."));
    QVERIFY(s->actionsButton()->isEnabled());
    QCOMPARE(s->actionsButton()->text(), QStringLiteral("Actions"));
}

void TestActionsStrip::splitBillOpensTheSplitPanel() {
    // The dish is SERVED here, unlike the PENDING default of the other tests.
    ActionsStrip* s = strip(session({order("o1", "104", {dish("a", 2, QStringLiteral("SERVED"))})}));
    s->actionsButton()->click();
    tap("actionRow_Split bill");
    QTRY_COMPARE(routeName(), QStringLiteral("splitBill"));
    // Leaving the split panel must not reach the server, which the empty list at the end confirms.
    tap("splitCancel");
    QTRY_COMPARE(m_host->routeCount(), 0);
    // The drawer does not wait for its flow: let the flow hear that its panel closed and end.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(m_actions->calls.isEmpty());
}

void TestActionsStrip::historyDrawer() {
    TableSession empty = session({});
    showHistoryDrawer(m_screen, empty);
    QTRY_COMPARE(routeName(), QStringLiteral("historyDrawer"));
    QVERIFY(find<QLabel>("historyEmpty"));
    QCOMPARE(find<QLabel>("historyEmpty")->text(), QStringLiteral("Nothing has happened on this table yet."));
    tap("closeHistory");
    QTRY_COMPARE(m_host->routeCount(), 0);

    TableSession busy = session({});
    SessionHistory bare;
    // This type has no wording of its own, so the title is the type in lower case with a space for
    // the underscore. ITEM_CANCELLED does have one and reads "Item taken off".
    bare.type = QStringLiteral("PRICE_CHANGED");
    SessionHistory full;
    full.type = QStringLiteral("ITEM_CANCELLED");
    full.description = QStringLiteral("Cancelled 1 x Momo");
    full.itemNames = {"Momo", "Lassi"};
    full.actorName = QStringLiteral("Asha Rai");
    busy.histories = {bare, full};
    showHistoryDrawer(m_screen, busy);
    QTRY_COMPARE(routeName(), QStringLiteral("historyDrawer"));
    // Found by the shared object name, so the result has one label per event, in the order of the
    // list.
    const QList<QLabel*> titles = m_host->topRoute()->findChildren<QLabel*>("entryTitle");
    QCOMPARE(titles.size(), 2);
    QCOMPARE(titles[0]->text(), QStringLiteral("price changed"));
    QCOMPARE(titles[1]->text(), QStringLiteral("Item taken off"));
    // The bare event shows only its title: no age, description, items or actor.
    QCOMPARE(m_host->topRoute()->findChildren<QLabel*>("entryAge").size(), 0);
    QCOMPARE(m_host->topRoute()->findChildren<QLabel*>("entryDescription").size(), 1);
    QCOMPARE(find<QLabel>("entryItems")->text(), QStringLiteral("Momo, Lassi"));
    QCOMPARE(find<QLabel>("entryActor")->text(), QStringLiteral("Asha Rai"));
}

void TestActionsStrip::offMenuPanelValidatesAndSteps() {
    PosSession cashier;
    // Without a currency the prefix in front of the price has nothing to show and must be hidden.
    cashier.currency = QString();
    m_container->set(sessionProvider, std::optional(cashier));
    showCustomItemDialog(m_screen, *m_container, "tbl-t2", "T2");
    QTRY_COMPARE(routeName(), QStringLiteral("customItemDialog"));
    auto* dialog = find<CustomItemDialog>("customItemDialog");
    QVERIFY(dialog);
    QVERIFY(dialog->findChild<QLabel*>("pricePrefix")->isHidden());
    QVERIFY(!dialog->addButton()->isEnabled());
    dialog->nameField()->setText(QStringLiteral("Cake"));
    // The name is already valid, so each refusal is due to the price: zero, a negative number,
    // letters and an empty field.
    for (const char* price : {"0", "-3", "abc", ""}) {
        dialog->priceField()->setText(QString::fromLatin1(price));
        QVERIFY2(!dialog->addButton()->isEnabled(), price);
    }
    // Blanks around a number are accepted. The next step then blanks the name to show that both
    // fields are needed at once.
    dialog->priceField()->setText(QStringLiteral(" 12.50 "));
    QVERIFY(dialog->addButton()->isEnabled());
    dialog->nameField()->setText(QStringLiteral("   "));
    QVERIFY(!dialog->addButton()->isEnabled());
    dialog->nameField()->clear();
    // Typed key by key, because the field corrects the text as it grows: a capital at the start
    // and after a full stop. The cursor must end at 18, the length of the text, so the rewriting
    // has not moved it.
    QTest::keyClicks(dialog->nameField(), QStringLiteral("cake. with candles"));
    QCOMPARE(dialog->nameField()->text(), QStringLiteral("Cake. With candles"));
    QCOMPARE(dialog->nameField()->cursorPosition(), 18);

    QVERIFY(!dialog->minusButton()->isEnabled());
    // Clicking the disabled button changes nothing, so the quantity cannot fall below 1. Three
    // steps up from there give 4, and the minus button becomes usable.
    dialog->minusButton()->click();
    QCOMPARE(dialog->quantity(), 1);
    for (int i = 0; i < 3; ++i)
        dialog->plusButton()->click();
    QCOMPARE(dialog->quantity(), 4);
    QVERIFY(dialog->minusButton()->isEnabled());
    tap("customCancel");
    QTRY_COMPARE(m_host->routeCount(), 0);
}

// Provides main() for this class; the .moc include has to follow because the Q_OBJECT class lives
// in this .cpp file.
KELVANE_TEST_MAIN(TestActionsStrip)
#include "test_actions_strip.moc"
