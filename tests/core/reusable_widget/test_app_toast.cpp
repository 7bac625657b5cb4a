// ctest-label: widget
#include "core/api/http_reply.h"
#include "core/api/network_failure.h"
#include "core/api/server_refusal.h"
#include "core/reusable_widget/app_toast.h"
#include "core/support/app_clock.h"
#include "core/window/route_host.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include "support/test_main.h"

using namespace std::chrono_literals;

// Checks the toast that AppToast shows over a RouteHost window: when a second call keeps the toast
// that is up and when it replaces it, how long it stays, where it sits, that it leaves clicks to
// the screen below, and which text a caught exception turns into. Expiry is tested by moving an
// overridden clock and then calling dismissIfDue() by hand, so limits can be tried to the
// millisecond. Sliding into place and deleting a toast that has left need the event loop instead,
// so those are awaited with the QTRY macros. Toasts are watched through QPointer, which turns null
// when the widget is deleted.
Q_DECLARE_METATYPE(ToastType)
Q_DECLARE_METATYPE(std::function<void()>)

namespace {

// Given in UTC so that the time zone of the machine does not matter. It is also the point from
// which the test with the clock set back counts.
const QDateTime kStart = QDateTime(QDate(2024, 5, 6), QTime(12, 0), Qt::UTC);

} // namespace

// QtTest runs init() and cleanup() around each data row, not just around each function, so a row
// starts with its own window and with the clock at kStart.
class TestAppToast : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void secondCall_data();
    void secondCall();
    void extendedToastLeavesAfterLastCall();
    void blankMessageChangesNothing_data();
    void blankMessageChangesNothing();
    void contextOutsideAnyHostShowsNothing();
    void sameTextAfterDismissIsANewToast();
    void clockSetBackDoesNotKeepTheToastUp();
    void sitsAboveTheBottomWithinItsWidth_data();
    void sitsAboveTheBottomWithinItsWidth();
    void takesNoInput();
    void keepsClearOfAFooter_data();
    void keepsClearOfAFooter();
    void problem_data();
    void problem();
    void aLineBreakStartsTheNextSentenceOnItsOwnLine_data();
    void aLineBreakStartsTheNextSentenceOnItsOwnLine();

private:
    // Asks the host at each call instead of keeping a pointer, because some tests replace the
    // screen after init().
    QWidget* screen() const { return m_host->screen(); }
    // Returns what AppToast::current() gives after the call: the toast already up if the call only
    // extended it, a new one if it replaced it. Comparing the returned pointers is how the tests
    // tell the two apart.
    ToastView* showOne(const QString& text, ToastType type = ToastType::info);

    std::unique_ptr<RouteHost> m_host;
    std::unique_ptr<AppClock::TestOverride> m_clock;
};

void TestAppToast::init() {
    // The override comes before the window, so whatever reads AppClock while the window is built
    // or shown already gets the test's time.
    m_clock = std::make_unique<AppClock::TestOverride>(kStart);
    m_host = std::make_unique<RouteHost>();
    // The expected positions in the data rows count on this size: 44 above the bottom of a window
    // 900 high is 856.
    m_host->resize(1440, 900);
    m_host->setScreen(new QLabel("Sell screen"));
    m_host->show();
    // If the window is not exposed in time, this failure makes QtTest skip the test function
    // instead of running it on a window that is not there.
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
}

void TestAppToast::cleanup() {
    // The window goes first, and its toasts with it, while the overridden clock is still in force.
    m_host.reset();
    m_clock.reset();
}

ToastView* TestAppToast::showOne(const QString& text, ToastType type) {
    AppToast::show(screen(), text, type);
    return AppToast::current();
}

