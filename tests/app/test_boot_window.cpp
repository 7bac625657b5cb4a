// ctest-label: widget
// The boot window follows the start-up: its bar moves to each step's fill and its line names the
// step; its close button closes the window unguarded; its logo is kept for the next start.
#include "app/boot_window.h"
#include "core/api/session_store_provider.h"
#include "core/file_log/file_log.h"
#include "core/support/kept_picture.h"
#include "features/boot/model/boot_status.h"
#include "platform/memory_secure_store.h"
#include "platform/platform.h"
#include "support/fake_window_control.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include "support/test_main.h"

class TestBootWindow : public QObject {
    Q_OBJECT

private slots:
    void followsTheStartUp();
    void closeButtonClosesTheWindow();
    void keepsItsLogoForTheNextStart();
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

void TestBootWindow::keepsItsLogoForTheNextStart() {
    const QString logo = QStringLiteral(":/assets/icon/app_logo_transparent.png");
    const QSize size(64, 64);
    const QString use = QStringLiteral("boot");
    QTemporaryDir local;
    Platform fake;
    fake.localAppDataFolder = [path = local.path()] { return path; };
    ScopedPlatform platform(std::move(fake));
    ProviderContainer container({bootProvider.overrideWithValue(BootStatus::of(BootStep::signingIn))});
    FakeWindowControl window;
    const auto shownLogo = [](const BootWindow& boot) {
        for (const QLabel* label : boot.findChildren<QLabel*>()) {
            if (!label->pixmap().isNull())
                return label->pixmap().toImage();
        }
        return QImage();
    };

    QImage decoded;
    {
        BootWindow first(container, window);
        decoded = shownLogo(first);
        QVERIFY(!decoded.isNull());
        // Kept as the very pixels shown.
        QTRY_VERIFY(QFile::exists(KeptPicture::keptFile(logo, use)));
        QCOMPARE(KeptPicture::read(logo, size, Qt::KeepAspectRatio, use), decoded);
    }

    // The next start shows the kept copy instead of decoding the original: a marked copy shows.
    QImage marked = decoded;
    marked.fill(QColor(255, 0, 0, 128));
    KeptPicture::keep(logo, size, Qt::KeepAspectRatio, marked, use);
    BootWindow second(container, window);
    QCOMPARE(shownLogo(second), marked);
}

KELVANE_TEST_MAIN(TestBootWindow)
#include "test_boot_window.moc"
