// ctest-label: widget
// The dishes dialog of a takeaway order driven like a cashier would: what it lists and counts, the
// status of all or part of a dish, a cancel with its reason, the void of the order when its last live
// dish goes, a cancelled dish put back on, and the one change in flight for the whole till.

#include "features/takeaway/takeaway_items_dialog.h"

#include "core/api/server_refusal.h"
#include "core/api/session_store_provider.h"
#include "core/reusable_widget/app_toast.h"
#include "core/state/provider_container.h"
#include "core/support/app_clock.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/takeaway/model/takeaway_actions.h"
#include "features/takeaway/model/takeaway_lists.h"

#include "platform/memory_secure_store.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include "support/test_main.h"

#include <memory>

namespace {

// Stands in for the real writes: each override appends one line of text to calls, with "-" where
// no reason was given, so a test can compare calls and their order as plain strings.
class RecordingActions : public TakeawayActions {
public:
    // The null client and empty handle are never used, because the three overrides below don't
    // call the base class.
    RecordingActions() : TakeawayActions(nullptr, ContainerHandle()) {}

    QCoro::Task<void> setStatus(QString orderId, QString status, std::optional<QString> reason) override {
        calls.append("order " + orderId + " " + status + " " + reason.value_or("-"));
        // The call is logged before it fails, so a refused void still shows up in calls. A null
        // pointer, the default, lets the write succeed.
        if (orderFailure)
            std::rethrow_exception(orderFailure);
        co_return;
    }
    QCoro::Task<void> setItemStatus(QString itemId, QString status, std::optional<QString> reason) override {
        calls.append("item " + itemId + " " + status + " " + reason.value_or("-"));
        co_return;
    }
    QCoro::Task<void> setPartialItemStatus(QString itemId, int quantity, QString status,
                                           std::optional<QString> reason) override {
        // The quantity sits between id and status: two portions of dish a made ready read "part a
        // 2 READY -".
        calls.append("part " + itemId + " " + QString::number(quantity) + " " + status + " " +
                     reason.value_or("-"));
        co_return;
    }

    QStringList calls;
    // Only setStatus looks at this, so a test can let the dish be cancelled and then have the void
    // of the order refused.
    std::exception_ptr orderFailure;
};

TakeawayLine dish(const QString& id, const QString& status, int quantity = 1) {
    TakeawayLine line;
    line.id = id;
    line.name = QStringLiteral("Dish ") + id;
    line.status = status;
    line.quantity = quantity;
    // The price is for the whole line: quantity 2 gives 240, which the dialog shows as "Rs 240.00"
    // without multiplying again.
    line.price = 120 * quantity;
    return line;
}

TakeawayOrder theOrder() {
    TakeawayOrder o;
    // Must match the key that open files the dishes under, or the dialog would find none for this
    // order.
    o.id = QStringLiteral("o1");
    o.orderNumber = QStringLiteral("17");
    o.status = QStringLiteral("PREPARING");
    o.remainingAmount = 500;
    o.totalAmount = 500;
    return o;
}

// With both rights the dialog offers every status. The test of a cancelled dish later signs in
// without the second one.
const QStringList kEverything = {"MANAGE_ORDERS", "CANCEL_ORDER_ITEM"};
const QString kReason = QStringLiteral("Kitchen error");

} // namespace

