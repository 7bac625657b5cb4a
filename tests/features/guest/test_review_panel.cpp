// ctest-label: integration
// The review panel against the fake restaurant server, as a cashier uses it: what the header, the
// columns and the cards say, approving with and without printing, rejecting after the question,
// marking calls attended, and what staff without the order permission see. Opened from the bell.

#include "features/guest/review_panel.h"

#include "core/api/http_client.h"
#include "core/api/session_store.h"
#include "core/api/session_store_provider.h"
#include "core/reusable_widget/app_toast.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/side_panel.h"
#include "core/state/provider_container.h"
#include "core/state/timer_source.h"
#include "core/support/app_clock.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/guest/model/guest_requests.h"
#include "features/guest/review_bell.h"
#include "features/printing/model/print_spool.h"
#include "features/printing/model/printers.h"
#include "platform/memory_preference_store.h"
#include "platform/memory_secure_store.h"
#include "platform/platform.h"
#include "support/fake_server.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "support/test_main.h"
#include <memory>

namespace {

constexpr int kReviewWaitMs = 15000;
// Bases for the paths that posts() compares in full, so a test appends the id and the action, as
// in "/approve" or "/resolve".
const QString kReviews = QStringLiteral("/api/v1/pos-qr/pending-reviews");
const QString kCalls = QStringLiteral("/api/v1/pos-qr/waiter-calls");

QString textOf(QWidget* in, const char* name) {
    auto* label = in->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<none>");
}

// Gathers every matching label below the widget, in the order Qt finds them. A row without such a
// label adds no entry, so the length of the list is part of what a test checks.
QStringList textsOf(QWidget* in, const char* name) {
    QStringList texts;
    for (QLabel* label : in->findChildren<QLabel*>(QLatin1String(name)))
        texts.append(label->text());
    return texts;
}

} // namespace

class TestReviewPanel : public QObject {
    Q_OBJECT

    FakeServer m_server;
    std::unique_ptr<ManualTimerSource> m_timers;
    std::unique_ptr<ScopedPlatform> m_platform;
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<ProviderContainer::Scope> m_scope;
    std::unique_ptr<RouteHost> m_host;
    QLabel* m_screen = nullptr;

    void signIn(const QStringList& permissions = {QStringLiteral("*")});
    // Fields given in the order are passed on and "quiet" is set on top of them. The returned id
    // is what tests build request paths from.
    QString addOrder(const QJsonObject& order = {}) {
        QJsonObject body = order;
        body.insert("quiet", true);
        return m_server.control("POST", "/guest/order", body).toObject().value("id").toString();
    }
    QString addCall(const QJsonObject& call = {}) {
        QJsonObject body = call;
        body.insert("quiet", true);
        return m_server.control("POST", "/guest/call", body).toObject().value("id").toString();
    }
    ReviewPanel* open();
    // Each comparison adds 0 or 1, so a POST counts only if the whole path matches; this is how
    // tests prove that a tap sent one request or none.
    int posts(const QString& path) {
        int n = 0;
        for (const RecordedRequest& request : m_server.requests())
            n += request.method == QLatin1String("POST") && request.path == path;
        return n;
    }
    // Empty while no toast is up, so a QTRY_COMPARE can start polling before the toast appears.
    QString toast() {
        ToastView* view = AppToast::current();
        return view ? view->message() : QString();
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void texts_data();
    void texts();
    void nothingWaiting();
    void oneOrderAndNoCalls();
    void cardsShowTheOrder();
    void approve_data();
    void approve();
    void aDoubleTapSendsOneApprove();
    void aDoubleTapOverTwoOrdersApprovesOne();
    void aFailedApproveSaysWhy();
    void anApprovalWhoseAnswerIsLostOffersItsKot_data();
    void anApprovalWhoseAnswerIsLostOffersItsKot();
    void rejectAsksFirst();
    void callsAreAttendedWithoutThePermission();
    void theBellOpensItAtSeventyPercent();
};

void TestReviewPanel::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
}

