// ctest-label: widget
#include "core/reusable_widget/side_panel.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/color_schemes.h"
#include "core/theme/theme_color.h"
#include "core/window/route_host.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>
#include "support/test_main.h"

namespace {

// What a test sees of an awaited route. The two fields are separate because an empty value has two
// meanings: with done false the route is still open, with done true it closed without a result.
template <typename R> struct Awaited {
    bool done = false;
    std::optional<R> value;
};

// Awaits a route the way a flow would; the shared result outlives a test that stops early.
template <typename R>
QCoro::Task<> collect(QCoro::Task<std::optional<R>> task, std::shared_ptr<Awaited<R>> out) {
    // The value is stored before done is set, so a test that waits for done can read the value
    // straight away. The shared pointer is a by-value parameter, so the coroutine's frame keeps
    // the record alive after awaitRoute() has returned.
    out->value = co_await std::move(task);
    out->done = true;
}

template <typename R> std::shared_ptr<Awaited<R>> awaitRoute(QCoro::Task<std::optional<R>> task) {
    auto out = std::make_shared<Awaited<R>>();
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and runs on
    // without its task object.
    collect<R>(std::move(task), out);
    return out;
}

// A small dialog: a label, an OK button that closes the route with "ok" and, optionally, a note field
// that asks for the focus.
QWidget* makeDialog(bool focusable = true) {
    auto* dialog = new QWidget;
    dialog->setObjectName("dialog");
    // In the 800 by 600 window of Till the centred dialog covers (250, 200) to (550, 400), so the
    // tests know which points lie outside it.
    dialog->setFixedSize(300, 200);
    auto* layout = new QVBoxLayout(dialog);
    auto* label = new QLabel("Close and lose this bill?");
    label->setObjectName("dialogLabel");
    layout->addWidget(label);
    auto* ok = new QPushButton("OK");
    ok->setObjectName("okButton");
    layout->addWidget(ok);
    if (focusable) {
        auto* note = new QLineEdit;
        note->setObjectName("noteField");
        layout->addWidget(note);
        note->setFocus(); // not the first in the focus chain: the dialog chose it
    } else {
        // Now nothing in the dialog can take the focus; Escape has to reach the route all the
        // same.
        ok->setFocusPolicy(Qt::NoFocus);
    }
    // The route is looked up on the click, as the dialog is not in one yet while it is being
    // built. The type given to finish() has to match the one given to push(), or the result counts
    // as none.
    QObject::connect(ok, &QPushButton::clicked, dialog,
                     [dialog] { Route::of(dialog)->finish<QString>("ok"); });
    return dialog;
}

// A dialog's or a panel's surface, painted as theirs are.
class SurfaceCard : public QWidget {
protected:
    // Reads the colour at each paint, so the card follows the theme of the window it ends up in.
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), AppColorsContext::colors(this).surface);
    }
};

// Only the width is fixed; the height is left to the host, which stretches a panel on the right
// edge over its whole height.
QWidget* makePanel(int width) {
    auto* panel = new QWidget;
    panel->setObjectName("panel");
    panel->setAutoFillBackground(true);
    panel->setFixedWidth(width);
    return panel;
}

// The main window's content: a host over a white screen with a button and a text field.
struct Till {
    // Owns everything below it through Qt's parents, so destroying a Till takes down host, screen
    // and open routes together. The pointers to the button and the field go stale once the screen
    // is replaced.
    QWidget window;
    RouteHost* host = nullptr;
    QPushButton* screenButton = nullptr;
    QLineEdit* screenField = nullptr;

    Till() {
        auto* layout = new QVBoxLayout(&window);
        // Without margins a point in the window is the same point in the host, so clickAt() and
        // greyAt() can share coordinates.
        layout->setContentsMargins(0, 0, 0, 0);
        host = new RouteHost;
        layout->addWidget(host);
        auto* screen = new QWidget;
        screen->setObjectName("screen");
        // A fixed white, whatever the platform's palette, so that greyAt() starts from 255 and a
        // barrier's darkening can be calculated.
        QPalette white = screen->palette();
        white.setColor(QPalette::Window, Qt::white);
        screen->setPalette(white);
        screen->setAutoFillBackground(true);
        auto* screenLayout = new QVBoxLayout(screen);
        screenButton = new QPushButton("Charge");
        screenButton->setObjectName("screenButton");
        screenField = new QLineEdit;
        screenField->setObjectName("screenField");
        screenLayout->addWidget(screenButton);
        screenLayout->addWidget(screenField);
        screenLayout->addStretch();
        host->setScreen(screen);
        window.resize(800, 600);
        RouteHost::setInstance(host);
    }

