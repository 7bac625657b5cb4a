// ctest-label: widget
// One table action at a time: a second one is dropped unseen and never sent, the flag clears however
// the first ends, and each outcome becomes the right toast (or none).

#include "features/tables/model/table_action_runner.h"

#include "core/api/server_refusal.h"
#include "core/reusable_widget/app_toast.h"
#include "core/state/provider_container.h"
#include "core/window/route_host.h"
#include "features/checkout/model/checkout_service.h"
#include "features/tables/model/table_actions.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

#include "support/gate.h"
#include "support/test_main.h"
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

using Thrower = std::function<void()>;
// Rows carry a callable and not an exception object, so each can throw its own concrete type at
// the moment the action runs.
Q_DECLARE_METATYPE(Thrower)
Q_DECLARE_METATYPE(std::optional<ToastType>)

namespace {

// Gives an empty string when no toast is up. Comparing toastType as well tells that case apart
// from a toast with an empty message.
QString toastText() {
    ToastView* toast = AppToast::current();
    return toast ? toast->message() : QString();
}

// The first branch is wrapped by hand because the conditional operator finds no common type for a
// bare ToastType and std::nullopt.
std::optional<ToastType> toastType() {
    ToastView* toast = AppToast::current();
    return toast ? std::optional<ToastType>(toast->type()) : std::nullopt;
}

// Takes the callable by value, so the coroutine frame owns its copy. The exception is raised
// inside the coroutine and therefore stored in the task; an empty callable simply completes, which
// is the success case.
QCoro::Task<void> throwing(Thrower thrower) {
    if (thrower)
        thrower();
    co_return;
}

// Counts before it waits, so the counter shows that the action was started even while the gate is
// closed. It keeps plain pointers, so the gate and the counter must outlive the task.
QCoro::Task<void> held(Gate* gate, int* sent) {
    ++*sent;
    co_await *gate;
}

} // namespace

// Runs actions against a real route host and reads the outcome back from the current toast. The
// running flag is reached through a free function and is not part of the host, so it outlives each
// test's widgets: every test must let its actions finish.
class TestTableActionRunner : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RouteHost> m_host;
    QLabel* m_screen = nullptr;

private slots:
    void init();
    void cleanup();

    void outcomes_data();
    void outcomes();
    void aSecondActionIsDroppedWhileOneRuns();
    void aThrowClearsTheFlag();
    void aSuccessAfterTheScreenWentShowsNothing();
};

// The flag is checked first because one left set by an earlier test would make the next action be
// dropped, and the failure would then appear in the wrong test.
void TestTableActionRunner::init() {
    QVERIFY(!floorActionRunning());
    m_host = std::make_unique<RouteHost>();
    m_screen = new QLabel(QStringLiteral("Tables"));
    m_host->resize(1200, 800);
    m_host->setScreen(m_screen);
    m_host->show();
    RouteHost::setInstance(m_host.get());
}

// The shared instance pointer is cleared before the host is destroyed, so it never points at a
// dead host.
void TestTableActionRunner::cleanup() {
    RouteHost::setInstance(nullptr);
    m_host.reset();
}

// An empty optional in the "type" column, next to an empty text, means that no toast may appear.
void TestTableActionRunner::outcomes_data() {
    QTest::addColumn<Thrower>("thrower");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<std::optional<ToastType>>("type");

    QTest::newRow("success") << Thrower() << true << "Updated." << std::optional(ToastType::success);
    QTest::newRow("a refusal in the server's words")
        << Thrower([] { throw TableActionFailure("Already served.", RefusalKind::refused); }) << false
        << "Already served." << std::optional(ToastType::error);
    QTest::newRow("a refusal because not allowed")
        << Thrower([] { throw TableActionFailure("No rights.", RefusalKind::notAllowed); }) << false
        << "No rights." << std::optional(ToastType::error);
    // The action still reports false, but the word "Unauthorized" must not reach the cashier.
    QTest::newRow("a signed-out refusal is silent")
        << Thrower([] { throw TableActionFailure("Unauthorized", RefusalKind::signedOut); }) << false << ""
        << std::optional<ToastType>();
    // The message is one blank, not an empty string, so a plain isEmpty test would not be enough
    // to choose the fallback text.
    QTest::newRow("a blank refusal still says it failed")
        << Thrower([] { throw TableActionFailure(" ", RefusalKind::refused); }) << false
        << "That did not work. Try again." << std::optional(ToastType::error);
    QTest::newRow("a refused settlement")
        << Thrower([] { throw CheckoutFailure("The bill was not settled.", RefusalKind::refused); }) << false
        << "The bill was not settled." << std::optional(ToastType::error);
    QTest::newRow("a signed-out settlement is silent")
        << Thrower([] { throw CheckoutFailure("Unauthorized", RefusalKind::signedOut); }) << false << ""
        << std::optional<ToastType>();
    // The refusal carries two texts, and the toast must show the second, which tells the cashier
    // what to do, not the first, "No internet connection."
    QTest::newRow("a network failure in the client's wording") << Thrower([] {
        throw ServerRefusal(RefusalKind::offline, "No internet connection.",
                            "Check the network cable or the Wi-Fi, then try again.");
    }) << false << "Check the network cable or the Wi-Fi, then try again."
                                                               << std::optional(ToastType::error);
    // The exception's own text, "boom", stays out of the toast.
    QTest::newRow("anything else") << Thrower([] { throw std::runtime_error("boom"); }) << false
                                   << "Try again, and tell the owner if it keeps happening."
                                   << std::optional(ToastType::error);
}