// Each row makes a second call afterMs after a first "Saved." of type success. The same text
// within 1800 ms keeps the toast, with the limit itself outside: 1799 is still the same toast,
// 1800 is a new one. Both lie well before the 2600 ms at which the first would leave, so the new
// toast replaces one that is still up.
void TestAppToast::secondCall_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<ToastType>("type");
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<bool>("sameToast");

    QTest::newRow("same text 1 s later") << "Saved." << ToastType::info << 1000 << true;
    QTest::newRow("same text 1799 ms later") << "Saved." << ToastType::info << 1799 << true;
    QTest::newRow("same text 1800 ms later") << "Saved." << ToastType::info << 1800 << false;
    QTest::newRow("same text 2 s later") << "Saved." << ToastType::info << 2000 << false;
    // Blanks are trimmed before the comparison, so this counts as "Saved." again.
    QTest::newRow("same text with blanks around") << "  Saved.\n" << ToastType::info << 500 << true;
    // The type takes no part in the comparison: an error with the same text leaves the success
    // toast as it is.
    QTest::newRow("same text as an error") << "Saved." << ToastType::error << 500 << true;
    QTest::newRow("other text at once") << "Sent to kitchen." << ToastType::info << 0 << false;
}

void TestAppToast::secondCall() {
    QFETCH(QString, text);
    QFETCH(ToastType, type);
    QFETCH(int, afterMs);
    QFETCH(bool, sameToast);

    // The first toast may be deleted by the second call. With a QPointer the checks below then
    // read null, not a dangling pointer.
    QPointer<ToastView> first = showOne("Saved.", ToastType::success);
    QVERIFY(first);
    AppClock::advance(std::chrono::milliseconds(afterMs));
    ToastView* second = showOne(text, type);

    QVERIFY(second);
    // Also holds if the first toast is already deleted: first.data() is then null, and second was
    // just found not to be.
    QCOMPARE(second == first.data(), sameToast);
    if (sameToast) {
        // The toast that is up stays as it is: its glyph and its text.
        QCOMPARE(second->type(), ToastType::success);
        QCOMPARE(second->glyphName(), QString("check_circle"));
        QCOMPARE(second->message(), QString("Saved."));
        QVERIFY(!second->isLeaving());
    } else {
        QCOMPARE(second->message(), text.trimmed());
        QCOMPARE(second->type(), type);
        // The old one goes at once, not by its leave animation.
        QVERIFY(!first || (!first->isVisible() && !first->isLeaving()));
        // Deletion may need a turn of the event loop, which QTRY_VERIFY gives it.
        QTRY_VERIFY(!first);
        // Counts the children of the layer, so an old toast left behind would show up here even
        // though current() no longer returns it.
        QCOMPARE(m_host->toastLayer()->findChildren<ToastView*>().size(), 1);
    }
}

// A repeated call restarts the full 2600 ms. The calls come at 0 and 1000, so the toast is due at
// 3600: it must still be up at 2600 and at 3599, and leave at 3600.
void TestAppToast::extendedToastLeavesAfterLastCall() {
    QPointer<ToastView> toast = showOne("Saved.");
    AppClock::advance(1000ms);
    QCOMPARE(showOne("Saved."), toast.data());

    AppClock::advance(1600ms); // 2600 after the first call
    AppToast::dismissIfDue();
    QCOMPARE(AppToast::current(), toast.data());

    AppClock::advance(999ms);
    AppToast::dismissIfDue();
    QCOMPARE(AppToast::current(), toast.data());

    AppClock::advance(1ms); // 2600 after the second call
    AppToast::dismissIfDue();
    // current() is already null while the leaving toast still exists. The widget itself is deleted
    // only after its leave animation, hence the two checks that follow.
    QCOMPARE(AppToast::current(), nullptr);
    QVERIFY(toast && toast->isLeaving());
    QTRY_VERIFY(!toast);
}

void TestAppToast::blankMessageChangesNothing_data() {
    QTest::addColumn<QString>("blank");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks") << "   ";
    QTest::newRow("line breaks and tabs") << "\n\t ";
}