    // Focus checks need an active window: without one QApplication::focusWidget() is null. The
    // native window that clickAt() clicks on also exists only after show().
    bool showActive() {
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }

    // A click that lands wherever the window system would send it, not straight at one widget.
    void clickAt(QPoint inWindow) { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, inWindow); }
    // If something covers the widget, the cover gets the click; the lock and toast tests rely on
    // this.
    void clickOn(QWidget* widget) { clickAt(widget->mapTo(&window, widget->rect().center())); }

    // Searches at any depth and gives null when there is none. A closed route's content can still
    // be found until it is really destroyed, so tests wait for it to vanish.
    template <typename T = QWidget> T* find(const QString& name) const { return window.findChild<T*>(name); }

    int greyAt(QPoint inHost) const { return qGray(host->grab().toImage().pixel(inHost)); }
};

// A flow whose answer tears the whole window down, as a sign-out after a confirmation does.
QCoro::Task<> tearDownAfter(QCoro::Task<std::optional<QString>> task, std::unique_ptr<Till>* till,
                            std::shared_ptr<Awaited<QString>> out) {
    // The answer is stored first, then the reset destroys the very host that gave it. Writing done
    // afterwards is still valid, because the parameters live in the coroutine's frame and the
    // record is shared, so neither belongs to the window.
    out->value = co_await std::move(task);
    till->reset();
    out->done = true;
}

} // namespace

// Each test starts with a new, active Till and an empty stack of routes. Most push a dialog or
// panel, act on it through the window and wait for the shared record, because a route leaves the
// host's count before its awaiting flow has necessarily run on.
class TestRouteHost : public QObject {
    Q_OBJECT

    std::unique_ptr<Till> m_till;

private slots:
    void init() {
        m_till = std::make_unique<Till>();
        QVERIFY(m_till->showActive());
    }
    // Some tests have already reset the window themselves; a second reset of an empty pointer does
    // nothing.
    void cleanup() { m_till.reset(); }

    void resultIsAwaited() {
        Till& till = *m_till;
        // Must be watching before the push: one signal with 1 for the opening and one with 0 for
        // the closing are expected, and no more.
        QSignalSpy counts(till.host, &RouteHost::routeCountChanged);
        auto result = awaitRoute(till.host->push<QString>({}, makeDialog()));
        QVERIFY(till.host->anyRouteOpen());
        QVERIFY(!result->done);

        till.clickOn(till.find("okButton"));
        QTRY_VERIFY(result->done);
        QCOMPARE(result->value, std::optional<QString>("ok"));
        QVERIFY(!till.host->anyRouteOpen());
        QCOMPARE(counts.size(), 2);
        QCOMPARE(counts.at(0).at(0).toInt(), 1);
        QCOMPARE(counts.at(1).at(0).toInt(), 0);
        // The dialog outlives its closing for a while and is destroyed later, from the event loop.
        QTRY_VERIFY(!till.find("dialog"));
    }

    void resultOfAnotherTypeCountsAsNone() {
        Till& till = *m_till;
        // Awaits an int while the OK button finishes with a QString: the route still closes, but
        // the mismatch is logged and the value stays empty.
        auto result = awaitRoute(till.host->push<int>({}, makeDialog()));
        // Has to be set up before the click. Qt Test also fails the test if the announced warning
        // never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("closed with a result of the wrong type"));
        till.clickOn(till.find("okButton"));
        QTRY_VERIFY(result->done);
        QVERIFY(!result->value);
    }

