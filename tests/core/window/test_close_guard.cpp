// ctest-label: widget
#include "core/reusable_widget/close_guard.h"
#include "core/reusable_widget/window_chrome.h"
#include "core/window/route_host.h"
#include "support/fake_window_control.h"

#include "core/theme/app_theme_scope.h"
#include <QAbstractButton>

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "support/test_main.h"
#include <memory>
#include <stdexcept>


namespace {

// Finds the part at any depth below the scope. A missing part gives a text that names it, so the
// compare fails with a readable message instead of the test crashing on a null pointer.
QString textOf(const QWidget* scope, const char* name) {
    const QWidget* part = scope->findChild<QWidget*>(QString::fromLatin1(name));
    return part ? part->accessibleName() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
}

} // namespace

// Each test gets a fresh fake window and a fresh host. A close request goes to the fake window,
// the guard puts its question on the host as a route, and the answer ends either in the exit
// handler, which only takes notes, or back on the screen.
class TestCloseGuard : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void preventsCloseWhileItLives();
    void asksWithTheBill_data();
    void asksWithTheBill();
    void closeIsInTheErrorColour_data();
    void closeIsInTheErrorColour();
    void answers_data();
    void answers();
    void secondCloseWhileAskingEndsTheTill();
    void systemCloseIsGuardedToo();
    void failureWhileAskingEndsTheTill();
    void withoutAGuardTheWindowClosesAtOnce();
    void quitAppHidesAndEnds();

private:
    CloseGuard* guardTheScreen();
    // Null while nothing is asked. The tests wait for it with QTRY_VERIFY, since the question need
    // not be open yet when close() returns.
    Route* question() const { return m_host->topRoute(); }

    std::unique_ptr<FakeWindowControl> m_window;
    std::unique_ptr<RouteHost> m_host;
    // The guard reaches this through a lambda that holds the test object, so a test can replace it
    // after the guard is built and the next question uses the new count.
    std::function<int()> m_unsent;
    QList<int> m_exits;
    // The window's log as it stood when the exit was asked for; it shows what had been done before
    // that moment, not after it.
    QStringList m_logAtExit;
};

void TestCloseGuard::init() {
    m_exits.clear();
    m_logAtExit.clear();
    m_window = std::make_unique<FakeWindowControl>();
    // The handler returns, so the test goes on after an exit is asked for and can check the code
    // and the order of steps.
    setProcessExitHandler([this](int code) {
        m_exits << code;
        m_logAtExit = m_window->log;
    });
    m_unsent = [] { return 0; };
    m_host = std::make_unique<RouteHost>();
    m_host->resize(1440, 900);
    // The dialogs live under the window's theme, whose style sheet sizes buttons too.
    auto* theme = new AppThemeScope(m_host.get());
    // Applied at once, because the tests measure buttons and read pixels right after a dialog
    // opens.
    theme->setTheme(AppTheme::fromScheme(resolvedScheme("teal", Brightness::light), Brightness::light),
                    AppThemeScope::Change::immediate);
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
}

// The host goes first: a guard still on it lifts the close prevention from the window as it is
// destroyed, so the window has to be there. The exit handler holds this object and reads m_window,
// so it must not stay behind for later.
void TestCloseGuard::cleanup() {
    m_host.reset();
    m_window.reset();
    setProcessExitHandler({});
}

// Builds a screen as the till has it, with window buttons in a shell and the guard around the
// shell. The host owns the guard from setScreen() on, so the returned pointer is good only until
// the screen is replaced or the host is gone.
CloseGuard* TestCloseGuard::guardTheScreen() {
    auto* shell = new QWidget;
    new WindowButtons(*m_window, 66, shell);
    auto* guard = new CloseGuard(
        *m_window, [this] { return m_unsent(); }, shell);
    m_host->setScreen(guard);
    return guard;
}

