// ctest-label: widget
// The cashier switch panel against the fake restaurant server: PIN entry by keypad and keyboard, the
// checks before a request, the open-bill question, failures and a switch that completes after the
// panel was closed.

#include "core/api/session_store_provider.h"
#include "core/reusable_widget/app_toast.h"
#include "core/state/provider.h"
#include "core/support/async_runner.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/lock/model/lock_seams.h"
#include "features/pos/menu/model/menu.h"
#include "features/pos/menu/model/menu_provider.h"
#include "features/pos/order/model/cart.h"
#include "features/pos/order/model/order_type.h"
#include "features/settings/accounts/saved_accounts_notifier.h"
#include "features/settings/drawer/account_drawer.h"
#include "platform/memory_secure_store.h"
#include "support/fake_server.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "support/test_main.h"
#include <memory>

namespace {

// Drives the account drawer the way a cashier would, by clicks and keys, then reads back the
// session, the cart, the toast and the requests the server recorded. SwitchTill shows the drawer
// in a RouteHost over a container whose secure store, menus and lock delay are replaced, while
// sign-ins go to one FakeServer that the tests share and init() resets. open() must succeed before
// the helpers that look inside the drawer, because they use the pointer it fills. The drawer's
// answer arrives in a shared optional that stays empty for as long as the drawer is showing.
PosSession asha() {
    PosSession s;
    s.name = QStringLiteral("Asha Rai");
    s.username = QStringLiteral("cashier");
    s.roleKind = QStringLiteral("CASHIER");
    s.restaurantId = QStringLiteral("rst-saffron-lane");
    s.restaurantName = QStringLiteral("Saffron Lane Kitchen");
    return s;
}

// The account most tests switch to. A sign-in as "relief" with PIN 5555 gives a session under this
// same display name, which is why the saved list can be searched for this exact value afterwards.
const SavedAccount kRelief{QStringLiteral("relief"), QStringLiteral("Dawa Sherpa")};

MenuItem dish(const QString& id) {
    MenuItem::Fields fields;
    fields.id = id;
    fields.name = QStringLiteral("Dish ") + id;
    fields.price = 4;
    return MenuItem(fields);
}

// Counts the menu loads, so that a change of restaurant shows as a new load.
class CountingMenus : public MenuRepository {
public:
    // Compare it with a value taken earlier in the same test, not with a fixed number, since
    // opening a till may already have loaded the menu.
    int fetches = 0;
    QCoro::Task<Menu> fetch() override {
        ++fetches;
        co_return Menu();
    }
    // The version stays "1", so comparing versions gives no reason to load the menu again and an
    // extra fetch must have another cause.
    QCoro::Task<std::optional<QString>> version() override { co_return QStringLiteral("1"); }
};

// Both parameters are taken by value on purpose: the coroutine is still suspended after open() has
// returned, so its frame must own the task and a share of the result. A reference to either would
// dangle.
QCoro::Task<> keepResult(QCoro::Task<bool> showing, std::shared_ptr<std::optional<bool>> result) {
    *result = co_await std::move(showing);
}

// A signed-in till with its own secure store, talking to the fake server.
struct SwitchTill {
    // A new store for each till, so that a cashier remembered by one test is not in the list of
    // the next.
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
    // Kept here as well as in the container, so that a test can read the fetch count directly.
    std::shared_ptr<CountingMenus> menus = std::make_shared<CountingMenus>();
    // Members are built in the order they are declared, so the store and the menus above must stay
    // above: the overrides copy their pointers while the container is constructed.
    ProviderContainer container{{
        secureStorageProvider.overrideWith([s = secure](Ref&) { return std::shared_ptr<SecureStore>(s); }),
        menuRepositoryProvider.overrideWith([m = menus](Ref&) { return std::shared_ptr<MenuRepository>(m); }),
        lockAfterMinutesProvider.overrideWithValue(5),
    }};
    ProviderContainer::Scope scope{container};
    // Declared after the container and so destroyed before it, because the drawer shown inside
    // works on that container.
    RouteHost host;
    // Empty while the drawer is showing, true after a switch, false when it was closed without
    // waiting for one. It is shared with keepResult(), which may write it late.
    std::shared_ptr<std::optional<bool>> result = std::make_shared<std::optional<bool>>();
    // Turns null when the drawer is deleted, so read the drawer's fields before closing it;
    // find(), click() and tap() do not check for null.
    QPointer<AccountDrawer> drawer;