void TestReviewPanel::init() {
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
    m_timers = std::make_unique<ManualTimerSource>();
    Platform platform;
    platform.preferenceStore = std::make_shared<MemoryPreferenceStore>();
    // Put in place before the container is built and taken away after it is gone, so providers see
    // the same in-memory preference store for their whole life.
    m_platform = std::make_unique<ScopedPlatform>(platform);
    // No printer: "Approve & print" is about what the cashier is told here; printing has its own tests.
    m_container = std::make_unique<ProviderContainer>(
        std::vector<Override>{secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>()),
                              printersProvider.overrideWithValue(QList<PosPrinter>{})},
        m_timers.get());
    m_scope = std::make_unique<ProviderContainer::Scope>(*m_container);
    m_host = std::make_unique<RouteHost>();
    m_screen = new QLabel(QStringLiteral("Selling"));
    m_host->resize(1400, 900);
    m_host->setScreen(m_screen);
    m_host->show();
    // Comes last, once the host has its screen and is shown; cleanup() clears it first, so the
    // global pointer does not outlive the host.
    RouteHost::setInstance(m_host.get());
}

// Takes things down in the reverse order of init(): the host with its widgets, then the scope,
// then the container they used, and the timer source after that.
void TestReviewPanel::cleanup() {
    RouteHost::setInstance(nullptr);
    m_host.reset();
    m_scope.reset();
    m_container.reset();
    m_platform.reset();
    m_timers.reset();
    // A failure that a test armed but did not use up must not hit a request of the next test.
    m_server.clearFailures();
}

// Logs in for a real token, then sets the session by hand. The login is the same each time, so
// what the panel allows follows from the permissions passed in and not from the account. Call it
// before open(), which loads the lists from the server.
void TestReviewPanel::signIn(const QStringList& permissions) {
    HttpClient& http = *m_container->read(httpClientProvider);
    const HttpReply login = QCoro::waitFor(http.post(QStringLiteral("/common-auth/staff-login"),
                                                     QJsonObject{{"username", "cashier"}, {"pin", "1234"}}));
    QCoro::waitFor(
        m_container->read(sessionStoreProvider)->save(login.body["data"]["accessToken"].toString()));
    PosSession session;
    session.name = QStringLiteral("Asha Rai");
    session.restaurantId = QStringLiteral("rst-saffron-lane");
    // The currency reaches the cards as the prefix of their prices, as in "Rs 700.00".
    session.currency = QStringLiteral("Rs");
    session.permissions = permissions;
    m_container->set(sessionProvider, session);
}

// Opens the panel through the same function the app offers, then waits for its route and for both
// lists to finish loading, so callers start from a settled panel.
ReviewPanel* TestReviewPanel::open() {
    showReviewPanel(m_screen, *m_container);
    ReviewPanel* panel = nullptr;
    // On failure a QTRY macro leaves by a bare return, which does not compile in a function that
    // returns a pointer. The void lambda gives it something to return from, and the failure is
    // still recorded.
    [&] {
        QTRY_VERIFY(m_host->topRoute() && (panel = m_host->topRoute()->findChild<ReviewPanel*>()) != nullptr);
    }();
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(!m_container->read(pendingReviewsProvider).isLoading() &&
                                     !m_container->read(openWaiterCallsProvider).isLoading(),
                                 kReviewWaitMs);
    }();
    return panel;
}

void TestReviewPanel::texts_data() {
    QTest::addColumn<int>("secondsAgo");
    QTest::addColumn<QString>("ago");
    // A negative age puts the event 300 s ahead of now, as when two clocks disagree; it must not
    // produce a negative number of minutes.
    QTest::newRow("in the future") << -300 << "just now";
    QTest::newRow("59 s") << 59 << "just now";
    // 330 s is five and a half minutes: ages are cut down to the whole unit, not rounded up.
    QTest::newRow("5 min") << 5 * 60 + 30 << "5 min ago";
    QTest::newRow("90 min") << 90 * 60 << "1 h ago";
    // 86,399 s, one second short of a day, is still told in hours; the next row, at 86,400 s, is
    // the first told in days.
    QTest::newRow("23 h") << 23 * 3600 + 3599 << "23 h ago";
    QTest::newRow("24 h") << 24 * 3600 << "1 d ago";
    QTest::newRow("3 d") << 3 * 86400 + 100 << "3 d ago";
}

