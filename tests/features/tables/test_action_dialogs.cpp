// ctest-label: widget
// The questions of the table actions, driven like a cashier would, and the status flow of one line:
// which calls it makes, in which order, with which reload, and when it asks nothing or calls nothing.

#include "features/tables/action_dialogs.h"

#include "core/reusable_widget/app_toast.h"
#include "core/reusable_widget/side_panel.h"
#include "core/state/provider_container.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/order/model/floor_plan.h"
#include "features/tables/model/table_action_runner.h"
#include "features/tables/table_search.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "support/test_main.h"
#include <memory>
#include <optional>

namespace {

// What the flow asked the server to do.
struct Call {
    QString what; // "item", "partial" or "comp"
    QString itemId;
    QString status;              // the status word, or "true"/"false" for comp
    std::optional<int> quantity; // partial and comp
    std::optional<QString> reason;
    // In an expected list this is true on the last call of a run, so a flow that reloads after
    // every item, or not at all, fails the comparison.
    bool refresh = false;

    // The defaulted comparison checks every member, so a stray reason or a wrong reload flag fails
    // a test just as a wrong item id does.
    friend bool operator==(const Call&, const Call&) = default;
};

// Takes the place of the real actions. Each override notes its arguments and ends without
// suspending, so the flow under test runs straight on to its next call or its toast, and the list
// keeps the order in which calls were made.
class RecordingActions : public TableActions {
public:
    explicit RecordingActions(ProviderContainer* container) : TableActions(nullptr, container) {}

    QList<Call> calls;

    QCoro::Task<void> setItemStatus(QString id, QString status, std::optional<QString> reason, bool refresh,
                                    QString) override {
        // A whole-item call is stored with no quantity at all, which keeps it distinct from a
        // partial call that happens to name every unit.
        calls.append({"item", id, status, std::nullopt, reason, refresh});
        // This makes the body a coroutine. Without a co_return the function would be an ordinary
        // one that runs off its end without returning a Task.
        co_return;
    }
    QCoro::Task<void> setPartialStatus(QString id, int quantity, QString status,
                                       std::optional<QString> reason, bool refresh, QString) override {
        calls.append({"partial", id, status, quantity, reason, refresh});
        co_return;
    }
    QCoro::Task<void> setComplimentary(QString id, bool comp, std::optional<int> quantity,
                                       std::optional<QString> reason, bool refresh, QString) override {
        calls.append({"comp", id, comp ? "true" : "false", quantity, reason, refresh});
        co_return;
    }
};

// The price is for the whole entry, not for one unit: 3 units give 960. A cancelled or
// complimentary item keeps its price too, so the code under test has to leave it out of a sum by
// itself.
SessionItem item(const QString& id, int quantity, const QString& status, bool comp = false) {
    SessionItem i;
    i.id = id;
    i.name = QStringLiteral("Chicken Momo");
    i.quantity = quantity;
    i.price = 320.0 * quantity;
    i.status = status;
    i.isComplimentary = comp;
    return i;
}

SessionLine line(QList<SessionItem> items) {
    return SessionLine{std::move(items)};
}

PosSession cashier(QStringList permissions) {
    PosSession session;
    session.name = QStringLiteral("Asha Rai");
    session.currency = QStringLiteral("Rs");
    session.permissions = std::move(permissions);
    return session;
}

// The default for openLine(). A test that wants a tile or a dialog to be missing passes a shorter
// list instead.
const QStringList kEveryRight = {"CANCEL_ORDER_ITEM", "COMP_ITEM", "MANAGE_CHECKOUT"};

// A busy table gets a running total and a free one gets 0, so the two fields cannot contradict
// each other in a fixture.
PosTable table(const QString& id, const QString& name, bool busy, int seats = 4) {
    PosTable t;
    t.id = id;
    t.tableName = name;
    t.busy = busy;
    t.tableCapacity = seats;
    t.currentTotal = busy ? 1460 : 0;
    return t;
}

} // namespace

namespace QTest {
// QTest calls this when a comparison fails and frees the result with delete[], so the text has to
// come from qstrdup; the temporary byte array is gone once the statement ends. A whole-item
// cancellation prints as "item oi-1 CANCELLED q=- r=Kitchen error refresh=no", with a dash for
// each absent optional.
template <> char* toString(const Call& call) {
    return qstrdup(QStringLiteral("%1 %2 %3 q=%4 r=%5 refresh=%6")
                       .arg(call.what, call.itemId, call.status,
                            call.quantity ? QString::number(*call.quantity) : QStringLiteral("-"),
                            call.reason.value_or(QStringLiteral("-")), call.refresh ? "yes" : "no")
                       .toUtf8()
                       .constData());
}
} // namespace QTest