    SwitchTill() {
        container.set(sessionProvider, std::optional<PosSession>(asha()));
        // The size is part of the tests: open() works out the resting place of the panel from the
        // width, and tapOutside() clicks a fixed point that has to miss it.
        host.resize(1440, 900);
        RouteHost::setInstance(&host);
        host.show();
        // Keyboard tests send keys to QApplication::focusWidget(), which is null unless one of the
        // application's windows is active.
        QApplication::setActiveWindow(&host);
    }
    // Routes are closed while the container still exists, and the global instance is cleared
    // before the host goes, so that it never points at a destroyed host.
    ~SwitchTill() {
        host.closeAll();
        RouteHost::setInstance(nullptr);
    }

    // Starts the drawer without waiting for its answer, which comes only when it closes. The route
    // is read straight after the start, so showAccountDrawer() has to push it before it first
    // suspends. Gives false if another kind of route is on top or the panel does not arrive in
    // time.
    bool open(std::optional<SavedAccount> account) {
        runDetached(keepResult(showAccountDrawer(&host, container, std::move(account)), result),
                    QStringLiteral("test: account drawer"));
        Route* route = host.topRoute();
        drawer = route ? qobject_cast<AccountDrawer*>(route->content()) : nullptr;
        // Waits for the slide-in to end: the panel rests 460 pixels from the right edge, so at
        // 1440 wide its left side stops at 980. Clicking sooner would aim at moving buttons.
        return drawer && QTest::qWaitFor([this] { return drawer->geometry().left() == host.width() - 460; });
    }
    // Gives null for a missing name and also for a widget of another type. modes() relies on that
    // to show that a part was not built at all, rather than hidden.
    template <class W = QWidget> W* find(const QString& name) const { return drawer->findChild<W*>(name); }
    void click(const QString& name) {
        auto* button = find<QAbstractButton>(name);
        // A failed check in a helper returns from the helper only. The test is marked as failed
        // but its next lines still run, which applies to type(), pressEnter() and tapOutside()
        // too.
        QVERIFY2(button, qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // On the keypad; '<' is its backspace key.
    void tap(const QString& keys) {
        // The key's character is the end of the button's object name: '5' clicks accountKey5.
        for (QChar key : keys)
            click(key == u'<' ? QStringLiteral("accountKeyBackspace") : QStringLiteral("accountKey") + key);
    }
    // On the keyboard, into whatever has the focus; '<' is Backspace, 'C' is Delete.
    void type(const QString& keys) {
        for (QChar key : keys) {
            // Looked up again for each key, because the key before it may have moved the focus.
            QWidget* target = QApplication::focusWidget();
            QVERIFY(target);
            if (key == u'<')
                QTest::keyClick(target, Qt::Key_Backspace);
            else if (key == u'C')
                QTest::keyClick(target, Qt::Key_Delete);
            else
                QTest::keyClick(target, key.toLatin1());
        }
    }
    void pressEnter() {
        QWidget* target = QApplication::focusWidget();
        QVERIFY(target);
        QTest::keyClick(target, Qt::Key_Return);
    }
    void tapOutside() {
        Route* route = Route::of(drawer);
        QVERIFY(route);
        // In the route's own coordinates, x 200 is well left of the panel's edge at 980, so the
        // click lands on the barrier and not on the drawer.
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(200, 450));
    }
    // Gives the route only if it is the topmost one, still open and of that name. A dialog that is
    // closing therefore counts as gone, and a drawer covered by a question is not on top.
    Route* top(const QString& name) const {
        Route* route = host.topRoute();
        return route && route->isOpen() && route->objectName() == name ? route : nullptr;
    }
    QString sessionName() {
        const std::optional<PosSession>& session = container.read(sessionProvider);
        return session ? session->name : QString();
    }
    // One line with a quantity of 2, so count() is 2 while the bill has a single line. Call it
    // before signing in, as an open bill is what brings up the question.
    void fillCart() { container.notifier(cartProvider).add(dish(QStringLiteral("1")), std::nullopt, {}, 2); }
};

// A ping reply for the same username but with another person's name and another restaurant.
// Finding "Lena Park" in the session then proves that it was built from this reply and not from
// the saved account.
QJsonObject otherRestaurantPing() {
    return QJsonObject{{"data", QJsonObject{{"id", "stf-lena"},
                                            {"name", "Lena Park"},
                                            {"username", "relief"},
                                            {"roleKind", "CASHIER"},
                                            {"permissions", QJsonArray{"MANAGE_CHECKOUT", "READ_TABLES"}},
                                            {"restaurant", QJsonObject{{"id", "rst-harbour"},
                                                                       {"name", "Harbour Kitchen"},
                                                                       {"currency", "EUR"}}}}}};
}

} // namespace

class TestAccountDrawer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void modes();
    void pinEntry_data();
    void pinEntry();
    void checksBeforeAnyRequest_data();
    void checksBeforeAnyRequest();
    void editingClearsTheError();
    void keepWorkingKeepsThePinAndSendsNothing();
    void clearAndSwitchEmptiesTheBill();
    void switchesWithoutAQuestionOnAnEmptyBill();
    void failures_data();
    void failures();
    void closingGivesFalse_data();
    void closingGivesFalse();
    void aSignInThatOutlivesThePanelStillSwitches();
    void aFailureThatOutlivesThePanelIsDropped();
    void anotherRestaurantsCashierStartsItAfresh();

private:
    // Not under private slots, because Qt Test would otherwise try to run it as a test.
    int signIns();
    // Started once for the whole class; a server per test would mean setting the environment again
    // each time.
    FakeServer m_server;
};

