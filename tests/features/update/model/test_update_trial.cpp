// ctest-label: unit
// An update on trial, over a program folder of plain files: what each start does with a trial that
// nobody watches any more (the till or its watcher killed, the power lost, at any point of the swap
// or of putting it back), a trial proven or still watched, the report of the new program once its
// window painted, the watch that puts back a program that never reports, and the note of the build
// that could not start.

#include "core/state/provider.h"
#include "core/support/app_clock.h"
#include "core/support/build_info.h"
#include "features/update/model/update_apply.h"
#include "features/update/model/update_hash.h"
#include "features/update/model/update_sweep.h"
#include "features/update/model/update_trial.h"
#include "platform/memory_preference_store.h"
#include "platform/platform.h"
#include "support/failing_disk.h"
#include "support/program_folder.h"
#include "support/zip_builder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "support/test_main.h"

namespace {

using namespace std::chrono_literals;
using program_folder::contentsOf;
using program_folder::readFile;
using program_folder::writeFile;

const QString kTrialProgram = QStringLiteral("kelvanetill.exe");

// How far a start finds the swap got, file by file: "back:" the old file in place again, "emptied:"
// the new file gone while the old one is parked still, "absent:" a new file not in yet.
void undoPartly(const QString& app, const AppliedUpdate& swap, const QStringList& steps) {
    for (const QString& step : steps) {
        const QString how = step.section(u':', 0, 0);
        const QString target = app + u'/' + step.section(u':', 1);
        QString parked;
        for (const auto& pair : swap.parked)
            if (pair.second == target)
                parked = pair.first;
        QVERIFY2(QFile::remove(target), qPrintable(target));
        if (how == QLatin1String("back"))
            QVERIFY2(QFile::rename(parked, target), qPrintable(parked));
    }
}

// The id of a process that has ended.
qint64 endedProcessId() {
    QProcess process;
    process.start(QStringLiteral("/bin/true"), QStringList());
    process.waitForFinished(10000);
    return process.processId() > 0 ? process.processId() : 999999;
}

enum class Watcher { none, ended, otherBoot, pastItsBound };

// The folder once the swap's build has taken over: swapIn's files and the restaurant's own.
QMap<QString, QByteArray> newBuild() {
    return {
        {"kelvanetill.exe", "new exe"},
        {"Qt6Core.dll", "new core"},
        {"plugins/platforms/qwindows.dll", "new plugin"},
        {"translations/en.qm", "new translation"},
        {"notes.txt", "kept"},
    };
}

} // namespace

class TestUpdateTrial : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void anUnwatchedTrialIsPutBackAtStart_data();
    void anUnwatchedTrialIsPutBackAtStart();
    void aProvenTrialFinishesAtStart();
    void aWatchedTrialIsLeftAlone();
    void anUnreadableRecordLeavesEveryFile();
    void aRecordTheDiskRefusesLeavesTheOneBefore_data();
    void aRecordTheDiskRefusesLeavesTheOneBefore();
    void aNewProgramTheSystemHoldsIsMovedAside();
    void theProgramIsNeverMissingWhileItGoesBack();
    void aPaintedWindowThatKeepsRunningTakesOver();
    void aTillBackFromAFailedTrialSaysSoOnce();
    void theWatchPutsBackAProgramThatDoesNotReport_data();
    void theWatchPutsBackAProgramThatDoesNotReport();

private:
    AppliedUpdate swapIn();
    void watchedBy(bool started, Watcher watcher);

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_app;
    QMap<QString, QByteArray> m_before;
    std::shared_ptr<MemoryPreferenceStore> m_preferences;
    std::unique_ptr<ScopedPlatform> m_platform;
    QStringList m_restarted;
};

void TestUpdateTrial::init() {
    m_root = std::make_unique<QTemporaryDir>();
    m_app = m_root->filePath(QStringLiteral("Kelvane POS"));
    program_folder::writeInstalledBuild(m_app);
    m_before = contentsOf(m_app);
    m_preferences = std::make_shared<MemoryPreferenceStore>();
    m_restarted.clear();
    Platform bundle;
    bundle.preferenceStore = m_preferences;
    bundle.tempFolder = [this] { return m_root->filePath("tmp"); };
    bundle.localAppDataFolder = [this] { return m_root->filePath("appdata"); };
    bundle.startDetachedProcess = [this](const QString& program, const QStringList&, const QString&) {
        m_restarted << program;
        return std::optional<qint64>(4242);
    };
    m_platform = std::make_unique<ScopedPlatform>(std::move(bundle));
}

