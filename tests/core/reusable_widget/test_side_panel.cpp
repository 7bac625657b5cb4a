// ctest-label: widget
#include "core/reusable_widget/side_panel.h"

#include "core/reusable_widget/close_button.h"
#include "core/theme/metrics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include "support/test_main.h"

// Opens side panels over a white screen in a RouteHost and checks their width, what they return
// when closed and how the area beside them is darkened. showSidePanel gives a task, awaitPanel
// stores its outcome in a shared Awaited, and the tests close the panel and wait until that is
// marked done. Before acting, a test waits for the panel to reach the right edge, since it gets
// there over time. Each test and data row has a host of its own.
Q_DECLARE_METATYPE(std::optional<QColor>)

namespace {

// done is kept apart from value because a panel closed with nothing also leaves value empty.
// Without it, such a panel would look like one that is still open.
template <typename R> struct Awaited {
    bool done = false;
    std::optional<R> value;
};

// Both parameters are taken by value because the coroutine lives on after its caller has returned,
// and references would dangle. The value is stored before done is set, so whoever sees done can
// read it.
template <typename R>
QCoro::Task<> collect(QCoro::Task<std::optional<R>> task, std::shared_ptr<Awaited<R>> out) {
    out->value = co_await std::move(task);
    out->done = true;
}

// Returns while the panel is still open. The caller and the waiting coroutine share the result, so
// it stays valid whichever of them ends first.
template <typename R> std::shared_ptr<Awaited<R>> awaitPanel(QCoro::Task<std::optional<R>> task) {
    auto out = std::make_shared<Awaited<R>>();
    collect<R>(std::move(task), out);
    return out;
}

// A plain white fill makes the colour under a half-transparent barrier easy to work out.
QWidget* whiteScreen() {
    auto* screen = new QLabel("Tables");
    screen->setAutoFillBackground(true);
    QPalette palette = screen->palette();
    palette.setColor(QPalette::Window, Qt::white);
    screen->setPalette(palette);
    return screen;
}

SidePanelShell* panel(qreal width, const QString& name) {
    auto* content = new QLabel(name);
    content->setObjectName(name);
    auto* shell = new SidePanelShell(width, content);
    return shell;
}

// The panel is in place once its content's right edge meets the window's.
bool settled(RouteHost& host, Route* route) {
    const QWidget* content = route->content();
    // right() is x + width - 1 on both sides: a 520 px panel in a 1440 px window has arrived at x
    // = 920, where both give 1439.
    return content->geometry().right() == host.rect().right();
}

} // namespace

class TestSidePanel : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void widthIsClamped_data();
    void widthIsClamped();
    void givesWhatItClosedWith_data();
    void givesWhatItClosedWith();
    void closeGlyphDismisses();
    void barrier_data();
    void barrier();

private:
    // The point lies near the left edge, halfway down. In barrier() the panels are 900 and 400 px
    // wide and begin at x = 540 and 1040, so neither covers it.
    QRgb barrierPixel() const { return m_host->grab().toImage().pixel(20, 450); }

    std::unique_ptr<RouteHost> m_host;
};

void TestSidePanel::init() {
    m_host = std::make_unique<RouteHost>();
    m_host->resize(1440, 900);
    m_host->setScreen(whiteScreen());
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
}

// A panel may still be open at this point, as in widthIsClamped, and goes with its host.
void TestSidePanel::cleanup() {
    m_host.reset();
}

void TestSidePanel::widthIsClamped_data() {
    QTest::addColumn<qreal>("requested");
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("width");

    // The lower bound is 360. The upper bound is the width of the window, so 1200 in a window of
    // 1100 gives 1100.
    QTest::newRow("too narrow") << 300.0 << 1440 << 360;
    QTest::newRow("as asked") << 520.0 << 1440 << 520;
    QTest::newRow("wider than the window") << 2000.0 << 1440 << 1440;
    QTest::newRow("smallest window") << 1200.0 << 1100 << 1100;
}

void TestSidePanel::widthIsClamped() {
    QFETCH(qreal, requested);
    QFETCH(int, windowWidth);
    QFETCH(int, width);
    // The window gets its size before the panel opens, so the panel is measured against the new
    // width.
    m_host->resize(windowWidth, 900);

    // The rule is checked by itself first and then on a real panel, which shows that the panel
    // applies it.
    QCOMPARE(SidePanelShell::clampedWidth(requested, windowWidth), width);
    auto result = awaitPanel(showSidePanel<QString>(m_host->screen(), panel(requested, "history")));
    Route* route = m_host->topRoute();
    QVERIFY(route);
    QTRY_VERIFY(settled(*m_host, route));
    QCOMPARE(route->content()->width(), width);
    QCOMPARE(route->content()->height(), 900);
    QVERIFY(!result->done);
}

void TestSidePanel::givesWhatItClosedWith_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("closed by the panel") << "finish" << std::optional<QString>("T7");
    QTest::newRow("barrier tap") << "barrier" << std::optional<QString>();
    QTest::newRow("Escape") << "escape" << std::optional<QString>();
}