// Runs once, before the first test. The server is started first, so that what goes into the
// environment belongs to one that is already running.
void TestAccountDrawer::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
}

// Qt Test calls this before each data row as well as each plain test. Without the reset, recorded
// sign-ins would add up across rows and replies set by one test would reach the next.
void TestAccountDrawer::init() {
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
}

// Counts attempts, refused ones included. Only the end of the path is compared, so whatever base
// path stands before it does not matter.
int TestAccountDrawer::signIns() {
    int count = 0;
    for (const RecordedRequest& request : m_server.requests())
        count += request.path.endsWith(QLatin1String("/common-auth/staff-login")) ? 1 : 0;
    return count;
}

void TestAccountDrawer::modes() {
    {
        // Each till gets its own block so that the first is gone before the second is built. Both
        // set the global host, and a late destructor of the first would clear the second one's.
        SwitchTill till;
        QVERIFY(till.open(kRelief));
        QVERIFY(till.drawer->isKnown());
        QCOMPARE(till.find<QLabel>("accountDrawerTitle")->text(), QStringLiteral("Switch cashier"));
        QCOMPARE(till.find<QLabel>("accountWhoName")->text(), QStringLiteral("Dawa Sherpa"));
        // A known cashier has nothing to type but the PIN, so the field must be absent, not just
        // hidden.
        QVERIFY(!till.find("accountUsername"));
        QCOMPARE(till.find<QPushButton>("accountSignIn")->text(), QStringLiteral("Sign in as Dawa Sherpa"));
        QCOMPARE(till.find("accountPinDots")->accessibleName(), QStringLiteral("Enter PIN"));
        QCOMPARE(Route::of(till.drawer)->spec().barrierLabel, QStringLiteral("Close"));
        QCOMPARE(Route::of(till.drawer)->spec().transitionMs, 240);
        // The PIN can be typed at once.
        QTRY_VERIFY(QApplication::focusWidget() && till.drawer->isAncestorOf(QApplication::focusWidget()));
        till.type(QStringLiteral("12"));
        QCOMPARE(till.drawer->pin(), QStringLiteral("12"));
    }
    {
        SwitchTill till;
        QVERIFY(till.open(std::nullopt));
        QVERIFY(!till.drawer->isKnown());
        QCOMPARE(till.find<QLabel>("accountDrawerTitle")->text(), QStringLiteral("Add a cashier"));
        QCOMPARE(till.find<QLineEdit>("accountUsername")->placeholderText(),
                 QStringLiteral("Staff username"));
        QVERIFY(!till.find("accountWho"));
        QCOMPARE(till.find<QPushButton>("accountSignIn")->text(), QStringLiteral("Sign in"));
    }
}

