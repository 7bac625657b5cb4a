// ctest-label: widget
// The boot window follows the start-up: its bar moves to each step's fill and its line names the
// step; its close button closes the window unguarded.
#include "app/boot_window.h"
#include "core/api/session_store_provider.h"
#include "core/file_log/file_log.h"
#include "features/boot/model/boot_status.h"
#include "platform/memory_secure_store.h"
#include "support/fake_window_control.h"

#include <QAbstractButton>
#include <QTemporaryDir>
#include <QTest>
#include "support/test_main.h"

class TestBootWindow : public QObject {
    Q_OBJECT

private slots:
    void followsTheStartUp();
    void closeButtonClosesTheWindow();
};

void TestBootWindow::followsTheStartUp() {
    QTemporaryDir logs;
    FileLog::setFolderResolver([&] { return logs.path(); });
    ProviderContainer container(
        {secureStorageProvider.overrideWithValue(std::make_shared<MemorySecureStore>())});
    FakeWindowControl window;
    BootWindow boot(container, window);
    boot.resize(460, 300);
    boot.show();

    QCOMPARE(boot.label(), QStringLiteral("Starting up"));
    QCOMPARE(boot.targetProgress(), 0.05);
    QTRY_COMPARE(boot.shownProgress(), 0.05); // from 0 when first shown

    // No stored session: straight on to ready, and the bar ends full.
    QCoro::waitFor(container.notifier(bootProvider).run());
    QCOMPARE(container.read(bootProvider), BootStatus::of(BootStep::ready));
    QCOMPARE(boot.label(), QStringLiteral("Ready"));
    QCOMPARE(boot.targetProgress(), 1.0);
    QTRY_COMPARE(boot.shownProgress(), 1.0);

    // Started once: a second run changes nothing.
    QCoro::waitFor(container.notifier(bootProvider).run());
    QCOMPARE(container.read(bootProvider).step, BootStep::ready);
}

void TestBootWindow::closeButtonClosesTheWindow() {
    ProviderContainer container({bootProvider.overrideWithValue(BootStatus::of(BootStep::signingIn))});
    FakeWindowControl window;
    BootWindow boot(container, window);
    boot.resize(460, 300);
    boot.show();
    QCOMPARE(boot.label(), QStringLiteral("Checking this computer"));

    auto* close = boot.findChild<QAbstractButton*>("bootCloseButton");
    QVERIFY(close);
    QCOMPARE(close->geometry(), QRect(460 - 6 - 32, 6, 32, 32));
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(window.closed);
}

KELVANE_TEST_MAIN(TestBootWindow)
#include "test_boot_window.moc"
