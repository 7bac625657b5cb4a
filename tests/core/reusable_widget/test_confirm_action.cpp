// ctest-label: widget
#include "core/reusable_widget/confirm_action.h"
#include "core/window/route_host.h"

#include "core/theme/app_theme_scope.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include "support/test_main.h"

namespace {

// Opens the confirming dialog on a RouteHost and checks what it shows and which answer each way of
// closing it gives. ask() starts confirmAction() and returns at once with a shared Answer, which
// collect() fills when the awaited task ends. A test can therefore look at the open dialog while
// done is still false, act on it, and then wait for done before it reads value.
struct Answer {
    bool done = false;
    bool value = false;
};

// Both parameters are taken by value, so the coroutine keeps the task and a share of the Answer
// for as long as it is suspended, even if the test has returned early.
QCoro::Task<> collect(QCoro::Task<bool> task, std::shared_ptr<Answer> out) {
    // The value is stored before done is set, so whoever sees done also sees the final answer.
    out->value = co_await std::move(task);
    out->done = true;
}

// A QCoro task starts running when it is called, without being awaited, so the dialog is already
// the top route when this returns. With an empty cancelLabel the argument is left out, which puts
// the function's own default label to the test.
std::shared_ptr<Answer> ask(QWidget* context, const QString& cancelLabel = {}) {
    auto out = std::make_shared<Answer>();
    if (cancelLabel.isEmpty())
        collect(confirmAction(context, "Void T4?", "Every KOT of T4 is cancelled.", "Void table"), out);
    else
        collect(
            confirmAction(context, "Void T4?", "Every KOT of T4 is cancelled.", "Void table", cancelLabel),
            out);
    return out;
}

} // namespace

class TestConfirmAction : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void showsTheQuestion_data();
    void showsTheQuestion();
    void trueOnlyForTheConfirmingButton_data();
    void trueOnlyForTheConfirmingButton();
    void withoutAWindowTheAnswerIsNo();

private:
    std::unique_ptr<RouteHost> m_host;
};

void TestConfirmAction::init() {
    m_host = std::make_unique<RouteHost>();
    m_host->resize(1440, 900);
    // The dialogs live under the window's theme, whose style sheet sizes buttons too.
    auto* theme = new AppThemeScope(m_host.get());
    // Set before any dialog opens and without a transition, so the button sizes measured later are
    // those under the theme's style sheet.
    theme->setTheme(AppTheme::fromScheme(resolvedScheme("teal", Brightness::light), Brightness::light),
                    AppThemeScope::Change::immediate);
    m_host->setScreen(new QLabel("Tables"));
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
}

void TestConfirmAction::cleanup() {
    m_host.reset();
}

void TestConfirmAction::showsTheQuestion_data() {
    QTest::addColumn<QString>("cancelLabel");
    QTest::addColumn<QString>("shownCancel");
    QTest::newRow("default cancel") << QString() << "Cancel";
    QTest::newRow("own cancel") << "Keep the table"
                                << "Keep the table";
}

void TestConfirmAction::showsTheQuestion() {
    QFETCH(QString, cancelLabel);
    QFETCH(QString, shownCancel);

    // The dialog stays unanswered in this test; the last check makes sure that merely showing it
    // does not settle the answer.
    auto answer = ask(m_host->screen(), cancelLabel);
    Route* route = m_host->topRoute();
    QVERIFY(route);
    // Title and message are read through their accessible names, so the test needs only a QWidget
    // with the right object name, whatever its class.
    QCOMPARE(route->findChild<QWidget*>("dialogTitle")->accessibleName(), QString("Void T4?"));
    QCOMPARE(route->findChild<QWidget*>("dialogMessage")->accessibleName(),
             QString("Every KOT of T4 is cancelled."));
    auto* cancel = route->findChild<QAbstractButton*>("confirmCancelButton");
    auto* confirm = route->findChild<QAbstractButton*>("confirmButton");
    QCOMPARE(cancel->text(), shownCancel);
    QCOMPARE(confirm->text(), QString("Void table"));
    // One row of two buttons of one width (give or take the odd pixel), the confirming one on the right.
    QVERIFY2(qAbs(cancel->width() - confirm->width()) <= 1,
             qPrintable(QString("%1 and %2").arg(cancel->width()).arg(confirm->width())));
    QCOMPARE(cancel->height(), 50);
    QCOMPARE(confirm->height(), 50);
    // Measures from the right edge of the cancel button to the left edge of the confirming one. A
    // result of 10 also proves their order, since swapped buttons would give a negative number.
    QCOMPARE(confirm->x() - (cancel->x() + cancel->width()), 10);
    QVERIFY(route->findChild<QWidget*>("dialogMessage")->width() <= 420);
    QVERIFY(!answer->done);
}

// Only the confirming button may give true. Every other way out counts as a no, including the
// window closing its routes by itself.
void TestConfirmAction::trueOnlyForTheConfirmingButton_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("expected");
    QTest::newRow("confirming button") << "confirm" << true;
    QTest::newRow("cancel button") << "cancel" << false;
    QTest::newRow("Escape") << "escape" << false;
    QTest::newRow("tap outside") << "outside" << false;
    QTest::newRow("window content replaced") << "closeAll" << false;
}

// Escape is sent to the widget with the focus, as a keyboard would do, and the tap outside goes to
// the route near its corner at (8, 8), away from the dialog.
void TestConfirmAction::trueOnlyForTheConfirmingButton() {
    QFETCH(QString, how);
    QFETCH(bool, expected);

    auto answer = ask(m_host->screen());
    Route* route = m_host->topRoute();
    QVERIFY(route);
    if (how == "confirm")
        QTest::mouseClick(route->findChild<QAbstractButton*>("confirmButton"), Qt::LeftButton);
    else if (how == "cancel")
        QTest::mouseClick(route->findChild<QAbstractButton*>("confirmCancelButton"), Qt::LeftButton);
    else if (how == "escape")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else if (how == "outside")
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(8, 8));
    else
        m_host->closeAll();

    // The coroutine may resume only on a later turn of the event loop, so the answer is awaited
    // and not read straight after the click.
    QTRY_VERIFY(answer->done);
    QCOMPARE(answer->value, expected);
    QVERIFY(!m_host->anyRouteOpen());
}

void TestConfirmAction::withoutAWindowTheAnswerIsNo() {
    // The host from init() still exists, so it is taken out as the registered instance. With a
    // context outside any window there is then no host left to show the dialog on, and the task
    // must still end, with false.
    RouteHost::setInstance(nullptr);
    QWidget loose;
    auto answer = ask(&loose);
    QTRY_VERIFY(answer->done);
    QCOMPARE(answer->value, false);
}

KELVANE_TEST_MAIN(TestConfirmAction)
#include "test_confirm_action.moc"