// Each test, and each data row, gets its own container, host and recorder from init(). A test
// starts a question as a task, answers it through the widgets of the top route, then waits for the
// task and looks at the answer, the recorded calls and the toast.
class TestActionDialogs : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<ProviderContainer::Scope> m_scope;
    std::unique_ptr<RouteHost> m_host;
    // Handed to the host in init() and not deleted by the tests. The dialogs take it as the widget
    // they are opened from.
    QLabel* m_screen = nullptr;
    // Shared with the provider: the override in init() creates the recorder and leaves a second
    // reference here, which is how a test gets at the calls.
    std::shared_ptr<RecordingActions> m_actions;

    // Looks in the top route alone, so a widget of a dialog lying underneath is not found. Null
    // means either no open route or no such child yet, which is why callers mostly poll for it.
    template <typename W = QAbstractButton> W* find(const QString& name) {
        Route* route = m_host->topRoute();
        return route ? route->findChild<W*>(name) : nullptr;
    }
    // A side panel sits inside a shell, so its name is read one level further in; a plain dialog
    // is the route's content itself. With no route open the result is empty.
    QString routeName() {
        Route* route = m_host->topRoute();
        if (!route)
            return {};
        auto* shell = qobject_cast<SidePanelShell*>(route->content());
        return (shell ? shell->content() : route->content())->objectName();
    }
    void tap(const QString& name);
    QCoro::Task<void> openLine(SessionLine line, QStringList permissions = kEveryRight);
    // An empty string stands for "no toast", so a test can compare against QString() to show that
    // nothing was announced.
    static QString toast() { return AppToast::current() ? AppToast::current()->message() : QString(); }

private slots:
    void init();
    void cleanup();

    void reasonNeedsThreeCharacters_data();
    void reasonNeedsThreeCharacters();
    void aPresetThenAWordClearsTheChip();
    void noPresetsNoCaption();
    void statusTiles_data();
    void statusTiles();
    void quantityChips();
    void tablePicker_data();
    void tablePicker();
    void itemPickerReturnsWhatWasChosen();
    void kotPickerRowsAndChoice_data();
    void kotPickerRowsAndChoice();

    void cancellingPartOfALine_data();
    void cancellingPartOfALine();
    void removingCompAsksNothing();
    void makingPartComplimentary();
    void theCurrentStatusAsksHowManyThenCallsNothing();
    void aCancelledLine();
    void closingAQuestionCallsNothing();
};

// The one way the tests press a button. It waits for the button first, because the next question
// opens only after the flow has resumed from the previous answer.
void TestActionDialogs::tap(const QString& name) {
    QAbstractButton* button = nullptr;
    QTRY_VERIFY((button = find(name)) != nullptr);
    // click() on a disabled button does nothing. Checking here names the button at fault, where
    // the test would otherwise time out later waiting for a dialog.
    QVERIFY2(button->isEnabled(), qPrintable(name));
    button->click();
}

// The session is stored before the dialog is asked for, since the rights in it decide what is
// offered. This is a plain function that passes on the dialog's task, and the caller must keep
// that task and wait for it.
QCoro::Task<void> TestActionDialogs::openLine(SessionLine line, QStringList permissions) {
    m_container->set(sessionProvider, cashier(std::move(permissions)));
    return showItemStatusDialog(m_screen, *m_container, std::move(line), QStringLiteral("tbl-t2"));
}