// Each test opens the real dialog in a RouteHost, clicks through the routes stacked on it, and
// checks three results: the calls recorded, the toast, and which route is on top. The two
// providers behind the dialog are replaced, so no request leaves the test.
class TestTakeawayItemsDialog : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<AppClock::TestOverride> m_clock;
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<ProviderContainer::Scope> m_scope;
    std::unique_ptr<RouteHost> m_host;
    QLabel* m_screen = nullptr;
    // Set by the provider's factory, so it is null until takeawayActionsProvider has been read.
    // The container shares the same object.
    std::shared_ptr<RecordingActions> m_actions;
    // What the replaced lines provider answers with. A change here shows only after that provider
    // is invalidated.
    TakeawayLines m_lines;
    // The running task of the open dialog, kept so that cleanup can wait for its end.
    std::optional<QCoro::Task<void>> m_showing;

    // Replaces the session, so it can be called again in the middle of a test to take a right
    // away.
    void signIn(const QStringList& permissions) {
        PosSession cashier;
        cashier.currency = QStringLiteral("Rs");
        cashier.restaurantId = QStringLiteral("rst-1");
        cashier.permissions = permissions;
        m_container->set(sessionProvider, cashier);
    }
    void open(QList<TakeawayLine> dishes) {
        m_lines = {{QStringLiteral("o1"), std::move(dishes)}};
        // The lines must be reloaded and at rest before the dialog is shown, so that it starts
        // with the dishes of this test.
        m_container->invalidate(takeawayLinesProvider);
        QTRY_VERIFY(!m_container->read(takeawayLinesProvider).isLoading());
        m_showing.emplace(showTakeawayItems(m_screen, *m_container, theOrder()));
        QTRY_VERIFY(dialog());
    }
    // Looks through all routes, not only the top one, so the dialog is found while a status or
    // quantity choice lies over it. Null means it has closed.
    TakeawayItemsDialog* dialog() const {
        for (Route* route : m_host->findChildren<Route*>())
            if (auto* found = route->findChild<TakeawayItemsDialog*>())
                return found;
        return nullptr;
    }
    // An empty name when there is no route lets the polling checks go on instead of reading
    // through a null pointer.
    QString topName() const { return m_host->topRoute() ? m_host->topRoute()->objectName() : QString(); }
    QWidget* top() const { return m_host->topRoute() ? m_host->topRoute()->content() : nullptr; }
    void tap(const QString& name) {
        QAbstractButton* button = nullptr;
        // Every poll looks the button up again, because the route that holds it may open only
        // after the previous click has been handled.
        QTRY_VERIFY((button = top() ? top()->findChild<QAbstractButton*>(name) : nullptr) != nullptr);
        button->click();
    }
    // Searches the dialog itself, without waiting, so the dialog must be open and its rows built.
    void tapRow(const QString& id) {
        auto* row = dialog()->findChild<QAbstractButton*>(QStringLiteral("dishRow_") + id);
        QVERIFY(row);
        row->click();
    }
    // Waits for the reason step to reach the top, since it opens only after the choice before it
    // has closed.
    void giveReason() {
        QTRY_VERIFY(top() && top()->findChild<QPlainTextEdit*>("reasonField"));
        top()->findChild<QPlainTextEdit*>("reasonField")->setPlainText(kReason);
        tap(QStringLiteral("reasonConfirm"));
    }
    QStringList tileWords() {
        QStringList words;
        // Only buttons with the prefix count, and the prefix is cut off: "statusTile_READY" gives
        // "READY". Callers compare the order as well.
        for (QAbstractButton* tile : top()->findChildren<QAbstractButton*>())
            if (tile->objectName().startsWith(QStringLiteral("statusTile_")))
                words.append(tile->objectName().mid(QStringLiteral("statusTile_").size()));
        return words;
    }
    static QString toast() { return AppToast::current() ? AppToast::current()->message() : QString(); }

private slots:
    void init();
    void cleanup();

    void theListAndItsCount();
    void partOfADish_data();
    void partOfADish();
    void aSingleDishSkipsTheQuantity();
    void cancellingPartOfTheLastDishIsNoVoid();
    void cancellingTheLastDishVoidsTheOrder();
    void aRefusedVoidKeepsTheDialogOpen();
    void aCancelledDishIsPutBackOn();
    void oneChangeAtATime();
};

void TestTakeawayItemsDialog::init() {
    m_clock = std::make_unique<AppClock::TestOverride>(QDateTime(QDate(2026, 3, 2), QTime(20, 15)));
    m_lines.clear();
    // The actions factory keeps the recorder in m_actions and gives the container the same object
    // under its base type. The lines factory copies m_lines at each load, so a later edit can't
    // alter a list already delivered.
    m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
        secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>()),
        takeawayActionsProvider.overrideWith([this](Ref&) {
            m_actions = std::make_shared<RecordingActions>();
            return std::shared_ptr<TakeawayActions>(m_actions);
        }),
        takeawayLinesProvider.overrideWith(
            [this](Ref&) -> QCoro::Task<TakeawayLines> { co_return TakeawayLines(m_lines); }),
    });
    m_scope = std::make_unique<ProviderContainer::Scope>(*m_container);
    signIn(kEverything);
    // Runs the factory now, so that m_actions is set before a test reaches for calls or
    // orderFailure.
    m_container->read(takeawayActionsProvider);
    m_host = std::make_unique<RouteHost>();
    m_screen = new QLabel(QStringLiteral("Takeaway"));
    m_host->resize(1280, 860);
    m_host->setScreen(m_screen);
    m_host->show();
    RouteHost::setInstance(m_host.get());
}

