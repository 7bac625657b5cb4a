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

#include "print_spool_rig.h"

#include "support/escpos_decoder.h"
#include "support/fake_printer.h"
#include "support/log_capture.h"

#include "support/test_main.h"
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// One run of the till: its own preference store over the file, its own container.
struct Run {
    // The members are built in the order they are declared: the store first, then the platform
    // that hands it out, then the container, so that whatever the container builds already finds
    // this run's platform. The store is kept as a shared pointer as well, so that a test can look
    // at the journal through it.
    explicit Run(const QString& folder, ManualTimerSource& timers)
        : store(std::make_shared<SettingsPreferenceStore>(folder + QStringLiteral("/preferences.ini"))),
          platform(platformFor(folder, store)),
          container(std::make_unique<ProviderContainer>(std::vector<Override>{}, &timers)) {}
    // The container goes first, while the platform and the store its providers may use are still
    // in place.
    ~Run() { container.reset(); }

    // The secure store is a new one in memory for each run, so the folder is the only thing two
    // runs have in common. What the second run knows of the first has to come from there.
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

// The result goes through a shared pointer, which stays empty until the send answers, so
// has_value() doubles as the sign that the call is over. The spool is a bare pointer and has to
// outlive the send.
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

        // The lengths are given because the cut command ends in a zero byte: built from the bare
        // literal, the array would stop after two bytes and lose it.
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
            // The call answers even though the printer refused: the one ticket is counted in the
            // second number, and the journal then holds one id for it.
            QCOMPARE(sent->value(), (SendResult{0, 1}));
            // On disk before the call answered, readable by another run.
            SettingsPreferenceStore disk(folder.path() + QStringLiteral("/preferences.ini"));
            QCOMPARE(journalIds(disk.journal(PrintSpool::kStoreKey).bytes).size(), 1);
        }
        // Checked once the first run is gone, so the single connection counted at the end can only
        // belong to the second run.
        QCOMPARE(kitchen.connectionCount(), 0);

        // Only the wall clock moves, to 19:30:40. The manual timers stand still until the ticket
        // has printed, so the second run has to send it without waiting for a timer step.
        AppClock::advance(40s);
        kitchen.normal();
        Run second(folder.path(), timers);
        // Called for its effect alone: asking for the notifier brings the spool up in the new
        // container.
        second.spool();
        // An empty queue alone would not prove a print, so the closed connection is waited for as
        // well.
        QTRY_VERIFY(second.jobs().isEmpty());
        QVERIFY(kitchen.waitForClosed(1));
        // Five minutes pass on both clocks and the events are run, which gives a leftover retry
        // its chance to connect. The count must still be one.
        timers.advance(300s);
        AppClock::advance(300s);
        QCoreApplication::processEvents();
        QCOMPARE(kitchen.connectionCount(), 1);
        QVERIFY(EscPosDecoder(kitchen.allBytes()).find(QStringLiteral("2 x Chicken Momo")));
        // The exists flag tells a journal that was emptied from one that is not there, which would
        // give no ids either.
        const JournalRead stored = second.store->journal(PrintSpool::kStoreKey);
        QVERIFY(stored.exists);
        QCOMPARE(journalIds(stored.bytes), QStringList());
    }

    // A till upgraded with tickets in its queue keeps them, and a kill mid-append costs nothing
    // acknowledged, over the real files.
    void anOlderQueueMovesIntoTheJournalAndSurvivesACutLine() {
        QTemporaryDir folder;
        LogCapture log;
        AppClock::TestOverride clock(QDateTime(QDate(2024, 5, 6), QTime(19, 30)));
        ManualTimerSource timers;
        const QString preferences = folder.path() + QStringLiteral("/preferences.ini");
        // The ticket is marked held, and order:42 is later copied from it with that mark, so both
        // are expected to stay queued through the restart.
        PrintJob older =
            PrintJob::make(QStringLiteral("order:41"), QStringLiteral("KOT"), QStringLiteral("KOT 41"),
                           QStringLiteral("Kitchen"), QStringLiteral("127.0.0.1"), 9,
                           QStringLiteral("Kitchen"), QByteArray("KOT 41\n"), AppClock::now(), true);
        older.held = true;
        {
            // The older form is a text list under the store key, inside the preference file
            // itself. The theme setting next to it shows whether moving the list disturbs its
            // neighbours. The block closes this store before a run opens the file.
            SettingsPreferenceStore before(preferences);
            QVERIFY(before.setText(QStringLiteral("pos.themeMode"), QStringLiteral("Dark")));
            QVERIFY(before.setTextList(PrintSpool::kStoreKey, {QString::fromUtf8(older.toStoredText())}));
        }
        QString journalPath;
        {
            Run first(folder.path(), timers);
            first.spool();
            // The older ticket has to be loaded before another is added, as the order of the ids
            // is checked below.
            QTRY_COMPARE(first.jobs().size(), 1);
            // The path is taken while the run still has its store, because the raw file is opened
            // after the run has ended.
            journalPath = first.store->journalPath(PrintSpool::kStoreKey);
            PrintJob added = older;
            added.id = QStringLiteral("order:42");
            first.spool().hold({added});
        }
        SettingsPreferenceStore after(preferences);
        // The list must be gone from the preferences once the journal has its ticket, or the same
        // ticket would be kept in two places.
        QVERIFY(!after.contains(PrintSpool::kStoreKey));
        QCOMPARE(after.text(QStringLiteral("pos.themeMode")), QStringLiteral("Dark"));
        QCOMPARE(journalIds(after.journal(PrintSpool::kStoreKey).bytes),
                 (QStringList{"order:41", "order:42"}));

        // The till dies while adding a third ticket: that call never answered.
        QFile journal(journalPath);
        QVERIFY(journal.open(QIODevice::Append));
        // The line breaks off inside the value of kind and has no newline. Its id is complete,
        // which is why order:43 can still be named after the restart.
        journal.write("{\"id\":\"order:43\",\"kind\":\"KO");
        journal.close();

        // It comes back as far as it reads, held, with nothing to print.
        Run second(folder.path(), timers);
        second.spool();
        QTRY_COMPARE(second.jobs().size(), 3);
        QCOMPARE(second.jobs()[0]->id, QStringLiteral("order:41"));
        QCOMPARE(second.jobs()[1]->id, QStringLiteral("order:42"));
        QCOMPARE(second.jobs()[2]->id, QStringLiteral("order:43"));
        QVERIFY(second.jobs()[2]->held && second.jobs()[2]->unreadable);
        QCOMPARE(journalIds(second.store->journal(PrintSpool::kStoreKey).bytes),
                 (QStringList{"order:41", "order:42", "order:43"}));
        // The torn line had no newline, so a record appended straight after it would have run on
        // in the same line. The journal has to end in one again.
        QVERIFY(second.store->journal(PrintSpool::kStoreKey).bytes.endsWith('\n'));
    }
};

KELVANE_TEST_GUILESS_MAIN(TestPrintSpoolRestart)
#include "test_print_spool_restart.moc"