void TestActionDialogs::init() {
    // A change still running from an earlier test would affect this one, so the fixture refuses to
    // start on top of it.
    QVERIFY(!floorActionRunning());
    m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
        tableActionsProvider.overrideWith([this](Ref& ref) {
            m_actions = std::make_shared<RecordingActions>(&ref.container());
            return std::shared_ptr<TableActions>(m_actions);
        }),
        floorPlanProvider.overrideWithValue(
            FloorPlan{{table("tbl-t1", "T1", false, 2), table("tbl-t2", "T2", true),
                       table("tbl-t3", "T3", true), table("tbl-t4", "T4", false, 0)},
                      {}}),
    });
    m_scope = std::make_unique<ProviderContainer::Scope>(*m_container);
    // Forces the factory above to run now. Tests that expect no call still read m_actions->calls,
    // and the pointer would be null if nothing had asked for the provider.
    m_container->read(tableActionsProvider);
    m_host = std::make_unique<RouteHost>();
    m_screen = new QLabel(QStringLiteral("Tables"));
    m_host->resize(1400, 900);
    m_host->setScreen(m_screen);
    m_host->show();
    // The dialogs find their host through this instance, so it has to be set before a test opens
    // one.
    RouteHost::setInstance(m_host.get());
}

// Takes things down in the reverse order of init(). The global instance is cleared while the host
// still exists, the host goes with its widgets before the container they were given, and the
// recorder is released before the container it points to.
void TestActionDialogs::cleanup() {
    RouteHost::setInstance(nullptr);
    m_host.reset();
    m_scope.reset();
    m_actions.reset();
    m_container.reset();
}

void TestActionDialogs::reasonNeedsThreeCharacters_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enabled");

    // Three characters were typed, but the count is taken after trimming: "ab " leaves 2 and stays
    // disabled, while " abc" leaves 3 and passes.
    QTest::newRow("two letters and a blank") << "ab " << false;
    QTest::newRow("only blanks") << "      " << false;
    QTest::newRow("blank then three letters") << " abc" << true;
    QTest::newRow("three letters between blanks") << "  abc  " << true;
}

void TestActionDialogs::reasonNeedsThreeCharacters() {
    QFETCH(QString, typed);
    QFETCH(bool, enabled);

    // The task starts at once and stays suspended on the open panel. It is kept in a variable so
    // that the test can type and tap before collecting the answer.
    QCoro::Task<std::optional<QString>> asking =
        askReason(m_screen, "Cancel this item?", "Momo comes off.", "Why?", cancelReasonPresets,
                  "Cancel item", "Keep it");
    QPlainTextEdit* field = nullptr;
    QTRY_VERIFY((field = find<QPlainTextEdit>("reasonField")) != nullptr);
    field->setFocus();
    // Real key events, so the panel reacts as it does to a person typing and updates the button
    // after each key.
    QTest::keyClicks(field, typed);
    QCOMPARE(find("reasonConfirm")->isEnabled(), enabled);
    if (enabled)
        tap("reasonConfirm");
    else
        tap("reasonDismiss");
    // Spins the event loop until the panel has closed and the task has its result.
    const std::optional<QString> reason = QCoro::waitFor(std::move(asking));
    // A confirmed reason comes back trimmed, so "  abc  " returns "abc". A dismissed panel returns
    // no value rather than an empty text.
    QCOMPARE(reason, enabled ? std::optional<QString>(typed.trimmed()) : std::nullopt);
}

void TestActionDialogs::aPresetThenAWordClearsTheChip() {
    QCoro::Task<std::optional<QString>> asking =
        askReason(m_screen, "Give away Momo?", "It stays on the bill.", "Why?", compReasonPresets,
                  "Make complimentary");
    // Once a chip exists the panel is built, so the lookups that follow need no waiting of their
    // own.
    QTRY_VERIFY(find("reasonChip4") != nullptr);
    auto* panel = find<ReasonPanel>("reasonPanel");
    QCOMPARE(panel->chips().size(), 6);
    // Chips are numbered from 0, so this is the fifth of the six presets. The tap fills the field
    // and marks the chip as selected.
    tap("reasonChip4");
    QCOMPARE(panel->field()->toPlainText(), QStringLiteral("Staff meal"));
    QCOMPARE(panel->selectedPreset(), std::optional<QString>(QStringLiteral("Staff meal")));
    // The keys land behind the preset, which shows that the tap left the cursor at the end of the
    // text. The first edit already drops the selection.
    QTest::keyClicks(panel->field(), " today");
    QCOMPARE(panel->field()->toPlainText(), QStringLiteral("Staff meal today"));
    QCOMPARE(panel->selectedPreset(), std::nullopt);
    // Six presses remove the six characters of " today" and leave exactly the preset's words.
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(panel->field(), Qt::Key_Backspace);
    QCOMPARE(panel->field()->toPlainText(), QStringLiteral("Staff meal"));
    // The chip stays unselected although the text matches again: selection follows the tap, not a
    // comparison with the field. Confirming works all the same, because the answer is taken from
    // the text.
    QCOMPARE(panel->selectedPreset(), std::nullopt);
    tap("reasonConfirm");
    QCOMPARE(QCoro::waitFor(std::move(asking)), std::optional<QString>(QStringLiteral("Staff meal")));
}

