// ctest-label: widget
// A drawer write's outcome as the cashier sees it: the success text, the failure in the server's words
// or nothing for a signed-out one, and no toast at all once the panel that asked has closed.

#include "features/drawer/run_drawer_action.h"

#include "core/api/server_refusal.h"
#include "core/reusable_widget/app_toast.h"
#include "core/window/route_host.h"

#include <QLabel>
#include <QTest>

#include "support/gate.h"
#include "support/test_main.h"
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

using Thrower = std::function<void()>;
// Runs drawer writes through runDrawerAction under a shown RouteHost and checks two results side
// by side: the bool its task yields and the toast on screen afterwards. The data rows carry a
// Thrower, which throws the failure under test or is empty for success, and two small coroutines
// turn it into the task that a drawer action returns. One of them waits on a Gate, so a test can
// delete the asking panel while the write is still pending. The metatype declarations let QTest
// hold these types in data columns.
Q_DECLARE_METATYPE(Thrower)
Q_DECLARE_METATYPE(std::optional<ToastType>)

namespace {

// An empty string means no toast or a toast without text, so outcomes() compares toastType() as
// well.
QString actionToastText() {
    ToastView* toast = AppToast::current();
    return toast ? toast->message() : QString();
}

std::optional<ToastType> toastType() {
    ToastView* toast = AppToast::current();
    return toast ? std::optional<ToastType>(toast->type()) : std::nullopt;
}

// The thrower is taken by value so that it lives in the coroutine frame, and its exception is
// stored in the task until that is awaited.
QCoro::Task<void> throwing(Thrower thrower) {
    if (thrower)
        thrower();
    // Nothing is awaited here, so this co_return is what makes the function a coroutine. Without
    // it the exception would leave the call itself and no task would exist.
    co_return;
}

QCoro::Task<void> heldThenThrowing(Gate* gate, Thrower thrower) {
    // Success or failure is decided after the gate opens, which leaves the test time to delete the
    // panel. The gate is held by pointer and must outlive the task.
    co_await *gate;
    if (thrower)
        thrower();
}

} // namespace

class TestRunDrawerAction : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RouteHost> m_host;
    QLabel* m_screen = nullptr;

private slots:
    void init() {
        m_host = std::make_unique<RouteHost>();
        m_screen = new QLabel(QStringLiteral("Cash drawer"));
        m_host->resize(1200, 800);
        m_host->setScreen(m_screen);
        m_host->show();
        RouteHost::setInstance(m_host.get());
    }
    void cleanup() {
        // The shared pointer is cleared before the host dies, so nothing that runs during its
        // destruction can find it there.
        RouteHost::setInstance(nullptr);
        m_host.reset();
    }

    void outcomes_data();
    void outcomes();
    void afterThePanelClosedNothingIsShown_data();
    void afterThePanelClosedNothingIsShown();
    void anActionThatGivesNoTaskIsAFailure();
};

void TestRunDrawerAction::outcomes_data() {
    QTest::addColumn<Thrower>("thrower");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<std::optional<ToastType>>("type");

    QTest::newRow("accepted") << Thrower() << true << "Drawer open." << std::optional(ToastType::success);
    // The refusal carries two texts, and the toast must show the second one, "A drawer shift is
    // already open."
    QTest::newRow("refused in the server's words") << Thrower([] {
        throw ServerRefusal(RefusalKind::refused, "The server said no.", "A drawer shift is already open.",
                            409);
    }) << false << "A drawer shift is already open."
                                                   << std::optional(ToastType::error);
    QTest::newRow("signed out is silent")
        << Thrower([] { throw ServerRefusal(RefusalKind::signedOut, "Signed out.", "Unauthorized", 401); })
        << false << "" << std::optional<ToastType>();
    // An exception that is no ServerRefusal keeps its own text, "boom", off the screen; a fixed
    // sentence is expected instead.
    QTest::newRow("anything else") << Thrower([] { throw std::runtime_error("boom"); }) << false
                                   << "Try again, and tell the owner if it keeps happening."
                                   << std::optional(ToastType::error);
}

void TestRunDrawerAction::outcomes() {
    QFETCH(Thrower, thrower);
    QFETCH(bool, ok);
    QFETCH(QString, toast);
    QFETCH(std::optional<ToastType>, type);

    const bool result = QCoro::waitFor(runDrawerAction(
        m_screen, [thrower] { return throwing(thrower); }, QStringLiteral("Drawer open.")));
    QCOMPARE(result, ok);
    QCOMPARE(actionToastText(), toast);
    QCOMPARE(toastType(), type);
}

void TestRunDrawerAction::afterThePanelClosedNothingIsShown_data() {
    QTest::addColumn<Thrower>("thrower");
    QTest::addColumn<bool>("ok");
    QTest::newRow("accepted") << Thrower() << true;
    QTest::newRow("refused") << Thrower([] {
        throw ServerRefusal(RefusalKind::refused, "The server said no.", "No drawer shift is open.", 409);
    }) << false;
}

void TestRunDrawerAction::afterThePanelClosedNothingIsShown() {
    QFETCH(Thrower, thrower);
    QFETCH(bool, ok);
    auto* panel = new QLabel(QStringLiteral("Close the drawer"), m_screen);
    Gate gate;
    // The gate is shut before the action starts, or the write could finish while the panel still
    // exists.
    gate.closed = true;
    QCoro::Task<bool> running = runDrawerAction(
        panel, [&gate, thrower] { return heldThenThrowing(&gate, thrower); },
        QStringLiteral("Drawer closed."));
    delete panel;
    gate.open();
    // The result still reaches the caller once the panel is gone: true for the accepted row, false
    // for the refused one.
    QCOMPARE(QCoro::waitFor(std::move(running)), ok);
    QCOMPARE(actionToastText(), QString());
}

void TestRunDrawerAction::anActionThatGivesNoTaskIsAFailure() {
    // This lambda has no co_await or co_return, so it throws while being called, before there is a
    // task to await.
    const DrawerAction throwsAtOnce = []() -> QCoro::Task<void> { throw std::runtime_error("no task"); };
    QCOMPARE(QCoro::waitFor(runDrawerAction(m_screen, throwsAtOnce, QStringLiteral("Done."))), false);
    QCOMPARE(toastType(), std::optional(ToastType::error));
    QCOMPARE(QCoro::waitFor(runDrawerAction(m_screen, DrawerAction(), QStringLiteral("Done."))), false);
}

KELVANE_TEST_MAIN(TestRunDrawerAction)
#include "test_run_drawer_action.moc"
