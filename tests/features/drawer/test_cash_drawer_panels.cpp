// ctest-label: integration
// The cash drawer panel and the panels it opens, against the fake restaurant server: a shift opened
// with the suggested float, a cash out, a close counted by notes and one by total, what a cashier
// without the drawer permission may do, transfers, the day book, past shifts and a settled bill.

#include "features/drawer/cash_drawer.h"
#include "features/drawer/cash_move_panel.h"
#include "features/drawer/close_drawer_panel.h"
#include "features/drawer/day_book.h"
#include "features/drawer/drawer_history.h"
#include "features/drawer/model/drawer_actions.h"
#include "features/drawer/model/shift_history_pager.h"
#include "features/drawer/past_session_panel.h"
#include "features/drawer/transfer_panel.h"

#include "core/api/session_store_provider.h"
#include "core/reusable_widget/app_toast.h"
#include "core/reusable_widget/painted_button.h"
#include "core/state/provider_container.h"
#include "core/support/async_runner.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/checkout/amount_keypad.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "support/test_main.h"
#include <memory>

namespace {

// Upper limit for waits on work that goes through the server. The QTRY macros poll and go on as
// soon as the condition holds, so a long limit costs time only in a run that is going to fail.
constexpr int kPanelWaitMs = 20000;

// Gives an empty string when no toast is up, so a test can check that nothing was announced as
// easily as it checks a message, and a QTRY macro can poll it before the toast exists.
QString toastText() {
    ToastView* toast = AppToast::current();
    return toast ? toast->message() : QString();
}

} // namespace

// One fake server serves the whole run, while the provider container, the route host and the
// screen are built anew for each test. A test usually signs in, seeds the server's drawer data,
// opens a panel, presses buttons by object name, then checks labels and the requests the server
// recorded. Data has to be seeded before the panel opens, because the tests do nothing to make an
// open panel load it again.
class TestCashDrawerPanels : public QObject {
    Q_OBJECT

private:
    FakeServer m_server;
    // Has to outlive the scope below, which is built on a reference to it, and the panels, which
    // are opened with c().
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<ProviderContainer::Scope> m_scope;
    std::unique_ptr<RouteHost> m_host;
    // The widget the panels are opened from. It is set by init for each test and is of use only
    // until cleanup takes the host down.
    QLabel* m_screen = nullptr;

    ProviderContainer& c() { return *m_container; }
    void signIn(const QString& username, const QString& pin);
    // An open shift in the demo drawer, as if opened earlier.
    void openShiftOnServer(double openingFloat, double cashIn, double cashOut);
    QList<RecordedRequest> posts(const QString& path);
    // Looks only inside the top route. A widget in a panel covered by a dialog gives null, as does
    // a name that belongs to another widget type. Tests that must read a covered panel therefore
    // keep a pointer to it from before the dialog opened and search from there.
    template <typename W = QWidget> W* find(const QString& name) {
        Route* route = m_host->topRoute();
        return route ? route->findChild<W*>(name) : nullptr;
    }
    // A failing QTRY macro leaves its function with a plain return, which a function returning a
    // pointer can't contain, so the macro sits in a lambda of its own. On a timeout the failure is
    // recorded and null comes back, but the calling test keeps running. Check the result before
    // using it where a crash would hide the failure.
    template <typename W = QWidget> W* waitFor(const QString& name) {
        W* found = nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT((found = find<W>(name)) != nullptr, kPanelWaitMs); }();
        return found;
    }
    // A missing label gives "<missing name>" instead of a null dereference. A comparison then
    // fails with the name in its message, and a QTRY_COMPARE can go on polling until the label
    // appears.
    QString text(const QString& name) {
        auto* label = find<QLabel>(name);
        return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
    }
    CashDrawerPanel* openPanel();
    // Signed in, a shift open that should hold `expected`, and its close panel up.
    CloseDrawerPanel* openClose(double expected);
    // Waits for the button to exist, but checks just once that it is enabled. click() does nothing
    // on a disabled button, so without that check a press that had no effect would show up later
    // as some other failure. A failed check leaves tap and not the test that called it.
    void tap(const QString& name) {
        auto* button = waitFor<QAbstractButton>(name);
        QVERIFY2(button, qPrintable(name));
        QVERIFY2(button->isEnabled(), qPrintable(name + QStringLiteral(" is disabled")));
        button->click();
    }

private slots:
    // Qt Test runs the private slots as tests in the order they are declared, apart from these
    // three and the _data slots, which supply rows to the test of the same name. A helper declared
    // down here would be run as a test, so helpers belong in the private part above.
    void initTestCase();
    void init();
    void cleanup();

    void opensAShiftTakesCashOutAndClosesByNotes();
    void aSecondOpenWhileTheDialogShowsDoesNothing();
    void noSuggestionShowsNoBlockAndStartsEmpty();
    void closingByTotalSendsNoNotes();
    void aFailedCloseKeepsTheCount();
    void aStrayEnterOnTheQuestionRecordsNothing_data();
    void aStrayEnterOnTheQuestionRecordsNothing();
    void thePanelBehindTheQuestionShowsItsCount_data();
    void thePanelBehindTheQuestionShowsItsCount();
    void noteRows();
    void withoutTheDrawerPermissionOnlyCloseIsDisabled();
    void anEmployeePaidBooksTheSalaryHead();
    void transfers();
    void theDayBookOfTheShift();
    void pastShiftsAndTheSettledBill();
};

void TestCashDrawerPanels::initTestCase() {
    // Runs once, ahead of the first init, so the environment is set before any provider container
    // is built.
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
}

void TestCashDrawerPanels::init() {
    // Undoes what the test before seeded, failed on purpose or recorded, as the server itself
    // keeps running between tests.
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
    // Each test gets its own store in memory, so the token that signIn saves is not carried into
    // the next test.
    m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
        secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>()),
    });
    m_scope = std::make_unique<ProviderContainer::Scope>(*m_container);
    m_host = std::make_unique<RouteHost>();
    m_screen = new QLabel(QStringLiteral("Till"));
    m_host->resize(1400, 900);
    m_host->setScreen(m_screen);
    m_host->show();
    // Set last, once the host has a size and a screen. The day book test opens its route through
    // RouteHost::instance(), so the pointer must be in place before a test body runs.
    RouteHost::setInstance(m_host.get());
}

// Takes things down in the reverse of the order init built them. The shared pointer is cleared
// first so that it can't point at a destroyed host, the host goes while the container its panels
// use is still there, and the scope goes before the container it refers to.
void TestCashDrawerPanels::cleanup() {
    RouteHost::setInstance(nullptr);
    m_host.reset();
    m_scope.reset();
    m_container.reset();
}