void TestCloseGuard::preventsCloseWhileItLives() {
    QVERIFY(!m_window->isPreventClose());
    // QPointer turns null when the guard is destroyed, which happens some time after the new
    // screen is set; hence the retry below.
    QPointer<CloseGuard> guard = guardTheScreen();
    QVERIFY(m_window->isPreventClose());

    m_host->setScreen(new QLabel("Sign in"));
    QTRY_VERIFY(!guard);
    QVERIFY(!m_window->isPreventClose());
}

void TestCloseGuard::asksWithTheBill_data() {
    QTest::addColumn<int>("units");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty bill") << 0 << "Close Kelvane?"
                                << "Orders already sent are safe. This just closes the window.";
    QTest::newRow("one unit") << 1 << "Close and lose this bill?"
                              << "The 1 item on the current bill have not been sent and will be lost. Tables "
                                 "and sent orders are safe.";
    QTest::newRow("three units") << 3 << "Close and lose this bill?"
                                 << "The 3 items on the current bill have not been sent and will be lost. "
                                    "Tables and sent orders are safe.";
}

void TestCloseGuard::asksWithTheBill() {
    QFETCH(int, units);
    QFETCH(QString, title);
    QFETCH(QString, message);
    guardTheScreen();
    m_unsent = [units] { return units; }; // read when the question is asked, not before

    // Goes through the real button, so the whole path from the click to the question is covered;
    // most other tests ask the window itself.
    QTest::mouseClick(m_host->findChild<QAbstractButton*>("closeButton"), Qt::LeftButton);

    QTRY_VERIFY(question());
    QCOMPARE(textOf(question(), "dialogTitle"), title);
    QCOMPARE(textOf(question(), "dialogMessage"), message);
    auto* keep = question()->findChild<QAbstractButton*>("keepWorkingButton");
    auto* close = question()->findChild<QAbstractButton*>("closeTillButton");
    QVERIFY(keep && close);
    QCOMPARE(keep->text(), QString("Keep working"));
    QCOMPARE(close->text(), QString("Close"));
    QCOMPARE(keep->size(), QSize(150, 50));
    QCOMPARE(close->size(), QSize(150, 50));
    QVERIFY(keep->x() < close->x());
    // The focus starts on the harmless answer, so a stray Space keeps the till open.
    QVERIFY(keep->hasFocus());
    QVERIFY(question()->content()->width() <= 460);
    // Asking alone must neither end the process nor close the window.
    QVERIFY(m_exits.isEmpty());
    QVERIFY(!m_window->closed);
}

void TestCloseGuard::closeIsInTheErrorColour_data() {
    QTest::addColumn<Brightness>("brightness");
    QTest::newRow("light") << Brightness::light;
    QTest::newRow("dark") << Brightness::dark;
}

void TestCloseGuard::closeIsInTheErrorColour() {
    QFETCH(Brightness, brightness);
    // Set before the question opens, so that the dialog is built under this theme. The expected
    // error colour below is taken from the basic light or dark colours, so the test also holds the
    // violet scheme to them.
    AppThemeScope::of(m_host.get())
        ->setTheme(AppTheme::fromScheme(resolvedScheme("violet", brightness), brightness),
                   AppThemeScope::Change::immediate);
    guardTheScreen();
    m_window->close();
    QTRY_VERIFY(question());

    auto* close = question()->findChild<QAbstractButton*>("closeTillButton");
    const QImage look = close->grab().toImage();
    const QColor error =
        brightness == Brightness::light ? AppColorsTheme::light().error : AppColorsTheme::dark().error;
    // Half way across and 6 px from the top of a 50 px button: inside its fill, above the line of
    // its text.
    QCOMPARE(QColor(look.pixel(close->width() / 2, 6)), error);
}

void TestCloseGuard::answers_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("ends");

    QTest::newRow("Close") << "close" << true;
    QTest::newRow("Keep working") << "keep" << false;
    QTest::newRow("Escape") << "escape" << false;
    QTest::newRow("tap outside") << "outside" << false;
    QTest::newRow("Space on the focused Keep working") << "space" << false;
}