void TestAccountDrawer::pinEntry_data() {
    QTest::addColumn<bool>("keyboard");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("pin");
    // Runs the same cases through both ways of entry, which must agree. The prefix in the row name
    // tells which of them failed.
    for (bool keyboard : {false, true}) {
        const char* by = keyboard ? "keyboard: " : "keypad: ";
        // Eight digits is the limit and the ninth is dropped, not shifted in: 123456789 stays
        // 12345678.
        QTest::newRow(qPrintable(QString(by) + "nine digits keep eight")) << keyboard << "123456789"
                                                                          << "12345678";
        QTest::newRow(qPrintable(QString(by) + "backspace removes one")) << keyboard << "123<"
                                                                         << "12";
        QTest::newRow(qPrintable(QString(by) + "backspace on nothing")) << keyboard << "<<1"
                                                                        << "1";
        // Being full must not lock the entry: 12345678 loses its 8, which leaves 1234567, and the
        // 9 then fits as the eighth digit.
        QTest::newRow(qPrintable(QString(by) + "a full PIN takes a backspace")) << keyboard << "12345678<9"
                                                                                << "12345679";
    }
    // Keyboard only, since tap() would look for a keypad button named after the letter C.
    QTest::newRow("keyboard: delete empties") << true << "1234C"
                                              << "";
    QTest::newRow("keyboard: a point is ignored") << true << "1.2,3"
                                                  << "123";
}

void TestAccountDrawer::pinEntry() {
    QFETCH(bool, keyboard);
    QFETCH(QString, keys);
    QFETCH(QString, pin);
    SwitchTill till;
    QVERIFY(till.open(kRelief));
    QTRY_VERIFY(QApplication::focusWidget() && till.drawer->isAncestorOf(QApplication::focusWidget()));
    if (keyboard)
        till.type(keys);
    else
        till.tap(keys);
    QCOMPARE(till.drawer->pin(), pin);
    // The dots announce one bullet per digit and never the digits themselves: "123<" leaves 12 and
    // reads as two bullets. With no digits the prompt is read instead.
    QCOMPARE(till.find("accountPinDots")->accessibleName(),
             pin.isEmpty() ? QStringLiteral("Enter PIN") : QString(pin.size(), u'•'));
    // Typing alone sends nothing, not even when the PIN reaches its full length; a sign-in needs
    // the button or Enter.
    QCOMPARE(signIns(), 0);
}

void TestAccountDrawer::checksBeforeAnyRequest_data() {
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("error");
    // With both parts missing the username is asked for first, so only one message shows at a
    // time.
    QTest::newRow("nothing typed") << false << ""
                                   << ""
                                   << "Type the username first.";
    QTest::newRow("a PIN but no name") << false << ""
                                       << "5555"
                                       << "Type the username first.";
    // The name is trimmed before the check, so three spaces count as nothing typed even though a
    // PIN is there.
    QTest::newRow("spaces only") << false << "   "
                                 << "5555"
                                 << "Type the username first.";
    QTest::newRow("a name but no PIN") << false << "relief"
                                       << ""
                                       << "Type the PIN.";
    QTest::newRow("a known cashier, no PIN") << true << ""
                                             << ""
                                             << "Type the PIN.";
}

void TestAccountDrawer::checksBeforeAnyRequest() {
    QFETCH(bool, known);
    QFETCH(QString, username);
    QFETCH(QString, pin);
    QFETCH(QString, error);
    SwitchTill till;
    QVERIFY(till.open(known ? std::optional<SavedAccount>(kRelief) : std::nullopt));
    // Only the "Add a cashier" form has this field; for a known cashier find() would give null
    // here.
    if (!known)
        till.find<QLineEdit>("accountUsername")->setText(username);
    till.tap(pin);
    QTRY_VERIFY(QApplication::focusWidget() && till.drawer->isAncestorOf(QApplication::focusWidget()));
    // Enter stands in for the sign-in button, so these rows also show that it goes through the
    // same checks.
    till.pressEnter();
    QCOMPARE(till.drawer->error(), std::optional<QString>(error));
    QCOMPARE(till.find<QLabel>("accountError")->text(), error);
    QVERIFY(till.find("accountErrorBox")->isVisibleTo(till.drawer));
    QVERIFY(!till.drawer->isBusy());
    // A failed check leaves the digits in place, so that the cashier only has to add what is
    // missing.
    QCOMPARE(till.drawer->pin(), pin);
    // Gives a request sent by mistake time to reach the server before the count is taken. Checking
    // at once could pass too early.
    QTest::qWait(20);
    QCOMPARE(signIns(), 0);
}

