// ctest-label: widget
// The "Cannot reach the server." screen: its busy state, its retry, and "Sign in again", which ends
// the session also when the stored one could not be removed.
#include "core/api/session_store_provider.h"
#include "core/file_log/file_log.h"
#include "features/auth/model/session_provider.h"
#include "features/boot/unreachable_screen.h"
#include "platform/memory_secure_store.h"
#include "support/fake_window_control.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include "support/test_main.h"

// Clicks the real buttons of an UnreachableScreen built on its own provider container and a fake
// window. One case counts calls of the retry callback while the busy state goes on and off. The
// other saves a token, sets a session and the offline flag, then clicks the sign-in button and
// expects session and flag gone whether or not the store could be cleared. The test keeps a handle
// on the in-memory store, so that it can make it fail at a chosen moment.
class TestUnreachableScreen : public QObject {
    Q_OBJECT

private slots:
    void busyTurnsBothButtonsOff();
    void signInAgain_data();
    void signInAgain();
};

void TestUnreachableScreen::busyTurnsBothButtonsOff() {
    ProviderContainer container;
    FakeWindowControl window;
    int retries = 0;
    UnreachableScreen screen(container, window, [&] { ++retries; });
    screen.show();
    auto* retry = screen.findChild<QPushButton*>("tryAgainButton");
    auto* again = screen.findChild<QPushButton*>("signInAgainButton");
    auto* spinner = screen.findChild<QWidget*>("retrySpinner");
    QCOMPARE(retry->text(), QStringLiteral("Try again"));
    QVERIFY(!spinner->isVisible());

    QTest::mouseClick(retry, Qt::LeftButton);
    QCOMPARE(retries, 1);
    screen.setBusy(true);
    QVERIFY(!retry->isEnabled());
    QVERIFY(!again->isEnabled());
    QVERIFY(retry->text().isEmpty());
    QVERIFY(spinner->isVisible());
    // A disabled button emits no click, so the count stays at the 1 of the first press.
    QTest::mouseClick(retry, Qt::LeftButton);
    QCOMPARE(retries, 1);

    screen.setBusy(false);
    QVERIFY(retry->isEnabled() && again->isEnabled());
    QCOMPARE(retry->text(), QStringLiteral("Try again"));
}

void TestUnreachableScreen::signInAgain_data() {
    QTest::addColumn<bool>("storeFails");
    QTest::newRow("store cleared") << false;
    QTest::newRow("store cannot be cleared") << true;
}

void TestUnreachableScreen::signInAgain() {
    QFETCH(bool, storeFails);
    QTemporaryDir logs;
    FileLog::setFolderResolver([&] { return logs.path(); });
    auto secure = std::make_shared<MemorySecureStore>();
    ProviderContainer container({secureStorageProvider.overrideWithValue(secure)});
    QCoro::waitFor(container.read(sessionStoreProvider)->save(QStringLiteral("token-1")));
    PosSession session;
    session.restaurantName = QStringLiteral("Harbour Kitchen");
    container.set(sessionProvider, std::optional<PosSession>(session));
    container.set(startedOfflineProvider, true);
    // Set after the save above: a store failing earlier would hold no token whose removal could
    // fail.
    secure->setFailing(storeFails);

    FakeWindowControl window;
    UnreachableScreen screen(container, window, [] {});
    screen.show();
    QTest::mouseClick(screen.findChild<QPushButton*>("signInAgainButton"), Qt::LeftButton);

    // Polled, since the sign-out may still need the event loop after the click returns.
    QTRY_VERIFY(!container.read(sessionProvider).has_value());
    QVERIFY(!container.read(startedOfflineProvider));
    secure->setFailing(false);
    // In the failing row the token must still be there, which proves that the removal really
    // failed.
    QCOMPARE(secure->values().contains(SessionStore::kAccessToken), storeFails);
}

KELVANE_TEST_MAIN(TestUnreachableScreen)
#include "test_unreachable_screen.moc"