// Covers a blank message with no toast up, which must create none, and one sent while a toast is
// up, which must change neither its type nor the time it leaves.
void TestAppToast::blankMessageChangesNothing() {
    QFETCH(QString, blank);

    AppToast::show(screen(), blank);
    QCOMPARE(AppToast::current(), nullptr);
    QVERIFY(m_host->toastLayer()->findChildren<ToastView*>().isEmpty());

    QPointer<ToastView> toast = showOne("Saved.");
    AppClock::advance(1000ms);
    // Sent as an error so that a type taken over by mistake would show: the toast up is of type
    // info.
    AppToast::show(screen(), blank, ToastType::error);
    QCOMPARE(AppToast::current(), toast.data());
    QCOMPARE(toast->type(), ToastType::info);

    // The blank call did not restart the timer: the toast leaves 2600 ms after the first call.
    AppClock::advance(1600ms);
    AppToast::dismissIfDue();
    QCOMPARE(AppToast::current(), nullptr);
}

// Tries a widget that has no host above it and a null context. The window from init() is open all
// the while, so this also shows that neither call falls back on it.
void TestAppToast::contextOutsideAnyHostShowsNothing() {
    QWidget loose;
    AppToast::show(&loose, "Saved.");
    AppToast::error(nullptr, "Saved.");
    QCOMPARE(AppToast::current(), nullptr);
    QVERIFY(m_host->toastLayer()->findChildren<ToastView*>().isEmpty());
}

// At 2600 ms the first toast is told to leave, and 100 ms later the same text comes again. The
// call must not revive the toast that is on its way out, but put up one that is not leaving.
void TestAppToast::sameTextAfterDismissIsANewToast() {
    QPointer<ToastView> first = showOne("Saved.");
    AppClock::advance(2600ms);
    AppToast::dismissIfDue();
    AppClock::advance(100ms);

    ToastView* second = showOne("Saved.");
    QVERIFY(second);
    QVERIFY(second != first.data());
    QVERIFY(!second->isLeaving());
}

// After the step back the time since the call is minus 3600 s. A plain test for 2600 ms elapsed
// would then hold the toast for about another hour, so dismissIfDue() has to let it go when the
// time runs backwards too.
void TestAppToast::clockSetBackDoesNotKeepTheToastUp() {
    showOne("Saved.");
    // The computer's clock is corrected by an hour while the toast is up; its timer runs out.
    AppClock::setForTest(kStart.addSecs(-3600));
    AppToast::dismissIfDue();
    QCOMPARE(AppToast::current(), nullptr);
}

// The long text has 156 characters, enough to reach the limit of 620 in the wide window. In the
// window of 500 the pill takes the full width, since the limit is wider than the window.
void TestAppToast::sitsAboveTheBottomWithinItsWidth_data() {
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expectedWidth"); // 0: narrower than the limit

    const QString longText = QString("The printer at the bar did not answer. ").repeated(4);
    QTest::newRow("short text") << 1440 << "Saved." << 0;
    QTest::newRow("long text stops at 620") << 1440 << longText << 620;
    QTest::newRow("narrow window") << 500 << longText << 500;
}

void TestAppToast::sitsAboveTheBottomWithinItsWidth() {
    QFETCH(int, windowWidth);
    QFETCH(QString, text);
    QFETCH(int, expectedWidth);
    // Resized before the call, so the toast is laid out for the width under test from the start.
    m_host->resize(windowWidth, 900);

    ToastView* toast = showOne(text, ToastType::error);
    QVERIFY(toast);
    const QRect layer = m_host->toastLayer()->rect();
    // Once it has slid up into its place.
    QTRY_COMPARE(toast->pillGeometry().bottom() + 1, layer.height() - 44);
    // Read only after the wait above, because the geometry changes while the toast slides up.
    const QRect pill = toast->pillGeometry();
    QCOMPARE(pill.center().x(), layer.center().x());
    if (expectedWidth > 0) {
        QCOMPARE(pill.width(), expectedWidth);
        // The sum is 45; a pill higher than that is taken to hold more than one line.
        QVERIFY2(pill.height() > 2 * 13 + 19, "a long message wraps onto more lines");
    } else {
        QVERIFY(pill.width() < 620);
    }
}

