// ctest-label: widget
#include "core/window/route_host.h"
#include "features/printing/hub_replaced_notice.h"

#include "core/theme/app_theme_scope.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include "support/test_main.h"

namespace {

// Shared because the coroutine that sets it and the test that reads it can end in either order: a
// test that stops at a failed check leaves the coroutine still waiting.
struct Done {
    bool done = false;
};

// Takes both arguments by value so they live in the coroutine's own frame after show() has
// returned. The flag turns true once the dialog's task has finished, and stays false while it is
// open.
QCoro::Task<> collect(QCoro::Task<> task, std::shared_ptr<Done> out) {
    co_await std::move(task);
    out->done = true;
}

// A QCoro task starts on the call and runs on when its Task is dropped, so the coroutine reaches
// its first wait before this returns. That is why callers can ask for the top route on the next
// line.
std::shared_ptr<Done> show(QWidget* context, const QString& label) {
    auto out = std::make_shared<Done>();
    collect(showHubReplacedDialog(context, label), out);
    return out;
}

} // namespace

class TestHubReplacedNotice : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void noticeIsEmptyAtStart();
    void namesTheNewHub_data();
    void namesTheNewHub();
    void completesHoweverItCloses_data();
    void completesHoweverItCloses();
    void completesWithoutAWindow();

private:
    std::unique_ptr<RouteHost> m_host;
};

// Runs before each test and each data row, so no row meets a dialog left open by another. If a
// check fails here, Qt Test skips that row.
void TestHubReplacedNotice::init() {
    m_host = std::make_unique<RouteHost>();
    m_host->resize(1440, 900);
    // The dialogs live under the window's theme, whose style sheet sizes buttons too.
    auto* theme = new AppThemeScope(m_host.get());
    theme->setTheme(AppTheme::fromScheme(resolvedScheme("teal", Brightness::light), Brightness::light),
                    AppThemeScope::Change::immediate);
    m_host->setScreen(new QLabel("Sell screen"));
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
}

void TestHubReplacedNotice::cleanup() {
    m_host.reset();
}

void TestHubReplacedNotice::noticeIsEmptyAtStart() {
    ProviderContainer container;
    QCOMPARE(container.read(hubReplacedNoticeProvider), std::optional<QString>());
    container.set(hubReplacedNoticeProvider, std::optional<QString>("Bar till"));
    QCOMPARE(container.read(hubReplacedNoticeProvider), std::optional<QString>("Bar till"));
}

void TestHubReplacedNotice::namesTheNewHub_data() {
    QTest::addColumn<QString>("label");
    QTest::newRow("a named device") << "Bar till";
    QTest::newRow("the fallback") << "Another device";
    // The label comes from another device: markup in it is text, not formatting.
    QTest::newRow("markup stays text") << "<b>Kitchen</b> & Co";
}

void TestHubReplacedNotice::namesTheNewHub() {
    QFETCH(QString, label);

    auto done = show(m_host->screen(), label);
    Route* route = m_host->topRoute();
    QVERIFY(route);
    // The label is expected exactly as given, so the markup row wants its tags and ampersand
    // unchanged in the title.
    QCOMPARE(route->findChild<QWidget*>("dialogTitle")->accessibleName(), label + " is now the print hub");
    QCOMPARE(
        route->findChild<QWidget*>("dialogMessage")->accessibleName(),
        QString("Only one device can be the print hub. This computer has stopped printing tickets for other "
                "devices; its own tickets still print here directly. Switch the hub back on in Settings to "
                "take over again."));
    QVERIFY(route->findChild<QWidget*>("dialogMessage")->width() <= 440);
    // Searching by the base class finds push and tool buttons alike, so a second way out beside OK
    // would fail the count.
    const QList<QAbstractButton*> buttons = route->findChildren<QAbstractButton*>();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first()->text(), QString("OK"));
    QCOMPARE(buttons.first()->height(), 50);
    QVERIFY(!done->done);
}

void TestHubReplacedNotice::completesHoweverItCloses_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("OK") << "ok";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("tap outside") << "outside";
}

void TestHubReplacedNotice::completesHoweverItCloses() {
    QFETCH(QString, how);
    auto done = show(m_host->screen(), "Bar till");
    Route* route = m_host->topRoute();
    QVERIFY(route);

    // Escape is sent to the widget with focus, so that row also needs the dialog to have taken it.
    // The outside tap goes to the route itself, 8 pixels in from its top left corner.
    if (how == "ok")
        QTest::mouseClick(route->findChild<QAbstractButton*>("hubReplacedOkButton"), Qt::LeftButton);
    else if (how == "escape")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(8, 8));

    QTRY_VERIFY(done->done);
    QVERIFY(!m_host->anyRouteOpen());
}

void TestHubReplacedNotice::completesWithoutAWindow() {
    // init() has already made a host, so the instance is cleared and the context is a parentless
    // widget. The task still has to finish, or a caller awaiting it would wait for ever.
    RouteHost::setInstance(nullptr);
    QWidget loose;
    auto done = show(&loose, "Bar till");
    QTRY_VERIFY(done->done);
}

KELVANE_TEST_MAIN(TestHubReplacedNotice)
#include "test_hub_replaced_notice.moc"