void TestReviewPanel::texts() {
    QFETCH(int, secondsAgo);
    QFETCH(QString, ago);
    // Passed in as the present, so the result does not depend on when the test runs.
    const QDateTime now(QDate(2026, 5, 1), QTime(20, 0));
    QCOMPARE(reviewAgo(now.addSecs(-secondsAgo), now), ago);
    QCOMPARE(reviewCount(1, QStringLiteral("customer order")), QStringLiteral("1 customer order"));
    // Zero takes the plural, like two; only one takes the singular.
    QCOMPARE(reviewCount(0, QStringLiteral("customer order")), QStringLiteral("0 customer orders"));
    QCOMPARE(reviewCount(2, QStringLiteral("waiter call")), QStringLiteral("2 waiter calls"));
}

void TestReviewPanel::nothingWaiting() {
    signIn();
    ReviewPanel* panel = open();
    QTRY_COMPARE(panel->summary(), QStringLiteral("Nothing waiting."));
    auto* empty = panel->findChild<QWidget*>(QStringLiteral("reviewEmpty"));
    QVERIFY(empty && empty->isVisible());
    // The columns exist even with nothing waiting and are merely hidden, so the check is on
    // visibility and not on a null pointer.
    QVERIFY(!panel->findChild<QWidget*>(QStringLiteral("reviewColumns"))->isVisible());
    panel->findChild<QPushButton*>(QStringLiteral("reviewClose"))->click();
    QTRY_COMPARE(m_host->routeCount(), 0);
}

void TestReviewPanel::oneOrderAndNoCalls() {
    signIn();
    addOrder();
    ReviewPanel* panel = open();
    // As soon as one list has something, both counts are given, including the zero; "Nothing
    // waiting." is for when both are empty.
    QTRY_COMPARE(panel->summary(), QStringLiteral("1 customer order to approve \u00b7 0 waiter calls"));
    auto* orders = panel->findChild<QWidget*>(QStringLiteral("ordersColumn"));
    auto* calls = panel->findChild<QWidget*>(QStringLiteral("callsColumn"));
    QVERIFY(orders->isVisible() && calls->isVisible());
    auto* noCalls = calls->findChild<QLabel*>(QStringLiteral("columnEmpty"));
    QCOMPARE(noCalls->text(), QStringLiteral("Nobody is calling for a waiter."));
    QVERIFY(noCalls->isVisible());
    // Both columns hold a count label and an empty-text label, and show one or the other. The two
    // columns are therefore checked as mirror images of each other.
    QVERIFY(!calls->findChild<QLabel*>(QStringLiteral("columnCount"))->isVisible());
    QVERIFY(orders->findChild<QLabel*>(QStringLiteral("columnCount"))->isVisible());
    QVERIFY(!orders->findChild<QLabel*>(QStringLiteral("columnEmpty"))->isVisible());
    // A call arriving while it is open joins the right-hand column.
    addCall();
    // No sync listener runs in this test, so the new call reaches the panel through this button
    // and not through a push.
    panel->findChild<QPushButton*>(QStringLiteral("reviewRefresh"))->click();
    QTRY_COMPARE(panel->callCards().size(), 1);
    QCOMPARE(panel->summary(), QStringLiteral("1 customer order to approve \u00b7 1 waiter call"));
}