void TestUpdateTrial::cleanup() {
    m_platform.reset();
    m_root.reset();
}

AppliedUpdate TestUpdateTrial::swapIn() {
    const QString zip = m_root->filePath("package.zip");
    if (!writeZip(zip, {{"kelvanetill.exe", "new exe"},
                        {"Qt6Core.dll", "new core"},
                        {"plugins/platforms/qwindows.dll", "new plugin"},
                        {"translations/en.qm", "new translation"}}))
        return {};
    QCoro::Task<AppliedUpdate> applying = applyZipUpdateIn(m_app, kTrialProgram, zip,
                                                           sha256OfFileNow(zip).value_or(QString()), 25,
                                                           QStringLiteral("1.0.25"));
    return QCoro::waitFor(std::move(applying));
}

void TestUpdateTrial::watchedBy(bool started, Watcher watcher) {
    std::optional<TrialRecord> record = readTrialRecord(m_app);
    QVERIFY(record);
    record->started = started;
    record->bootId = bootId();
    record->watchUntilMs = QDateTime::currentMSecsSinceEpoch() + 60000;
    switch (watcher) {
    case Watcher::none:
        record->watcherId = 0;
        break;
    case Watcher::ended:
        record->watcherId = endedProcessId();
        break;
    case Watcher::otherBoot:
        // The same process id again after the machine started anew.
        record->watcherId = QCoreApplication::applicationPid();
        record->bootId = "an earlier boot";
        break;
    case Watcher::pastItsBound:
        record->watcherId = QCoreApplication::applicationPid();
        record->watchUntilMs = QDateTime::currentMSecsSinceEpoch() - 60000;
        break;
    }
    QVERIFY(writeTrialRecord(m_app, *record));
}

void TestUpdateTrial::anUnwatchedTrialIsPutBackAtStart_data() {
    QTest::addColumn<bool>("started");
    QTest::addColumn<Watcher>("watcher");
    QTest::addColumn<QStringList>("partly");
    QTest::addColumn<int>("thisBuild");
    QTest::addColumn<TrialAtStart>("atStart");

    QTest::newRow("till killed in the countdown") << false << Watcher::none << QStringList() << 25
                                                  << TrialAtStart::putBack;
    QTest::newRow("watcher killed in the trial") << true << Watcher::ended << QStringList() << 25
                                                 << TrialAtStart::putBack;
    QTest::newRow("power lost in the trial") << true << Watcher::otherBoot << QStringList() << 25
                                             << TrialAtStart::putBack;
    QTest::newRow("watcher long past its bound") << true << Watcher::pastItsBound << QStringList() << 25
                                                 << TrialAtStart::putBack;
    QTest::newRow("watcher killed while it put files back")
        << true << Watcher::ended
        << QStringList{"back:Qt6Core.dll", "back:plugins/platforms/qwindows.dll", "emptied:kelvanetill.exe"}
        << 25 << TrialAtStart::putBack;
    QTest::newRow("till killed in the middle of the swap")
        << false << Watcher::none << QStringList{"absent:translations/en.qm", "back:Qt6Core.dll"} << 25
        << TrialAtStart::putBack;
    QTest::newRow("found by a till of the earlier build")
        << true << Watcher::ended << QStringList{"back:kelvanetill.exe"} << 24 << TrialAtStart::none;
}

void TestUpdateTrial::anUnwatchedTrialIsPutBackAtStart() {
    QFETCH(bool, started);
    QFETCH(Watcher, watcher);
    QFETCH(QStringList, partly);
    QFETCH(int, thisBuild);
    QFETCH(TrialAtStart, atStart);
    const AppliedUpdate swap = swapIn();
    QVERIFY(contentsOf(m_app) != m_before);
    watchedBy(started, watcher);
    undoPartly(m_app, swap, partly);

    QCOMPARE(settleUpdateTrialIn(m_app, thisBuild), atStart);
    // Every file as it was, byte for byte, and nothing of the update left.
    QCOMPARE(contentsOf(m_app), m_before);
    QVERIFY(!QFileInfo::exists(m_app + "/translations"));
    // A build that was started and failed is not offered again; one never started may be.
    const std::optional<FailedUpdate> failed = failedUpdate();
    QCOMPARE(bool(failed), started);
    if (failed) {
        QCOMPARE(failed->build, 25);
        QCOMPARE(failed->version, QStringLiteral("1.0.25"));
        QVERIFY(!failed->told);
    }
    // The next start finds a plain folder.
    QCOMPARE(settleUpdateTrialIn(m_app, thisBuild), TrialAtStart::none);
}