// The button is the whole screen, so it lies under the toast, and a click aimed at the middle of
// the pill has to reach it.
void TestAppToast::takesNoInput() {
    auto* button = new QPushButton("Charge");
    m_host->setScreen(button);
    int clicks = 0;
    connect(button, &QPushButton::clicked, [&] { ++clicks; });
    ToastView* toast = showOne("Saved.");
    QVERIFY(toast);
    // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the lower edge: 856
    // in a window 900 high.
    QTRY_COMPARE(toast->pillGeometry().bottom() + 1, m_host->height() - 44);

    const QPoint onToast = toast->pillGeometry().center();
    // childAt() answers which widget lies at that point for the mouse. This is the check that the
    // toast and its layer are passed over, since mouseClick() below hands the event straight to
    // the button.
    QCOMPARE(m_host->childAt(onToast), button);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->mapFrom(m_host.get(), onToast));
    QCOMPARE(clicks, 1);
}

// The footer is 160 high and reaches from footerLeft to the right edge. Starting at 700 it runs
// under the pill, which must end 12 above it, at 728. Starting at 1200 it lies to the right of the
// pill, which keeps its usual place at 856.
void TestAppToast::keepsClearOfAFooter_data() {
    QTest::addColumn<int>("footerLeft");
    QTest::addColumn<int>("pillBottom");
    // The toast's pill spans about 640..800 of the 1440-wide window.
    QTest::newRow("across the toast: above it") << 700 << 900 - 160 - 12;
    QTest::newRow("beside the toast: 44 above the bottom") << 1200 << 900 - 44;
}

// A footer with the totals and buttons stays readable: a toast that would cover it sits above it.
void TestAppToast::keepsClearOfAFooter() {
    QFETCH(int, footerLeft);
    QFETCH(int, pillBottom);
    auto* screen = new QWidget;
    m_host->setScreen(screen);
    auto* footer = new QPushButton("Send to T4", screen);
    footer->setGeometry(footerLeft, 900 - 160, 1440 - footerLeft, 160);
    // The screen is already in a visible window, and Qt does not show a child added later by
    // itself.
    footer->show();
    // Registered before the toast is shown, so the place it slides to already takes the footer
    // into account.
    AppToast::keepClear(footer);
    ToastView* toast = showOne("Saved.");
    QVERIFY(toast);
    QTRY_COMPARE(toast->pillGeometry().bottom() + 1, pillBottom);
    // The footer's geometry is relative to the screen and the pill's to the toast layer, so the
    // footer is mapped through global coordinates before the two are compared.
    const QRect footerInLayer(m_host->toastLayer()->mapFromGlobal(footer->mapToGlobal(QPoint(0, 0))),
                              footer->size());
    QVERIFY(!toast->pillGeometry().intersects(footerInLayer));
}