void TestReviewPanel::cardsShowTheOrder() {
    // Holds the clock at the real present and not at a fixed date, because the second order is
    // sent without a creation time and must still read "just now".
    AppClock::TestOverride clock(QDateTime::currentDateTime());
    signIn();
    // 90 minutes is 5400 s, which the card cuts down to "1 h ago".
    const QString created = AppClock::nowUtc().addSecs(-90 * 60).toString(Qt::ISODate);
    // The total of 1234.5 differs from any sum of the items, so the card can only show it by
    // taking it as sent. The items cover a named variant, an empty one and a missing one, and the
    // last has neither a price nor a single unit.
    addOrder(QJsonObject{
        {"createdAt", created},
        {"note", "Window seat"},
        {"totalAmount", 1234.5},
        {"items",
         QJsonArray{QJsonObject{{"name", "Momo"},
                                {"variantName", "Fried"},
                                {"quantity", 2},
                                {"price", 700},
                                {"note", "extra hot"}},
                    QJsonObject{{"name", "Tea"}, {"variantName", ""}, {"quantity", 2}, {"price", 1180}},
                    QJsonObject{{"name", "Water"}, {"quantity", 0}}}}});
    addOrder(
        QJsonObject{{"items", QJsonArray{QJsonObject{{"name", "Lassi"}, {"quantity", 1}, {"price", 180}}}}});
    ReviewPanel* panel = open();
    QTRY_COMPARE(panel->orderCards().size(), 2);
    OrderCard* first = panel->orderCards().at(0);
    QCOMPARE(textOf(first, "cardTable"), QStringLiteral("T3"));
    QCOMPARE(textOf(first, "cardAgo"), QStringLiteral("1 h ago"));
    // An empty variant name and a missing one both leave the bare item name, without brackets.
    QCOMPARE(textsOf(first, "itemName"), (QStringList{"Momo (Fried)", "Tea", "Water"}));
    QCOMPARE(textsOf(first, "itemNote"), QStringList{"extra hot"});
    // Prices appear as sent and are not multiplied: Momo has quantity 2 and price 700, and shows
    // 700.00. The missing price of Water becomes 0.00.
    QCOMPARE(textsOf(first, "itemPrice"), (QStringList{"Rs 700.00", "Rs 1,180.00", "Rs 0.00"}));
    QCOMPARE(textOf(first, "orderNote"), QStringLiteral("Window seat"));
    // The units add up the quantities, 2 + 2 + 0 = 4, and not the three rows.
    QCOMPARE(textOf(first, "orderUnits"), QStringLiteral("4 items"));
    QCOMPARE(textOf(first, "orderTotal"), QStringLiteral("Rs 1,234.50"));
    OrderCard* second = panel->orderCards().at(1);
    QCOMPARE(textOf(second, "orderUnits"), QStringLiteral("1 item"));
    QCOMPARE(textOf(second, "cardAgo"), QStringLiteral("just now"));
    // An order without a note gets no note label at all, unlike the column labels, which are there
    // but hidden.
    QVERIFY(!second->findChild<QLabel*>(QStringLiteral("orderNote")));
}

void TestReviewPanel::approve_data() {
    // The object name of the button to press, and the whole toast expected after it.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("said");
    QTest::newRow("without printing") << "approveOnly"
                                      << "Approved. KOT 1. Not printed.";
    QTest::newRow("and print") << "approvePrint"
                               << "Approved. KOT 1. Printing.";
}

void TestReviewPanel::approve() {
    QFETCH(QString, button);
    QFETCH(QString, said);
    signIn();
    const QString id = addOrder();
    // A second order stays behind, so the count falling to 1 shows that only the approved card
    // left.
    addOrder();
    ReviewPanel* panel = open();
    QTRY_COMPARE(panel->orderCards().size(), 2);
    panel->orderCards().first()->findChild<QPushButton*>(button)->click();
    QTRY_COMPARE(toast(), said);
    QCOMPARE(AppToast::current()->type(), ToastType::success);
    QTRY_COMPARE(panel->orderCards().size(), 1);
    // With an empty printer list no job is queued, even in the row whose toast says "Printing.".
    QVERIFY(m_container->read(printSpoolProvider).jobs.isEmpty());
    // Asks the server what it recorded: one action, for the tapped order, with a print flag that
    // matches the button. The flag is compared as text, "true" or "false".
    const QJsonArray actions = m_server.control("POST", "/guest/state").toObject().value("actions").toArray();
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.at(0).toObject().value("id").toString(), id);
    QCOMPARE(actions.at(0).toObject().value("print").toString(),
             button == QLatin1String("approvePrint") ? QStringLiteral("true") : QStringLiteral("false"));
}

void TestReviewPanel::aDoubleTapSendsOneApprove() {
    signIn();
    const QString id = addOrder();
    ReviewPanel* panel = open();
    QTRY_COMPARE(panel->orderCards().size(), 1);
    OrderCard* card = panel->orderCards().first();
    auto* print = card->findChild<BusyButton*>(QStringLiteral("approvePrint"));
    print->click();
    // Checked straight after click(), with no turn of the event loop between, so the card must
    // lock inside the click itself; a lock set later would let a quick second tap through.
    QVERIFY(card->isBusy() && print->isBusy());
    QVERIFY(!card->findChild<QPushButton*>(QStringLiteral("approveOnly"))->isEnabled());
    QVERIFY(!card->findChild<QPushButton*>(QStringLiteral("rejectOrder"))->isEnabled());
    print->click();
    // The second tap is tried twice, once through click() and once as real mouse events, because
    // the two reach the button by different ways.
    QTest::mouseClick(print, Qt::LeftButton);
    QTRY_COMPARE(toast(), QStringLiteral("Approved. KOT 1. Printing."));
    // Counted after the toast, when the approval has been answered, so the taps made meanwhile
    // have had time to send a request.
    QCOMPARE(posts(kReviews + "/" + id + "/approve"), 1);
}

