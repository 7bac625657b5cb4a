// ctest-label: integration
// The Account, Appearance and About panes of the settings drawer, over stores of their own and the
// fake server (sign-out and the latency meter).

#include "core/api/session_store.h"
#include "core/api/session_store_provider.h"
#include "core/reusable_widget/tool_tip_delay.h"
#include "core/state/provider.h"
#include "core/state/timer_source.h"
#include "core/support/app_clock.h"
#include "core/support/async_runner.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/color_schemes.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/lock/model/lock_seams.h"
#include "features/pos/menu/model/menu.h"
#include "features/pos/order/model/cart.h"
#include "features/settings/accounts/saved_accounts_notifier.h"
#include "features/settings/app_settings/app_settings_notifier.h"
#include "features/settings/drawer/about_pane.h"
#include "features/settings/drawer/account_pane.h"
#include "features/settings/drawer/appearance_pane.h"
#include "features/settings/drawer/settings_drawer.h"
#include "features/settings/model/cashier_switch.h"
#include "platform/memory_preference_store.h"
#include "platform/memory_secure_store.h"
#include "platform/platform.h"
#include "support/fake_server.h"

#include <QJsonObject>
#include <QLabel>
#include <QtTest>

#include "support/test_main.h"
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Opens the settings drawer over in-memory stores, a timer source moved by hand and a fake server,
// then clicks through its panes and checks what is shown, stored and requested. A test that needs
// the drawer builds a PaneTill, puts the session, cart or settings it wants into the container,
// and then calls open(), which returns the pane or null. Results are read back from the pane, from
// the container and from the stores behind it, so a test can tell a repainted widget from a saved
// value. The fake server is shared by the tests and reset before each one, which lets the ping
// counts start at zero. Changes that arrive through the event loop are polled with the QTRY
// macros, while plain comparisons mark what must already hold at that moment.
PosSession paneAsha() {
    PosSession s;
    s.name = QStringLiteral("Asha Rai");
    s.username = QStringLiteral("cashier");
    s.roleKind = QStringLiteral("CASHIER");
    s.restaurantId = QStringLiteral("rst-saffron-lane");
    s.restaurantName = QStringLiteral("Saffron Lane Kitchen");
    s.currency = QStringLiteral("Rs");
    return s;
}

// One such dish is enough to make a bill count as having lines: id "1" gives "Dish 1" at a price
// of 4.
MenuItem paneDish(const QString& id) {
    MenuItem::Fields fields;
    fields.id = id;
    fields.name = QStringLiteral("Dish ") + id;
    fields.price = 4;
    return MenuItem(fields);
}

// The signed-in cashier sits in the middle on purpose: leaving that account out must keep the
// other two in this order, relief and then mara.
const QList<SavedAccount> kSaved{{"relief", "Dawa Sherpa"}, {"cashier", "Asha Rai"}, {"mara", "Mara Olsen"}};

// A till with the settings drawer open, its stores in memory and time that moves on advance().
struct PaneTill {
    // The order of the members from here to the container matters. made() runs while the container
    // reference is being initialised and fills platform and owned, so these must already be
    // constructed. Were they declared below the reference, their own initialisers would run
    // afterwards and drop what made() had stored.
    std::shared_ptr<MemoryPreferenceStore> prefs = std::make_shared<MemoryPreferenceStore>();
    std::unique_ptr<ScopedPlatform> platform;
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
    ManualTimerSource timers;
    // Declared after timers because the container holds a pointer to them; members are destroyed
    // in reverse order, so the container goes first.
    std::unique_ptr<ProviderContainer> owned;
    ProviderContainer& container;
    ProviderContainer::Scope scope;
    // Comes after the container and its scope, so the widgets are destroyed while the providers
    // they read still exist.
    RouteHost host;
    AppThemeScope* theme;
    // A QPointer, since the drawer can be deleted by closing its route while the till lives on; it
    // then reads as null.
    QPointer<SettingsDrawer> drawer;