// With an empty preset list the caption that introduces one's own words is not created either,
// since there is nothing to set it apart from.
void TestActionDialogs::noPresetsNoCaption() {
    QCoro::Task<std::optional<QString>> asking = askReason(m_screen, "Why?", "Tell us.", "Why?", {}, "Go");
    QTRY_VERIFY(find<ReasonPanel>("reasonPanel") != nullptr);
    QVERIFY(find<ReasonPanel>("reasonPanel")->chips().isEmpty());
    QVERIFY(find<QLabel>("reasonOwnCaption") == nullptr);
    // Closes the route from outside instead of through a button; the waiting task must still end,
    // and with no value.
    m_host->topRoute()->dismiss();
    QCOMPARE(QCoro::waitFor(std::move(asking)), std::nullopt);
}

void TestActionDialogs::statusTiles_data() {
    QTest::addColumn<bool>("allowCancel");
    QTest::addColumn<bool>("allowComp");
    QTest::addColumn<QStringList>("tiles");
    QTest::addColumn<int>("columns");

    const QStringList four{"PENDING", "PREPARING", "READY", "SERVED"};
    QTest::newRow("four, two to a row") << false << false << four << 2;
    QTest::newRow("five, three to a row") << true << false << (four + QStringList{"CANCELLED"}) << 3;
    // The leading underscore belongs to the marker for the complimentary tile, so its full object
    // name is "statusTile__COMP" with two underscores.
    QTest::newRow("six, three to a row") << true << true << (four + QStringList{"CANCELLED", "_COMP"}) << 3;
}

void TestActionDialogs::statusTiles() {
    QFETCH(bool, allowCancel);
    QFETCH(bool, allowComp);
    QFETCH(QStringList, tiles);
    QFETCH(int, columns);

    QCoro::Task<std::optional<QString>> choosing =
        showStatusChoice(m_screen, "Momo", std::nullopt, {"PENDING", "PREPARING", "READY", "SERVED"},
                         QStringLiteral("READY"), allowCancel, allowComp);
    StatusChoiceDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = find<StatusChoiceDialog>("statusChoice")) != nullptr);
    QStringList names;
    // Cutting off the common prefix leaves the status word, so the comparison covers which tiles
    // exist and in what order.
    for (QAbstractButton* tile : dialog->tiles())
        names << tile->objectName().mid(QStringLiteral("statusTile_").size());
    QCOMPARE(names, tiles);
    QCOMPARE(dialog->columns(), columns);
    // Tapping the selected tile still answers.
    tap("statusTile_READY");
    QCOMPARE(QCoro::waitFor(std::move(choosing)), std::optional<QString>(QStringLiteral("READY")));
}

// For 3 units the last chip reads "All 3" instead of "3". Chips are named after their quantity,
// not their position, so quantityChip2 answers 2.
void TestActionDialogs::quantityChips() {
    QCoro::Task<std::optional<int>> counting = pickQuantity(m_screen, "How many are ready?", "Momo", 3);
    QuantityDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = find<QuantityDialog>("quantityDialog")) != nullptr);
    QStringList labels;
    for (QAbstractButton* chip : dialog->chips())
        labels << chip->text();
    QCOMPARE(labels, (QStringList{"1", "2", "All 3"}));
    tap("quantityChip2");
    QCOMPARE(QCoro::waitFor(std::move(counting)), std::optional<int>(2));
}

void TestActionDialogs::tablePicker_data() {
    QTest::addColumn<bool>("freeOnly");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("tiles");
    QTest::addColumn<QString>("message");

    // T2 is the table being moved from and is left out. T1 and T4 are free and come before the
    // busy T3, although T3 precedes T4 in the floor plan. T4 has 0 seats and is offered like the
    // others.
    QTest::newRow("all others, free first") << false << "" << QStringList{"tbl-t1", "tbl-t4", "tbl-t3"} << "";
    QTest::newRow("free only") << true << "" << QStringList{"tbl-t1", "tbl-t4"} << "";
    QTest::newRow("nothing matches") << false << "zz" << QStringList{} << "No table matches that.";
    QTest::newRow("nothing matches, free only") << true << "zz" << QStringList{} << "No table matches that.";
}