void TestReviewPanel::aDoubleTapOverTwoOrdersApprovesOne() {
    // The hold after an approval runs on AppClock. With the clock fixed it cannot run out while
    // the test waits on the server, and it ends only when the test moves the time.
    AppClock::TestOverride clock{QDateTime(QDate(2026, 3, 2), QTime(19, 30))};
    signIn();
    addOrder();
    addOrder();
    ReviewPanel* panel = open();
    QTRY_COMPARE(panel->orderCards().size(), 2);
    OrderCard* first = panel->orderCards().at(0);
    OrderCard* second = panel->orderCards().at(1);
    const QString firstPath = kReviews + "/" + first->order().id + "/approve";
    const QString secondPath = kReviews + "/" + second->order().id + "/approve";

    // The first tap approves; a tap on another card while that runs does nothing.
    first->findChild<BusyButton*>(QStringLiteral("approvePrint"))->click();
    QVERIFY(first->isBusy());
    // This tap is refused although the second card is not busy itself: one running approval holds
    // back the other cards too.
    second->findChild<BusyButton*>(QStringLiteral("approvePrint"))->click();
    QVERIFY(!second->isBusy());
    // The first card leaves and the second slides into its place: a tap there waits for the list to
    // settle.
    QTRY_COMPARE(panel->orderCards().size(), 1);
    // The same widget is still there after the list changed, so cards are kept and not rebuilt,
    // and the pointer taken earlier remains usable.
    QCOMPARE(panel->orderCards().first(), second);
    second->findChild<BusyButton*>(QStringLiteral("approvePrint"))->click();
    QVERIFY(!second->isBusy());
    QCOMPARE(posts(firstPath), 1);
    // The tap on the card that slid into place has sent nothing, while the first order's approval
    // went out once.
    QCOMPARE(posts(secondPath), 0);

    // Moves the clock by exactly the settle time, so the hold must already be over at its limit
    // and not one step later.
    AppClock::advance(std::chrono::milliseconds(OrderTapHold::kSettleMs));
    second->findChild<BusyButton*>(QStringLiteral("approvePrint"))->click();
    QVERIFY(second->isBusy());
    QTRY_COMPARE(posts(secondPath), 1);
    QTRY_COMPARE(panel->orderCards().size(), 0);
    // Checked again at the end, so a late repeat of the first approval would be noticed.
    QCOMPARE(posts(firstPath), 1);
}

void TestReviewPanel::aFailedApproveSaysWhy() {
    signIn();
    const QString id = addOrder();
    ReviewPanel* panel = open();
    QTRY_COMPARE(panel->orderCards().size(), 1);
    FakeServer::Failure failure;
    failure.path = kReviews + "/" + id + "/approve";
    failure.status = 409;
    failure.body = QJsonObject{{"message", "Already approved on a phone."}};
    // Armed before the tap and tied to this order's approve path, so it answers that request and
    // leaves the loading of the lists alone.
    QVERIFY(m_server.failNext(failure));
    OrderCard* card = panel->orderCards().first();
    card->findChild<QPushButton*>(QStringLiteral("approveOnly"))->click();
    // The cashier reads the server's own message word for word, not a general error text.
    QTRY_COMPARE(toast(), QStringLiteral("Already approved on a phone."));
    QCOMPARE(AppToast::current()->type(), ToastType::error);
    // After a refusal the card unlocks and its button works again, so the cashier can still act on
    // the order.
    QVERIFY(!card->isBusy());
    QVERIFY(card->findChild<QPushButton*>(QStringLiteral("approveOnly"))->isEnabled());
}

void TestReviewPanel::anApprovalWhoseAnswerIsLostOffersItsKot_data() {
    QTest::addColumn<QString>("button");
    // An empty text marks the row where declining must not bring up a toast about printing.
    QTest::addColumn<QString>("said");
    QTest::newRow("print it") << "confirmButton"
                              << "No printer is set up to print it.";
    QTest::newRow("not now") << "confirmCancelButton"
                             << "";
}