    // Static because it runs in the middle of construction, and it may touch just the members
    // declared above the container. The platform with the test's preferences is set up before the
    // container is made. The storage override hands out the same MemorySecureStore that the till
    // keeps, so a test can look straight at what the app code wrote.
    static ProviderContainer* made(PaneTill* till) {
        Platform fake;
        fake.preferenceStore = till->prefs;
        till->platform = std::make_unique<ScopedPlatform>(std::move(fake));
        till->owned = std::make_unique<ProviderContainer>(
            std::vector<Override>{secureStorageProvider.overrideWith(
                                      [s = till->secure](Ref&) { return std::shared_ptr<SecureStore>(s); }),
                                  lockAfterMinutesProvider.overrideWithValue(5)},
            &till->timers);
        return till->owned.get();
    }

    explicit PaneTill(const QList<SavedAccount>& saved = kSaved, Brightness brightness = Brightness::light)
        : container(*made(this)), scope(container) {
        // A short-lived store over the shared secure storage: what it writes here stays in the
        // till's storage after the constructor ends.
        SessionStore store(secure);
        // Saved from last to first, so the first account of the list is remembered last; the tests
        // expect the rows in the order of the list. The index is signed, so an empty list starts
        // at -1 and the loop does not run.
        for (qsizetype i = saved.size() - 1; i >= 0; --i)
            QCoro::waitFor(store.rememberAccount(saved[i].name, QString("CASHIER"), saved[i].username));
        // Gives the till a stored access token, without which the sign-out tests could not tell a
        // cleared token from one that was never there.
        QCoro::waitFor(store.save(QStringLiteral("token"), std::nullopt, std::nullopt));
        // The session has the username "cashier", matching one of the accounts in kSaved; a test
        // that needs another user or none sets the session again before or after opening the
        // drawer.
        container.set(sessionProvider, std::optional<PosSession>(paneAsha()));
        theme = new AppThemeScope(&host);
        setBrightness(brightness);
        host.resize(1440, 900);
        RouteHost::setInstance(&host);
        host.show();
    }
    // Routes are closed while the host and the container are still alive. The shared instance
    // pointer is then reset, because the host is a member and is destroyed right after this body;
    // a pointer left behind would dangle into the next test.
    ~PaneTill() {
        host.closeAll();
        RouteHost::setInstance(nullptr);
    }

    // Sets the theme scope directly, always with the teal scheme, and does not go through the
    // stored theme mode. A test can thus change the brightness in effect without writing any
    // preference.
    void setBrightness(Brightness brightness) {
        theme->setTheme(AppTheme::fromScheme(resolvedScheme("teal", brightness), brightness),
                        AppThemeScope::Change::immediate);
    }
    // The drawer is started detached so that the test carries on while it is open, and its route
    // is expected on top as soon as the call returns. Gives null when the top route holds no
    // drawer or the section's pane is of another type, so callers verify the result before using
    // it. After selecting another section, fetch the pane again from the drawer instead of keeping
    // this pointer.
    template <class Pane> Pane* open(SettingsSection section) {
        runDetached(showSettingsDrawer(&host, container), QStringLiteral("test: settings drawer"));
        Route* route = host.topRoute();
        drawer = route ? qobject_cast<SettingsDrawer*>(route->content()) : nullptr;
        if (!drawer)
            return nullptr;
        drawer->select(section);
        return qobject_cast<Pane*>(drawer->pane());
    }
    // Null also for a route of the right name that is no longer open or is covered by another one.
    // That makes it fit for polling: it turns non-null once the named route is open and uppermost.
    Route* top(const QString& name) const {
        Route* route = host.topRoute();
        return route && route->isOpen() && route->objectName() == name ? route : nullptr;
    }
    // Hidden rows are skipped, so the result is what the pane offers and not each row it holds.
    // isHidden() looks at the row's own state, so the answer does not depend on whether the
    // parents are on screen.
    QStringList rowNames(AccountPane* pane) const {
        QStringList names;
        for (SavedAccountRow* row : pane->accountRows())
            if (!row->isHidden())
                names << row->account().username;
        return names;
    }
};

} // namespace