void TestAccountDrawer::editingClearsTheError() {
    SwitchTill till;
    QVERIFY(till.open(std::nullopt));
    till.click(QStringLiteral("accountSignIn"));
    QVERIFY(till.drawer->error());
    // One letter does two jobs: it clears the error, and it makes the username "r", so the next
    // attempt gets past the name check and stops at the PIN.
    QTest::keyClicks(till.find<QLineEdit>("accountUsername"), QStringLiteral("r"));
    QVERIFY(!till.drawer->error());
    QVERIFY(!till.find("accountErrorBox")->isVisibleTo(till.drawer));
    till.click(QStringLiteral("accountSignIn"));
    QCOMPARE(till.drawer->error(), std::optional<QString>(QStringLiteral("Type the PIN.")));
    till.tap(QStringLiteral("5"));
    QVERIFY(!till.drawer->error());
}

void TestAccountDrawer::keepWorkingKeepsThePinAndSendsNothing() {
    SwitchTill till;
    till.fillCart();
    QVERIFY(till.open(kRelief));
    till.tap(QStringLiteral("5555"));
    till.click(QStringLiteral("accountSignIn"));
    // Busy from the click itself, before the question is even up, and it stays so until the
    // question is answered.
    QVERIFY(till.drawer->isBusy());
    QTRY_VERIFY(till.top(QStringLiteral("confirmAction")));
    Route* question = till.top(QStringLiteral("confirmAction"));
    QCOMPARE(question->findChild<QWidget*>(QStringLiteral("dialogTitle"))->accessibleName(),
             QStringLiteral("Switch with an open bill?"));
    QCOMPARE(question->findChild<QAbstractButton*>(QStringLiteral("confirmCancelButton"))->text(),
             QStringLiteral("Keep working"));
    QTest::mouseClick(question->findChild<QAbstractButton*>(QStringLiteral("confirmCancelButton")),
                      Qt::LeftButton);
    QTRY_VERIFY(!till.drawer->isBusy());
    QCOMPARE(till.drawer->pin(), QStringLiteral("5555"));
    // top() looks only at the topmost route, so this also shows that the question has closed and
    // uncovered the drawer.
    QVERIFY(till.top(QStringLiteral("accountDrawer")));
    QCOMPARE(till.container.read(cartProvider).count(), 2);
    QCOMPARE(signIns(), 0);
    QCOMPARE(till.sessionName(), QStringLiteral("Asha Rai"));
}

void TestAccountDrawer::clearAndSwitchEmptiesTheBill() {
    SwitchTill till;
    till.fillCart();
    // Read before the switch for the comparison below: within one restaurant only the bill is
    // emptied, while the order target is kept.
    const OrderTarget target = till.container.read(orderTargetProvider);
    QVERIFY(till.open(kRelief));
    till.tap(QStringLiteral("5555"));
    till.click(QStringLiteral("accountSignIn"));
    QTRY_VERIFY(till.top(QStringLiteral("confirmAction")));
    QTest::mouseClick(till.top(QStringLiteral("confirmAction"))->findChild<QAbstractButton*>("confirmButton"),
                      Qt::LeftButton);
    // The result is still empty while the sign-in runs, and an empty optional does not equal true,
    // so this waits for the answer as well as checking it.
    QTRY_COMPARE(*till.result, std::optional<bool>(true));
    QCOMPARE(till.sessionName(), QStringLiteral("Dawa Sherpa"));
    QVERIFY(till.container.read(cartProvider).lines.isEmpty());
    QVERIFY(till.container.read(orderTargetProvider) == target);
    // The length of the PIN just used, four for 5555, is kept with the session.
    QCOMPARE(till.container.read(signedInPinLengthProvider), 4);
    QVERIFY(AppToast::current());
    QCOMPARE(AppToast::current()->message(), QStringLiteral("Signed in as Dawa Sherpa."));
    // The sign-in remembered the new cashier, and the list is read again.
    QList<SavedAccount> saved = QCoro::waitFor(till.container.future(savedAccountsProvider));
    QVERIFY(saved.contains(kRelief));
}