void TestReviewPanel::anApprovalWhoseAnswerIsLostOffersItsKot() {
    QFETCH(QString, button);
    QFETCH(QString, said);
    // A client that gives up on a missing reply in half a second.
    m_scope.reset();
    m_container = std::make_unique<ProviderContainer>(
        std::vector<Override>{secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>()),
                              printersProvider.overrideWithValue(QList<PosPrinter>{}),
                              httpClientProvider.overrideWith([](Ref& ref) {
                                  HttpClientOptions options;
                                  options.receiveTimeout = std::chrono::milliseconds(500);
                                  return buildHttpClient(ref.watch(sessionStoreProvider), {}, {}, {},
                                                         options);
                              })},
        m_timers.get());
    m_scope = std::make_unique<ProviderContainer::Scope>(*m_container);
    // Signs in only now, because the token and the session live in the container, and the one from
    // init() has just been replaced.
    signIn();
    const QString id = addOrder();
    ReviewPanel* panel = open();
    QTRY_COMPARE(panel->orderCards().size(), 1);
    FakeServer::Failure failure;
    failure.path = kReviews + "/" + id + "/approve";
    // The server carries out the approval but its reply does not arrive. The client sees only a
    // timeout, while the order is already approved, as the state check further down confirms.
    failure.mode = FakeServer::FailMode::lose;
    QVERIFY(m_server.failNext(failure));
    panel->orderCards().first()->findChild<QPushButton*>(QStringLiteral("approvePrint"))->click();
    // The dialog can appear only after the 500 ms timeout has passed, so the wait uses the longer
    // limit.
    QTRY_VERIFY_WITH_TIMEOUT(m_host->topRoute() &&
                                 m_host->topRoute()->objectName() == QLatin1String("confirmAction"),
                             kReviewWaitMs);
    auto* dialog = m_host->topRoute();
    QCOMPARE(dialog->findChild<QWidget*>(QStringLiteral("dialogTitle"))->accessibleName(),
             QStringLiteral("The KOT did not print"));
    QCOMPARE(dialog->findChild<QAbstractButton*>(QStringLiteral("confirmButton"))->text(),
             QStringLiteral("Print KOT"));
    // One approval is on record before the cashier answers, so the dialog is about the missing KOT
    // and not about approving again.
    QCOMPARE(m_server.control("POST", "/guest/state").toObject().value("approved").toArray().size(), 1);
    dialog->findChild<QAbstractButton*>(button)->click();
    if (said.isEmpty()) {
        QTRY_VERIFY(m_host->topRoute() != dialog);
        // The absence of a toast cannot be polled for, so a late one gets 50 ms to appear. Another
        // toast may be up, but not one that starts with "Printing".
        QTest::qWait(50);
        QVERIFY(toast().isEmpty() || !toast().startsWith(QLatin1String("Printing")));
    } else {
        QTRY_COMPARE(toast(), said);
        QCOMPARE(AppToast::current()->type(), ToastType::error);
    }
    // Neither answer leaves a job behind: declining asks for none, and accepting finds no printer.
    QVERIFY(m_container->read(printSpoolProvider).jobs.isEmpty());
}

void TestReviewPanel::rejectAsksFirst() {
    signIn();
    const QString id = addOrder();
    ReviewPanel* panel = open();
    QTRY_COMPARE(panel->orderCards().size(), 1);
    OrderCard* card = panel->orderCards().first();
    auto* reject = card->findChild<QPushButton*>(QStringLiteral("rejectOrder"));
    reject->click();
    QTRY_VERIFY(m_host->topRoute() && m_host->topRoute()->objectName() == QLatin1String("confirmReject"));
    // The card stays locked while the question is open, so the order cannot be approved from under
    // it.
    QVERIFY(card->isBusy());
    auto* dialog = m_host->topRoute();
    auto* title = dialog->findChild<QWidget*>(QStringLiteral("dialogTitle"));
    QVERIFY(title);
    QCOMPARE(title->accessibleName(), QStringLiteral("Reject this order?"));
    dialog->findChild<QAbstractButton*>(QStringLiteral("keepOrderButton"))->click();
    QTRY_VERIFY(!card->isBusy());
    QVERIFY(reject->isEnabled());
    // Keeping the order sends no request, and the card remains in the list.
    QCOMPARE(posts(kReviews + "/" + id + "/reject"), 0);
    QCOMPARE(panel->orderCards().size(), 1);

    // A second round on the same card shows that keeping the order once does not stop it from
    // being rejected later.
    reject->click();
    QTRY_VERIFY(m_host->topRoute() && m_host->topRoute()->objectName() == QLatin1String("confirmReject"));
    m_host->topRoute()->findChild<QAbstractButton*>(QStringLiteral("rejectOrderButton"))->click();
    QTRY_COMPARE(toast(), QStringLiteral("Order rejected."));
    QTRY_COMPARE(panel->orderCards().size(), 0);
    QCOMPARE(posts(kReviews + "/" + id + "/reject"), 1);
}