// Qt Test calls initTestCase() once and init() before each test function and each of its data
// rows. The slots ending in _data supply the rows for the slot of the same name.
class TestSettingsPanes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void roleNames_data();
    void roleNames();
    void theCashierIsNeverListed();
    void noOtherCashiersShowsANote();
    void forgettingAsksNothing();
    void lockAfterChoices();
    void signOutQuestion_data();
    void signOutQuestion();
    void signOutClosesClearsThenEndsTheSession();

    void themeModes();
    void schemesFollowTheBrightness_data();
    void schemesFollowTheBrightness();
    void theSelectedSchemeStoresNothing();
    void checkMarkColour_data();
    void checkMarkColour();

    void facts_data();
    void facts();
    void leavingTheAboutPaneStopsThePings();

private:
    int pings();
    FakeServer m_server;
};

void TestSettingsPanes::initTestCase() {
    // A failure here makes Qt Test skip the test functions, so none of them runs without a server.
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
    // The About pane's update line starts the update service; it asks the fake server's host.
    qunsetenv("KELVANE_UPDATE_HOST");
}

void TestSettingsPanes::init() {
    // The reset comes first and the ping reply is set after it, for each data row anew. An empty
    // JSON object with status 200 is enough for the About pane to rate the connection.
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
    QVERIFY(
        m_server.setReply(QStringLiteral("PUT"), QStringLiteral("/common-auth/ping"), 200, QJsonObject{}));
}

// Counts the requests recorded since the last reset. Only the end of the path is compared, so a
// prefix in front of it makes no difference.
int TestSettingsPanes::pings() {
    int count = 0;
    for (const RecordedRequest& request : m_server.requests())
        count += request.path.endsWith(QLatin1String("/common-auth/ping")) ? 1 : 0;
    return count;
}

// -------------------------------------------------------------------------------------------- Account

void TestSettingsPanes::roleNames_data() {
    QTest::addColumn<std::optional<QString>>("roleKind");
    QTest::addColumn<QString>("shown");
    QTest::newRow("cashier in lower case") << std::optional<QString>("cashier") << "Cashier";
    QTest::newRow("CASHIER") << std::optional<QString>("CASHIER") << "Cashier";
    QTest::newRow("waiter") << std::optional<QString>("Waiter") << "Waiter";
    QTest::newRow("kitchen") << std::optional<QString>("KITCHEN_STAFF") << "Kitchen";
    QTest::newRow("manager") << std::optional<QString>("general_manager") << "Manager";
    // This value also contains "MANAGER", yet must not be shown as Manager: the inventory role has
    // to win over the manager role, whichever way the text is matched.
    QTest::newRow("inventory") << std::optional<QString>("INVENTORY_MANAGER") << "Inventory";
    // An empty role and an absent one are separate rows because the optional tells them apart,
    // though both are shown as Staff.
    QTest::newRow("empty") << std::optional<QString>("") << "Staff";
    QTest::newRow("none") << std::optional<QString>() << "Staff";
    QTest::newRow("unknown, as given") << std::optional<QString>("Head barista") << "Head barista";
}

// Each row is checked twice: once on the text function alone and once on the label in the pane,
// which shows that the pane takes its text from the session's role.
void TestSettingsPanes::roleNames() {
    QFETCH(std::optional<QString>, roleKind);
    QFETCH(QString, shown);
    QCOMPARE(accountRoleText(roleKind), shown);
    PaneTill till;
    PosSession session = paneAsha();
    session.roleKind = roleKind;
    till.container.set(sessionProvider, std::optional<PosSession>(session));
    auto* pane = till.open<AccountPane>(SettingsSection::account);
    QVERIFY(pane);
    QCOMPARE(pane->findChild<QLabel*>(QStringLiteral("accountName"))->text(), QStringLiteral("Asha Rai"));
    QCOMPARE(pane->findChild<QLabel*>(QStringLiteral("accountRole"))->text(), shown);
}

