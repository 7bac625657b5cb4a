// ctest-label: integration
// The spool's promise end to end, over loopback and the real preference file: a kitchen ticket
// queued while its printer refuses survives a restart of the till and prints exactly once when the
// printer takes tickets again.

#include "core/state/timer_source.h"
#include "core/support/app_clock.h"
#include "features/printing/model/print_spool.h"
#include "platform/memory_secure_store.h"
#include "platform/platform.h"
#include "platform/settings_preference_store.h"

#include "support/escpos_decoder.h"
#include "support/fake_printer.h"
#include "support/log_capture.h"

#include "support/test_main.h"
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// One run of the till: its own preference store over the file, its own container.
struct Run {
    explicit Run(const QString& folder, ManualTimerSource& timers)
        : store(std::make_shared<SettingsPreferenceStore>(folder + QStringLiteral("/preferences.ini"))),
          platform(platformFor(folder, store)),
          container(std::make_unique<ProviderContainer>(std::vector<Override>{}, &timers)) {}
    ~Run() { container.reset(); }

    static Platform platformFor(const QString& folder, std::shared_ptr<PreferenceStore> store) {
        Platform platform;
        platform.localAppDataFolder = [folder] { return folder; };
        platform.hostName = [] { return QStringLiteral("Counter-1"); };
        platform.preferenceStore = std::move(store);
        platform.secureStore = std::make_shared<MemorySecureStore>();
        return platform;
    }
    PrintSpool& spool() { return container->notifier(printSpoolProvider); }
    const QList<std::shared_ptr<PrintJob>>& jobs() { return container->read(printSpoolProvider).jobs; }

    std::shared_ptr<SettingsPreferenceStore> store;
    ScopedPlatform platform;
    std::unique_ptr<ProviderContainer> container;
};

QCoro::Task<void> sendInto(std::shared_ptr<std::optional<SendResult>> into, PrintSpool* spool,
                           QList<PrintJob> jobs) {
    auto sending = spool->send(std::move(jobs));
    *into = co_await std::move(sending);
}

} // namespace

class TestPrintSpoolRestart : public QObject {
    Q_OBJECT

private slots:
    void aQueuedTicketPrintsOnceAfterARestart() {
        QTemporaryDir folder;
        LogCapture log;
        AppClock::TestOverride clock(QDateTime(QDate(2024, 5, 6), QTime(19, 30)));
        ManualTimerSource timers;
        FakePrinter kitchen;
        kitchen.refuse();

        const QByteArray ticket = [] {
            QByteArray bytes("\x1b@", 2);
            bytes += "KOT 41  T7\n2 x Chicken Momo\n";
            bytes += QByteArray("\x1dV\x00", 3);
            return bytes;
        }();
        {
            Run first(folder.path(), timers);
            auto sent = std::make_shared<std::optional<SendResult>>();
            auto task = sendInto(
                sent, &first.spool(),
                {PrintJob::make(PrintJob::defaultId(kitchen.address(), kitchen.port()), QStringLiteral("KOT"),
                                QStringLiteral("KOT 41"), QStringLiteral("Kitchen"), kitchen.address(),
                                kitchen.port(), QStringLiteral("Kitchen"), ticket, AppClock::now(), true)});
            Q_UNUSED(task);
            QTRY_VERIFY(sent->has_value());
            QCOMPARE(sent->value(), (SendResult{0, 1}));
            // On disk before the call answered, readable by another run.
            SettingsPreferenceStore disk(folder.path() + QStringLiteral("/preferences.ini"));
            QCOMPARE(disk.textList(PrintSpool::kStoreKey).value_or(QStringList()).size(), 1);
        }
        QCOMPARE(kitchen.connectionCount(), 0);

        AppClock::advance(40s);
        kitchen.normal();
        Run second(folder.path(), timers);
        second.spool();
        QTRY_VERIFY(second.jobs().isEmpty());
        QVERIFY(kitchen.waitForClosed(1));
        timers.advance(300s);
        AppClock::advance(300s);
        QCoreApplication::processEvents();
        QCOMPARE(kitchen.connectionCount(), 1);
        QVERIFY(EscPosDecoder(kitchen.allBytes()).find(QStringLiteral("2 x Chicken Momo")));
        QCOMPARE(second.store->textList(PrintSpool::kStoreKey).value_or(QStringList{"?"}), QStringList());
    }
};

KELVANE_TEST_GUILESS_MAIN(TestPrintSpoolRestart)
#include "test_print_spool_restart.moc"
