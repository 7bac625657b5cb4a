// ctest-label: unit
// Which payment mode a cash in is booked with and which account a cash out is paid from.

#include "features/checkout/model/payment_mode.h"
#include "features/drawer/model/drawer_actions.h"

#include <QTest>

#include "support/test_main.h"

using Modes = QList<PaymentMode>;
using Accounts = QList<CashBankAccount>;
// Checks two lookups that pick an id out of a list by falling through an order of preference. Both
// end at the first entry when nothing better fits, and both give no id for an empty list. They
// work only on the values passed in, so the tests are plain tables and need no window. The
// registration here lets an optional shift stand in a table column.
Q_DECLARE_METATYPE(std::optional<ActiveDrawer>)

namespace {

// The icon key and default flag may be left out, so a row spells out only what decides its result.
PaymentMode mode(const char* id, const char* name, const char* iconKey = "", bool isDefault = false) {
    PaymentMode m;
    m.id = QString::fromLatin1(id);
    m.name = QString::fromLatin1(name);
    m.iconKey = QString::fromLatin1(iconKey);
    m.isDefault = isDefault;
    return m;
}

// A shift that is open but may lack an account, which is a different case from no shift at all.
std::optional<ActiveDrawer> openOn(const char* accountId) {
    ActiveDrawer shift;
    shift.accountId = QString::fromLatin1(accountId);
    return shift;
}

} // namespace

class TestDrawerLookups : public QObject {
    Q_OBJECT

private slots:
    void cashMode_data() {
        QTest::addColumn<Modes>("modes");
        QTest::addColumn<std::optional<QString>>("id");
        QTest::newRow("no modes") << Modes{} << std::optional<QString>();
        // The card is both first and the default, so only the name can make the second mode win.
        QTest::newRow("the name, trimmed and in any case, beats a default card")
            << Modes{mode("card", "Card", "card", true), mode("cash", " CASH ")}
            << std::optional<QString>("cash");
        // Neither name is cash, so the key "Cash" decides, again ahead of the default card.
        QTest::newRow("then the icon key in any case")
            << Modes{mode("card", "Card", "card", true), mode("till", "Till money", "Cash")}
            << std::optional<QString>("till");
        // The whole name has to match. "Cashback" comes first but is passed over, and the default
        // mode is taken.
        QTest::newRow("a name that only contains cash is not cash")
            << Modes{mode("cb", "Cashback"), mode("qr", "QR", "qr", true)} << std::optional<QString>("qr");
        QTest::newRow("then the first")
            << Modes{mode("a", "Card"), mode("b", "QR")} << std::optional<QString>("a");
    }
    void cashMode() {
        QFETCH(Modes, modes);
        QFETCH(std::optional<QString>, id);
        QCOMPARE(DrawerActions::cashModeIdOf(modes), id);
    }

    void drawerAccount_data() {
        QTest::addColumn<std::optional<ActiveDrawer>>("shift");
        QTest::addColumn<Accounts>("accounts");
        QTest::addColumn<std::optional<QString>>("id");
        // The bank comes first, so a result of "main" shows a match by name and not the fallback
        // to the first entry.
        const Accounts demo{{"bank", "Bank", 0}, {"main", "Main Cash", 0}, {"c2", "Counter 2", 0}};
        // "A" is not in the list: the shift's account is returned without being looked up there.
        QTest::newRow("the open shift's account") << openOn("A") << demo << std::optional<QString>("A");
        // "Main Cash" and "Counter 2" both qualify, and the earlier one is taken. Here a part of
        // the name is enough, unlike for payment modes.
        QTest::newRow("a shift without an account: the first cash or counter")
            << openOn("") << demo << std::optional<QString>("main");
        // The match ignores case, and a counter counts even when no account is named cash.
        QTest::newRow("no shift, counter first in the list")
            << std::optional<ActiveDrawer>() << Accounts{{"bank", "Bank", 0}, {"c1", "COUNTER one", 0}}
            << std::optional<QString>("c1");
        QTest::newRow("nothing matches: the first")
            << std::optional<ActiveDrawer>() << Accounts{{"bank", "Bank", 0}, {"card", "Card", 0}}
            << std::optional<QString>("bank");
        QTest::newRow("no accounts") << std::optional<ActiveDrawer>() << Accounts{}
                                     << std::optional<QString>();
    }
    void drawerAccount() {
        QFETCH(std::optional<ActiveDrawer>, shift);
        QFETCH(Accounts, accounts);
        QFETCH(std::optional<QString>, id);
        QCOMPARE(DrawerActions::drawerAccountIdOf(shift, accounts), id);
    }
};

KELVANE_TEST_GUILESS_MAIN(TestDrawerLookups)
#include "test_drawer_lookups.moc"