void TestActionDialogs::tablePicker() {
    QFETCH(bool, freeOnly);
    QFETCH(QString, search);
    QFETCH(QStringList, tiles);
    QFETCH(QString, message);

    QCoro::Task<std::optional<QString>> picking = pickTable(m_screen, *m_container, QStringLiteral("tbl-t2"),
                                                            "Move the bill", "Which table?", freeOnly);
    TablePickerPanel* panel = nullptr;
    QTRY_VERIFY((panel = find<TablePickerPanel>("tablePicker")) != nullptr);
    if (!search.isEmpty())
        QTest::keyClicks(panel->search()->lineEdit(), search);
    QStringList ids;
    for (QAbstractButton* tile : panel->tiles())
        ids << tile->objectName().mid(QStringLiteral("tableTile_").size());
    QCOMPARE(ids, tiles);
    // The label's text counts only if the label would show inside the panel; a hidden one is
    // treated as no message.
    QCOMPARE(panel->message()->isVisibleTo(panel) ? panel->message()->text() : QString(), message);
    // With no tile to tap the picker can only be closed, so these rows also cover the answer of a
    // dismissed picker.
    if (tiles.isEmpty()) {
        m_host->topRoute()->dismiss();
        QCOMPARE(QCoro::waitFor(std::move(picking)), std::nullopt);
    } else {
        tap(QStringLiteral("tableTile_") + tiles.first());
        QCOMPARE(QCoro::waitFor(std::move(picking)), std::optional<QString>(tiles.first()));
    }
}

// Covers the three shapes a choice can take: a single unit, part of an entry, and every unit
// picked explicitly. The result lists the dishes in the order they were tapped, oi-4 first, not in
// the order of the session.
void TestActionDialogs::itemPickerReturnsWhatWasChosen() {
    TableSession session;
    SessionOrder order;
    order.items = {item("oi-1", 3, "PENDING"), item("oi-2", 1, "CANCELLED"), item("oi-3", 2, "SERVED", true),
                   item("oi-4", 1, "READY")};
    session.orders = {order};
    QCoro::Task<std::optional<QList<PickedDish>>> picking = pickItems(m_screen, "Rs", session);
    ItemPickerPanel* panel = nullptr;
    QTRY_VERIFY((panel = find<ItemPickerPanel>("itemPicker")) != nullptr);
    QCOMPARE(panel->rows().size(), 3); // the cancelled one is left out
    QCOMPARE(panel->footer()->text(), QStringLiteral("Nothing selected"));
    QVERIFY(!panel->nextButton()->isEnabled());

    tap("itemRow_oi-4");
    tap("itemRow_oi-1");
    // The footer counts entries, not units: oi-4 has 1 unit and oi-1 has 3, yet it says 2 lines.
    QCOMPARE(panel->footer()->text(), QStringLiteral("2 lines selected"));
    tap("qty_oi-1_2");
    tap("itemRow_oi-3");
    tap("qty_oi-3_2"); // every unit: no quantity
    tap("itemPickerNext");
    const std::optional<QList<PickedDish>> picked = QCoro::waitFor(std::move(picking));
    QCOMPARE(picked, (std::optional<QList<PickedDish>>(
                         QList<PickedDish>{{"oi-4", std::nullopt}, {"oi-1", 2}, {"oi-3", std::nullopt}})));
}

void TestActionDialogs::kotPickerRowsAndChoice_data() {
    QTest::addColumn<QString>("tap"); // a row's object name, or empty to dismiss
    QTest::addColumn<QString>("chosen");
    QTest::newRow("the second row") << "kotRow_ord-2"
                                    << "ord-2";
    QTest::newRow("dismissed") << QString() << QString();
}

