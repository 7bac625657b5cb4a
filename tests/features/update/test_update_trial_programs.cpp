// ctest-label: integration
// An update's trial with the real programs: this till copied into a program folder of its own, the
// demo's next build (1.0.25, build 25) swapped in by a zip and started on trial, and watched as the old
// till watches it once its own window has gone. The next build fails as KELVANE_NEXT_FAILS asks: it
// exits at once, crashes after its window painted, or hangs without painting; or it starts and runs.
// After a failure the folder is as it was, byte for byte, and the old till runs again and says why;
// after a good start only the new build is left, and it runs. The bounds are the tests' own, short.

#include "features/update/model/update_apply.h"
#include "features/update/model/update_hash.h"
#include "features/update/model/update_trial.h"
#include "platform/platform.h"
#include "support/network_guard.h"
#include "support/program_folder.h"
#include "support/zip_builder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "support/test_main.h"

namespace {

using namespace std::chrono_literals;
using program_folder::contentsOf;
using program_folder::readFile;
using program_folder::writeFile;

const QString kTill = QStringLiteral("kelvanetill");
// Long enough for a till to start on a loaded machine; a good start or a failure ends the wait early.
constexpr auto kRoomyBound = 60s;
// Far longer than the crash comes after the first paint.
constexpr auto kTestHealthyAfter = 2s;

QByteArray programBytes(const char* path) {
    QFile file(QString::fromUtf8(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every process whose program lies in the folder (under whatever name it has now).
QList<qint64> processesRunningFrom(const QString& folder) {
    QList<qint64> found;
    const QString inside = QFileInfo(folder).canonicalFilePath() + u'/';
    const QStringList ids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& id : ids) {
        bool number = false;
        const qint64 processId = id.toLongLong(&number);
        if (number && QFileInfo(QStringLiteral("/proc/") + id + QStringLiteral("/exe"))
                          .symLinkTarget()
                          .startsWith(inside) &&
            processIsRunning(processId))
            found << processId;
    }
    return found;
}

bool programIsRunnable(const QString& path) {
    return QFileInfo(path).permissions().testFlag(QFileDevice::ExeOwner);
}

} // namespace

class TestUpdateTrialPrograms : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void eachWayANewVersionFailsPutsTheOldTillBack_data();
    void eachWayANewVersionFailsPutsTheOldTillBack();
    void aNewVersionThatRunsTakesOver();
    void aTrialLeftUnwatchedIsPutBackByTheNextStart();

private:
    void swapInTheNextBuild(std::chrono::milliseconds bound);
    qint64 startTheFolder();
    QString logText() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_app;
    QMap<QString, QByteArray> m_before;
    QMap<QString, QByteArray> m_newBuild;
    std::unique_ptr<ScopedPlatform> m_platform;
};

void TestUpdateTrialPrograms::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_app = m_dir->filePath(QStringLiteral("program"));
    const QByteArray till = programBytes(KELVANE_TILL_PROGRAM);
    const QByteArray next = programBytes(KELVANE_NEXT_PROGRAM);
    QVERIFY(!till.isEmpty() && !next.isEmpty());
    writeFile(m_app + u'/' + kTill, till);
    QVERIFY(QFile(m_app + u'/' + kTill)
                .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    writeFile(m_app + "/libkelvane_extra.so", "the library of build 24");
    writeFile(m_app + "/notes.txt", "the cashier's own");
    m_before = contentsOf(m_app);
    m_newBuild = {{kTill, next},
                  {"libkelvane_extra.so", "the library of build 25"},
                  {"plugins/extra.so", "a plugin build 25 brings"},
                  {"notes.txt", "the cashier's own"}};

    // The tills started here talk to nothing but a loopback port where nothing listens, and keep
    // their log and preferences in the test's folder, which the test reads too.
    const QString data = m_dir->filePath(QStringLiteral("appdata"));
    qputenv("LOCALAPPDATA", QFile::encodeName(data));
    qputenv("KELVANE_API_HOST", kelvane_test::NoServerHosts::kHost);
    qputenv("KELVANE_UPDATE_HOST", kelvane_test::NoServerHosts::kHost);
    qputenv("KELVANE_CLOCK_HOST", kelvane_test::NoServerHosts::kHost);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("KELVANE_NEXT_FAILS");
    Platform bundle;
    bundle.localAppDataFolder = [data] { return data; };
    bundle.tempFolder = [this] { return m_dir->filePath(QStringLiteral("tmp")); };
    m_platform = std::make_unique<ScopedPlatform>(std::move(bundle));
}

void TestUpdateTrialPrograms::cleanup() {
    for (int round = 0; round < 50; ++round) {
        const QList<qint64> running = processesRunningFrom(m_app);
        if (running.isEmpty())
            break;
        for (const qint64 processId : running)
            killProcess(processId);
        QTest::qWait(100);
    }
    qunsetenv("KELVANE_NEXT_FAILS");
    m_platform.reset();
    m_dir.reset();
}

void TestUpdateTrialPrograms::swapInTheNextBuild(std::chrono::milliseconds bound) {
    const QString zip = m_dir->filePath(QStringLiteral("kelvane-1.0.25.zip"));
    QVERIFY(writeZip(zip, {{kTill, m_newBuild.value(kTill), false, false, 0755},
                           {"libkelvane_extra.so", m_newBuild.value("libkelvane_extra.so")},
                           {"plugins/extra.so", m_newBuild.value("plugins/extra.so")}}));
    QCoro::Task<AppliedUpdate> applying =
        applyZipUpdateIn(m_app, kTill, zip, sha256OfFileNow(zip).value_or(QString()), 25, "1.0.25");
    QCoro::waitFor(std::move(applying));
    QCOMPARE(readFile(m_app + u'/' + kTill), m_newBuild.value(kTill));
    QVERIFY(startWatchingTrial(m_app, bound, kTestHealthyAfter));
}

qint64 TestUpdateTrialPrograms::startTheFolder() {
    const std::optional<qint64> started = startDetachedProcess(m_app + u'/' + kTill, {}, m_app);
    return started.value_or(0);
}

QString TestUpdateTrialPrograms::logText() const {
    QFile log(m_dir->filePath(QStringLiteral("appdata/Kelvane POS/logs/kelvane-log.txt")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

void TestUpdateTrialPrograms::eachWayANewVersionFailsPutsTheOldTillBack_data() {
    QTest::addColumn<QByteArray>("fails");
    QTest::addColumn<std::chrono::milliseconds>("bound");
    QTest::addColumn<QString>("why");
    QTest::addColumn<bool>("ranOnTrial");
    QTest::newRow("exits at once") << QByteArray("exit") << std::chrono::milliseconds(kRoomyBound)
                                   << "ended before it reported" << false;
    QTest::newRow("crashes after its window shows") << QByteArray("crash")
                                                    << std::chrono::milliseconds(kRoomyBound)
                                                    << "ended before it reported" << true;
    QTest::newRow("hangs without painting") << QByteArray("hang") << std::chrono::milliseconds(3s)
                                            << "did not report within 3 s" << false;
}

void TestUpdateTrialPrograms::eachWayANewVersionFailsPutsTheOldTillBack() {
    QFETCH(QByteArray, fails);
    QFETCH(std::chrono::milliseconds, bound);
    QFETCH(QString, why);
    QFETCH(bool, ranOnTrial);
    qputenv("KELVANE_NEXT_FAILS", fails);
    swapInTheNextBuild(bound);
    const qint64 next = startTheFolder();
    QVERIFY(next > 0);

    const TrialOutcome outcome = QCoro::waitFor(watchUpdateTrial(TrialWatch{m_app, next, bound}));
    QVERIFY(!outcome.proven);
    QCOMPARE(outcome.why, why);
    QVERIFY(!processIsRunning(next));
    // Every file back as it was, byte for byte, the program runnable, nothing of build 25 left.
    QCOMPARE(contentsOf(m_app), m_before);
    QVERIFY(!QFileInfo::exists(m_app + "/plugins"));
    QVERIFY(programIsRunnable(m_app + u'/' + kTill));
    QCOMPARE(logText().contains("1.0.25 (build 25) is on trial"), ranOnTrial);

    // The old till starts again from the folder, and says why.
    QVERIFY(outcome.restartedId > 0);
    QTRY_VERIFY_WITH_TIMEOUT(
        logText().contains("told the cashier: The new version could not be started. This till is back on "
                           "1.0.23, and 1.0.25 (build 25) will not be offered again"),
        60000);
    QVERIFY(processIsRunning(outcome.restartedId));
    QCOMPARE(contentsOf(m_app), m_before);
    QCOMPARE(failedUpdate().value_or(FailedUpdate{}).build, 25);
}

void TestUpdateTrialPrograms::aNewVersionThatRunsTakesOver() {
    swapInTheNextBuild(kRoomyBound);
    const qint64 next = startTheFolder();
    QVERIFY(next > 0);

    const TrialOutcome outcome = QCoro::waitFor(watchUpdateTrial(TrialWatch{m_app, next, kRoomyBound}));
    QVERIFY2(outcome.proven, qPrintable(outcome.why));
    QCOMPARE(outcome.restartedId, 0);
    // Only the new build is left, and it is the till that runs.
    QTRY_COMPARE_WITH_TIMEOUT(contentsOf(m_app), m_newBuild, 30000);
    QVERIFY(programIsRunnable(m_app + u'/' + kTill));
    QVERIFY(processIsRunning(next));
    QCOMPARE(processesRunningFrom(m_app), QList<qint64>{next});
    QTRY_VERIFY(logText().contains("Updated to 1.0.25 successfully"));
    QVERIFY(!failedUpdate());
}

void TestUpdateTrialPrograms::aTrialLeftUnwatchedIsPutBackByTheNextStart() {
    swapInTheNextBuild(kRoomyBound);
    // The old till that watched died with the machine; the cashier starts the till again.
    std::optional<TrialRecord> record = readTrialRecord(m_app);
    QVERIFY(record);
    record->bootId = "before the power cut";
    QVERIFY(writeTrialRecord(m_app, *record));
    const qint64 next = startTheFolder();
    QVERIFY(next > 0);

    // The new build puts the earlier files back before it shows anything, and the old till starts
    // in its place and says so.
    QTRY_VERIFY_WITH_TIMEOUT(!processIsRunning(next), 60000);
    QCOMPARE(contentsOf(m_app), m_before);
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains("told the cashier: The new version could not be started."),
                             60000);
    QCOMPARE(processesRunningFrom(m_app).size(), 1);
    QCOMPARE(contentsOf(m_app), m_before);
}

KELVANE_TEST_GUILESS_MAIN(TestUpdateTrialPrograms)
#include "test_update_trial_programs.moc"