    void closingWithoutResult_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("focusable");
        QTest::addColumn<bool>("closes");
        QTest::newRow("escape") << "escape" << true << true << true;
        QTest::newRow("escape, nothing focusable") << "escape" << true << false << true;
        QTest::newRow("escape not allowed") << "escape" << false << true << false;
        QTest::newRow("barrier tap") << "barrier" << true << true << true;
        QTest::newRow("barrier tap not allowed") << "barrier" << false << true << false;
        QTest::newRow("tap on the dialog's own text") << "label" << true << true << false;
        QTest::newRow("close()") << "close" << true << true << true;
    }
    void closingWithoutResult() {
        QFETCH(QString, how);
        QFETCH(bool, allowed);
        QFETCH(bool, focusable);
        QFETCH(bool, closes);
        Till& till = *m_till;
        RouteSpec spec;
        // Switches off only the way under test. In the row "escape not allowed" this is false ||
        // false, so Escape is refused, while the barrier flag stays true and cannot hide a mix-up
        // of the two.
        spec.dismissOnEscape = how != "escape" || allowed;
        spec.dismissOnBarrierTap = how != "barrier" || allowed;
        // In the label row both ways of dismissing are allowed, so the route stays open only if a
        // click on the dialog's own text is not taken for a tap on the barrier.
        auto result = awaitRoute(till.host->push<QString>(spec, makeDialog(focusable)));
        Route* route = till.host->topRoute();
        QVERIFY(route);

        if (how == "escape")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else if (how == "barrier")
            till.clickAt({5, 5});
        else if (how == "label")
            till.clickOn(till.find("dialogLabel"));
        else
            route->close();

        if (closes) {
            QTRY_VERIFY(result->done);
            QVERIFY(!result->value);
            QVERIFY(!till.host->anyRouteOpen());
        } else {
            // Gives a close that was wrongly started the chance to arrive; without it the checks
            // below could pass too early.
            QCoreApplication::processEvents();
            QVERIFY(!result->done);
            QCOMPARE(till.host->topRoute(), route);
        }
        QCOMPARE(till.screenButton->isDown(), false);
    }

    // Escape closes only the upper route and hands the focus to the lower one. Then closeAll()
    // takes down what is left, from the top.
    void nestedRoutesCloseTopFirst() {
        Till& till = *m_till;
        QSignalSpy counts(till.host, &RouteHost::routeCountChanged);
        auto lower = awaitRoute(till.host->push<QString>({}, makeDialog()));
        Route* lowerRoute = till.host->topRoute();
        auto upper = awaitRoute(till.host->push<QString>({}, makeDialog()));
        Route* upperRoute = till.host->topRoute();
        QVERIFY(upperRoute != lowerRoute);
        QCOMPARE(till.host->routeCount(), 2);

        // The key goes to the widget with the focus, which is the upper dialog's, so this also
        // checks that the second push moved the focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(upper->done);
        QVERIFY(!lower->done);
        QCOMPARE(till.host->topRoute(), lowerRoute);
        QVERIFY(lowerRoute->isAncestorOf(QApplication::focusWidget()));

        auto third = awaitRoute(till.host->push<QString>({}, makeDialog()));
        QStringList closedOrder;
        connect(till.host->topRoute(), &Route::finished, this, [&closedOrder] { closedOrder << "third"; });
        connect(lowerRoute, &Route::finished, this, [&closedOrder] { closedOrder << "lower"; });
        till.host->closeAll();
        // Compared without waiting: both finished signals have to come inside closeAll(). Only the
        // flows that await the routes may run on later.
        QCOMPARE(closedOrder, (QStringList{"third", "lower"}));
        QVERIFY(!till.host->anyRouteOpen());
        QTRY_VERIFY(third->done && lower->done);
        QVERIFY(!third->value && !lower->value);
        QCOMPARE(counts.last().at(0).toInt(), 0);
    }

    void focusGoesIntoTheRouteAndBack() {
        Till& till = *m_till;
        // The field has to hold the focus before the push, as the route must give it back to this
        // widget when it closes.
        till.screenField->setFocus();
        QTRY_VERIFY(till.screenField->hasFocus());
        auto result = awaitRoute(till.host->push<QString>({}, makeDialog()));
        QCOMPARE(QApplication::focusWidget(), till.find("noteField"));

        // Tab cycles inside the dialog and never reaches the screen below it.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(till.host->topRoute()->isAncestorOf(QApplication::focusWidget()));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(till.host->topRoute()->isAncestorOf(QApplication::focusWidget()));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(result->done);
        // The focus is back as soon as the flow has its answer, without a click on the screen.
        QCOMPARE(QApplication::focusWidget(), till.screenField);
    }

    void focusGoesToTheContentsFocusProxy_data() {
        QTest::addColumn<bool>("inSidePanel");
        QTest::newRow("dialog") << false;
        QTest::newRow("side panel") << true;
    }
    void focusGoesToTheContentsFocusProxy() {
        QFETCH(bool, inSidePanel);
        Till& till = *m_till;
        // A scroll area comes first in the focus chain; the dialog names its default button instead.
        auto* dialog = new QWidget;
        dialog->setFixedSize(300, 200);
        auto* layout = new QVBoxLayout(dialog);
        auto* scroll = new QScrollArea;
        // With this policy the scroll area can take the focus and, being added first, would get it
        // if the route simply took the first widget in the chain.
        scroll->setFocusPolicy(Qt::StrongFocus);
        scroll->setWidget(new QLabel("Payment complete"));
        layout->addWidget(scroll);
        auto* done = new QPushButton("Done");
        done->setObjectName("doneButton");
        // Outside a QDialog a push button does not answer Return by itself; being the default
        // button makes it do so.
        done->setDefault(true);
        layout->addWidget(done);
        dialog->setFocusProxy(done);
        QObject::connect(done, &QPushButton::clicked, dialog,
                         [dialog] { Route::of(dialog)->finish<QString>("done"); });
        // In the side panel the proxy is set on the shell's body and not on the route's own
        // content, so the route has to find it one level further down.
        QWidget* content = inSidePanel ? static_cast<QWidget*>(new SidePanelShell(320, dialog)) : dialog;

        auto result = awaitRoute(till.host->push<QString>({}, content));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(done));
        // Return goes to whatever has the focus, so the result "done" proves that the button can
        // be used from the keyboard at once.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(result->done);
        QCOMPARE(result->value, std::optional<QString>("done"));
    }

    // While the lock is up, clicks, Escape and typed digits must all miss the open dialog.
    // Afterwards the dialog has to go on as it was, with its focus and its result still to come.
    void lockCoversRoutesAndTakesInput() {
        Till& till = *m_till;
        auto result = awaitRoute(till.host->push<QString>({}, makeDialog()));
        auto* ok = till.find<QPushButton>("okButton");
        auto* note = till.find<QLineEdit>("noteField");
        QCOMPARE(QApplication::focusWidget(), note);

        auto* lock = new QWidget;
        lock->setObjectName("lock");
        till.host->setLockWidget(lock);
        QVERIFY(till.host->isLocked());
        // The lock is the topmost widget even over the centre of the dialog's button, so it lies
        // above routes and not only above the screen.
        QCOMPARE(till.window.childAt(ok->mapTo(&till.window, ok->rect().center())), lock);

        till.clickOn(ok);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // The host has to take the focus back from the note field. If it did not, the digits typed
        // next would end up in the note, which is checked to be empty.
        note->setFocus(); // something under the lock reaching for the keyboard
        QTest::keyClicks(QApplication::focusWidget(), "1234");
        QCoreApplication::processEvents();
        QVERIFY(!result->done);
        QVERIFY(till.host->anyRouteOpen());
        QVERIFY(note->text().isEmpty());
        QCOMPARE(QApplication::focusWidget(), lock);

        till.host->clearLock();
        QVERIFY(!till.host->isLocked());
        // The focus returns to the widget that had it before the lock. The lock itself is
        // destroyed some time later, so its pointer is not used again after clearLock().
        QCOMPARE(QApplication::focusWidget(), note);
        QTRY_VERIFY(!till.find("lock"));
        till.clickOn(ok);
        QTRY_VERIFY(result->done);
        QCOMPARE(result->value, std::optional<QString>("ok"));
    }

    void toastsTakeNoClicks() {
        Till& till = *m_till;
        auto* toast = new QLabel("Sent to Table 4", till.host->toastLayer());
        toast->setAutoFillBackground(true);
        // The button's geometry is relative to the screen, which fills the host just as the toast
        // layer is taken to do. Ten pixels more on each side cover the button completely.
        toast->setGeometry(till.screenButton->geometry().adjusted(-10, -10, 10, 10));
        toast->show();
        QCOMPARE(
            till.window.childAt(till.screenButton->mapTo(&till.window, till.screenButton->rect().center())),
            till.screenButton);

        QSignalSpy clicked(till.screenButton, &QPushButton::clicked);
        // Sent through the window, so the toast would swallow the click if it took part in hit
        // testing; a click sent straight to the button would prove nothing.
        till.clickOn(till.screenButton);
        QCOMPARE(clicked.size(), 1);

        // Over an open route the toast still lies on top, and still lets clicks through.
        auto result = awaitRoute(till.host->push<QString>({}, makeDialog()));
        auto* ok = till.find("okButton");
        // The OK button's geometry is relative to the dialog, so the dialog's position in the
        // route is added to lay the toast right over the button.
        toast->setGeometry(ok->geometry().translated(till.host->topRoute()->content()->pos()));
        QCOMPARE(till.window.childAt(ok->mapTo(&till.window, ok->rect().center())), ok);
        till.clickOn(ok);
        QTRY_VERIFY(result->done);
    }

    // Two nested routes and a lock are open when the window goes. Both flows must still run to
    // their end, with no value, instead of waiting for ever.
    void destroyingTheHostEndsTheAwaitWithoutResult() {
        Till& till = *m_till;
        auto outer = awaitRoute(till.host->push<QString>({}, makeDialog()));
        auto inner = awaitRoute(till.host->push<QString>({}, makeDialog()));
        till.host->setLockWidget(new QWidget);
        // The reference till is dangling from here on; the checks use only the shared records and
        // the static instance.
        m_till.reset();
        QVERIFY(!RouteHost::instance());
        QTRY_VERIFY(outer->done && inner->done);
        QVERIFY(!outer->value && !inner->value);
    }

    void flowMayTearDownTheWindowOnItsAnswer() {
        auto out = std::make_shared<Awaited<QString>>();
        // The flow gets the address of m_till and empties it once it has the answer, so after the
        // click only the shared record and m_till itself may be looked at.
        tearDownAfter(m_till->host->push<QString>({}, makeDialog()), &m_till, out);
        m_till->clickOn(m_till->find("okButton"));
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value, std::optional<QString>("ok"));
        QVERIFY(!m_till);
    }

    void newScreenReplacesTheOldOne() {
        Till& till = *m_till;
        // Follows the old screen without owning it: the host destroys it some time after the
        // replacement, and the pointer then turns null.
        QPointer<QWidget> old = till.find("screen");
        auto* next = new QWidget;
        next->setObjectName("nextScreen");
        auto* pin = new QLineEdit(next);
        pin->setObjectName("pinField");
        // Asked for before the screen is in any window. Qt remembers the wish, and the host has to
        // honour it when the screen is set.
        pin->setFocus();
        till.host->setScreen(next);
        QCOMPARE(till.host->screen(), next);
        QCOMPARE(QApplication::focusWidget(), pin);
        QCOMPARE(next->geometry(), till.host->rect());
        QTRY_VERIFY(!old);

        // A screen that changes under an open dialog leaves the focus in the dialog.
        auto result = awaitRoute(till.host->push<QString>({}, makeDialog()));
        auto* later = new QWidget;
        auto* field = new QLineEdit(later);
        // The new screen asks for the focus in the same way as before, but with a dialog open the
        // wish must not pull the keyboard out of it.
        field->setFocus();
        till.host->setScreen(later);
        QCOMPARE(QApplication::focusWidget(), till.find("noteField"));
        QVERIFY(till.host->anyRouteOpen());
    }

    void placement_data() {
        QTest::addColumn<int>("placement");
        QTest::addColumn<QRect>("expected");
        // Content of 300 by 200 in a host of 800 by 600: the middle is (800 - 300) / 2 = 250 and
        // (600 - 200) / 2 = 200. On the right edge it starts at 800 - 300 = 500 and takes the full
        // height; fill ignores its size.
        QTest::newRow("dialog in the middle") << int(RoutePlacement::centre) << QRect(250, 200, 300, 200);
        QTest::newRow("panel on the right") << int(RoutePlacement::rightEdge) << QRect(500, 0, 300, 600);
        QTest::newRow("fill") << int(RoutePlacement::fill) << QRect(0, 0, 800, 600);
    }
    void placement() {
        QFETCH(int, placement);
        QFETCH(QRect, expected);
        RouteSpec spec;
        spec.placement = RoutePlacement(placement);
        auto* content = new QWidget;
        content->resize(300, 200); // no layout, so its own size stands for a size hint
        Route* route = m_till->host->open(spec, content);
        QCOMPARE(content->geometry(), expected);

        m_till->window.resize(1000, 700); // follows the window
        // The new size reaches the route through the layout, hence the retry. A right-hand panel
        // then starts at 1000 - 300 = 700 and is 700 high.
        QTRY_COMPARE(route->size(), QSize(1000, 700));
        if (spec.placement == RoutePlacement::rightEdge)
            QCOMPARE(content->geometry(), QRect(700, 0, 300, 700));
    }

    void panelFromPanelAddsNoSecondBarrier_data() {
        QTest::addColumn<int>("secondPlacement");
        QTest::addColumn<bool>("noBarrierOverPanel");
        QTest::addColumn<bool>("darkerAgain");
        // Only a panel opened from a panel with noBarrierOverPanel set leaves the screen as dark
        // as it was. A dialog, or a panel without the flag, dims it once more.
        QTest::newRow("panel from a panel") << int(RoutePlacement::rightEdge) << true << false;
        QTest::newRow("dialog from a panel") << int(RoutePlacement::centre) << false << true;
        QTest::newRow("panel that asks for its own barrier")
            << int(RoutePlacement::rightEdge) << false << true;
    }
    void panelFromPanelAddsNoSecondBarrier() {
        QFETCH(int, secondPlacement);
        QFETCH(bool, noBarrierOverPanel);
        QFETCH(bool, darkerAgain);
        Till& till = *m_till;
        // A point of plain white screen, left of both panels, which start at x = 400 and x = 500,
        // and near the bottom, away from the button and the field.
        QCOMPARE(till.greyAt({10, 580}), 255);

        RouteSpec first;
        first.placement = RoutePlacement::rightEdge;
        first.noBarrierOverPanel = true;
        auto* panel = makePanel(400);
        auto outer = awaitRoute(till.host->push<bool>(first, panel));
        const int once = till.greyAt({10, 580});
        // 255 * 0.65 is 165.75, so about 166; two steps either way allow for rounding in the
        // painting.
        QVERIFY(qAbs(once - 166) <= 2); // white under black at 35 %

        RouteSpec second;
        second.placement = RoutePlacement(secondPlacement);
        second.noBarrierOverPanel = noBarrierOverPanel;
        // Names the widget the second route is opened from, here the first panel.
        second.opener = panel;
        auto* secondPanel = makePanel(300);
        auto inner = awaitRoute(till.host->push<bool>(second, secondPanel));
        const int twice = till.greyAt({10, 580});
        // A second barrier of the same strength would take 166 down to about 108. A step of 20 is
        // well above rounding noise and well below that difference.
        QCOMPARE(twice < once - 20, darkerAgain);

        // A clear barrier still takes the tap that closes its panel, and only that one.
        till.clickAt({10, 580});
        QTRY_VERIFY(inner->done);
        QVERIFY(!outer->done);
        QVERIFY(till.host->anyRouteOpen());
    }

    void panelSlidesInAndOut() {
        Till& till = *m_till;
        RouteSpec spec;
        spec.placement = RoutePlacement::rightEdge;
        spec.transitionMs = 240;
        auto* panel = makePanel(400);
        auto result = awaitRoute(till.host->push<bool>(spec, panel));
        // Read right after the push, while the slide has hardly begun: the panel is still to the
        // right of its resting place, 800 - 400 = 400.
        QVERIFY(panel->x() > 400);
        QTRY_COMPARE(panel->x(), 400);

        Route* route = till.host->topRoute();
        route->finish(true);
        // The route stops counting as open the moment it is finished, although its panel is still
        // sliding out.
        QVERIFY(!till.host->anyRouteOpen());
        QTRY_VERIFY(result->done);
        QCOMPARE(result->value, std::optional<bool>(true));
        // On its way out it lets clicks through to the screen.
        QSignalSpy clicked(till.screenButton, &QPushButton::clicked);
        // The panel may already be gone on a slow run; then there is no slide left to click
        // through and the check is left out.
        if (till.find("panel")) {
            till.clickOn(till.screenButton);
            QCOMPARE(clicked.size(), 1);
        }
        QTRY_VERIFY(!till.find("panel"));
    }

    void darkSurfacesHaveAnEdgeOnTheDimmedScreen_data() {
        QTest::addColumn<RoutePlacement>("placement");
        QTest::addColumn<Brightness>("brightness");
        QTest::newRow("dialog, dark") << RoutePlacement::centre << Brightness::dark;
        QTest::newRow("panel, dark") << RoutePlacement::rightEdge << Brightness::dark;
        QTest::newRow("dialog, light") << RoutePlacement::centre << Brightness::light;
        QTest::newRow("panel, light") << RoutePlacement::rightEdge << Brightness::light;
    }

    // A dark dialog or panel on a dark screen dimmed further stands out by a thin edge that reads at
    // 3:1 against the dimmed screen; a light one stands out on its own and keeps its bare outline.
    void darkSurfacesHaveAnEdgeOnTheDimmedScreen() {
        QFETCH(RoutePlacement, placement);
        QFETCH(Brightness, brightness);
        // This test needs a screen in the theme's own colours instead of the white one, so it
        // drops the Till and builds a window of its own.
        m_till.reset();
        QWidget window;
        window.resize(800, 600);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* host = new RouteHost;
        layout->addWidget(host);
        // Lives on the stack and is declared after the window, so it is destroyed before the
        // window it was built on.
        AppThemeScope scope(&window);
        scope.setTheme(AppTheme::fromScheme(resolvedScheme(QString(), brightness), brightness),
                       AppThemeScope::Change::immediate);
        auto* screen = new QWidget;
        screen->setAutoFillBackground(true);
        host->setScreen(screen);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto* surface = new SurfaceCard;
        surface->setFixedSize(320, 200);
        RouteSpec spec;
        spec.placement = placement;
        spec.cornerRadius = 0;
        auto result = awaitRoute(host->push<bool>(spec, surface));
        QCoreApplication::processEvents();
        const QRect area(surface->mapTo(host, QPoint()), surface->size());
        const QImage shot = host->grab().toImage();
        // One pixel outside the surface, where the edge is drawn: above a dialog, but left of a
        // panel, which sits at the right side of the window. For the dialog of 320 by 200 at (240,
        // 200) this is (399, 199).
        const QPoint edge = placement == RoutePlacement::centre ? QPoint(area.center().x(), area.top() - 1)
                                                                : QPoint(area.left() - 1, area.center().y());
        // Eight pixels further out there is only the dimmed screen, which serves as the reference
        // colour.
        const QPoint away = placement == RoutePlacement::centre ? edge - QPoint(0, 8) : edge - QPoint(8, 0);
        const QColor dimmed = shot.pixelColor(away);
        const QColor seen = shot.pixelColor(edge);
        // A dark theme needs the contrast; in a light one the pixel must equal the dimmed screen
        // exactly, which shows that no edge is drawn.
        if (brightness == Brightness::dark)
            QVERIFY2(contrastRatio(seen, dimmed) >= 3.0, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                                                        .arg(seen.name(), dimmed.name())
                                                                        .arg(contrastRatio(seen, dimmed))));
        else
            QCOMPARE(seen, dimmed);
        // The edge and the barrier must leave the surface itself in its plain theme colour.
        QCOMPARE(shot.pixelColor(area.center()), AppColorsContext::colors(surface).surface);
        // Closes the route and waits for its flow to end while the window still exists.
        host->topRoute()->dismiss();
        QTRY_VERIFY(result->done);
    }
};

KELVANE_TEST_MAIN(TestRouteHost)
#include "test_route_host.moc"