// The saved accounts stay the same throughout and only the session changes. With "cashier" signed
// in, relief and mara are listed; with "mara" signed in, relief and cashier are, so the earlier
// user comes back into the list.
void TestSettingsPanes::theCashierIsNeverListed() {
    PaneTill till;
    auto* pane = till.open<AccountPane>(SettingsSection::account);
    QVERIFY(pane);
    QTRY_COMPARE(till.rowNames(pane), QStringList({"relief", "mara"}));
    // Another cashier signed in: the list follows the session.
    PosSession mara = paneAsha();
    mara.username = QStringLiteral("mara");
    mara.name = QStringLiteral("Mara Olsen");
    till.container.set(sessionProvider, std::optional<PosSession>(mara));
    QTRY_COMPARE(till.rowNames(pane), QStringList({"relief", "cashier"}));
}

// Storage holds one account here, but it belongs to the signed-in cashier. The note must therefore
// depend on the list left after that account is taken out, not on the number stored.
void TestSettingsPanes::noOtherCashiersShowsANote() {
    PaneTill till(QList<SavedAccount>{{"cashier", "Asha Rai"}});
    auto* pane = till.open<AccountPane>(SettingsSection::account);
    QVERIFY(pane);
    QTRY_VERIFY(pane->findChild<QLabel*>(QStringLiteral("noteTitle")));
    QCOMPARE(pane->findChild<QLabel*>(QStringLiteral("noteTitle"))->text(),
             QStringLiteral("No other cashiers yet."));
    QCOMPARE(pane->findChild<QLabel*>(QStringLiteral("noteBody"))->text(),
             QStringLiteral("Add one and their name is saved. Never their PIN."));
    QVERIFY(!pane->findChild<QWidget*>(QStringLiteral("noteAction")));
}

void TestSettingsPanes::forgettingAsksNothing() {
    PaneTill till;
    auto* pane = till.open<AccountPane>(SettingsSection::account);
    QVERIFY(pane);
    // The rows are polled for before the first one is taken, as first() on a list that is still
    // empty would be invalid.
    QTRY_COMPARE(till.rowNames(pane).size(), 2);
    SavedAccountRow* relief = pane->accountRows().first();
    QCOMPARE(relief->forgetButton()->toolTip(), QStringLiteral("Forget this cashier"));
    QTest::mouseClick(relief->forgetButton(), Qt::LeftButton);
    // Checked straight after the click and without waiting: a confirmation would have to be the
    // top route by now.
    QVERIFY(!till.top(QStringLiteral("confirmAction")));
    QTRY_COMPARE(till.rowNames(pane), QStringList({"mara"}));
    // Reads the accounts back through a new store over the same storage. Three were saved and one
    // forgotten, so two remain, although the pane lists one: the signed-in cashier is stored but
    // not shown.
    SessionStore store(till.secure);
    const QJsonArray stored = QCoro::waitFor(store.accounts());
    QCOMPARE(stored.size(), 2);
    QVERIFY(till.top(QStringLiteral("settingsDrawer")));
}

void TestSettingsPanes::lockAfterChoices() {
    PaneTill till;
    auto* pane = till.open<AccountPane>(SettingsSection::account);
    QVERIFY(pane);
    QStringList labels;
    for (LockAfterSegment* segment : pane->lockSegments())
        labels << segment->accessibleName();
    // The order is fixed because the checks below pick segments by position: index 0 is "Never",
    // which is stored as 0 minutes, and index 3 is "5 min".
    QCOMPARE(labels, QStringList({"Never", "1 min", "2 min", "5 min", "10 min", "15 min", "30 min"}));
    QVERIFY(pane->lockSegments()[3]->isSelected()); // 5, the default
    QTest::mouseClick(pane->lockSegments()[0], Qt::LeftButton);
    QTRY_COMPARE(till.container.read(appSettingsProvider).lockAfterMinutes, 0);
    QCOMPARE(till.prefs->integer(AppSettingsNotifier::kLockAfterMinutes), std::optional<qint64>(0));
    QVERIFY(pane->lockSegments()[0]->isSelected());
    QVERIFY(!pane->lockSegments()[3]->isSelected());
    // A stored value off the list marks no segment.
    QCoro::waitFor(till.container.notifier(appSettingsProvider).setLockAfter(3));
    for (LockAfterSegment* segment : pane->lockSegments())
        QVERIFY(!segment->isSelected());
}