void TestTableActionRunner::outcomes() {
    QFETCH(Thrower, thrower);
    QFETCH(bool, ok);
    QFETCH(QString, toast);
    QFETCH(std::optional<ToastType>, type);

    // The runner receives a function that makes the task, not a running task, so it can refuse an
    // action before anything is sent. waitFor turns the event loop until the result is there.
    const bool result = QCoro::waitFor(runFloorAction(
        m_screen, [thrower] { return throwing(thrower); }, QStringLiteral("Updated.")));
    QCOMPARE(result, ok);
    QCOMPARE(toastText(), toast);
    QCOMPARE(toastType(), type);
    QVERIFY(!floorActionRunning());
}

// Holds the first action at a closed gate, tries a second, then lets the first one go. Both report
// through the same toast, so its text is checked after each.
void TestTableActionRunner::aSecondActionIsDroppedWhileOneRuns() {
    ProviderContainer container;
    // runFloorAction is given no container, so this scope puts the local one in place for the busy
    // state that is read below.
    ProviderContainer::Scope scope(container);
    Gate gate;
    gate.closed = true;
    int sent = 0;
    // A QCoro task starts at once and runs to its first suspension, so the action has counted
    // itself and is waiting at the gate when the call returns.
    QCoro::Task<bool> first = runFloorAction(
        m_screen, [&] { return held(&gate, &sent); }, QStringLiteral("Moved."));
    QCOMPARE(sent, 1);
    QVERIFY(floorActionRunning());
    QVERIFY(container.read(floorActionBusyProvider)); // the screens show that a call is running

    int secondSent = 0;
    // This wait ends although the gate is still closed, which proves that the second action is
    // turned away and not queued behind the first.
    const bool second = QCoro::waitFor(runFloorAction(
        m_screen, [&] { return held(&gate, &secondSent); }, QStringLiteral("Also moved.")));
    QCOMPARE(second, false);
    QCOMPARE(secondSent, 0);
    // Not dropped unseen: the cashier learns why the tap did nothing.
    QCOMPARE(toastText(),
             QStringLiteral("The last table change is still being sent. Try again when it is done."));
    QCOMPARE(toastType(), std::optional<ToastType>(ToastType::info));

    // The first task can only finish once the gate is open; waiting for it earlier would hang the
    // test.
    gate.open();
    QCOMPARE(QCoro::waitFor(std::move(first)), true);
    QCOMPARE(toastText(), QStringLiteral("Moved."));
    QVERIFY(!floorActionRunning());
    QVERIFY(!container.read(floorActionBusyProvider));
}

// The first lambda returns a task type but uses no co_await or co_return, so it is an ordinary
// function and throws straight out of the call. The second hands over a task that holds the
// exception. The runner must clear its flag on both paths.
void TestTableActionRunner::aThrowClearsTheFlag() {
    // Thrown before the action even gives a task, and thrown by the task itself.
    QCOMPARE(QCoro::waitFor(runFloorAction(
                 m_screen, []() -> QCoro::Task<void> { throw std::runtime_error("no task"); }, "x")),
             false);
    QVERIFY(!floorActionRunning());
    QCOMPARE(QCoro::waitFor(runFloorAction(
                 m_screen, [] { return throwing([] { throw std::runtime_error("boom"); }); }, "x")),
             false);
    QVERIFY(!floorActionRunning());
    int sent = 0;
    // This gate is never closed, so held passes straight through. A counter of 1 afterwards proves
    // that the flag did not stay set and block the next action.
    Gate open;
    QCOMPARE(QCoro::waitFor(runFloorAction(
                 m_screen, [&] { return held(&open, &sent); }, "Done.")),
             true);
    QCOMPARE(sent, 1);
}

// The widget that started the action is deleted while the call is on its way. The result must
// still be reported, true or false, but without a toast for a screen the cashier has left.
void TestTableActionRunner::aSuccessAfterTheScreenWentShowsNothing() {
    auto* panel = new QLabel(QStringLiteral("Session"), m_screen);
    Gate gate;
    gate.closed = true;
    int sent = 0;
    QCoro::Task<bool> running = runFloorAction(
        panel, [&] { return held(&gate, &sent); }, "Cancelled.");
    // The task is suspended at the gate here, so when it resumes the widget it was given no longer
    // exists.
    delete panel;
    gate.open();
    QCOMPARE(QCoro::waitFor(std::move(running)), true);
    QCOMPARE(toastText(), QString());

    auto* other = new QLabel(QStringLiteral("Session"), m_screen);
    // The gate was opened for the first half and has to be closed again, or this action would fail
    // before its widget is deleted.
    gate.closed = true;
    QCoro::Task<bool> refused = runFloorAction(
        other,
        [&]() -> QCoro::Task<void> {
            co_await gate;
            throw TableActionFailure("Too late.", RefusalKind::refused);
        },
        "Cancelled.");
    delete other;
    gate.open();
    QCOMPARE(QCoro::waitFor(std::move(refused)), false);
    QCOMPARE(toastText(), QString());
}

KELVANE_TEST_MAIN(TestTableActionRunner)
#include "test_table_action_runner.moc"
