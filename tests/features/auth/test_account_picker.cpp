// ctest-label: widget
#include "core/api/session_store.h"
#include "core/api/session_store_provider.h"
#include "core/reusable_widget/clamped_text.h"
#include "core/reusable_widget/initials_square.h"
#include "core/state/provider.h"
#include "core/window/route_host.h"
#include "features/auth/account_picker.h"
#include "features/settings/accounts/saved_accounts_notifier.h"
#include "platform/memory_secure_store.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

#include "support/test_main.h"
#include <memory>

namespace {

// Hands out the first count accounts of one fixed list; mid() stops at the list's end, so a count
// above eight gives eight. The tests rely on this order as well as the names: staff(3) is cashier,
// mara, tomek.
QList<SavedAccount> staff(int count) {
    static const QList<SavedAccount> all{
        {"cashier", "Cara Vell"}, {"mara", "Mara Olsen"}, {"tomek", "Tomek Baran"}, {"ines", "Ines Duarte"},
        {"jo", "Jo Ames"},        {"lee", "Lee Park"},    {"noor", "Noor Haddad"},  {"sam", "Sam Ortiz"},
    };
    return all.mid(0, count);
}

// A window with a screen, a route host and the saved accounts in a store of its own.
struct PickerTill {
    // Shared by the container's override below and by the SessionStore in the constructor, so what
    // the constructor writes is what the provider reads. It has to be declared before the
    // container, whose lambda copies the pointer while the members are being built.
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
    ProviderContainer container{
        {secureStorageProvider.overrideWith([s = secure](Ref&) { return std::shared_ptr<SecureStore>(s); })}};
    ProviderContainer::Scope scope{container};
    RouteHost host;
    QWidget* screen = new QWidget;

    explicit PickerTill(const QList<SavedAccount>& accounts) {
        // Remembering runs from the back of the list, because each account remembered goes to the
        // front. For staff(3) the calls are tomek, mara, cashier, and the saved list then reads
        // cashier, mara, tomek, the same order as staff().
        SessionStore store(secure);
        // Newest first: the last one remembered leads the list.
        for (qsizetype i = accounts.size() - 1; i >= 0; --i)
            QCoro::waitFor(store.rememberAccount(accounts[i].name, QString("CASHIER"), accounts[i].username));
        // Waits until the saved accounts are loaded, which must come after the writes above. A
        // picker opened later can then fill its rows at once.
        QCoro::waitFor(container.future(savedAccountsProvider));
        host.setScreen(screen);
        // The panel's width is a share of this one, so the 462 checked in the last test depends on
        // the 1100 here.
        host.resize(1100, 720);
        host.show();
    }

    // Gives null when no route is open or when the top route holds something else. The helpers
    // below use the result unchecked, so they may be called only while the picker is the top
    // route.
    AccountPicker* picker() const {
        Route* top = host.topRoute();
        return top ? qobject_cast<AccountPicker*>(top->content()) : nullptr;
    }
    // Lists the rows as findChildren() returns them, and that includes hidden widgets. A
    // filtered-out row must therefore have left the panel's widget tree; hiding it would still
    // count it here.
    QStringList rowUsernames() const {
        QStringList names;
        for (auto* row : picker()->findChildren<QAbstractButton*>("accountRow"))
            names << row->property("username").toString();
        return names;
    }
    // Null means that no row carries this user name.
    QAbstractButton* row(const QString& username) const {
        for (auto* row : picker()->findChildren<QAbstractButton*>("accountRow"))
            if (row->property("username").toString() == username)
                return row;
        return nullptr;
    }
    QString text(const QString& name) const { return picker()->findChild<QLabel*>(name)->text(); }
    // isVisibleTo() asks whether the widget would show if the picker did, so the answer does not
    // hang on the window itself being on screen. A widget that was not created counts as not
    // visible, which lets the picker either hide an element or leave it out.
    bool visible(const QString& name) const {
        auto* w = picker()->findChild<QWidget*>(name);
        return w && w->isVisibleTo(picker());
    }
};

} // namespace

// Apart from matching(), which calls the filter function directly, each test builds a PickerTill,
// opens the panel with showAccountPicker() and acts on its widgets. The task returned by that call
// ends with the chosen account, or with an empty optional when the panel closes without a choice,
// so every one of these tests finishes by waiting for it.
class TestAccountPicker : public QObject {
    Q_OBJECT

private slots:
    void matching_data();
    void matching();
    void searchShowsFromSevenAccounts_data();
    void searchShowsFromSevenAccounts();
    void typingFiltersAndClearingBringsTheListBack();
    void rowLines_data();
    void rowLines();
    void closing_data();
    void closing();
    void aTapBesideThePanelLeavesItOpen();
};