void TestSettingsPanes::signOutQuestion_data() {
    QTest::addColumn<bool>("hasLines");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty bill") << false << "Asha Rai"
                                << "Sign out Asha Rai?"
                                << "The app goes back to the sign-in screen.";
    QTest::newRow("lines on the bill") << true << "Asha Rai"
                                       << "Sign out Asha Rai?"
                                       << "The items on screen will be cleared.";
    // With an empty name the title must close up to "Sign out?", with no gap where the name would
    // be.
    QTest::newRow("no name") << false << ""
                             << "Sign out?"
                             << "The app goes back to the sign-in screen.";
}

// Answers the question with the button that keeps the session, so besides the wording it checks
// that declining changes nothing: the drawer is on top again, and the session, the bill and the
// stored token are as before.
void TestSettingsPanes::signOutQuestion() {
    QFETCH(bool, hasLines);
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(QString, message);
    PaneTill till;
    PosSession session = paneAsha();
    session.name = name;
    till.container.set(sessionProvider, std::optional<PosSession>(session));
    if (hasLines)
        till.container.notifier(cartProvider).add(paneDish(QStringLiteral("1")));
    auto* pane = till.open<AccountPane>(SettingsSection::account);
    QVERIFY(pane);
    QTest::mouseClick(pane->findChild<QAbstractButton*>(QStringLiteral("signOut")), Qt::LeftButton);
    QTRY_VERIFY(till.top(QStringLiteral("signOutQuestion")));
    Route* question = till.top(QStringLiteral("signOutQuestion"));
    QCOMPARE(question->findChild<QWidget*>(QStringLiteral("dialogTitle"))->accessibleName(), title);
    QCOMPARE(question->findChild<QWidget*>(QStringLiteral("dialogMessage"))->accessibleName(), message);
    QTest::mouseClick(question->findChild<QAbstractButton*>(QStringLiteral("signOutKeep")), Qt::LeftButton);
    QTRY_VERIFY(till.top(QStringLiteral("settingsDrawer")));
    QVERIFY(till.container.read(sessionProvider));
    QCOMPARE(till.container.read(cartProvider).lines.isEmpty(), !hasLines);
    QVERIFY(till.secure->values().contains(SessionStore::kAccessToken));
}

// Checks the order of the sign-out by writing down each step as it happens. When the cart is
// emptied, the token must already be gone, the drawer closed and the session still present; the
// session ends after that.
void TestSettingsPanes::signOutClosesClearsThenEndsTheSession() {
    PaneTill till;
    till.container.notifier(cartProvider).add(paneDish(QStringLiteral("1")));
    auto* pane = till.open<AccountPane>(SettingsSection::account);
    QVERIFY(pane);
    // A QPointer because the route may be deleted once it closes; the checks below accept a
    // deleted route as closed.
    QPointer<Route> drawerRoute = Route::of(pane);
    QStringList steps;
    // The listener captures locals by reference, so the subscription is declared after them and
    // ends before they do. A condition that is not met adds its own suffix: a token still in
    // storage gives "cart cleared (stored)", which fails the comparison below and names the cause.
    // The line on the bill was added before this point and is not recorded.
    Subscription cart = till.container.listen(cartProvider, [&](const Cart*, const Cart& next) {
        if (next.lines.isEmpty())
            steps << QStringLiteral("cart cleared") +
                         (till.secure->values().contains(SessionStore::kAccessToken) ? " (stored)" : "") +
                         (drawerRoute && drawerRoute->isOpen() ? " (drawer open)" : "") +
                         (till.container.read(sessionProvider) ? "" : " (no session)");
    });
    Subscription session =
        till.container.listen(sessionProvider, [&](const auto*, const std::optional<PosSession>& next) {
            if (!next)
                steps << QStringLiteral("session ended");
        });
    QTest::mouseClick(pane->findChild<QAbstractButton*>(QStringLiteral("signOut")), Qt::LeftButton);
    QTRY_VERIFY(till.top(QStringLiteral("signOutQuestion")));
    QTest::mouseClick(
        till.top(QStringLiteral("signOutQuestion"))->findChild<QAbstractButton*>("signOutConfirm"),
        Qt::LeftButton);
    // Compares the whole list, so a missing step, a swapped order or a suffix on the first step
    // fails.
    QTRY_COMPARE(steps, QStringList({"cart cleared", "session ended"}));
    QVERIFY(!till.secure->values().contains(SessionStore::kAccessToken));
    QVERIFY(!drawerRoute || !drawerRoute->isOpen());
    // The saved accounts stay for the sign-in screen.
    QVERIFY(till.secure->values().contains(SessionStore::kAccounts));
}