void TestSidePanel::givesWhatItClosedWith() {
    QFETCH(QString, how);
    QFETCH(std::optional<QString>, expected);

    auto* content = new QPushButton("Move to T7");
    auto result = awaitPanel(showSidePanel<QString>(m_host->screen(), new SidePanelShell(480, content)));
    // The route is looked up at the time of the click, from a widget inside the panel, and
    // finish() hands over the value that the awaiting task receives.
    QObject::connect(content, &QPushButton::clicked, content,
                     [content] { Route::of(content)->finish<QString>("T7"); });
    Route* route = m_host->topRoute();
    QTRY_VERIFY(settled(*m_host, route));
    // No label was passed, so this is the default name. barrier() passes one of its own.
    QCOMPARE(route->accessibleName(), QString("Close"));

    // The panel starts at 1440 - 480 = 960, so x = 20 hits the barrier. Escape goes to whichever
    // widget has the focus, as a real key press would, so the focus must be where the panel can
    // receive it.
    if (how == "finish")
        QTest::mouseClick(content, Qt::LeftButton);
    else if (how == "barrier")
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(20, 450));
    else
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

    QTRY_VERIFY(result->done);
    QCOMPARE(result->value, expected);
}

void TestSidePanel::barrier_data() {
    QTest::addColumn<bool>("fromPanel");
    QTest::addColumn<std::optional<QColor>>("colour");
    QTest::addColumn<bool>("darkensAgain");

    QTest::newRow("from the screen") << false << std::optional<QColor>() << true;
    QTest::newRow("from the screen, own colour")
        << false << std::optional<QColor>(QColor(255, 0, 0, 120)) << true;
    // A panel opened from inside another adds no second darkening, even if it is given a colour of
    // its own.
    QTest::newRow("from a panel") << true << std::optional<QColor>() << false;
    QTest::newRow("from a panel, own colour")
        << true << std::optional<QColor>(QColor(255, 0, 0, 120)) << false;
}

void TestSidePanel::barrier() {
    QFETCH(bool, fromPanel);
    QFETCH(std::optional<QColor>, colour);
    QFETCH(bool, darkensAgain);

    QCOMPARE(QColor(barrierPixel()), QColor(Qt::white));
    SidePanelShell* first = panel(900, "actions");
    auto firstResult = awaitPanel(
        showSidePanel<bool>(m_host->screen(), first, std::nullopt, QStringLiteral("Close actions")));
    Route* firstRoute = m_host->topRoute();
    QCOMPARE(firstRoute->accessibleName(), QString("Close actions"));
    QTRY_VERIFY(settled(*m_host, firstRoute));
    // 255 x 0.65 is 165.75, rounded to 166. The check is repeated because the barrier may still be
    // fading in.
    QTRY_COMPARE(QColor(barrierPixel()).red(), 166); // white under black at 35 %
    const QRgb once = barrierPixel();

    // The second is opened from inside the first panel, or from the screen below it.
    QWidget* opener = fromPanel ? first->content() : m_host->screen();
    auto secondResult = awaitPanel(showSidePanel<bool>(opener, panel(400, "history"), colour));
    Route* secondRoute = m_host->topRoute();
    QVERIFY(secondRoute != firstRoute);
    QTRY_VERIFY(settled(*m_host, secondRoute));

    // A change may take a moment and is waited for. An unchanged pixel is compared once, after the
    // second panel has settled.
    if (darkensAgain)
        QTRY_VERIFY(barrierPixel() != once);
    else
        QCOMPARE(barrierPixel(), once);

    // Its clear barrier still closes it when tapped; the first stays open.
    QTest::mouseClick(secondRoute, Qt::LeftButton, {}, QPoint(20, 450));
    QTRY_VERIFY(secondResult->done);
    QVERIFY(!firstResult->done);
    // One route is left, so the tap closed the upper panel and did not reach the one below.
    QCOMPARE(m_host->routeCount(), 1);
}

// The close glyph of a panel's header closes it with nothing; it says "Close" and is reached with Tab.
void TestSidePanel::closeGlyphDismisses() {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    QToolButton* close =
        routeCloseButton(QStringLiteral("panelClose"), Metrics::TextSize::icon, content, content);
    row->addWidget(close, 0, Qt::AlignTop | Qt::AlignRight);
    auto result = awaitPanel(showSidePanel<QString>(m_host->screen(), new SidePanelShell(480, content)));
    Route* route = m_host->topRoute();
    QTRY_VERIFY(settled(*m_host, route));
    QCOMPARE(close->objectName(), QStringLiteral("panelClose"));
    QCOMPARE(close->toolTip(), QStringLiteral("Close"));
    QCOMPARE(close->accessibleName(), QStringLiteral("Close"));
    // The policy is a set of flags, so the Tab bit is tested by itself and a policy that also
    // accepts clicks passes.
    QVERIFY(close->focusPolicy() & Qt::TabFocus);

    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_VERIFY(result->done);
    // The glyph ends the panel in the same way as the barrier or Escape: the task completes with
    // an empty value.
    QCOMPARE(result->value, std::optional<QString>());
}

KELVANE_TEST_MAIN(TestSidePanel)
#include "test_side_panel.moc"