void TestUpdateTrial::aProvenTrialFinishesAtStart() {
    swapIn();
    watchedBy(true, Watcher::ended);
    writeFile(healthyMarkOf(m_app), "25");
    QVERIFY(noteFailedUpdate({24, "1.0.24", true}));

    QCOMPARE(settleUpdateTrialIn(m_app, 25), TrialAtStart::none);
    QCoro::waitFor(sweepUpdateLeftoversIn(m_app));
    QCOMPARE(contentsOf(m_app), newBuild());
    QVERIFY(!failedUpdate());
}

void TestUpdateTrial::aWatchedTrialIsLeftAlone() {
    swapIn();
    watchedBy(true, Watcher::none);
    QVERIFY(startWatchingTrial(m_app, 60s));
    const QMap<QString, QByteArray> swapped = contentsOf(m_app);

    QCOMPARE(settleUpdateTrialIn(m_app, 25), TrialAtStart::onTrial);
    QCOMPARE(settleUpdateTrialIn(m_app, 24), TrialAtStart::none);
    // The parked files are the way back while it runs.
    QCoro::waitFor(sweepUpdateLeftoversIn(m_app));
    QCOMPARE(contentsOf(m_app), swapped);
    QVERIFY(readFile(m_app + "/kelvanetill.exe.old") == "old exe");
}

void TestUpdateTrial::anUnreadableRecordLeavesEveryFile() {
    swapIn();
    writeFile(trialRecordOf(m_app), "{\"program\": \"../../elsewhere\"");
    const QMap<QString, QByteArray> swapped = contentsOf(m_app);

    QCOMPARE(settleUpdateTrialIn(m_app, 25), TrialAtStart::none);
    QCoro::waitFor(sweepUpdateLeftoversIn(m_app));
    QCOMPARE(contentsOf(m_app), swapped);
}

void TestUpdateTrial::aRecordTheDiskRefusesLeavesTheOneBefore_data() {
    QTest::addColumn<FileStep>("step");
    for (const FileStep step : {FileStep::open, FileStep::write, FileStep::flush, FileStep::rename})
        QTest::newRow(qPrintable(fileStepName(step))) << step;
}

// A cut-off record would read as none, and the trial's files as nobody's: the one before stays.
void TestUpdateTrial::aRecordTheDiskRefusesLeavesTheOneBefore() {
    QFETCH(FileStep, step);
    swapIn();
    const QString record = trialRecordOf(m_app);
    const QByteArray before = readFile(record);
    QVERIFY(readTrialRecord(m_app));
    Platform full = platform();
    full.fileSteps = kelvane_test::stepsFailingAt(step, kelvane_test::noRoomAt(step));
    {
        ScopedPlatform scoped(std::move(full));
        QVERIFY(!startWatchingTrial(m_app, 60s));
    }
    QCOMPARE(readFile(record), before);
    QVERIFY(!QFileInfo::exists(record + QStringLiteral(".new")));
    const std::optional<TrialRecord> read = readTrialRecord(m_app);
    QVERIFY(read);
    QVERIFY(!read->started);
    // With room again the same call goes through.
    QVERIFY(startWatchingTrial(m_app, 60s));
    QVERIFY(readTrialRecord(m_app)->started);
}

void TestUpdateTrial::aNewProgramTheSystemHoldsIsMovedAside() {
    const AppClock::TestOverride clock(QDateTime::fromMSecsSinceEpoch(1717171717171, Qt::UTC));
    swapIn();
    watchedBy(true, Watcher::ended);
    // As Windows holds the program file of a process that is still on its way out.
    const QString held = m_app + "/kelvanetill.exe";
    Platform holding = platform();
    holding.removeFile = [held](const QString& path) {
        return !QFileInfo(path).absoluteFilePath().startsWith(held) && systemRemoveFile(path);
    };
    holding.replaceFile = [held](const QString& from, const QString& to) {
        return QFileInfo(to) != QFileInfo(held) && systemReplaceFile(from, to);
    };
    {
        ScopedPlatform scoped(std::move(holding));
        QCOMPARE(settleUpdateTrialIn(m_app, 25), TrialAtStart::putBack);
    }
    QCOMPARE(readFile(held), QByteArray("old exe"));
    QCOMPARE(readFile(held + ".old-1717171717171"), QByteArray("new exe"));
    QCOMPARE(recordedParkedFiles(m_app), QStringList{held + ".old-1717171717171"});
    // Once it has let go, the next start's sweep takes it.
    QCoro::waitFor(sweepUpdateLeftoversIn(m_app));
    QCOMPARE(contentsOf(m_app), m_before);
}