void TestReviewPanel::callsAreAttendedWithoutThePermission() {
    // A permission other than the order one, so the session is signed in but may not decide on
    // orders.
    signIn({QStringLiteral("READ_TABLES")});
    addOrder();
    const QString call = addCall(QJsonObject{{"reason", "BILL"}, {"note", "Split in two"}});
    addCall();
    ReviewPanel* panel = open();
    QTRY_COMPARE(panel->callCards().size(), 2);
    OrderCard* order = panel->orderCards().first();
    QCOMPARE(textOf(order, "orderDenied"),
             QStringLiteral("Only staff who can manage orders may approve or reject."));
    // The card has no buttons at all for such staff, not merely disabled ones; the text above
    // stands in their place.
    QVERIFY(order->findChildren<QPushButton*>().isEmpty());
    CallCard* card = panel->callCards().first();
    QCOMPARE(textOf(card, "callReason"), QStringLiteral("Wants the bill"));
    QCOMPARE(textOf(card, "callNote"), QStringLiteral("Split in two"));
    auto* attended = card->findChild<QPushButton*>(QStringLiteral("callAttended"));
    QCOMPARE(attended->text(), QStringLiteral("Attended"));
    attended->click();
    // The label changes and the button is disabled inside the click, before any answer, so a
    // second tap cannot send the request again.
    QCOMPARE(attended->text(), QStringLiteral("Marking..."));
    QVERIFY(!attended->isEnabled());
    QTRY_COMPARE(panel->callCards().size(), 1);
    QCOMPARE(posts(kCalls + "/" + call + "/resolve"), 1);
    // Success is silent: the card leaving the list is the only sign, and a toast appears only when
    // marking fails.
    QVERIFY(toast().isEmpty());

    // One the server no longer has: the error, and the card goes with the refresh.
    CallCard* stale = panel->callCards().first();
    // Changes a copy of the server's guest data and writes it back with no calls. The panel has
    // not refreshed since, so its card now points at a call that is gone.
    QJsonObject guest = m_server.data().value("guest").toObject();
    guest.insert("calls", QJsonArray());
    QVERIFY(m_server.setData("guest", guest));
    stale->findChild<QPushButton*>(QStringLiteral("callAttended"))->click();
    QTRY_COMPARE(toast(), QStringLiteral("Could not mark it. It may already be done."));
    // The failed attempt also reloads the list, which is what removes the stale card.
    QTRY_COMPARE(panel->callCards().size(), 0);
}

void TestReviewPanel::theBellOpensItAtSeventyPercent() {
    signIn();
    addOrder();
    // The bell is a child of the screen, so Qt deletes it along with that widget.
    auto* bell = new ReviewBell(*m_container, m_screen);
    bell->show();
    // The count comes from the server here, without any override, so the click waits until the
    // order has been loaded.
    QTRY_COMPARE(bell->count(), 1);
    bell->click();
    QTRY_VERIFY(m_host->topRoute() && m_host->topRoute()->findChild<ReviewPanel*>());
    auto* shell = m_host->topRoute()->findChild<SidePanelShell*>();
    QVERIFY(shell);
    QCOMPARE(m_host->topRoute()->spec().transitionMs, 220);
    // 70% of the host's 1400 px is 980. After the resize, 70% of 1200 is 840, so the width follows
    // the window and is not fixed at opening.
    QTRY_COMPARE(shell->width(), 980);
    // The panel keeps its share when the window changes size.
    m_host->resize(1200, 900);
    QTRY_COMPARE(shell->width(), 840);
}

KELVANE_TEST_MAIN(TestReviewPanel)
#include "test_review_panel.moc"