void TestAccountPicker::matching_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("usernames");
    const QStringList all{"cashier", "mara", "tomek", "ines", "jo", "lee", "noor", "sam"};
    QTest::newRow("empty shows all") << "" << all;
    QTest::newRow("blanks show all") << "   " << all;
    // "sh" occurs in the user name "cashier" but not in "Cara Vell", so this row fails if only the
    // display name is searched.
    QTest::newRow("middle of a user name") << "sh" << QStringList{"cashier"};
    // The reverse case: "olsen" is found in the display name and not in the user name "mara".
    QTest::newRow("any letter case, name") << "OLSEN" << QStringList{"mara"};
    QTest::newRow("trimmed") << "  baran " << QStringList{"tomek"};
    // The letter is in Mara Olsen, Tomek, Jo, Noor and Sam Ortiz. The hits stay in list order and
    // are not ranked by where the match sits.
    QTest::newRow("several, saved order") << "o" << QStringList{"mara", "tomek", "jo", "noor", "sam"};
    QTest::newRow("nothing") << "xyz" << QStringList{};
}

void TestAccountPicker::matching() {
    QFETCH(QString, search);
    QFETCH(QStringList, usernames);
    QStringList got;
    for (const SavedAccount& account : accountsMatching(staff(8), search))
        got << account.username;
    QCOMPARE(got, usernames);
}

// Six and seven are the two sides of the limit at which the search field appears. One account has
// its own sentence, with the number as a word.
void TestAccountPicker::searchShowsFromSevenAccounts_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("search");
    QTest::addColumn<QString>("subtitle");
    QTest::newRow("one") << 1 << false << "One account on this till.";
    QTest::newRow("six") << 6 << false << "6 accounts on this till.";
    QTest::newRow("seven") << 7 << true << "7 accounts on this till.";
    QTest::newRow("eight") << 8 << true << "8 accounts on this till.";
}

void TestAccountPicker::searchShowsFromSevenAccounts() {
    QFETCH(int, count);
    QFETCH(bool, search);
    QFETCH(QString, subtitle);
    PickerTill till(staff(count));
    auto task = showAccountPicker(till.screen, till.container);
    // Nothing waits between the call and this check, so the panel has to be open by the time
    // showAccountPicker() returns.
    QVERIFY(till.picker());
    QCOMPARE(till.text("accountTitle"), QString("Who is on?"));
    QCOMPARE(till.text("accountSubtitle"), subtitle);
    QCOMPARE(till.visible("accountSearch"), search);
    QCOMPARE(int(till.rowUsernames().size()), count);
    // Closing every route from outside must also end the task, with no account. Otherwise the wait
    // on the next line would not return.
    till.host.closeAll();
    QVERIFY(!QCoro::waitFor(std::move(task)).has_value());
}

void TestAccountPicker::typingFiltersAndClearingBringsTheListBack() {
    PickerTill till(staff(8));
    auto task = showAccountPicker(till.screen, till.container);
    auto* search = till.picker()->findChild<QLineEdit*>("accountSearch");
    QCOMPARE(search->placeholderText(), QString("Find your name"));
    // Focus may arrive only after some events have been handled, so the check is repeated for a
    // while.
    QTRY_VERIFY(search->hasFocus());
    QVERIFY(!till.visible("accountClear"));

    // Capitals are typed on purpose: "hi" sits inside "cashier" and in no other name of the eight.
    QTest::keyClicks(search, "HI");
    QCOMPARE(till.rowUsernames(), QStringList{"cashier"});
    QVERIFY(till.visible("accountClear"));
    // The subtitle keeps counting the saved accounts, not the rows left by the search.
    QCOMPARE(till.text("accountSubtitle"), QString("8 accounts on this till."));

    // The keys are added to what is already there, so the field now holds "HIzz", which matches
    // nobody.
    QTest::keyClicks(search, "zz");
    QVERIFY(till.rowUsernames().isEmpty());
    QVERIFY(till.visible("accountEmpty"));
    QCOMPARE(till.text("accountEmpty"), QString("No name here matches."));

    auto* clear = till.picker()->findChild<QToolButton*>("accountClear");
    QCOMPARE(clear->toolTip(), QString("Clear"));
    QTest::mouseClick(clear, Qt::LeftButton);
    QVERIFY(search->text().isEmpty());
    QVERIFY(!till.visible("accountEmpty"));
    QCOMPARE(int(till.rowUsernames().size()), 8);

    // A row chosen by keyboard after a search closes the panel with it.
    QTest::keyClicks(search, "noor");
    // The field has text, so the clear button is showing, yet a single Tab must land on the row.
    QTest::keyClick(search, Qt::Key_Tab);
    QTRY_VERIFY(till.row("noor")->hasFocus());
    QTest::keyClick(till.row("noor"), Qt::Key_Return);
    const std::optional<SavedAccount> chosen = QCoro::waitFor(std::move(task));
    QVERIFY(chosen);
    QCOMPARE(chosen->username, QString("noor"));
}