// ----------------------------------------------------------------------------------------- Appearance

void TestSettingsPanes::themeModes() {
    PaneTill till;
    auto* pane = till.open<AppearancePane>(SettingsSection::appearance);
    QVERIFY(pane);
    // A star marks the current option, which puts the labels, their order and the selection into
    // one comparison.
    QStringList labels;
    for (ThemeOption* option : pane->options())
        labels << option->accessibleName() + (option->isCurrent() ? "*" : "");
    QCOMPARE(labels, QStringList({"Light*", "Dark", "Match Windows"}));
    QTest::mouseClick(pane->options()[1], Qt::LeftButton);
    QTRY_COMPARE(till.container.read(appSettingsProvider).themeMode, ThemeMode::dark);
    // The setting is checked in the preference store as well as in the provider, since a mode held
    // only in memory would be lost at the next start.
    QCOMPARE(till.prefs->text(AppSettingsNotifier::kThemeMode), std::optional<QString>("dark"));
    QVERIFY(pane->options()[1]->isCurrent());
    QVERIFY(!pane->options()[0]->isCurrent());
    QTest::mouseClick(pane->options()[2], Qt::LeftButton);
    QTRY_COMPARE(till.prefs->text(AppSettingsNotifier::kThemeMode), std::optional<QString>("system"));
}

void TestSettingsPanes::schemesFollowTheBrightness_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestSettingsPanes::schemesFollowTheBrightness() {
    QFETCH(bool, dark);
    const Brightness brightness = dark ? Brightness::dark : Brightness::light;
    PaneTill till(kSaved, brightness);
    // Looks for a scheme limited to dark mode instead of naming one, so the test does not depend
    // on a certain id. If there are several, the last is taken; if there is none, the check below
    // fails, as the rest would prove nothing.
    QString darkOnly;
    for (const AppColorScheme& scheme : kColorSchemes())
        if (scheme.darkOnly)
            darkOnly = scheme.id;
    QVERIFY(!darkOnly.isEmpty());
    // Stored before the drawer opens, so the pane has to build its chips with this scheme already
    // chosen, even under light brightness where it is not on offer.
    QCoro::waitFor(till.container.notifier(appSettingsProvider).setScheme(darkOnly));
    auto* pane = till.open<AppearancePane>(SettingsSection::appearance);
    QVERIFY(pane);
    QTRY_COMPARE(pane->picker()->brightness(), brightness);
    QStringList offered;
    QStringList selected;
    for (SchemeChip* chip : pane->picker()->chips()) {
        offered << chip->schemeId();
        QCOMPARE(toolTipDelayOf(chip), 500);
        if (chip->isSelected())
            selected << chip->schemeId();
    }
    // The expected ids are taken in the order colorSchemesFor() gives them, so the picker is held
    // to that order as well as to the choice of schemes.
    QStringList expected;
    for (const AppColorScheme* scheme : colorSchemesFor(brightness))
        expected << scheme->id;
    QCOMPARE(offered, expected);
    QCOMPARE(offered.contains(darkOnly), dark);
    // The stored dark-only scheme: checked in dark mode, no chip at all in light mode.
    QCOMPARE(selected, dark ? QStringList{darkOnly} : QStringList{});
    for (SchemeChip* chip : pane->picker()->chips()) {
        const AppColorScheme& scheme = colorSchemeById(chip->schemeId());
        QCOMPARE(chip->swatch(), dark ? scheme.darkSwatch : scheme.lightSwatch);
        QCOMPARE(chip->toolTip(), scheme.label + QStringLiteral(" - ") + scheme.tagline);
    }
    // The brightness in effect changes: the picker follows it.
    till.setBrightness(dark ? Brightness::light : Brightness::dark);
    QTRY_COMPARE(pane->picker()->brightness(), dark ? Brightness::light : Brightness::dark);
}