// Signs in over HTTP without any login screen: log in, store the token, ping, and build the
// session from the ping's answer. The checks return from this helper only, so after a failure the
// test goes on without a session, with the failure recorded.
void TestCashDrawerPanels::signIn(const QString& username, const QString& pin) {
    HttpClient& http = *c().read(httpClientProvider);
    const HttpReply login = QCoro::waitFor(http.post(QStringLiteral("/common-auth/staff-login"),
                                                     QJsonObject{{"username", username}, {"pin", pin}}));
    // A key missing at either level gives an undefined value and so an empty string, which means
    // that a refused login stops at the next check.
    const QString token = login.body[QLatin1String("data")][QLatin1String("accessToken")].toString();
    QVERIFY(!token.isEmpty());
    // Stored before the ping, which is handed no token of its own.
    QCoro::waitFor(c().read(sessionStoreProvider)->save(token));
    const HttpReply ping = QCoro::waitFor(http.put(QStringLiteral("/common-auth/ping")));
    QCOMPARE(ping.status, 200);
    c().set(sessionProvider, std::optional<PosSession>(PosSession::fromPing(ping.body.toObject())));
    QVERIFY(c().read(sessionProvider)->restaurantId.size() > 0);
    // Drops the login and the ping from the record, so what a test reads from the server
    // afterwards starts with the panels' own requests.
    QVERIFY(m_server.clearRequests());
}