void TestAccountPicker::rowLines_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<bool>("secondLine");
    QTest::addColumn<QString>("initials");
    QTest::newRow("name and user name") << "mara"
                                        << "Mara Olsen"
                                        << "Mara Olsen" << true << "MO";
    // A second line would only repeat the first, so the row must have one line.
    QTest::newRow("name equals user name") << "jo"
                                           << "jo"
                                           << "jo" << false << "J";
    // Without a name the user name takes the first line, but the initials still come from the
    // empty name: "?" and not "G".
    QTest::newRow("no name") << "ghost"
                             << ""
                             << "ghost" << false << "?";
}

void TestAccountPicker::rowLines() {
    QFETCH(QString, username);
    QFETCH(QString, name);
    QFETCH(QString, firstLine);
    QFETCH(bool, secondLine);
    QFETCH(QString, initials);
    PickerTill till({{username, name}});
    auto task = showAccountPicker(till.screen, till.container);
    QAbstractButton* row = till.row(username);
    QVERIFY(row);
    QCOMPARE(row->findChild<ClampedText*>("accountRowTitle")->text(), firstLine);
    auto* second = row->findChild<ClampedText*>("accountRowSubtitle");
    // When no second line is due, the widget must not exist at all; a hidden one would fail here.
    QCOMPARE(second != nullptr, secondLine);
    if (second)
        QCOMPARE(second->text(), username);
    QCOMPARE(row->findChild<InitialsSquare*>("accountRowInitials")->initials(), initials);
    QTest::mouseClick(row, Qt::LeftButton);
    const std::optional<SavedAccount> chosen = QCoro::waitFor(std::move(task));
    QVERIFY(chosen);
    // The result is the account as saved. For "ghost" the name stays empty, although the row
    // showed the user name in its place.
    QCOMPARE(*chosen, (SavedAccount{username, name}));
}

void TestAccountPicker::closing_data() {
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("close button") << false;
    QTest::newRow("escape") << true;
}

void TestAccountPicker::closing() {
    QFETCH(bool, byEscape);
    PickerTill till(staff(3));
    auto task = showAccountPicker(till.screen, till.container);
    auto* close = till.picker()->findChild<QToolButton*>("accountClose");
    QCOMPARE(close->toolTip(), QString("Close"));
    if (byEscape)
        QTest::keyClick(till.host.topRoute(), Qt::Key_Escape);
    else
        QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!QCoro::waitFor(std::move(task)).has_value());
    // The task may end before the route has gone, so this is polled.
    QTRY_VERIFY(!till.host.anyRouteOpen());
}

void TestAccountPicker::aTapBesideThePanelLeavesItOpen() {
    PickerTill till(staff(3));
    auto task = showAccountPicker(till.screen, till.container);
    Route* route = till.host.topRoute();
    QVERIFY(route);
    QCOMPARE(route->spec().barrierLabel, QString("Close"));
    // The panel is 42 % of 1100 wide, against the right edge.
    QTRY_COMPARE(till.picker()->geometry().right(), route->width() - 1);
    QCOMPARE(till.picker()->width(), 462);
    // The panel starts at 1100 - 462 = 638, so a click at x = 40 falls well outside it.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(40, 300));
    QVERIFY(route->isOpen());
    QVERIFY(till.host.anyRouteOpen());
    // Choosing a row afterwards shows that the click beside the panel left the task waiting too,
    // and not just the route open.
    QTest::mouseClick(till.row("mara"), Qt::LeftButton);
    const std::optional<SavedAccount> chosen = QCoro::waitFor(std::move(task));
    QVERIFY(chosen);
    QCOMPARE(chosen->username, QString("mara"));
}

KELVANE_TEST_MAIN(TestAccountPicker)
#include "test_account_picker.moc"