void TestAccountDrawer::switchesWithoutAQuestionOnAnEmptyBill() {
    SwitchTill till;
    QVERIFY(till.open(std::nullopt));
    // Typed with spaces around it, as the server knows only "relief"; the switch succeeds only if
    // they are removed.
    QTest::keyClicks(till.find<QLineEdit>("accountUsername"), QStringLiteral("  relief "));
    till.tap(QStringLiteral("5555"));
    till.click(QStringLiteral("accountSignIn"));
    // A question that came up later would not slip through either: nobody answers it here, so the
    // wait for the result would run out.
    QVERIFY(!till.top(QStringLiteral("confirmAction")));
    QTRY_COMPARE(*till.result, std::optional<bool>(true));
    QCOMPARE(till.sessionName(), QStringLiteral("Dawa Sherpa"));
    // The ping comes after the sign-in, and its reply is what fills the new session.
    QCOMPARE(m_server.requests().last().path.endsWith(QLatin1String("/common-auth/ping")), true);
}

void TestAccountDrawer::failures_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<int>("failStatus"); // the next sign-in fails with it; 0: none
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("pinKept");
    // Only a rejected PIN is emptied, since it has to be typed again. In the other two rows the
    // PIN was not the problem, so it stays.
    QTest::newRow("wrong PIN") << "relief"
                               << "9999" << 0 << "Invalid username or PIN." << false;
    QTest::newRow("not a cashier") << "waiter"
                                   << "2222" << 0
                                   << "This app is for cashiers. Waiter accounts sign in on the phone app."
                                   << true;
    // An empty error text means that some message must show but its wording is not compared.
    QTest::newRow("server down") << "relief"
                                 << "5555" << 503 << "" << true;
}

void TestAccountDrawer::failures() {
    QFETCH(QString, username);
    QFETCH(QString, pin);
    QFETCH(int, failStatus);
    QFETCH(QString, error);
    QFETCH(bool, pinKept);
    // Has to be set up before the click. It covers a single request, so only the next sign-in gets
    // the 503.
    if (failStatus)
        QVERIFY(m_server.failNext(QStringLiteral("/common-auth/staff-login"), 1, failStatus));
    SwitchTill till;
    // With a bill open, each failure happens after the cashier has agreed to clear it, which is
    // the case where the bill could be lost.
    till.fillCart();
    QVERIFY(till.open(std::nullopt));
    QTest::keyClicks(till.find<QLineEdit>("accountUsername"), username);
    till.tap(pin);
    till.click(QStringLiteral("accountSignIn"));
    QTRY_VERIFY(till.top(QStringLiteral("confirmAction")));
    QTest::mouseClick(till.top(QStringLiteral("confirmAction"))->findChild<QAbstractButton*>("confirmButton"),
                      Qt::LeftButton);
    // The drawer is busy through the question and the request, so this becomes true only once the
    // server's answer has been handled.
    QTRY_VERIFY(!till.drawer->isBusy());
    QVERIFY(till.drawer->error());
    if (!error.isEmpty())
        QCOMPARE(*till.drawer->error(), error);
    QCOMPARE(till.drawer->pin(), pinKept ? pin : QString());
    QCOMPARE(till.find<QLineEdit>("accountUsername")->text(), username);
    // Nothing changed on the till, and the panel stays for another try.
    QCOMPARE(till.sessionName(), QStringLiteral("Asha Rai"));
    // Agreeing to the question does not empty the bill; that waits for a successful sign-in, so
    // both dishes are still there.
    QCOMPARE(till.container.read(cartProvider).count(), 2);
    QVERIFY(till.top(QStringLiteral("accountDrawer")));
    // Other messages are allowed here; only one announcing a sign-in would be wrong.
    QVERIFY(!AppToast::current() || !AppToast::current()->message().startsWith(QLatin1String("Signed in")));
}

void TestAccountDrawer::closingGivesFalse_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << "close";
    QTest::newRow("tap outside") << "outside";
    QTest::newRow("after a failure") << "failure";
}

void TestAccountDrawer::closingGivesFalse() {
    QFETCH(QString, how);
    SwitchTill till;
    QVERIFY(till.open(kRelief));
    if (how == u"failure") {
        till.tap(QStringLiteral("1111"));
        till.click(QStringLiteral("accountSignIn"));
        // Waiting for the error also waits for the request to end, and the close button is
        // disabled until then.
        QTRY_VERIFY(till.drawer->error());
    }
    if (how == u"outside")
        till.tapOutside();
    else
        till.click(QStringLiteral("accountDrawerClose"));
    // An earlier failed attempt does not change the answer: closing still gives false, not an
    // empty result.
    QTRY_COMPARE(*till.result, std::optional<bool>(false));
    QCOMPARE(till.sessionName(), QStringLiteral("Asha Rai"));
}