// The first ticket shows 4 items, 3 of oi-1 plus the complimentary oi-3, but bills just 3 x 320 =
// 960. The second shows the singular "1 item".
void TestActionDialogs::kotPickerRowsAndChoice() {
    QFETCH(QString, tap);
    QFETCH(QString, chosen);
    SessionOrder first;
    first.id = QStringLiteral("ord-1");
    first.orderNumber = QStringLiteral("41");
    // A cancelled unit is neither counted nor billed; a complimentary one counts but is not billed.
    first.items = {item("oi-1", 3, "PENDING"), item("oi-2", 1, "CANCELLED"), item("oi-3", 1, "SERVED", true)};
    SessionOrder second;
    second.id = QStringLiteral("ord-2");
    second.orderNumber = QStringLiteral("42");
    second.items = {item("oi-9", 1, "READY")};

    QCoro::Task<std::optional<SessionOrder>> picking = pickKot(m_screen, "Rs", {first, second});
    QWidget* panel = nullptr;
    QTRY_VERIFY((panel = find<QWidget>("kotPicker")) != nullptr);
    QStringList rows;
    // Joins each row's labels into one string behind its object name, so a single comparison
    // checks the row order, the ticket number, the count and the amount.
    for (QAbstractButton* row : panel->findChildren<QAbstractButton*>()) {
        QStringList texts;
        for (QLabel* label : row->findChildren<QLabel*>())
            texts << label->text();
        rows << row->objectName() + u':' + texts.join(u'|');
    }
    QCOMPARE(rows,
             (QStringList{"kotRow_ord-1:KOT 41|4 items|Rs 960.00", "kotRow_ord-2:KOT 42|1 item|Rs 320.00"}));

    if (tap.isEmpty())
        m_host->topRoute()->dismiss();
    else
        this->tap(tap);
    // No value is turned into an empty id below, which is what the "dismissed" row expects.
    const std::optional<SessionOrder> picked = QCoro::waitFor(std::move(picking));
    QCOMPARE(picked ? picked->id : QString(), chosen);
}

void TestActionDialogs::cancellingPartOfALine_data() {
    QTest::addColumn<QList<SessionItem>>("items");
    QTest::addColumn<QList<Call>>("calls");

    // The flow takes units from the items in order until 2 are covered. Two single items are
    // cancelled whole and oi-3 is left alone, whereas one item of 3 has to be split, so it gets a
    // partial call with quantity 2.
    QTest::newRow("2 of three singles: two whole calls, the last reloads")
        << QList<SessionItem>{item("oi-1", 1, "PENDING"), item("oi-2", 1, "PENDING"),
                              item("oi-3", 1, "PENDING")}
        << QList<Call>{{"item", "oi-1", "CANCELLED", std::nullopt, QStringLiteral("Kitchen error"), false},
                       {"item", "oi-2", "CANCELLED", std::nullopt, QStringLiteral("Kitchen error"), true}};
    QTest::newRow("2 of one item of 3: one partial call")
        << QList<SessionItem>{item("oi-1", 3, "PENDING")}
        << QList<Call>{{"partial", "oi-1", "CANCELLED", 2, QStringLiteral("Kitchen error"), true}};
}

// Walks the full chain of questions: status, then how many, then why. Each step waits for the next
// route, since the flow opens it only after it has the previous answer.
void TestActionDialogs::cancellingPartOfALine() {
    QFETCH(QList<SessionItem>, items);
    QFETCH(QList<Call>, calls);

    QCoro::Task<void> flow = openLine(line(items));
    tap("statusTile_CANCELLED");
    QTRY_COMPARE(routeName(), QStringLiteral("quantityDialog"));
    QCOMPARE(find<QLabel>("quantityQuestion")->text(), QStringLiteral("How many are cancelled?"));
    tap("quantityChip2");
    QTRY_COMPARE(routeName(), QStringLiteral("reasonPanel"));
    // This is the cancel list, whose chip 4 is "Kitchen error"; the complimentary list has "Staff
    // meal" in the same place.
    tap("reasonChip4");
    tap("reasonConfirm");
    QCoro::waitFor(std::move(flow));
    QCOMPARE(m_actions->calls, calls);
    // The toast counts units, not calls, so both rows read the same although one made two calls
    // and the other made one.
    QCOMPARE(toast(), QStringLiteral("2 cancelled."));
}

// Both items are already complimentary, so the same tile takes it away again. The calls go to
// whole items, 3 units and 1 unit, without quantity or reason, and the last one reloads.
void TestActionDialogs::removingCompAsksNothing() {
    QCoro::Task<void> flow =
        openLine(line({item("oi-1", 3, "SERVED", true), item("oi-2", 1, "SERVED", true)}));
    QTRY_VERIFY(find("statusTile__COMP") != nullptr);
    QVERIFY(find<QLabel>("statusTitle") != nullptr);
    tap("statusTile__COMP");
    // The flow ends with no further tap, which proves that no other question was waiting.
    QCoro::waitFor(std::move(flow));
    QCOMPARE(m_actions->calls, (QList<Call>{{"comp", "oi-1", "false", std::nullopt, std::nullopt, false},
                                            {"comp", "oi-2", "false", std::nullopt, std::nullopt, true}}));
    QCOMPARE(toast(), QStringLiteral("Back on the bill."));
}

