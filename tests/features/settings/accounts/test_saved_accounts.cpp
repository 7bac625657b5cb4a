// ctest-label: unit
#include "core/api/session_store.h"
#include "core/api/session_store_provider.h"
#include "features/settings/accounts/saved_account.h"
#include "features/settings/accounts/saved_accounts_notifier.h"
#include "platform/memory_secure_store.h"

#include <QTest>
#include "support/test_main.h"

namespace {

// Reduces the accounts to their usernames, for tests in which the order is what counts.
QStringList usernames(const QList<SavedAccount>& accounts) {
    QStringList names;
    for (const SavedAccount& account : accounts)
        names << account.username;
    return names;
}

} // namespace

// The initials and JSON tests work on bare values. The others put a memory store under a
// container, so the list runs through the real session store and notifier.
class TestSavedAccounts : public QObject {
    Q_OBJECT

private slots:
    void initials_data();
    void initials();
    void readsAnEntry();
    void listIsTheStoredOrder();
    void corruptListReadsAsNone();
    void forgetReadsTheListAgain();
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
    // "maria" and "carmen" give M and C, and "del" is passed over. The doubled and outer blanks
    // don't count as words.
    QTest::newRow("three words use first and last") << " maria  del  carmen "
                                                    << "MC";
    // The first character takes two UTF-16 units. It has to be cut out and upper-cased as a whole,
    // since one QChar would be half a surrogate pair.
    QTest::newRow("outside the basic plane")
        << QString::fromUtf8("\xF0\x90\x90\xA8x") << QString::fromUtf8("\xF0\x90\x90\x80");
}

void TestSavedAccounts::initials() {
    QFETCH(QString, name);
    QFETCH(QString, initials);
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE((SavedAccount{"user", name}.initials()), initials);
}

// A key the account doesn't hold, such as roleKind, is ignored, and a missing username reads as
// empty instead of rejecting the entry.
void TestSavedAccounts::readsAnEntry() {
    QCOMPARE(SavedAccount::fromJson({{"username", "anna"}, {"name", "Anna"}, {"roleKind", "CASHIER"}}),
             (SavedAccount{"anna", "Anna"}));
    QCOMPARE(SavedAccount::fromJson({{"name", "Anna"}}), (SavedAccount{"", "Anna"}));
}

// The account remembered last comes first. "Anna" and "anna" stay two accounts, so usernames are
// compared with their case.
void TestSavedAccounts::listIsTheStoredOrder() {
    auto secure = std::make_shared<MemorySecureStore>();
    ProviderContainer container({secureStorageProvider.overrideWithValue(secure)});
    auto store = container.read(sessionStoreProvider);
    // The display name goes first and the username last, the reverse of the order in SavedAccount.
    QCoro::waitFor(store->rememberAccount("Anna Berg", QString("CASHIER"), "Anna"));
    QCoro::waitFor(store->rememberAccount("Anna Small", QString("CASHIER"), "anna"));

    const QList<SavedAccount> accounts = QCoro::waitFor(container.future(savedAccountsProvider));
    QCOMPARE(accounts, (QList<SavedAccount>{{"anna", "Anna Small"}, {"Anna", "Anna Berg"}}));

    // Another cashier signed in elsewhere: an invalidation reads the new order.
    QCoro::waitFor(store->rememberAccount("Anna Berg", QString("CASHIER"), "Anna"));
    // The provider keeps its list and doesn't watch the store, so it needs this call. "Anna" then
    // moves to the front and isn't listed twice.
    container.invalidate(savedAccountsProvider);
    QCOMPARE(usernames(QCoro::waitFor(container.future(savedAccountsProvider))),
             (QStringList{"Anna", "anna"}));
}

void TestSavedAccounts::corruptListReadsAsNone() {
    auto secure = std::make_shared<MemorySecureStore>();
    // Written straight into the store, because rememberAccount() would store a well-formed list.
    // The text breaks off before its closing brackets.
    secure->values().insert(SessionStore::kAccounts, "[{\"username\": \"anna\"");
    ProviderContainer container({secureStorageProvider.overrideWithValue(secure)});
    QCOMPARE(QCoro::waitFor(container.future(savedAccountsProvider)), QList<SavedAccount>());
}

void TestSavedAccounts::forgetReadsTheListAgain() {
    auto secure = std::make_shared<MemorySecureStore>();
    ProviderContainer container({secureStorageProvider.overrideWithValue(secure)});
    auto store = container.read(sessionStoreProvider);
    for (const char* name : {"a", "b", "c"})
        QCoro::waitFor(store->rememberAccount(name, std::nullopt, name));
    // Loads the list before the listener is added, so the first load isn't among the changes it
    // records.
    QCOMPARE(usernames(QCoro::waitFor(container.future(savedAccountsProvider))),
             (QStringList{"c", "b", "a"}));

    QList<QStringList> seen;
    // Skips the states in which the provider is loading, which may still carry the old list. What
    // remains are finished reads.
    auto subscription = container.listen(savedAccountsProvider, [&](auto*, const auto& next) {
        if (next.hasValue() && !next.isLoading())
            seen << usernames(next.value());
    });
    // The blanks around the name are trimmed, so this removes "b".
    QCoro::waitFor(container.notifier(savedAccountsProvider).forget(" b "));
    // Waits for the reload to arrive, and expects a single finished read: c, b, a without b.
    QTRY_COMPARE(seen, (QList<QStringList>{{"c", "a"}}));
}

KELVANE_TEST_GUILESS_MAIN(TestSavedAccounts)
#include "test_saved_accounts.moc"