// Replaces only the "active" part of the drawer data and writes the rest back as it was. Heads,
// history or a suggested float seeded before this call are kept. The cash the shift should hold is
// the float plus cash in less cash out; the callers here pass 0 for both movements, so the float
// alone is the expected figure.
void TestCashDrawerPanels::openShiftOnServer(double openingFloat, double cashIn, double cashOut) {
    QJsonObject drawer = m_server.data().value(QLatin1String("drawer")).toObject();
    drawer[QLatin1String("active")] =
        QJsonObject{{"id", "sh-200"},
                    {"accountId", "acc-main-cash"},
                    {"accountName", "Main Cash"},
                    {"openingFloat", openingFloat},
                    {"openedAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
                    {"cashIn", cashIn},
                    {"cashOut", cashOut},
                    {"openedByName", "Asha Rai"},
                    {"openedShortBy", 0},
                    {"entries", QJsonArray()}};
    QVERIFY(m_server.setData(QStringLiteral("drawer"), drawer));
}

// Takes the path without the "/api/v1" prefix, matches it exactly and keeps the order in which the
// requests arrived. The list is built afresh on each call, so a QTRY macro can poll its size.
// Index it only after the size is checked, since it is empty when nothing was sent.
QList<RecordedRequest> TestCashDrawerPanels::posts(const QString& path) {
    QList<RecordedRequest> out;
    for (const RecordedRequest& request : m_server.requests())
        if (request.method == QLatin1String("POST") && request.path == QStringLiteral("/api/v1") + path)
            out.append(request);
    return out;
}

CashDrawerPanel* TestCashDrawerPanels::openPanel() {
    // Started without being awaited, because the test has to go on and press buttons while the
    // panel is up.
    runDetached(showCashDrawer(m_screen, c()), QStringLiteral("cash drawer"));
    return waitFor<CashDrawerPanel>(QStringLiteral("cashDrawerPanel"));
}

// Seeds the expected cash as the opening float with no movements: 20 gives 20 + 0 - 0 = 20.
// Returns null if either panel fails to appear, so callers verify the pointer before they type
// into it.
CloseDrawerPanel* TestCashDrawerPanels::openClose(double expected) {
    signIn(QStringLiteral("cashier"), QStringLiteral("1234"));
    openShiftOnServer(expected, 0, 0);
    if (!openPanel())
        return nullptr;
    tap(QStringLiteral("actionClose"));
    return waitFor<CloseDrawerPanel>(QStringLiteral("closeDrawerPanel"));
}

// The figures build on each other: 8,440 is suggested, 5,000 is entered instead, 250 goes out,
// 4,750 is expected and counted, and 4,750 becomes the next suggestion. Changing one amount means
// changing those after it.
void TestCashDrawerPanels::opensAShiftTakesCashOutAndClosesByNotes() {
    signIn(QStringLiteral("cashier"), QStringLiteral("1234"));
    const QString restaurant = c().read(sessionProvider)->restaurantId;
    QVERIFY(openPanel());
    // The panel can be found before its data has arrived, so this first figure is waited for. The
    // labels after it are then compared at once.
    QTRY_COMPARE_WITH_TIMEOUT(text("suggestedFloat"), QStringLiteral("Rs 8,440.00"), kPanelWaitMs);
    QCOMPARE(text("suggestedSource"), QStringLiteral("What the last shift counted at close."));
    QCOMPARE(text("drawerSubtitle"), QStringLiteral("Closed"));

    tap(QStringLiteral("openDrawer"));
    auto* dialog = waitFor<AmountKeypadDialog>(QStringLiteral("amountDialog"));
    QCOMPARE(text("amountSubtitle"),
             QStringLiteral("How much cash is in the till now? What the last shift counted at close."));
    // The keypad starts with the suggestion as plain digits, without the currency, the grouping
    // comma or the decimals that the label shows.
    QCOMPARE(dialog->typed(), QStringLiteral("8440"));
    QVERIFY(find<QPushButton>(QStringLiteral("amountQuick")));
    // C drops the suggested 8440 first, so the four digits after it stand alone and make 5000.
    for (const char* key : {"C", "5", "0", "0", "0"})
        dialog->_key(QString::fromLatin1(key));
    dialog->confirm();
    QTRY_COMPARE_WITH_TIMEOUT(posts(QStringLiteral("/finance-drawer/open")).size(), 1, kPanelWaitMs);
    // Compared as raw text and not as parsed JSON. This also fixes the order of the fields, the
    // amount written as 5000 without decimals, and the absence of any other field.
    QCOMPARE(posts(QStringLiteral("/finance-drawer/open"))[0].bodyText,
             QStringLiteral(R"({"restaurantId":"%1","openingFloat":5000})").arg(restaurant));
    QTRY_COMPARE_WITH_TIMEOUT(toastText(), QStringLiteral("Drawer open."), kPanelWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(text("drawerSubtitle").startsWith(QStringLiteral("Open since ")), kPanelWaitMs);
    QVERIFY(text("drawerSubtitle").endsWith(QStringLiteral(" · Asha Rai")));
    QCOMPARE(text("figureOpening"), QStringLiteral("Rs 5,000.00"));
    // Nothing has moved yet: the empty box and no opening row.
    QTRY_COMPARE_WITH_TIMEOUT(text("dayBookEmpty"), QStringLiteral("Nothing has moved yet this shift."),
                              kPanelWaitMs);
    QVERIFY(!find(QStringLiteral("dayBookOpening")));

    // Cash out 250 for rent.
    tap(QStringLiteral("actionCashOut"));
    auto* move = waitFor<CashMovePanel>(QStringLiteral("cashMovePanel"));
    // Saving needs both a head and an amount. It is disabled with neither, and the hint to pick a
    // head goes away once one is chosen.
    QVERIFY(!find<QAbstractButton>(QStringLiteral("cashMoveSave"))->isEnabled());
    // isVisibleTo asks whether the label would show if the panel did, so the answer doesn't depend
    // on the state of the window around it.
    QVERIFY(find<QLabel>(QStringLiteral("pickHeadFirst"))->isVisibleTo(move));
    tap(QStringLiteral("head_fa-rent"));
    for (const char* key : {"2", "5", "0"})
        move->_key(QString::fromLatin1(key));
    QTRY_VERIFY(find<QAbstractButton>(QStringLiteral("cashMoveSave"))->isEnabled());
    QVERIFY(!find<QLabel>(QStringLiteral("pickHeadFirst"))->isVisibleTo(move));
    tap(QStringLiteral("cashMoveSave"));
    QTRY_COMPARE_WITH_TIMEOUT(posts(QStringLiteral("/finance-money/expense")).size(), 1, kPanelWaitMs);
    const QJsonObject out = posts(QStringLiteral("/finance-money/expense"))[0].body.toObject();
    QCOMPARE(out.value(QLatin1String("accountId")).toString(), QStringLiteral("fa-rent"));
    QCOMPARE(out.value(QLatin1String("amount")).toDouble(), 250.0);
    // No memo was typed: the name of the chosen head stands in for it.
    QCOMPARE(out.value(QLatin1String("memo")).toString(), QStringLiteral("Rent"));
    // With no party chosen the key is left out altogether, not sent as null or as an empty string.
    QVERIFY(!out.contains(QLatin1String("partyId")));
    QTRY_COMPARE_WITH_TIMEOUT(toastText(), QStringLiteral("Cash taken out."), kPanelWaitMs);
    // Saving closes the cash out panel. The drawer panel has to be the top route again before its
    // figures can be read, since text() looks nowhere else.
    QTRY_VERIFY_WITH_TIMEOUT(find<CashDrawerPanel>(QStringLiteral("cashDrawerPanel")), kPanelWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(text("figureCashOut"), QStringLiteral("Rs 250.00"), kPanelWaitMs);
    // 5,000 opening less 250 out.
    QCOMPARE(text("drawerExpected"), QStringLiteral("Rs 4,750.00"));

    // Close by notes, counted in the cashier's own order: 2 x 100, 4 x 1000, 1 x 50, 1 x 500 = 4,750.
    tap(QStringLiteral("actionClose"));
    auto* close = waitFor<CloseDrawerPanel>(QStringLiteral("closeDrawerPanel"));
    // Nothing counted yet shows as a dash, not as Rs 0.00, and the close button stays disabled. A
    // count of zero and no count are thus told apart.
    QCOMPARE(text("closeCountedValue"), QStringLiteral("-"));
    QCOMPARE(text("closeDifferenceLabel"), QStringLiteral("Short by"));
    QVERIFY(!find<QAbstractButton>(QStringLiteral("countAndClose"))->isEnabled());
    tap(QStringLiteral("modeNotes"));
    QVERIFY(close->byNotes());
    // The 100 note is pressed once here and once more after the four 1000s. Both presses must end
    // up in one entry of 2, giving 2 + 4 + 1 + 1 = 8 notes.
    tap(QStringLiteral("denom100Plus"));
    for (int i = 0; i < 4; ++i)
        tap(QStringLiteral("denom1000Plus"));
    tap(QStringLiteral("denom100Plus"));
    tap(QStringLiteral("denom50Plus"));
    tap(QStringLiteral("denom500Plus"));
    QCOMPARE(text("notesCaption"), QStringLiteral("8 notes counted."));
    QCOMPARE(text("closeCountedValue"), QStringLiteral("Rs 4,750.00"));
    QCOMPARE(text("closeDifferenceLabel"), QStringLiteral("Difference"));
    // The spaces around the note are there to be trimmed: the request below carries "end of day".
    find<QLineEdit>(QStringLiteral("closeNote"))->setText(QStringLiteral("  end of day  "));
    tap(QStringLiteral("countAndClose"));
    waitFor(QStringLiteral("varianceDialog"));
    QCOMPARE(text("varianceTitle"), QStringLiteral("The drawer balances"));
    // The advice belongs to a count that is off. When the drawer balances, the question comes
    // without it.
    QVERIFY(!find(QStringLiteral("varianceAdvice")));
    tap(QStringLiteral("varianceConfirm"));
    QTRY_COMPARE_WITH_TIMEOUT(posts(QStringLiteral("/finance-drawer/close")).size(), 1, kPanelWaitMs);
    // Raw text again, so the counts must be numbers under the note's value as key, and a note that
    // was not counted must not appear with a 0.
    QCOMPARE(posts(QStringLiteral("/finance-drawer/close"))[0].bodyText,
             QStringLiteral(R"({"restaurantId":"%1","countedAmount":4750,"note":"end of day",)"
                            R"("countedNotes":{"100":2,"1000":4,"50":1,"500":1}})")
                 .arg(restaurant));
    QTRY_COMPARE_WITH_TIMEOUT(toastText(), QStringLiteral("Drawer closed and balanced."), kPanelWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("drawerClosedCard")), kPanelWaitMs);
    QCOMPARE(text("suggestedFloat"), QStringLiteral("Rs 4,750.00"));
}

void TestCashDrawerPanels::aSecondOpenWhileTheDialogShowsDoesNothing() {
    signIn(QStringLiteral("cashier"), QStringLiteral("1234"));
    QVERIFY(openPanel());
    // Held as a pointer because the amount dialog becomes the top route, after which find and tap
    // no longer reach this card.
    QWidget* card = waitFor(QStringLiteral("drawerClosedCard"));
    tap(QStringLiteral("openDrawer"));
    waitFor<AmountKeypadDialog>(QStringLiteral("amountDialog"));
    const int routes = m_host->routeCount();
    // The busy flag is up for as long as the dialog is, not just while a request runs. The
    // button's disabled state goes with it.
    QVERIFY(c().read(openDrawerBusyProvider));
    QVERIFY(!card->findChild<QPushButton*>(QStringLiteral("openDrawer"))->isEnabled());
    // A second run, as a press before the button is redrawn would start, ends at once.
    SuggestedFloat suggested;
    suggested.amount = 100;
    // Calls the opener directly, past the disabled button, so the busy flag alone has to stop it.
    // The wait returns because the call ends at once; a second dialog would keep it waiting for an
    // answer.
    QCoro::waitFor(showOpenDrawer(card, c(), suggested));
    QCOMPARE(m_host->routeCount(), routes);
    // Cancelling has to lower the busy flag as well, or the drawer could not be opened again. It
    // sends no request and shows no toast.
    find<AmountKeypadDialog>(QStringLiteral("amountDialog"))->cancel();
    QTRY_VERIFY(!c().read(openDrawerBusyProvider));
    QVERIFY(card->findChild<QPushButton*>(QStringLiteral("openDrawer"))->isEnabled());
    QVERIFY(posts(QStringLiteral("/finance-drawer/open")).isEmpty());
    QCOMPARE(toastText(), QString());
}

void TestCashDrawerPanels::noSuggestionShowsNoBlockAndStartsEmpty() {
    signIn(QStringLiteral("cashier"), QStringLiteral("1234"));
    QJsonObject drawer = m_server.data().value(QLatin1String("drawer")).toObject();
    // More than zero, but 0.00 when rounded to two decimals, so it has to count as no suggestion.
    drawer[QLatin1String("suggestedFloat")] = 0.004;
    QVERIFY(m_server.setData(QStringLiteral("drawer"), drawer));
    QVERIFY(openPanel());
    // The closed card is waited for first. Before it is there, the check that no suggestion shows
    // would pass for a panel that had not loaded yet.
    waitFor(QStringLiteral("drawerClosedCard"));
    QVERIFY(!find(QStringLiteral("suggestedFloat")));
    tap(QStringLiteral("openDrawer"));
    auto* dialog = waitFor<AmountKeypadDialog>(QStringLiteral("amountDialog"));
    QCOMPARE(text("amountSubtitle"), QStringLiteral("How much cash is in the till now?"));
    QCOMPARE(dialog->typed(), QString());
    QVERIFY(!find(QStringLiteral("amountQuick")));
    dialog->confirm(); // nothing typed opens with 0
    QTRY_COMPARE_WITH_TIMEOUT(posts(QStringLiteral("/finance-drawer/open")).size(), 1, kPanelWaitMs);
    QCOMPARE(posts(QStringLiteral("/finance-drawer/open"))[0]
                 .body.toObject()
                 .value(QLatin1String("openingFloat"))
                 .toDouble(),
             0.0);
    QTRY_COMPARE_WITH_TIMEOUT(toastText(), QStringLiteral("Drawer open."), kPanelWaitMs);
}

void TestCashDrawerPanels::closingByTotalSendsNoNotes() {
    signIn(QStringLiteral("cashier"), QStringLiteral("1234"));
    // Typing 10 against 10.004 leaves a difference of 0.004, less than half a cent, which must
    // count as balanced and not as short.
    openShiftOnServer(10.004, 0, 0);
    QVERIFY(openPanel());
    tap(QStringLiteral("actionClose"));
    auto* close = waitFor<CloseDrawerPanel>(QStringLiteral("closeDrawerPanel"));
    // Notes counted first, then the total typed: only the total goes.
    close->setByNotes(true);
    // Two 500 notes come to 1,000, far from the 10 typed below. If the notes leaked into the close
    // by total, the counted amount would give it away.
    close->_set(500, 2);
    close->setByNotes(false);
    for (const char* key : {"1", "0"})
        close->_key(QString::fromLatin1(key));
    QCOMPARE(text("closeDifferenceLabel"), QStringLiteral("Difference"));
    QCOMPARE(text("closeCountedValue"), QStringLiteral("Rs 10.00"));
    tap(QStringLiteral("countAndClose"));
    waitFor(QStringLiteral("varianceDialog"));
    QCOMPARE(text("varianceTitle"), QStringLiteral("The drawer balances"));
    tap(QStringLiteral("varianceConfirm"));
    QTRY_COMPARE_WITH_TIMEOUT(posts(QStringLiteral("/finance-drawer/close")).size(), 1, kPanelWaitMs);
    const QJsonObject body = posts(QStringLiteral("/finance-drawer/close"))[0].body.toObject();
    QCOMPARE(body.value(QLatin1String("countedAmount")).toDouble(), 10.0);
    QVERIFY(!body.contains(QLatin1String("countedNotes")));
    // A note left blank is dropped from the request, just as the note counts are.
    QVERIFY(!body.contains(QLatin1String("note")));
    QTRY_COMPARE_WITH_TIMEOUT(toastText(), QStringLiteral("Drawer closed and balanced."), kPanelWaitMs);
}

void TestCashDrawerPanels::aFailedCloseKeepsTheCount() {
    signIn(QStringLiteral("cashier"), QStringLiteral("1234"));
    openShiftOnServer(20, 0, 0);
    QVERIFY(openPanel());
    tap(QStringLiteral("actionClose"));
    auto* close = waitFor<CloseDrawerPanel>(QStringLiteral("closeDrawerPanel"));
    // 10 typed against 20 expected: short by 10.
    close->_key(QStringLiteral("1"));
    close->_key(QStringLiteral("0"));
    QCOMPARE(text("closeDifferenceLabel"), QStringLiteral("Short by"));
    QCOMPARE(text("closeDifferenceValue"), QStringLiteral("Rs 10.00"));
    // "Count again" sends nothing.
    tap(QStringLiteral("countAndClose"));
    waitFor(QStringLiteral("varianceDialog"));
    QCOMPARE(text("varianceTitle"), QStringLiteral("The drawer is short"));
    QVERIFY(find(QStringLiteral("varianceAdvice")));
    // The panel counts as saving from the moment the question appears, before any request is sent.
    // Both ways out, counting again and a refused close, have to end that state.
    QVERIFY(close->saving());
    tap(QStringLiteral("varianceCountAgain"));
    QTRY_VERIFY(!close->saving());
    QVERIFY(posts(QStringLiteral("/finance-drawer/close")).isEmpty());
    // A refused close keeps the panel with its count.
    QVERIFY(m_server.setReply(QStringLiteral("POST"), QStringLiteral("/finance-drawer/close"), 409,
                              QJsonObject{{"message", "No drawer shift is open."}}));
    tap(QStringLiteral("countAndClose"));
    tap(QStringLiteral("varianceConfirm"));
    QTRY_COMPARE_WITH_TIMEOUT(toastText(), QStringLiteral("No drawer shift is open."), kPanelWaitMs);
    QTRY_VERIFY(!close->saving());
    QVERIFY(find<CloseDrawerPanel>(QStringLiteral("closeDrawerPanel")));
    // The typed total and an enabled button together let the cashier try again without counting
    // anew.
    QCOMPARE(close->typedTotal(), QStringLiteral("10"));
    QVERIFY(find<QAbstractButton>(QStringLiteral("countAndClose"))->isEnabled());
}

// One row for each outcome of a count against 20: 10 is short, 35 is over, 20 balances. Qt has
// separate codes for the main Return key and the keypad's Enter, so both appear. The key travels
// as an int and is cast back when pressed.
void TestCashDrawerPanels::aStrayEnterOnTheQuestionRecordsNothing_data() {
    QTest::addColumn<QString>("typed"); // against 20 expected
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("title");
    QTest::newRow("short, Return") << "10" << int(Qt::Key_Return) << "The drawer is short";
    QTest::newRow("over, the keypad's Enter") << "35" << int(Qt::Key_Enter) << "The drawer is over";
    QTest::newRow("balanced, Return") << "20" << int(Qt::Key_Return) << "The drawer balances";
}

void TestCashDrawerPanels::aStrayEnterOnTheQuestionRecordsNothing() {
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QString, title);
    CloseDrawerPanel* close = openClose(20);
    QVERIFY(close);
    for (const QChar digit : typed)
        close->_key(QString(digit));
    tap(QStringLiteral("countAndClose"));
    waitFor(QStringLiteral("varianceDialog"));
    QCOMPARE(text("varianceTitle"), title);
    // The keys rest on the answer that records nothing.
    QTRY_COMPARE(QApplication::focusWidget(), find(QStringLiteral("varianceCountAgain")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QTRY_VERIFY(!close->saving());
    // Compares pointers: it must be the very panel that was counted in, not a new one in its
    // place.
    QCOMPARE(find<CloseDrawerPanel>(QStringLiteral("closeDrawerPanel")), close);
    QCOMPARE(close->typedTotal(), typed);
    QVERIFY(posts(QStringLiteral("/finance-drawer/close")).isEmpty());

    // Only the button closes the shift, once, with the count.
    tap(QStringLiteral("countAndClose"));
    tap(QStringLiteral("varianceConfirm"));
    // The number of closes is read once, after the panel has gone, so that a second request sent
    // on the way would be counted too.
    QTRY_VERIFY_WITH_TIMEOUT(!find<CloseDrawerPanel>(QStringLiteral("closeDrawerPanel")), kPanelWaitMs);
    const QList<RecordedRequest> closes = posts(QStringLiteral("/finance-drawer/close"));
    QCOMPARE(closes.size(), 1);
    QCOMPARE(closes[0].body.toObject().value(QLatin1String("countedAmount")).toDouble(), typed.toDouble());
}

void TestCashDrawerPanels::thePanelBehindTheQuestionShowsItsCount_data() {
    QTest::addColumn<bool>("byNotes");
    QTest::newRow("by total") << false;
    QTest::newRow("by notes") << true;
}

// The question asks about the figures the panel shows, so the panel behind it keeps showing them.
void TestCashDrawerPanels::thePanelBehindTheQuestionShowsItsCount() {
    QFETCH(bool, byNotes);
    // Both ways of counting reach 7,150: typed as digits, or as 7 x 1000 + 3 x 50. Against 7,000
    // expected that is over by 150, so the two data rows share all the checks below.
    CloseDrawerPanel* close = openClose(7000);
    QVERIFY(close);
    if (byNotes) {
        close->setByNotes(true);
        close->_set(1000, 7);
        close->_set(50, 3);
    } else {
        for (const char* key : {"7", "1", "5", "0"})
            close->_key(QString::fromLatin1(key));
    }
    // Reads from the close panel itself, since the question is now the top route and text() would
    // search there. It does not check for null, so the name must be that of a label in the panel.
    auto behind = [close](const char* name) {
        return close->findChild<QLabel*>(QLatin1String(name))->text();
    };
    tap(QStringLiteral("countAndClose"));
    waitFor(QStringLiteral("varianceDialog"));
    QVERIFY(close->saving());
    QCOMPARE(text("varianceCountedValue"), QStringLiteral("Rs 7,150.00"));
    QCOMPARE(behind("closeCountedValue"), QStringLiteral("Rs 7,150.00"));
    QCOMPARE(text("varianceDifferenceLabel"), QStringLiteral("Over by"));
    QCOMPARE(behind("closeDifferenceLabel"), QStringLiteral("Over by"));
    QCOMPARE(text("varianceDifferenceValue"), QStringLiteral("Rs 150.00"));
    QCOMPARE(behind("closeDifferenceValue"), QStringLiteral("Rs 150.00"));
    // The panel still takes no second close while the question is up.
    QVERIFY(!close->findChild<QAbstractButton*>(QStringLiteral("countAndClose"))->isEnabled());
    tap(QStringLiteral("varianceCountAgain"));
    QTRY_VERIFY(!close->saving());
    // Read once more after the answer, because the count has to survive the end of the saving
    // state as well.
    QCOMPARE(behind("closeCountedValue"), QStringLiteral("Rs 7,150.00"));
    QVERIFY(posts(QStringLiteral("/finance-drawer/close")).isEmpty());
}

void TestCashDrawerPanels::noteRows() {
    signIn(QStringLiteral("cashier"), QStringLiteral("1234"));
    openShiftOnServer(100, 0, 0);
    QVERIFY(openPanel());
    tap(QStringLiteral("actionClose"));
    auto* close = waitFor<CloseDrawerPanel>(QStringLiteral("closeDrawerPanel"));
    tap(QStringLiteral("modeNotes"));
    QCOMPARE(text("notesCaption"), QStringLiteral("How many of each. The total adds itself up."));
    // Minus is disabled at zero, so a count can't go below it by pressing, and an uncounted row
    // shows a dash for its amount.
    QVERIFY(!find<QAbstractButton>(QStringLiteral("denom500Minus"))->isEnabled());
    QCOMPARE(text("denom500Amount"), QStringLiteral("-"));
    tap(QStringLiteral("denom500Plus"));
    tap(QStringLiteral("denom500Plus"));
    QCOMPARE(close->countOf(500), 2);
    QCOMPARE(text("denom500Amount"), QStringLiteral("Rs 1,000.00"));
    QCOMPARE(find<QLineEdit>(QStringLiteral("denom500Field"))->text(), QStringLiteral("2"));
    QCOMPARE(text("notesCaption"), QStringLiteral("2 notes counted."));
    tap(QStringLiteral("denom500Minus"));
    tap(QStringLiteral("denom500Minus"));
    QCOMPARE(close->countOf(500), 0);
    // Going back to zero removes the entry instead of keeping a 0. That is why the caption returns
    // to its hint rather than reading "0 notes counted."
    QVERIFY(close->noteCounts().isEmpty());
    QCOMPARE(text("notesCaption"), QStringLiteral("How many of each. The total adds itself up."));

    auto* field = find<QLineEdit>(QStringLiteral("denom20Field"));
    field->setFocus();
    // Typing updates the count key by key, with no need to leave the field or confirm.
    QTest::keyClicks(field, QStringLiteral("12"));
    QCOMPARE(close->countOf(20), 12);
    // The field takes four digits: 12 followed by 345 ends as 1234, and the 5 is refused.
    QTest::keyClicks(field, QStringLiteral("345"));
    QCOMPARE(field->text(), QStringLiteral("1234"));
    // Select all and delete. An emptied field means a count of 0, and so does a typed 0.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    QCOMPARE(close->countOf(20), 0);
    QTest::keyClicks(field, QStringLiteral("0"));
    QCOMPARE(close->countOf(20), 0);
    // Sets the count directly, just under the five digits that can't be typed. The plus button may
    // still go past that limit, from 9999 to 10000, and minus comes back.
    close->_set(10, 9999);
    tap(QStringLiteral("denom10Plus"));
    QCOMPARE(close->countOf(10), 10000);
    // The field shows the stored count, not its first four digits.
    QCOMPARE(find<QLineEdit>(QStringLiteral("denom10Field"))->text(), QStringLiteral("10000"));
    tap(QStringLiteral("denom10Minus"));
    QCOMPARE(find<QLineEdit>(QStringLiteral("denom10Field"))->text(), QStringLiteral("9999"));
}

void TestCashDrawerPanels::withoutTheDrawerPermissionOnlyCloseIsDisabled() {
    signIn(QStringLiteral("trainee"), QStringLiteral("3333"));
    openShiftOnServer(500, 0, 0);
    QVERIFY(openPanel());
    auto* closeTile = waitFor<QAbstractButton>(QStringLiteral("actionClose"));
    QVERIFY(!closeTile->isEnabled());
    for (const char* name : {"actionCashIn", "actionCashOut", "actionTransfer"})
        QVERIFY2(find<QAbstractButton>(QString::fromLatin1(name))->isEnabled(), name);
    const int routes = m_host->routeCount();
    // A real mouse click, because tap would fail on a disabled button. The route count shows that
    // the press opened nothing.
    QTest::mouseClick(closeTile, Qt::LeftButton);
    QCOMPARE(m_host->routeCount(), routes);
    tap(QStringLiteral("actionTransfer"));
    QVERIFY(waitFor<TransferPanel>(QStringLiteral("transferPanel")));
}

void TestCashDrawerPanels::anEmployeePaidBooksTheSalaryHead() {
    signIn(QStringLiteral("cashier"), QStringLiteral("1234"));
    QJsonObject drawer = m_server.data().value(QLatin1String("drawer")).toObject();
    QJsonArray heads = drawer.value(QLatin1String("heads")).toArray();
    // Added before the shift is seeded, which keeps it, and before the panel opens. The rest of
    // the test depends on this head being among the choices.
    heads.append(QJsonObject{{"id", "fa-salaries"}, {"name", "Staff Salaries"}, {"type", "EXPENSE"}});
    drawer[QLatin1String("heads")] = heads;
    QVERIFY(m_server.setData(QStringLiteral("drawer"), drawer));
    openShiftOnServer(500, 0, 0);
    QVERIFY(openPanel());
    tap(QStringLiteral("actionCashOut"));
    auto* move = waitFor<CashMovePanel>(QStringLiteral("cashMovePanel"));
    // Waits until the heads are on show, since picking an employee below selects one of them.
    waitFor(QStringLiteral("head_fa-salaries"));
    tap(QStringLiteral("partyFieldOpen"));
    auto* picker = waitFor<PartyPicker>(QStringLiteral("partyPicker"));
    QCOMPARE(picker->type(), QStringLiteral("STAFF"));
    tap(QStringLiteral("party_pty-asha"));
    QTRY_VERIFY(move->party().has_value());
    // No head was tapped. Choosing someone from the staff list picks the salary head by itself,
    // and the memo is then made from the head and the person.
    QCOMPARE(move->head() ? move->head()->id : QString(), QStringLiteral("fa-salaries"));
    QCOMPARE(text("partyKind"), QStringLiteral("Employee  ·  Cashier"));
    QCOMPARE(move->memo(), QStringLiteral("Staff Salaries - Asha Rai"));
    // Reopened after a supplier: the suppliers' tab, that tile marked; the head stays.
    tap(QStringLiteral("partyFieldOpen"));
    waitFor<PartyPicker>(QStringLiteral("partyPicker"));
    tap(QStringLiteral("partyTab_SUPPLIER"));
    tap(QStringLiteral("party_pty-valley"));
    QTRY_COMPARE(move->party() ? move->party()->id : QString(), QStringLiteral("pty-valley"));
    // A supplier has no such effect: the party changes and the head picked earlier stays.
    QCOMPARE(move->head()->id, QStringLiteral("fa-salaries"));
    tap(QStringLiteral("partyFieldOpen"));
    picker = waitFor<PartyPicker>(QStringLiteral("partyPicker"));
    QCOMPARE(picker->type(), QStringLiteral("SUPPLIER"));
    QVERIFY(find(QStringLiteral("partyCheck")));
    picker->setSearch(QStringLiteral("zzz"));
    QCOMPARE(text("partiesEmpty"), QStringLiteral("Nobody matches \"zzz\"."));
    // The search is cleared before the tab changes, so that "zzz" can't hide the customer looked
    // for next.
    picker->setSearch(QString());
    picker->selectType(QStringLiteral("CUSTOMER"));
    QVERIFY(find(QStringLiteral("party_pty-anita")));
    tap(QStringLiteral("partyPickerClose"));
    QTRY_VERIFY(find<CashMovePanel>(QStringLiteral("cashMovePanel")));
    // Closing the picker without a choice leaves the party as it was, whatever tab or search was
    // last shown.
    QCOMPARE(move->party()->id, QStringLiteral("pty-valley"));
    tap(QStringLiteral("partyRemove"));
    QVERIFY(!move->party());
    // Removing the party empties that field alone. The head stays, though it was a party that
    // first brought it in.
    QCOMPARE(move->head()->id, QStringLiteral("fa-salaries"));
}

void TestCashDrawerPanels::transfers() {
    signIn(QStringLiteral("cashier"), QStringLiteral("1234"));
    openShiftOnServer(500, 0, 0);
    QVERIFY(openPanel());
    tap(QStringLiteral("actionTransfer"));
    auto* panel = waitFor<TransferPanel>(QStringLiteral("transferPanel"));
    tap(QStringLiteral("from_acc-main-cash"));
    // The account FROM holds cannot be chosen in TO.
    QTRY_VERIFY(!find<QAbstractButton>(QStringLiteral("to_acc-main-cash"))->isEnabled());
    tap(QStringLiteral("to_acc-bank"));
    // The rule works both ways: once TO holds the bank, FROM can't take it, while an account held
    // by neither side can still be chosen.
    QTRY_VERIFY(!find<QAbstractButton>(QStringLiteral("from_acc-bank"))->isEnabled());
    QVERIFY(find<QAbstractButton>(QStringLiteral("from_acc-counter-2"))->isEnabled());
    // The amount takes two decimals, so the final 5 is refused and 0.00 is left, which can't be
    // saved. "<" then removes the last 0 and 1 makes it 0.01, the smallest amount that can.
    for (const char* key : {"0", ".", "0", "0", "5"})
        panel->_key(QString::fromLatin1(key));
    QCOMPARE(panel->typed(), QStringLiteral("0.00"));
    QVERIFY(!find<QAbstractButton>(QStringLiteral("transferSave"))->isEnabled());
    panel->_key(QStringLiteral("<"));
    panel->_key(QStringLiteral("1"));
    QVERIFY(find<QAbstractButton>(QStringLiteral("transferSave"))->isEnabled());
    // A note of spaces counts as no note, so the memo falls back to the names of the two accounts.
    find<QLineEdit>(QStringLiteral("transferNote"))->setText(QStringLiteral("   "));
    QCOMPARE(panel->memo(), QStringLiteral("Main Cash to Bank"));
    // Refused: the panel stays with everything entered.
    QVERIFY(m_server.failNext(QStringLiteral("/finance-transfer/create"), 1, 400));
    tap(QStringLiteral("transferSave"));
    // Waits for both conditions. The panel is also not saving before the request starts, so the
    // toast is what shows that the refusal has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(!panel->saving() && !toastText().isEmpty(), kPanelWaitMs);
    QCOMPARE(panel->typed(), QStringLiteral("0.01"));
    QVERIFY(panel->from() && panel->to());
    tap(QStringLiteral("transferSave"));
    QTRY_COMPARE_WITH_TIMEOUT(toastText(), QStringLiteral("Moved to Bank."), kPanelWaitMs);
    QTRY_VERIFY(find<CashDrawerPanel>(QStringLiteral("cashDrawerPanel")));
    // Takes the last request, as the refused attempt may be on record ahead of the one that went
    // through.
    const QJsonObject body = posts(QStringLiteral("/finance-transfer/create")).last().body.toObject();
    QCOMPARE(body.value(QLatin1String("fromAccountId")).toString(), QStringLiteral("acc-main-cash"));
    QCOMPARE(body.value(QLatin1String("toAccountId")).toString(), QStringLiteral("acc-bank"));
    QCOMPARE(body.value(QLatin1String("amount")).toDouble(), 0.01);
    QCOMPARE(body.value(QLatin1String("memo")).toString(), QStringLiteral("Main Cash to Bank"));
}

// Builds its entries here and opens the list directly, with no shift on the server. Only the
// linked bill at the end is loaded from there.
void TestCashDrawerPanels::theDayBookOfTheShift() {
    signIn(QStringLiteral("cashier"), QStringLiteral("1234"));
    DrawerEntry sale;
    sale.type = QStringLiteral("INCOME");
    sale.particular = QStringLiteral("Bill 90");
    sale.amount = 300;
    sale.source = QStringLiteral("SALE");
    // Ten past midnight, to check that the twelve-hour clock shows 12:10 am and not 0:10 am.
    sale.at = QDateTime(QDate(2026, 3, 3), QTime(0, 10));
    DrawerEntry paid;
    paid.type = QStringLiteral("EXPENSE");
    paid.category = QStringLiteral("Supplies");
    paid.particular = QStringLiteral("North Glass");
    // The same text as the particular, so the subtitle leaves the party out. With a different
    // name, further down, it gains "To Valley Vegetables".
    paid.partyName = QStringLiteral("North Glass");
    paid.tableName = QStringLiteral("T2");
    paid.amount = -40;
    paid.balanceAfter = 260;
    paid.at = QDateTime(QDate(2026, 3, 3), QTime(13, 5));
    // Differs from the first sale only in its session id and table, so any difference between the
    // two rows comes from those.
    DrawerEntry linked = sale;
    linked.sessionId = QStringLiteral("ses-past-t3");
    linked.tableName = QStringLiteral("T3");
    // An opening float of 100 is passed along with the entries, and the opening row is then
    // expected. The rows below are read by position in the order sale, paid, linked.
    RouteHost::instance()->open(RouteSpec(),
                                new DayBookSliver(c(), 100, {sale, paid, linked}, QStringLiteral("Rs"),
                                                  QStringLiteral("Nothing moved on this shift.")));
    auto* sliver = waitFor<DayBookSliver>(QStringLiteral("dayBookSliver"));
    const QList<PaintedButton*> rows = sliver->findChildren<PaintedButton*>(QStringLiteral("dayBookRow"));
    QCOMPARE(rows.size(), 3);
    QVERIFY(sliver->findChild<QWidget*>(QStringLiteral("dayBookOpening")));
    QCOMPARE(DayBookSliver::entrySubtitle(paid), QStringLiteral("EXPENSE · Supplies · T2 · 1:05 pm"));
    QCOMPARE(DayBookSliver::entryAmount(paid, QStringLiteral("Rs")), QStringLiteral("- Rs 40.00"));
    QCOMPARE(DayBookSliver::entrySubtitle(sale), QStringLiteral("INCOME · 12:10 am"));
    // A sale without a session id is not tappable and has no chevron; the linked one opens its bill.
    QVERIFY(!rows[0]->property("linked").toBool());
    QVERIFY(!rows[0]->findChild<QWidget*>(QStringLiteral("rowChevron")));
    const int routes = m_host->routeCount();
    rows[0]->click();
    // Lets the event loop run once, so that a route opened by the click would be in the count.
    QTest::qWait(0);
    QCOMPARE(m_host->routeCount(), routes);
    QVERIFY(rows[2]->findChild<QWidget*>(QStringLiteral("rowChevron")));
    rows[2]->click();
    auto* bill = waitFor<PastSessionPanel>(QStringLiteral("pastSessionPanel"));
    QTRY_COMPARE_WITH_TIMEOUT(text("pastSessionTitle"), QStringLiteral("T3"), kPanelWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("pastTotals")), kPanelWaitMs);
    QVERIFY(text("pastSessionSubtitle").contains(QStringLiteral(" · 2 guests · by Asha Rai")));
    QStringList names;
    QList<bool> struck;
    // Gathers the names and the strike-through side by side, so that position ties each name to
    // its mark. The last line is struck out but still has to be listed.
    for (QWidget* line : bill->findChildren<QWidget*>(QStringLiteral("pastLine"))) {
        auto* name = line->findChild<QLabel*>(QStringLiteral("pastLineName"));
        names.append(name->text());
        struck.append(name->font().strikeOut());
    }
    QCOMPARE(names, (QStringList{"Chicken Momo (Steamed)", "Garlic Naan", "Mango Lassi", "Butter Naan"}));
    QCOMPARE(struck, (QList<bool>{false, false, false, true}));
    QCOMPARE(text("pastPaidValue"), QStringLiteral("Rs 760.00"));

    DrawerEntry named = paid;
    named.partyName = QStringLiteral("Valley Vegetables");
    QCOMPARE(DayBookSliver::entrySubtitle(named),
             QStringLiteral("EXPENSE · Supplies · To Valley Vegetables · T2 · 1:05 pm"));
    // Zero takes the plus sign, and an empty currency leaves no extra space behind the sign.
    named.amount = 0;
    QCOMPARE(DayBookSliver::entryAmount(named, QString()), QStringLiteral("+ 0.00"));
}

void TestCashDrawerPanels::pastShiftsAndTheSettledBill() {
    signIn(QStringLiteral("cashier"), QStringLiteral("1234"));
    // Half a cent short still matches.
    QJsonObject drawer = m_server.data().value(QLatin1String("drawer")).toObject();
    QJsonArray shifts = drawer.value(QLatin1String("history")).toArray();
    // The JSON types hand out copies, so the changed shift has to be put back into the array, the
    // array into the drawer and the drawer onto the server. Changing the copy alone would have no
    // effect.
    QJsonObject oldest = shifts[2].toObject();
    oldest[QLatin1String("variance")] = -0.005;
    shifts[2] = oldest;
    drawer[QLatin1String("history")] = shifts;
    QVERIFY(m_server.setData(QStringLiteral("drawer"), drawer));
    openShiftOnServer(500, 0, 0);
    QVERIFY(openPanel());
    QWidget* recent = waitFor(QStringLiteral("recentShifts"));
    QTRY_COMPARE_WITH_TIMEOUT(recent->findChildren<QWidget*>(QStringLiteral("recentShift")).size(), 3,
                              kPanelWaitMs);
    QStringList outcomes;
    for (QLabel* outcome : recent->findChildren<QLabel*>(QStringLiteral("shiftOutcome")))
        outcomes.append(outcome->text());
    QCOMPARE(outcomes, (QStringList{"Over Rs 20.00", "Short Rs 150.00", "Matches"}));
    tap(QStringLiteral("viewAllShifts"));
    auto* history = waitFor<DrawerHistoryPanel>(QStringLiteral("drawerHistoryPanel"));
    QTRY_COMPARE_WITH_TIMEOUT(text("historyFooter"), QStringLiteral("All 3 shifts."), kPanelWaitMs);
    QCOMPARE(history->findChildren<QWidget*>(QStringLiteral("shiftRow")).size(), 3);
    tap(QStringLiteral("filterShort"));
    QTRY_COMPARE_WITH_TIMEOUT(text("historyFooter"), QStringLiteral("One shift."), kPanelWaitMs);
    QCOMPARE(history->pager()->filter(), std::optional<QString>("short"));
    // The path alone is not enough to tell the requests apart, so only those asking for 25 shifts
    // are collected. There must be exactly two, the full list and the short ones, which shows that
    // choosing a filter asks the server again and does not just hide rows.
    QList<RecordedRequest> asked;
    for (const RecordedRequest& request : m_server.requests())
        if (request.path.endsWith(QLatin1String("/finance-drawer/history")) &&
            request.query.value(QStringLiteral("limit")) == QLatin1String("25"))
            asked.append(request);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[1].query.value(QStringLiteral("outcome")), QStringLiteral("short"));
    tap(QStringLiteral("filterOver"));
    QTRY_VERIFY_WITH_TIMEOUT(!history->pager()->loading(), kPanelWaitMs);
    QCOMPARE(history->pager()->shifts().size(), 1);
    QCOMPARE(history->pager()->shifts().first().id, QStringLiteral("sh-103"));
    // The pager already holds the single shift, but the rows may be redrawn a little later.
    // Waiting for one row matters for the tap below, which finds a row by a name that all of them
    // share.
    QTRY_COMPARE(history->findChildren<QWidget*>(QStringLiteral("shiftRow")).size(), 1);
    tap(QStringLiteral("shiftRow"));
    waitFor<DayBookPanel>(QStringLiteral("dayBookPanel"));
    // The figures belong to the shift listed as "Over Rs 20.00" in the recent ones, so the summary
    // must agree with that list.
    QTRY_COMPARE_WITH_TIMEOUT(text("summaryOutcomeLabel"), QStringLiteral("Over by"), kPanelWaitMs);
    QCOMPARE(text("summaryOutcomeValue"), QStringLiteral("Rs 20.00"));
    QCOMPARE(text("countedNotesTotal"), QStringLiteral("14 notes in the drawer."));
}

// The .moc include after this has to stay below the class. A Q_OBJECT class defined in a .cpp file
// needs its generated code compiled in the same file, where the full definition is known.
KELVANE_TEST_MAIN(TestCashDrawerPanels)
#include "test_cash_drawer_panels.moc"