void TestSettingsPanes::theSelectedSchemeStoresNothing() {
    PaneTill till;
    auto* pane = till.open<AppearancePane>(SettingsSection::appearance);
    QVERIFY(pane);
    SchemeChip* current = nullptr;
    SchemeChip* other = nullptr;
    // Sorts the chips into two pointers: the selected one goes to current, and other ends up as
    // the last chip that is not selected. Both are needed, which the next check makes sure of.
    for (SchemeChip* chip : pane->picker()->chips())
        (chip->isSelected() ? current : other) = chip;
    QVERIFY(current && other);
    const qsizetype writes = till.prefs->writes().size();
    QTest::mouseClick(current, Qt::LeftButton);
    // There is no change to poll for when nothing should happen, so the event loop gets a short
    // while in which a delayed write would show up in the count.
    QTest::qWait(10);
    QCOMPARE(till.prefs->writes().size(), writes);
    // The second click shows that a change of scheme does reach the preferences; without it, an
    // unchanged count could just mean that clicks have no effect.
    QTest::mouseClick(other, Qt::LeftButton);
    QTRY_COMPARE(till.prefs->text(AppSettingsNotifier::kColorScheme),
                 std::optional<QString>(other->schemeId()));
    QVERIFY(other->isSelected());
    QVERIFY(!current->isSelected());
}

void TestSettingsPanes::checkMarkColour_data() {
    QTest::addColumn<QColor>("swatch");
    QTest::addColumn<QColor>("check");
    const QColor ink(0x10, 0x23, 0x1F);
    QTest::newRow("white") << QColor(Qt::white) << ink;
    QTest::newRow("yellow") << QColor(0xFF, 0xD5, 0x4F) << ink;
    // The figures beside the two greys are relative luminances. For 0xB5 that is ((181/255 +
    // 0.055) / 1.055) to the power of 2.4, about 0.462; 0xB2 gives about 0.445. The switch between
    // the dark and the white mark must lie between them, and these two rows will catch a shift
    // past either value.
    QTest::newRow("mid grey, just above") << QColor(0xB5, 0xB5, 0xB5) << ink;               // 0.462
    QTest::newRow("mid grey, just below") << QColor(0xB2, 0xB2, 0xB2) << QColor(Qt::white); // 0.445
    QTest::newRow("teal") << QColor(0x00, 0x89, 0x7B) << QColor(Qt::white);
    QTest::newRow("black") << QColor(Qt::black) << QColor(Qt::white);
}

void TestSettingsPanes::checkMarkColour() {
    QFETCH(QColor, swatch);
    QFETCH(QColor, check);
    QCOMPARE(schemeCheckColor(swatch), check);
}

// ---------------------------------------------------------------------------------------------- About

void TestSettingsPanes::facts_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<QString>("outlet");
    QTest::addColumn<QString>("shownCurrency");
    QTest::newRow("signed in") << true << "Rs"
                               << "Saffron Lane Kitchen"
                               << "Rs";
    QTest::newRow("no currency text") << true << ""
                                      << "Saffron Lane Kitchen"
                                      << "-";
    // The currency column is not used in this row, as no session is set at all. Both facts then
    // fall back to "-", the same text that an empty currency gives.
    QTest::newRow("nobody signed in") << false << ""
                                      << "-"
                                      << "-";
}