// Gives one answer per row and checks both outcomes. A tap outside is sent to the route itself at
// (10, 10), far from the centred dialog, which is at most 460 px wide on a host of 1440 px.
void TestCloseGuard::answers() {
    QFETCH(QString, how);
    QFETCH(bool, ends);
    CloseGuard* guard = guardTheScreen();
    m_unsent = [] { return 2; };

    m_window->close();
    QTRY_VERIFY(question());
    QVERIFY(guard->isAsking());
    Route* route = question();
    if (how == "close")
        QTest::mouseClick(route->findChild<QAbstractButton*>("closeTillButton"), Qt::LeftButton);
    else if (how == "keep")
        QTest::mouseClick(route->findChild<QAbstractButton*>("keepWorkingButton"), Qt::LeftButton);
    else if (how == "escape")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else if (how == "space")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    else
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(10, 10));

    QTRY_VERIFY(!guard->isAsking());
    QVERIFY(!m_host->anyRouteOpen());
    if (ends) {
        QTRY_COMPARE(m_exits, QList<int>{0});
        // The window has to be hidden before the exit is asked for; the log copied by the exit
        // handler proves the order.
        QVERIFY(m_logAtExit.contains("hide"));
        QVERIFY(!m_window->visible);
        return;
    }
    QCOMPARE(m_exits, QList<int>());
    QVERIFY(!m_window->closed);

    // The next close request asks again.
    m_window->close();
    QTRY_VERIFY(question());
    QVERIFY(guard->isAsking());
}

void TestCloseGuard::secondCloseWhileAskingEndsTheTill() {
    guardTheScreen();
    m_unsent = [] { return 4; };
    m_window->close();
    QTRY_VERIFY(question());

    m_window->close();

    // Compared without a retry: the exit has to happen inside the second close() call.
    QCOMPARE(m_exits, QList<int>{0}); // at once, without waiting for the answer
    QVERIFY(m_logAtExit.endsWith("hide"));
}

void TestCloseGuard::systemCloseIsGuardedToo() {
    guardTheScreen();
    m_window->requestCloseFromSystem();
    QTRY_VERIFY(question());
    QVERIFY(!m_window->closed);
}

void TestCloseGuard::failureWhileAskingEndsTheTill() {
    guardTheScreen();
    // Counting the unsent items fails before a question can be put. The user still has to be able
    // to close, so the till ends with code 0 and the exception must not come out of close().
    m_unsent = []() -> int { throw std::runtime_error("the cart could not be read"); };

    m_window->close();

    QTRY_COMPARE(m_exits, QList<int>{0});
    QVERIFY(m_logAtExit.contains("hide"));
}

void TestCloseGuard::withoutAGuardTheWindowClosesAtOnce() {
    // The sign-in screen: its close button closes the window without a question.
    auto* signIn = new QWidget;
    // No guard was built, so nothing prevents the close: the same kind of button closes the window
    // directly, and the exit handler is not called.
    auto* buttons = new WindowButtons(*m_window, 32, signIn);
    m_host->setScreen(signIn);
    QTest::mouseClick(buttons->findChild<QAbstractButton*>("closeButton"), Qt::LeftButton);

    QVERIFY(m_window->closed);
    QVERIFY(!m_host->anyRouteOpen());
    QVERIFY(m_exits.isEmpty());
}

void TestCloseGuard::quitAppHidesAndEnds() {
    m_window->show();
    quitApp(*m_window);
    QCOMPARE(m_exits, QList<int>{0});
    QCOMPARE(m_logAtExit.last(), QString("hide"));
    QVERIFY(!m_window->visible);
}

KELVANE_TEST_MAIN(TestCloseGuard)
#include "test_close_guard.moc"