void TestUpdateTrial::theProgramIsNeverMissingWhileItGoesBack() {
    swapIn();
    watchedBy(true, Watcher::ended);
    // Power lost between deleting the new program and renaming the old one back would leave no
    // till to start: the old one must take the name in one step.
    const QString program = m_app + "/kelvanetill.exe";
    QStringList missingAt;
    Platform watching = platform();
    watching.removeFile = [program, &missingAt](const QString& path) {
        if (QFileInfo(path) == QFileInfo(program))
            missingAt << path;
        return systemRemoveFile(path);
    };
    {
        ScopedPlatform scoped(std::move(watching));
        QVERIFY(putBackTrial(m_app));
    }
    QCOMPARE(missingAt, QStringList());
    QCOMPARE(contentsOf(m_app), m_before);
}

void TestUpdateTrial::aPaintedWindowThatKeepsRunningTakesOver() {
    swapIn();
    QVERIFY(startWatchingTrial(m_app, 60s, 100ms));
    // Its watcher has seen the mark and gone.
    std::optional<TrialRecord> record = readTrialRecord(m_app);
    record->watcherId = endedProcessId();
    QVERIFY(writeTrialRecord(m_app, *record));
    ProviderContainer container;

    followUpdateTrialIn(container, TrialAtStart::onTrial, m_app);
    QCOMPARE(container.read(updateNoticeProvider), std::optional<UpdateNotice>());
    QVERIFY(updateOnTrial(m_app));
    QWidget window;
    window.resize(200, 100);
    window.show();

    const UpdateNotice done{false, QStringLiteral("Updated to ") + QString::fromUtf8(kAppVersion) +
                                       QStringLiteral(" successfully")};
    QTRY_COMPARE(container.read(updateNoticeProvider), std::optional<UpdateNotice>(done));
    // Only the new build is left.
    QCOMPARE(contentsOf(m_app), newBuild());
}

void TestUpdateTrial::aTillBackFromAFailedTrialSaysSoOnce() {
    QVERIFY(noteFailedUpdate({25, "1.0.25", false}));
    const UpdateNotice said{true, QStringLiteral("The new version could not be started. This till is back on ") +
                                      QString::fromUtf8(kAppVersion) +
                                      QStringLiteral(", and 1.0.25 (build 25) will not be offered again until "
                                                     "a newer release comes.")};
    {
        ProviderContainer container;
        followUpdateTrialIn(container, TrialAtStart::none, m_app);
        QCOMPARE(container.read(updateNoticeProvider), std::optional<UpdateNotice>(said));
    }
    ProviderContainer again;
    followUpdateTrialIn(again, TrialAtStart::none, m_app);
    QCOMPARE(again.read(updateNoticeProvider), std::optional<UpdateNotice>());
    // Still barred.
    QCOMPARE(failedUpdate().value_or(FailedUpdate{}).build, 25);
}

void TestUpdateTrial::theWatchPutsBackAProgramThatDoesNotReport_data() {
    QTest::addColumn<QStringList>("program");
    QTest::addColumn<QString>("why");
    QTest::newRow("ends at once") << QStringList{"/bin/true"} << "ended before it reported";
    QTest::newRow("never reports") << QStringList{"/bin/sleep", "30"} << "did not report within 1 s";
}

void TestUpdateTrial::theWatchPutsBackAProgramThatDoesNotReport() {
    QFETCH(QStringList, program);
    QFETCH(QString, why);
    swapIn();
    QVERIFY(startWatchingTrial(m_app, 300ms));
    const std::optional<qint64> running =
        systemStartDetachedProcess(program.first(), program.mid(1), m_root->path());
    QVERIFY(running);

    TrialWatch watch{m_app, *running, 300ms};
    const TrialOutcome outcome = QCoro::waitFor(watchUpdateTrial(watch));
    QVERIFY(!outcome.proven);
    QCOMPARE(outcome.why, why);
    QVERIFY(!processIsRunning(*running));
    QCOMPARE(contentsOf(m_app), m_before);
    QCOMPARE(failedUpdate().value_or(FailedUpdate{}).build, 25);
    // And the till starts again from its own path.
    QCOMPARE(m_restarted, QStringList{m_app + "/kelvanetill.exe"});
    QCOMPARE(outcome.restartedId, 4242);
}

KELVANE_TEST_MAIN(TestUpdateTrial)
#include "test_update_trial.moc"