void TestTakeawayItemsDialog::cleanup() {
    // Moves the test clock on so that a toast left by this test falls due and doesn't show up in
    // the next one. It has to happen while the clock override is still in place.
    AppClock::advance(std::chrono::seconds(10));
    AppToast::dismissIfDue();
    // The global pointer is cleared before the host it points to is destroyed.
    RouteHost::setInstance(nullptr);
    // Most tests end with the dialog still open. Destroying the host takes its routes away, which
    // lets the dialog's task finish; waiting for it earlier would never return.
    m_host.reset();
    if (m_showing)
        QCoro::waitFor(std::move(*m_showing));
    m_showing.reset();
    // From here on things go in reverse order of creation: the scope refers to the container, so
    // it is released first.
    m_scope.reset();
    m_container.reset();
    m_actions.reset();
    m_clock.reset();
}

void TestTakeawayItemsDialog::theListAndItsCount() {
    TakeawayLine free = dish("d", "READY");
    free.isComplimentary = true;
    open({dish("a", "READY"), dish("b", "CANCELLED"), dish("c", "PENDING", 2), free});
    QCOMPARE(dialog()->rows().size(), 4);
    // Four rows but 3 items: the cancelled dish is left out, the line with quantity 2 counts once,
    // and the free dish counts like any other.
    QCOMPARE(
        dialog()->header()->text(),
        QStringLiteral("3 items · each one has to be ready or cancelled before this order can be paid."));
    QCOMPARE(dialog()->rows().at(3)->findChild<QLabel*>("dishPrice")->text(), QStringLiteral("Free"));
    QCOMPARE(dialog()->rows().at(2)->findChild<QLabel*>("dishPrice")->text(), QStringLiteral("Rs 240.00"));

    // The dialog follows the list; with no dishes at hand it says so.
    m_lines.clear();
    // The dialog is already open here, so this checks that it follows a reload and doesn't keep
    // the dishes it started with.
    m_container->invalidate(takeawayLinesProvider);
    QTRY_VERIFY(dialog()->rows().isEmpty());
    QVERIFY(dialog()->findChild<QLabel*>("dishesFailed")->isVisible());
}

void TestTakeawayItemsDialog::partOfADish_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("call");
    QTest::newRow("2 of 3") << "quantityChip2"
                            << "part a 2 READY -";
    // Choosing the full quantity must go out as a change of the whole dish, not as a partial
    // change with quantity 3.
    QTest::newRow("All 3") << "quantityChip3"
                           << "item a READY -";
}

void TestTakeawayItemsDialog::partOfADish() {
    QFETCH(QString, chip);
    QFETCH(QString, call);
    open({dish("a", "PREPARING", 3)});
    tapRow(QStringLiteral("a"));
    QTRY_COMPARE(topName(), QStringLiteral("statusChoiceRoute"));
    QCOMPARE(tileWords(), (QStringList{"PENDING", "PREPARING", "READY", "CANCELLED"}));
    tap(QStringLiteral("statusTile_READY"));
    QTRY_COMPARE(topName(), QStringLiteral("quantityRoute"));
    QCOMPARE(top()->findChild<QAbstractButton*>("quantityChip3")->text(), QStringLiteral("All 3"));
    tap(chip);
    // READY asks for no reason, so the call follows the quantity chip directly and records "-".
    QTRY_COMPARE(m_actions->calls, QStringList{call});
    QTRY_COMPARE(toast(), QStringLiteral("Dish a ready."));
    QVERIFY(dialog());
}

void TestTakeawayItemsDialog::aSingleDishSkipsTheQuantity() {
    // With quantity 1 there is nothing to divide: the call comes straight after the status tile.
    open({dish("a", "PENDING")});
    tapRow(QStringLiteral("a"));
    QTRY_COMPARE(topName(), QStringLiteral("statusChoiceRoute"));
    tap(QStringLiteral("statusTile_PREPARING"));
    QTRY_COMPARE(m_actions->calls, QStringList{"item a PREPARING -"});
}

void TestTakeawayItemsDialog::cancellingPartOfTheLastDishIsNoVoid() {
    // Dish b is already cancelled, so a is the last live one. Cancelling 1 of its 2 portions
    // leaves one alive, so the question is about the item and no order call follows.
    open({dish("a", "PENDING", 2), dish("b", "CANCELLED")});
    tapRow(QStringLiteral("a"));
    QTRY_COMPARE(topName(), QStringLiteral("statusChoiceRoute"));
    tap(QStringLiteral("statusTile_CANCELLED"));
    QTRY_COMPARE(topName(), QStringLiteral("quantityRoute"));
    tap(QStringLiteral("quantityChip1"));
    QTRY_VERIFY(top() && top()->findChild<QLabel*>("reasonTitle"));
    QCOMPARE(top()->findChild<QLabel*>("reasonTitle")->text(), QStringLiteral("Cancel this item?"));
    giveReason();
    QTRY_COMPARE(m_actions->calls, QStringList{"part a 1 CANCELLED " + kReason});
    QTRY_COMPARE(toast(), QStringLiteral("1 cancelled."));
    QVERIFY(dialog());
}

