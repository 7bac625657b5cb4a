// ctest-label: unit
// The trouble the till shows follows what the stores report, and what they keep in memory is tried
// again on the container's timers until the disk takes it.
#include "core/state/provider_container.h"
#include "core/state/timer_source.h"
#include "core/storage/store_trouble.h"
#include "platform/memory_preference_store.h"
#include "platform/platform.h"

#include <QTest>

#include <memory>

#include "support/failing_disk.h"
#include "support/test_main.h"

using namespace std::chrono_literals;
using kelvane_test::noRoomAt;

class TestStoreTrouble : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aFullDiskIsRetriedUntilTheChangeLands();
    void aLogThatCannotBeWrittenIsSaidButNotRetried();

private:
    StoreTrouble trouble() { return m_container->read(storeTroubleProvider); }

    std::unique_ptr<ScopedPlatform> m_platform;
    std::unique_ptr<ManualTimerSource> m_timers;
    std::unique_ptr<ProviderContainer> m_container;
};

void TestStoreTrouble::init() {
    Platform fresh; // its own StoreHealth
    m_platform = std::make_unique<ScopedPlatform>(fresh);
    m_timers = std::make_unique<ManualTimerSource>();
    m_container = std::make_unique<ProviderContainer>(std::vector<Override>{}, m_timers.get());
}

void TestStoreTrouble::cleanup() {
    m_container.reset();
    m_timers.reset();
    m_platform.reset();
}

void TestStoreTrouble::aFullDiskIsRetriedUntilTheChangeLands() {
    MemoryPreferenceStore preferences;
    QCOMPARE(trouble(), StoreTrouble::none);
    QCOMPARE(m_timers->pendingCount(), 0);

    preferences.failSavesWith(noRoomAt(FileStep::write));
    QVERIFY(!preferences.setText("pos.colorScheme", "teal"));
    QTRY_COMPARE(trouble(), StoreTrouble::diskFull);
    QCOMPARE(storeTroubleText(trouble()),
             QStringLiteral("This computer's disk is full. The till cannot save its work."));

    // Still full at the retry: the change stays in memory, and the retry comes again.
    m_timers->advance(StoreTroubleNotifier::kRetryEvery);
    QCOMPARE(preferences.afterRestart()->text("pos.colorScheme"), std::nullopt);
    QCOMPARE(preferences.text("pos.colorScheme"), QString("teal"));
    QCOMPARE(trouble(), StoreTrouble::diskFull);

    // Room again: nothing is written before the next retry, which saves it and clears the trouble.
    preferences.failSavesWith(std::nullopt);
    m_timers->advance(StoreTroubleNotifier::kRetryEvery - 1s);
    QCOMPARE(preferences.afterRestart()->text("pos.colorScheme"), std::nullopt);
    m_timers->advance(1s);
    QCOMPARE(preferences.afterRestart()->text("pos.colorScheme"), QString("teal"));
    QTRY_COMPARE(trouble(), StoreTrouble::none);
    QCOMPARE(m_timers->pendingCount(), 0);
}

void TestStoreTrouble::aLogThatCannotBeWrittenIsSaidButNotRetried() {
    storeHealth()->failed("kelvane-log.txt", StoreHealth::Kind::log,
                          FileFault{FileStep::open, false, QStringLiteral("Read-only file system")});
    QTRY_COMPARE(trouble(), StoreTrouble::logUnwritable);
    QVERIFY(!storeTroubleText(trouble()).isEmpty());
    // The log tries again with its next line; there is nothing to retry on a timer.
    QCOMPARE(m_timers->pendingCount(), 0);
    storeHealth()->saved("kelvane-log.txt");
    QTRY_COMPARE(trouble(), StoreTrouble::none);
}

KELVANE_TEST_GUILESS_MAIN(TestStoreTrouble)
#include "test_store_trouble.moc"
