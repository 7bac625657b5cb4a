// ctest-label: unit
#include "features/settings/accounts/saved_account.h"

#include <QTest>

class TestSavedAccounts : public QObject {
    Q_OBJECT

private slots:
    void initials_data();
    void initials();
    void readsAnEntry();
};

void TestSavedAccounts::initials_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("initials");
    QTest::newRow("empty") << ""
                           << "?";
    QTest::newRow("blanks") << " \t  "
                            << "?";
    QTest::newRow("one word") << "anna"
                              << "A";
    QTest::newRow("two words") << "anna berg"
                               << "AB";
    QTest::newRow("three words use first and last") << " maria  del  carmen "
                                                    << "MC";
    QTest::newRow("outside the basic plane")
        << QString::fromUtf8("\xF0\x90\x90\xA8x") << QString::fromUtf8("\xF0\x90\x90\x80");
}

void TestSavedAccounts::initials() {
    QFETCH(QString, name);
    QFETCH(QString, initials);
    QCOMPARE((SavedAccount{"user", name}.initials()), initials);
}

void TestSavedAccounts::readsAnEntry() {
    QCOMPARE(SavedAccount::fromJson({{"username", "anna"}, {"name", "Anna"}, {"roleKind", "CASHIER"}}),
             (SavedAccount{"anna", "Anna"}));
    QCOMPARE(SavedAccount::fromJson({{"name", "Anna"}}), (SavedAccount{"", "Anna"}));
}

QTEST_GUILESS_MAIN(TestSavedAccounts)
#include "test_saved_accounts.moc"