void TestSettingsPanes::facts() {
    QFETCH(bool, signedIn);
    QFETCH(QString, currency);
    QFETCH(QString, outlet);
    QFETCH(QString, shownCurrency);
    // A fixed clock makes the round trip 0 ms, so the rating does not hang on this machine's load.
    const AppClock::TestOverride clock(QDateTime(QDate(2026, 3, 14), QTime(9, 30)));
    PaneTill till;
    PosSession session = paneAsha();
    session.currency = currency;
    till.container.set(sessionProvider, signedIn ? std::optional<PosSession>(session) : std::nullopt);
    auto* pane = till.open<AboutPane>(SettingsSection::about);
    QVERIFY(pane);
    QCOMPARE(pane->fact("Version"), QStringLiteral("Kelvane POS 1.0.23"));
    QCOMPARE(pane->fact("Updates"), QStringLiteral("Not checked yet"));
    QCOMPARE(pane->fact("Outlet"), outlet);
    QCOMPARE(pane->fact("Currency"), shownCurrency);
    // Compared at once, before the event loop gets a chance to deliver the reply; the next line
    // then waits for the rating that replaces this text.
    QCOMPARE(pane->fact("Connection"), QStringLiteral("Checking..."));
    QTRY_COMPARE(pane->fact("Connection"), QStringLiteral("Excellent"));
    QVERIFY(pane->pingValue()->toolTip().endsWith(QLatin1String(" ms")));
    QCOMPARE(toolTipDelayOf(pane->pingValue()), 400);
    // The first check of the update service answers: nothing newer than build 24.
    till.timers.advance(0ms);
    QTRY_COMPARE(pane->fact("Updates"), QStringLiteral("Up to date"));
    // The outlet follows the session at once.
    PosSession other = paneAsha();
    other.restaurantName = QStringLiteral("Harbour Kitchen");
    till.container.set(sessionProvider, std::optional<PosSession>(other));
    // No waiting here: the outlet text must have changed by the time set() returns.
    QCOMPARE(pane->fact("Outlet"), QStringLiteral("Harbour Kitchen"));
}

void TestSettingsPanes::leavingTheAboutPaneStopsThePings() {
    PaneTill till;
    auto* pane = till.open<AboutPane>(SettingsSection::about);
    QVERIFY(pane);
    QTRY_COMPARE(pings(), 1);
    // Waits for the first reply before leaving the pane, so no request is still under way when the
    // count is taken later.
    QTRY_VERIFY(pane->fact("Connection") != QStringLiteral("Checking..."));
    till.drawer->select(SettingsSection::appearance);
    // Dropped on the next turn of the container's timers.
    QTRY_VERIFY((till.timers.advance(0ms), !till.container.exists(serverPingProvider)));
    // A minute passes on the timer source, then 50 ms of real time let any request that was sent
    // reach the server. The count must still be 1.
    till.timers.advance(60s);
    QTest::qWait(50);
    QCOMPARE(pings(), 1);
    // Coming back starts over with "Checking...".
    till.drawer->select(SettingsSection::about);
    // The pane is fetched again, since the earlier pointer belongs to the one that was left.
    auto* again = qobject_cast<AboutPane*>(till.drawer->pane());
    QVERIFY(again);
    QCOMPARE(again->fact("Connection"), QStringLiteral("Checking..."));
    // One ping from the first visit and one from this one: returning asks the server again instead
    // of showing the old rating.
    QTRY_COMPARE(pings(), 2);
    // Closing the drawer stops it too.
    Route::of(again)->dismiss();
    // Dropped on the next turn of the container's timers.
    QTRY_VERIFY((till.timers.advance(0ms), !till.container.exists(serverPingProvider)));
}

KELVANE_TEST_MAIN(TestSettingsPanes)
#include "test_settings_panes.moc"