void TestTakeawayItemsDialog::cancellingTheLastDishVoidsTheOrder() {
    open({dish("a", "PENDING", 2), dish("b", "CANCELLED")});
    tapRow(QStringLiteral("a"));
    QTRY_COMPARE(topName(), QStringLiteral("statusChoiceRoute"));
    tap(QStringLiteral("statusTile_CANCELLED"));
    QTRY_COMPARE(topName(), QStringLiteral("quantityRoute"));
    // The same dishes as in the test before, but 2 of 2 leaves nothing alive, so both the title
    // and the confirm button now speak of the whole order.
    tap(QStringLiteral("quantityChip2"));
    QTRY_VERIFY(top() && top()->findChild<QLabel*>("reasonTitle"));
    QCOMPARE(top()->findChild<QLabel*>("reasonTitle")->text(), QStringLiteral("Cancel the whole order?"));
    QCOMPARE(top()->findChild<QAbstractButton*>("reasonConfirm")->text(), QStringLiteral("Void the order"));
    giveReason();
    // The dish is cancelled first and the order after it, both with the one reason the cashier
    // typed.
    QTRY_COMPARE(m_actions->calls,
                 (QStringList{"item a CANCELLED " + kReason, "order o1 CANCELLED " + kReason}));
    QTRY_VERIFY(!dialog());
    QCOMPARE(toast(), QStringLiteral("#17 voided."));
}

void TestTakeawayItemsDialog::aRefusedVoidKeepsTheDialogOpen() {
    open({dish("a", "PENDING")});
    // Only the call for the order will fail; cancelling the dish before it succeeds.
    m_actions->orderFailure = std::make_exception_ptr(ServerRefusal(
        RefusalKind::refused, QStringLiteral("The server said no."), QStringLiteral("Already paid.")));
    tapRow(QStringLiteral("a"));
    QTRY_COMPARE(topName(), QStringLiteral("statusChoiceRoute"));
    tap(QStringLiteral("statusTile_CANCELLED"));
    giveReason();
    QTRY_COMPARE(m_actions->calls.size(), 2);
    // The toast shows the refusal's detail, not its general sentence.
    QTRY_COMPARE(toast(), QStringLiteral("Already paid."));
    QVERIFY(dialog());
    // The flag must be released after a failure too, or every later change in the till would be
    // blocked.
    QVERIFY(!m_container->read(takeawayItemChangeInFlightProvider));
}

void TestTakeawayItemsDialog::aCancelledDishIsPutBackOn() {
    open({dish("a", "CANCELLED", 2), dish("b", "READY")});
    tapRow(QStringLiteral("a"));
    QTRY_COMPARE(topName(), QStringLiteral("statusChoiceRoute"));
    QCOMPARE(top()->findChild<QLabel*>("statusSubtitle")->text(),
             QStringLiteral("This was cancelled. Choosing a status puts it back on."));
    // CANCELLED is not offered for a dish that already has that status. Although the quantity is
    // 2, the dish goes back as a whole, with no quantity step.
    QCOMPARE(tileWords(), (QStringList{"PENDING", "PREPARING", "READY"}));
    tap(QStringLiteral("statusTile_PENDING"));
    QTRY_COMPARE(m_actions->calls, QStringList{"item a PENDING -"});

    // Without the right to cancel, a cancelled dish is left alone.
    signIn({"MANAGE_ORDERS"});
    tapRow(QStringLiteral("a"));
    // One turn of the event loop gives a status choice the chance to open, so finding the dialog
    // still on top means the tap was ignored.
    QTest::qWait(0);
    QCOMPARE(topName(), QStringLiteral("takeawayItemsRoute"));
}

void TestTakeawayItemsDialog::oneChangeAtATime() {
    open({dish("a", "PENDING")});
    tapRow(QStringLiteral("a"));
    QTRY_COMPARE(topName(), QStringLiteral("statusChoiceRoute"));
    // Set only after the status choice is open, so the check has to happen when the status is
    // picked, not just when the row is tapped.
    m_container->set(takeawayItemChangeInFlightProvider, true); // another dialog's write is under way
    tap(QStringLiteral("statusTile_READY"));
    QTRY_COMPARE(topName(), QStringLiteral("takeawayItemsRoute"));
    QTest::qWait(0);
    QVERIFY(m_actions->calls.isEmpty());
    // The flag belongs to the other write, so the attempt that was turned away must not clear it.
    QVERIFY(m_container->read(takeawayItemChangeInFlightProvider));
}

KELVANE_TEST_MAIN(TestTakeawayItemsDialog)
#include "test_takeaway_items_dialog.moc"