// Each row holds a function that throws, so that problem() receives an exception that was really
// in flight, with its own type. Texts meant for logs, such as "the live link dropped" or
// "bad_alloc", must not reach the toast.
void TestAppToast::problem_data() {
    QTest::addColumn<std::function<void()>>("fail");
    QTest::addColumn<QString>("shown"); // empty: no toast

    // Fills both the raw bytes and the body decoded from them, so the two agree as they would in a
    // real reply.
    const auto reply = [](int status, const QByteArray& bytes) {
        HttpReply r;
        r.status = status;
        r.method = QStringLiteral("POST");
        r.path = QStringLiteral("/pos-tables/void");
        r.bytes = bytes;
        r.body = decodeJsonBody(bytes);
        return r;
    };
    // A 401 shows nothing, even though the reply carries a message. The capture by value matters:
    // the row runs after this function has returned, when the local reply is gone.
    QTest::newRow("signed out") << std::function<void()>([=] {
        throw ServerRefusal::fromResponse(reply(401, R"({"message":"Token expired"})"));
    }) << QString();
    QTest::newRow("the server's own message") << std::function<void()>([=] {
        // The blanks around the server's message are there on purpose: the toast shows it trimmed.
        throw ServerRefusal::fromResponse(reply(409, R"({"message":" Table T4 is already closed "})"));
    }) << "Table T4 is already closed";
    QTest::newRow("not allowed, no message")
        << std::function<void()>([=] { throw ServerRefusal::fromResponse(reply(403, "")); })
        << "This account may not do that.";
    QTest::newRow("transport failure")
        << std::function<void()>([] { throw SocketFailure("the live link dropped"); })
        << "Check the network cable or the Wi-Fi, then try again.";
    QTest::newRow("no connection") << std::function<void()>([] {
        throw HttpFailure(HttpFailureKind::connection, "POST /pos-tables/void: connection refused");
    }) << "Cannot reach the server. Check this machine is online.";
    QTest::newRow("anything else") << std::function<void()>([] { throw std::runtime_error("bad_alloc"); })
                                   << "Try again, and tell the owner if it keeps happening.";
}

void TestAppToast::problem() {
    QFETCH(std::function<void()>, fail);
    QFETCH(QString, shown);

    try {
        fail();
        QFAIL("nothing was thrown");
    } catch (...) {
        // std::current_exception() gives the exception only inside the handler, so the call has to
        // stay in this block.
        AppToast::problem(screen(), std::current_exception());
    }

    ToastView* toast = AppToast::current();
    if (shown.isEmpty()) {
        QCOMPARE(toast, nullptr);
        return;
    }
    QVERIFY(toast);
    QCOMPARE(toast->message(), shown);
    QCOMPARE(toast->type(), ToastType::error);
}

void TestAppToast::aLineBreakStartsTheNextSentenceOnItsOwnLine_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // How a kitchen order in doubt is said: the failure's advice, then the warning under it.
    const QString kitchen =
        QStringLiteral("It may have reached the kitchen: check the table before sending again.");
    QTest::newRow("an answer that did not come")
        << QStringLiteral("Try again, and tell the owner if it keeps happening.") << kitchen;
    QTest::newRow("a failure of another kind")
        << QStringLiteral("Could not talk to the server. Try again, and if it keeps happening check this "
                          "machine's internet connection.")
        << kitchen;
}

// Joins the two sentences with one line break and looks at the lines as laid out. With the lines
// joined by spaces, the last word of the first and the first word of the second must be
// neighbours: "happening. It" in one row, "connection. It" in the other.
void TestAppToast::aLineBreakStartsTheNextSentenceOnItsOwnLine() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    ToastView* toast = showOne(first + u'\n' + second, ToastType::error);
    QVERIFY(toast);
    const QStringList lines = toast->shownLines();
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join(u'|')));
    // The first sentence ends a line and the second begins one; nothing glues them together.
    QVERIFY2(lines.join(u' ').contains(first.section(u' ', -1) + u' ' + second.section(u' ', 0, 0)),
             qPrintable(lines.join(u'|')));
    // The join above would also pass if the second sentence began in the middle of a line. Here
    // some line has to start with its first 20 characters, "It may have reached ".
    QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                         [&](const QString& line) { return line.startsWith(second.left(20)); }),
             qPrintable(lines.join(u'|')));
    // The break must be used up by the layout and not be left inside a line.
    for (const QString& line : lines)
        QVERIFY2(!line.contains(u'\n'), qPrintable(line));
}

// The class with Q_OBJECT lives in this .cpp, so moc's output is included right after; without it
// the class's meta-object code would be missing at link time.
KELVANE_TEST_MAIN(TestAppToast)
#include "test_app_toast.moc"