// Giving away 1 of 2 units needs both a quantity and a reason. The quantity is passed along in the
// one call instead of choosing a different method as a partial status change does.
void TestActionDialogs::makingPartComplimentary() {
    QCoro::Task<void> flow = openLine(line({item("oi-1", 2, "SERVED")}));
    tap("statusTile__COMP");
    QTRY_COMPARE(routeName(), QStringLiteral("quantityDialog"));
    QCOMPARE(find<QLabel>("quantityQuestion")->text(), QStringLiteral("How many are on the house?"));
    tap("quantityChip1");
    QTRY_COMPARE(routeName(), QStringLiteral("reasonPanel"));
    QCOMPARE(find<QLabel>("reasonTitle")->text(), QStringLiteral("Give away Chicken Momo?"));
    tap("reasonChip0");
    tap("reasonConfirm");
    QCoro::waitFor(std::move(flow));
    QCOMPARE(m_actions->calls,
             (QList<Call>{{"comp", "oi-1", "true", 1, QStringLiteral("Service recovery"), true}}));
    QCOMPARE(toast(), QStringLiteral("1 on the house."));
}

// The line holds 2 + 1 = 3 units that are all READY. The quantity is still asked for, but the
// chosen unit already has that status, so there is no call and no toast either.
void TestActionDialogs::theCurrentStatusAsksHowManyThenCallsNothing() {
    QCoro::Task<void> flow = openLine(line({item("oi-1", 2, "READY"), item("oi-2", 1, "READY")}));
    tap("statusTile_READY");
    QTRY_COMPARE(routeName(), QStringLiteral("quantityDialog"));
    tap("quantityChip1");
    QCoro::waitFor(std::move(flow));
    QVERIFY(m_actions->calls.isEmpty());
    QCOMPARE(toast(), QString());
}

void TestActionDialogs::aCancelledLine() {
    const SessionLine cancelled = line({item("oi-1", 2, "CANCELLED")});
    // Without the right to cancel nothing opens at all.
    QCoro::waitFor(openLine(cancelled, {"COMP_ITEM"}));
    QVERIFY(!m_host->anyRouteOpen());

    QCoro::Task<void> flow = openLine(cancelled);
    StatusChoiceDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = find<StatusChoiceDialog>("statusChoice")) != nullptr);
    // Four tiles even though this session holds every right: a cancelled line is offered neither
    // cancelling nor giving away.
    QCOMPARE(dialog->tiles().size(), 4);
    QCOMPARE(find<QLabel>("statusSubtitle")->text(),
             QStringLiteral("This was cancelled. Choosing a status puts it back on."));
    // Putting it back asks no quantity and no reason.
    tap("statusTile_PENDING");
    QCoro::waitFor(std::move(flow));
    // Both units come back through one whole-item call, with the quantity left empty.
    QCOMPARE(m_actions->calls, (QList<Call>{{"item", "oi-1", "PENDING", std::nullopt, std::nullopt, true}}));
    QCOMPARE(toast(), QStringLiteral("Back on the bill."));
}

// Stops at the last question, after the status and all 3 units have been chosen. Nothing may be
// sent before the reason is confirmed, so backing out here leaves the line as it was.
void TestActionDialogs::closingAQuestionCallsNothing() {
    QCoro::Task<void> flow = openLine(line({item("oi-1", 3, "PENDING")}));
    tap("statusTile_CANCELLED");
    QTRY_COMPARE(routeName(), QStringLiteral("quantityDialog"));
    tap("quantityChip3");
    QTRY_COMPARE(routeName(), QStringLiteral("reasonPanel"));
    tap("reasonDismiss");
    QCoro::waitFor(std::move(flow));
    QVERIFY(m_actions->calls.isEmpty());
}

// Supplies main() for the class. The include below it is needed because a Q_OBJECT class declared
// in a .cpp file has its generated code pulled in there.
KELVANE_TEST_MAIN(TestActionDialogs)
#include "test_action_dialogs.moc"