void TestAccountDrawer::aSignInThatOutlivesThePanelStillSwitches() {
    SwitchTill till;
    till.fillCart();
    QVERIFY(till.open(kRelief));
    till.tap(QStringLiteral("5555"));
    till.click(QStringLiteral("accountSignIn"));
    QTRY_VERIFY(till.top(QStringLiteral("confirmAction")));
    QTest::mouseClick(till.top(QStringLiteral("confirmAction"))->findChild<QAbstractButton*>("confirmButton"),
                      Qt::LeftButton);
    // Closed while the sign-in runs: its close button is off, a tap outside still closes.
    QVERIFY(!till.find<QPushButton>("accountDrawerClose")->isEnabled());
    till.tapOutside();
    // The caller is told false as soon as the panel closes, although the sign-in is still running.
    // False therefore does not promise that the session stays the same.
    QTRY_COMPARE(*till.result, std::optional<bool>(false));
    // The new cashier's session is stored on this machine; the till takes it over.
    QTRY_COMPARE(till.sessionName(), QStringLiteral("Dawa Sherpa"));
    // Clearing the bill was agreed to in the question, so it is carried out even with the panel
    // gone.
    QVERIFY(till.container.read(cartProvider).lines.isEmpty());
    QTRY_VERIFY(AppToast::current());
    QCOMPARE(AppToast::current()->message(), QStringLiteral("Signed in as Dawa Sherpa."));
}

void TestAccountDrawer::aFailureThatOutlivesThePanelIsDropped() {
    SwitchTill till;
    QVERIFY(till.open(kRelief));
    till.tap(QStringLiteral("9999"));
    till.click(QStringLiteral("accountSignIn"));
    // The bill is empty, so no question comes up and the click has already started the sign-in.
    // Closing now leaves its failure with no panel to show it.
    till.tapOutside();
    QTRY_COMPARE(*till.result, std::optional<bool>(false));
    // Closing does not call the request back: it still reaches the server, exactly once.
    QTRY_COMPARE(signIns(), 1);
    // The request is recorded before its reply has been handled here, so the checks for "nothing
    // happened" wait a little longer.
    QTest::qWait(50);
    QCOMPARE(till.sessionName(), QStringLiteral("Asha Rai"));
    QVERIFY(!AppToast::current());
}

void TestAccountDrawer::anotherRestaurantsCashierStartsItAfresh() {
    // Only the ping is replaced. The sign-in itself still accepts relief with 5555, and the change
    // of restaurant comes in with the ping.
    QVERIFY(m_server.setReply(QStringLiteral("PUT"), QStringLiteral("/common-auth/ping"), 200,
                              otherRestaurantPing()));
    SwitchTill till;
    // The first restaurant's menu is on screen, and a table of it is chosen.
    QCoro::waitFor(till.container.future(menuProvider));
    // The starting point for the count below, taken after the first menu has fully loaded.
    const int loads = till.menus->fetches;
    till.container.notifier(orderTargetProvider).setTable(QStringLiteral("tbl-t1"), QStringLiteral("T1"), 2);
    QCOMPARE(till.container.read(servedRestaurantProvider), QStringLiteral("rst-saffron-lane"));
    QVERIFY(till.open(kRelief));
    till.tap(QStringLiteral("5555"));
    till.click(QStringLiteral("accountSignIn"));
    QTRY_COMPARE(*till.result, std::optional<bool>(true));
    QCOMPARE(till.sessionName(), QStringLiteral("Lena Park"));
    QCOMPARE(till.container.read(servedRestaurantProvider), QStringLiteral("rst-harbour"));
    // Exactly one more load: none would leave the old restaurant's dishes on screen, and a second
    // would be wasted.
    QTRY_COMPARE(till.menus->fetches, loads + 1);
    // A table id means something only in its own restaurant, so here the target is dropped, unlike
    // in a switch within the same one.
    QVERIFY(!till.container.read(orderTargetProvider).tableId);
}

// The test class has Q_OBJECT and is declared in a .cpp file, so its generated moc file must be
// included after it.
KELVANE_TEST_MAIN(TestAccountDrawer)
#include "test_account_drawer.moc"
