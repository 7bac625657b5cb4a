// ctest-label: integration
// The update service against the fake update server: what each answer of the manifest makes of the
// state, the automatic retries, downloading, verifying and keeping a release's file, and installing it
// (the zip swapped in, or a stand-in installer run) with the countdown and the restart.

#include "core/api/http_client.h"
#include "core/reusable_widget/close_guard.h"
#include "core/state/provider.h"
#include "core/state/timer_source.h"
#include "core/support/async_runner.h"
#include "core/window/window_control_provider.h"
#include "features/update/model/update_apply.h"
#include "features/update/model/update_hash.h"
#include "features/update/model/update_notifier.h"
#include "features/update/model/update_sweep.h"
#include "features/update/model/update_trial.h"
#include "platform/memory_preference_store.h"
#include "platform/platform.h"
#include "support/caught.h"
#include "support/fake_server.h"
#include "support/fake_window_control.h"
#include "support/zip_builder.h"

#include <QDirIterator>
#include <QMap>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "support/test_main.h"

namespace {

using namespace std::chrono_literals;

// Runs the update service against a local fake server and checks the state, the files on disk and
// the programs started after each step. startService() builds a Platform whose process and file
// functions report to a shared Asked record, then a container whose timers move only when a test
// advances them. A test usually offers a release on the server, calls check(), download() and
// install() in that order, and reads state() after each. Countdown, relaunch and process exit are
// observed through the manual timers, the Asked record and the recorded exit codes. cleanup()
// takes everything down again, the container first.
const QString kManifestPath = QStringLiteral("/updates/pos/manifest.json");
const QString kCheckFailed = QStringLiteral("Could not check for updates. Is this machine online?");
const QString kMismatch =
    QStringLiteral("The download did not match what the server published, so it was thrown away. Try again.");
const QString kNotSaved = QStringLiteral("The download could not be saved on this machine.");
const QString kNoFile =
    QStringLiteral("This release was published without a file this machine can use. Tell the owner.");
const QString kGone = QStringLiteral("The downloaded update is gone. Download it again.");
const QString kNotPutInPlace = QStringLiteral(
    "The update could not be put in place, so nothing was changed. Close the app fully and try again.");
const QString kNotStarted = QStringLiteral("The installer could not be started. Try again.");
const QString kRefused = QStringLiteral(
    "Windows did not let the installer run. Press Update again and choose Yes when Windows asks.");
const QString kRelaunchFailed =
    QStringLiteral("The new version could not be started. Press Update to try again.");
const QString kStillInstalling =
    QStringLiteral("The installer is still running. Let it finish, then close the till and open it again.");
// Compared as an ordered list, so an added, missing or moved switch fails the installer tests.
const QStringList kSwitches{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/NOCLOSEAPPLICATIONS",
                            "/launch=0"};

// How the stand-in installer's first start goes, and what the elevated start then gives.
enum class FirstStart { runs, needsElevation, notStarted, timedOut, crashed };
// With refused or timedOut no program is run; elevatedStart() only answers as if.
enum class Elevated { runs, refused, timedOut };

// What the platform was asked to do during a test.
struct Asked {
    FirstStart first = FirstStart::runs;
    Elevated elevated = Elevated::runs;
    // When false, a detached start reports no process id, which the service has to take as a
    // failed relaunch.
    bool detachedStarts = true;
    bool realStarts = false;         // start the program for real
    bool parkedStayParked = false;   // the parked original cannot be renamed back, as for a locked folder
    // While this is 0, the timed-out answer names no process whose end could be noticed.
    qint64 leftRunningId = 0;        // the process id of an installer left running at its limit
    QList<QStringList> elevatedRuns; // program, then its arguments
    QStringList detached;            // programs started detached
    // Counts attempts: the program is noted before the outcome is chosen, so one that is "not
    // started" is listed too.
    QStringList ran;                 // programs run to their end (or their time limit)
};

// The parameters are taken by value because a coroutine may be resumed after its caller's
// variables are gone. The shared pointer keeps the record alive for the same reason.
QCoro::Task<ProcessResult> firstStart(std::shared_ptr<Asked> asked, QString program, QStringList arguments,
                                      std::chrono::milliseconds timeout) {
    ProcessResult result;
    asked->ran << program;
    switch (asked->first) {
    case FirstStart::runs:
        // The one outcome in which the program really runs; the others just fill in a result.
        co_return co_await systemRunProcess(program, arguments, timeout);
    case FirstStart::needsElevation:
        // What Windows answers an installer that wants administrator rights (error 740); it cannot
        // happen here, so the platform says it.
        result.needsElevation = true;
        break;
    // The result stays as constructed, with no flag set to say that the program started.
    case FirstStart::notStarted:
        break;
    // Nothing is left running by this answer itself. A test that needs a live process starts one
    // and puts its id into leftRunningId.
    case FirstStart::timedOut:
        result.started = true;
        result.timedOut = true;
        result.processId = asked->leftRunningId;
        break;
    case FirstStart::crashed:
        result.started = true;
        result.crashed = true;
        break;
    }
    co_return result;
}

// Takes its parameters by value, as firstStart() does. The call is recorded before the outcome is
// decided, so a refused prompt is still counted as one request.
QCoro::Task<ProcessResult> elevatedStart(std::shared_ptr<Asked> asked, QString program, QStringList arguments,
                                         std::chrono::milliseconds timeout) {
    asked->elevatedRuns << (QStringList{program} + arguments);
    ProcessResult result;
    // Refusal is a result in which started was not set, which sets it apart from a run that failed
    // with an exit code.
    if (asked->elevated == Elevated::refused)
        co_return result;
    if (asked->elevated == Elevated::timedOut) {
        result.started = true;
        result.timedOut = true;
        co_return result;
    }
    co_return co_await systemRunProcess(program, arguments, timeout);
}

QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Wrapped in a list before parsing, so that the value itself may be an object or a list. "[1]"
// comes back as a list with one number.
QJsonValue parsed(const QString& text) {
    return QJsonDocument::fromJson(("[" + text + "]").toUtf8()).array().at(0);
}

} // namespace

// Groups the tests with the helpers they share. The usual order is startService(), then one of the
// ready helpers, which leaves a verified file in the ready phase, then install() and the checks on
// what became of it.
class TestUpdateNotifier : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void answers_data();
    void answers();
    void requestCarriesTheAppAndNoSignIn();
    void separateUpdateHostIsUsedWhenSet();
    void nothingNewerDropsAnOffer();
    void sameBuildWhenReadyKeepsItsFile();
    void notFoundKeepsAnOfferAndClearsItsError();
    void automaticFailuresRetryThreeTimes();
    void serverBackOnlineChecks();
    void downloadVerifiesAndKeepsTheFile();
    void mismatchDeletesTheFile();
    void aDownloadCutShortIsAStoppedDownload();
    void verifiedFileIsUsedAgain();
    void cancelRemovesThePartialFile();
    void unknownLengthReportsNoShare();
    void newerBuildStopsTheDownload();
    void unusableDownloadFolderFails();
    void buildFolderTakesTheInstaller();
    void changedZipIsNotUnpacked();
    void appliesADownloadedRelease();
    void refusesADownloadedTraversal();

    void installerExitCodes_data();
    void installerExitCodes();
    void elevatedInstaller_data();
    void elevatedInstaller();
    void installerThatDoesNotRun_data();
    void installerThatDoesNotRun();
    void installerSwappedAfterTheCheckIsNotRun();
    void changedInstallerIsNotRun();
    void goneFileIsOfferedAgain();
    void swappedZipCountsDownAndRestarts();
    void restartNowDuringTheCountdown();
    void failedRelaunchKeepsTheTillRunning();
    void restartRunsTheUnpackedProgram();
    void newProgramThatCannotStartLeavesTheFolderAsItWas();
    void secondUpdateAfterAFailedRestartKeepsTheOriginal();
    void failedSwapKeepsTheFile();
    void closingDuringTheCountdownPutsTheFilesBack();
    void aSecondPressLeavesARunningInstallerAlone();
    void aSecondPressRunsAgainOnceTheInstallerHasEnded();
    void aBuildThatCouldNotStartIsNotOfferedAgain_data();
    void aBuildThatCouldNotStartIsNotOfferedAgain();

private:
    QMap<QString, QByteArray> snapshot(const QString& folder);
    // The SHA-256 of every file under the folder, by relative path.
    QMap<QString, QString> hashes(const QString& folder);
    // A zip of these entries offered as build 25, downloaded and verified.
    void readyRelease(const QList<ZipEntry>& entries);
    void startService(const QString& programFolder = {}, bool firstAnswer = true);
    // The stand-in installer offered as build 25's installer, downloaded and verified.
    void readyInstaller(int exitCode, bool placesTheProgram = false);
    // A zip with the program offered as build 25, downloaded and verified.
    void readyZip();
    QStringList installerRuns() const;
    // A file in a folder of the temporary folder that only this user may enter, named as the download.
    bool isPrivateCopyOfTheDownload(const QString& path) const;
    // Where a per-user installer would put the program. After an install that filled this path,
    // the restart must start it instead of the running copy.
    QString installedProgram() const { return m_dir->filePath("Programs/Kelvane POS/kelvanetill.exe"); }
    // Looked up through the container on each call, so a test that replaces m_container goes on
    // with the new service.
    UpdateNotifier& service() { return m_container->notifier(updateProvider); }
    const UpdateState& state() { return m_container->read(updateProvider); }
    void setManifest(const QJsonValue& manifest, int status = 200, bool hold = false);
    // Uploads the file and offers it as build `build`'s zip.
    QJsonObject offerZip(int build, const QString& name, const QByteArray& bytes, bool hold = false,
                         bool chunked = false, bool withSize = true);
    int manifestRequests();
    QString downloads() const { return m_dir->filePath("tmp/kelvanetill-updates"); }
    // Hidden files are listed too, so a partial file left behind cannot go unnoticed.
    QStringList downloadedFiles() const { return QDir(downloads()).entryList(QDir::Files | QDir::Hidden); }

    FakeServer m_server;
    // Shared with the platform's functions, which hold their own pointer to it. A test may change
    // its answers at any time, also between two installs.
    std::shared_ptr<Asked> m_asked;
    // Created in init() and not in startService(), so a test can store something before the
    // service begins.
    std::shared_ptr<MemoryPreferenceStore> m_preferences;
    UpdateState m_firstState; // as the service began
    FakeWindowControl m_window;
    // Filled by the exit handler from init(). The test process goes on where the till would have
    // ended.
    QList<int> m_exits;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScopedPlatform> m_platform;
    // The container holds a plain pointer to this, so it must outlive the container.
    std::unique_ptr<ManualTimerSource> m_timers;
    std::unique_ptr<ProviderContainer> m_container;
};

void TestUpdateNotifier::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    // Only the restaurant server's host: the updates come from it.
    m_server.applyToEnvironment();
    qunsetenv("KELVANE_UPDATE_HOST");
}

void TestUpdateNotifier::init() {
    // Manifest, files and recorded requests of the previous test would otherwise answer this one.
    QVERIFY(m_server.reset());
    m_dir = std::make_unique<QTemporaryDir>();
    m_asked = std::make_shared<Asked>();
    m_preferences = std::make_shared<MemoryPreferenceStore>();
    m_exits.clear();
    m_window.log.clear();
    setProcessExitHandler([this](int code) { m_exits << code; });
    qputenv("KELVANE_FAKE_INSTALLER_LOG", QFile::encodeName(m_dir->filePath("installer.log")));
    // Environment variables survive from test to test, so a place or an exit code set by
    // readyInstaller() has to be removed here.
    qunsetenv("KELVANE_FAKE_INSTALLER_PLACE");
    qunsetenv("KELVANE_FAKE_INSTALLER_EXIT");
}

void TestUpdateNotifier::cleanup() {
    setProcessExitHandler({});
    // The container goes first because ending the service can still touch timers, platform and
    // files; closing during a countdown, for one, puts the old program back. The folder goes last,
    // since the platform's paths point into it.
    m_container.reset();
    m_timers.reset();
    m_platform.reset();
    m_dir.reset();
}

// With firstAnswer the method waits until the first check has ended as up to date. Tests that want
// that check to fail, or to find no server, pass false and wait by themselves.
void TestUpdateNotifier::startService(const QString& programFolder, bool firstAnswer) {
    const QString folder = programFolder.isEmpty() ? m_dir->filePath("app") : programFolder;
    QDir().mkpath(folder);
    QFile program(folder + "/kelvanetill.exe");
    // Opening for writing creates the program as an empty file. That is why a later swap parks an
    // empty kelvanetill.exe.old unless the test wrote content of its own.
    QVERIFY(program.open(QIODevice::WriteOnly));
    Platform platform;
    platform.runningProgramPath = [path = program.fileName()] { return path; };
    platform.tempFolder = [tmp = m_dir->filePath("tmp")] { return tmp; };
    platform.perUserInstallPath = [this] { return installedProgram(); };
    // The lambda is no coroutine itself. It hands its values to one that owns them, because the
    // captures of a coroutine lambda would be lost together with the lambda.
    platform.runProcess = [asked = m_asked](QString program, QStringList arguments,
                                            std::chrono::milliseconds timeout) {
        return firstStart(asked, std::move(program), std::move(arguments), timeout);
    };
    platform.runElevated = [asked = m_asked](QString program, QStringList arguments,
                                             std::chrono::milliseconds timeout) {
        return elevatedStart(asked, std::move(program), std::move(arguments), timeout);
    };
    platform.startDetachedProcess = [asked = m_asked](const QString& program, const QStringList& arguments,
                                                      const QString& folder) -> std::optional<qint64> {
        // Noted before the outcome, so failed relaunches count as well.
        asked->detached << program;
        if (asked->realStarts)
            return systemStartDetachedProcess(program, arguments, folder);
        // An arbitrary process id for a start that did not happen.
        // swappedZipCountsDownAndRestarts() looks for the same number in the trial watch.
        return asked->detachedStarts ? std::optional<qint64>(4242) : std::nullopt;
    };
    platform.preferenceStore = m_preferences;
    platform.renameFile = [asked = m_asked](const QString& from, const QString& to) {
        // Only moves away from a parked .exe.old are refused. Parking the original still works, so
        // an update can go in but cannot be undone.
        if (asked->parkedStayParked && from.endsWith(QLatin1String(".exe.old")))
            return false;
        return systemRenameFile(from, to);
    };
    // Refuses the same moves as renameFile, so the original cannot come back by this route either.
    platform.replaceFile = [asked = m_asked](const QString& from, const QString& to) {
        if (asked->parkedStayParked && from.endsWith(QLatin1String(".exe.old")))
            return false;
        return systemReplaceFile(from, to);
    };
    // Has to be in force before the container is built and the state is first read.
    m_platform = std::make_unique<ScopedPlatform>(std::move(platform));
    m_timers = std::make_unique<ManualTimerSource>();
    m_container = std::make_unique<ProviderContainer>(std::vector<Override>{}, m_timers.get());
    // The service reaches the window through this provider. The fake one logs calls such as
    // "hide", by which tests see whether the till was about to leave.
    m_container->set(windowControlProvider, QPointer<WindowControl>(&m_window));
    QCOMPARE(state().phase, UpdatePhase::idle);
    // A copy, because the first check below changes the state. It lets a test see what the service
    // said before any answer.
    m_firstState = state();
    // The first check, once the service has started; the demo server has nothing newer.
    m_timers->advance(0ms);
    if (firstAnswer)
        QTRY_COMPARE(state().phase, UpdatePhase::upToDate);
}

// With hold the server keeps its answer back until it is told to release it, so a test can do
// other things while a check is under way.
void TestUpdateNotifier::setManifest(const QJsonValue& manifest, int status, bool hold) {
    bool ok = false;
    m_server.control("POST", "/update/manifest", {{"manifest", manifest}, {"status", status}, {"hold", hold}},
                     &ok);
    QVERIFY2(ok, qPrintable(m_server.errorString()));
}

// The digest in the manifest is computed from the same bytes, so the release verifies unless a
// test changes the returned manifest and sets it again.
QJsonObject TestUpdateNotifier::offerZip(int build, const QString& name, const QByteArray& bytes, bool hold,
                                         bool chunked, bool withSize) {
    bool ok = false;
    m_server.control("POST", "/update/file",
                     {{"name", name},
                      {"base64", QString::fromLatin1(bytes.toBase64())},
                      {"hold", hold},
                      {"chunked", chunked}},
                     &ok);
    QJsonObject manifest{{"build", build},
                         {"version", QStringLiteral("1.0.%1").arg(build)},
                         {"zipUrl", "https://" + m_server.apiHost() + "/updates/pos/" + name},
                         {"zipSha256", sha256(bytes)}};
    // Without zipSize, and with a chunked answer, neither the manifest nor the transfer tells the
    // total length.
    if (withSize)
        manifest.insert("zipSize", bytes.size());
    setManifest(manifest);
    return manifest;
}

// Counts since the server's record was last cleared, so tests usually compare with an earlier
// count.
int TestUpdateNotifier::manifestRequests() {
    int count = 0;
    for (const RecordedRequest& request : m_server.requests())
        count += request.path == kManifestPath ? 1 : 0;
    return count;
}

void TestUpdateNotifier::answers_data() {
    QTest::addColumn<QString>("manifest");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<UpdatePhase>("phase");
    QTest::addColumn<int>("offeredBuild"); // 0: none
    QTest::addColumn<QString>("error");

    // A file entry with a well-formed digest. The address is never fetched, since these rows only
    // check and do not download.
    const QString file = R"("zipUrl":"https://u.example/k.zip","zipSha256":")" + QString(64, u'a') + "\"";
    QTest::newRow("newer") << "{\"build\":25," + file + "}" << 200 << false << UpdatePhase::available << 25
                           << "";
    // 24 is the build the till reports as its own, so an equal number is not newer.
    QTest::newRow("build 24") << "{\"build\":24," + file + "}" << 200 << true << UpdatePhase::upToDate << 0
                              << "";
    // The address is relative and has no digest, so the release has no usable file and is treated
    // as no news despite its higher build.
    QTest::newRow("no usable file") << R"({"build":30,"zipUrl":"k.zip"})" << 200 << true
                                    << UpdatePhase::upToDate << 0 << "";
    // A check that the user asked for reports its failure and leaves the phase idle.
    QTest::newRow("build 25 as text, manual")
        << "{\"build\":\"25\"," + file + "}" << 200 << true << UpdatePhase::idle << 0 << kCheckFailed;
    // The same answer to an automatic check stays silent, and the phase remains what the first
    // check made it.
    QTest::newRow("build 25 as text, automatic")
        << "{\"build\":\"25\"," + file + "}" << 200 << false << UpdatePhase::upToDate << 0 << "";
    QTest::newRow("server error, manual") << "{}" << 503 << true << UpdatePhase::idle << 0 << kCheckFailed;
    // A missing manifest means that nothing was published. It is no error, even for a manual
    // check.
    QTest::newRow("not found") << "{}" << 404 << true << UpdatePhase::upToDate << 0 << "";
    QTest::newRow("a list") << "[1]" << 200 << true << UpdatePhase::upToDate << 0 << "";
}

void TestUpdateNotifier::answers() {
    QFETCH(QString, manifest);
    QFETCH(int, status);
    QFETCH(bool, manual);
    QFETCH(UpdatePhase, phase);
    QFETCH(int, offeredBuild);
    QFETCH(QString, error);

    startService();
    // Set by the first check, which startService() has waited for, so the optional has a value.
    const QDateTime before = *state().lastChecked;
    setManifest(parsed(manifest), status);
    QCoro::waitFor(service().check(manual));
    QCOMPARE(state().phase, phase);
    // 0 stands for no manifest, matching the column of expected builds.
    QCOMPARE(state().manifest ? int(state().manifest->build) : 0, offeredBuild);
    QCOMPARE(state().error.value_or(QString()), error);
    QVERIFY(state().lastChecked >= before);
}

void TestUpdateNotifier::requestCarriesTheAppAndNoSignIn() {
    startService();
    const auto requests = m_server.requests();
    QVERIFY(!requests.isEmpty());
    // Refers into the local list above, which has to live as long as this is used.
    const RecordedRequest& asked = requests.last();
    QCOMPARE(asked.path, kManifestPath);
    QCOMPARE(asked.header("x-app-version"), QStringLiteral("1.0.23"));
    QCOMPARE(asked.header("x-app-build"), QStringLiteral("24"));
    QCOMPARE(asked.header("cache-control"), QStringLiteral("no-cache"));
    // The update request must not carry the till's sign-in or its device id, because it goes to a
    // plain file address and not to the API.
    QVERIFY(!asked.headers.contains("authorization"));
    QVERIFY(!asked.headers.contains("x-device-id"));
    // Asked of the restaurant server's host, outside its API.
    QCOMPARE(asked.server, QStringLiteral("https"));
    QCOMPARE(updateManifestUrl(), "https://" + m_server.apiHost() + kManifestPath);
}

void TestUpdateNotifier::separateUpdateHostIsUsedWhenSet() {
    qputenv("KELVANE_UPDATE_HOST", "127.0.0.1:1"); // nothing listens there
    // The first answer is not awaited: this host refuses the connection, so the phase would never
    // become upToDate.
    startService({}, false);
    QCoro::waitFor(service().check(true));
    // Removed before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the variable set for later tests.
    qunsetenv("KELVANE_UPDATE_HOST");
    QCOMPARE(state().phase, UpdatePhase::idle);
    QCOMPARE(state().error.value_or(QString()), kCheckFailed);
    // The fake server was not asked either, so there is no falling back to the restaurant server's
    // host.
    QCOMPARE(manifestRequests(), 0);
}

void TestUpdateNotifier::nothingNewerDropsAnOffer() {
    startService();
    offerZip(25, "k25.zip", "zip bytes");
    QCoro::waitFor(service().check(false));
    QCoro::waitFor(service().download());
    QCOMPARE(state().phase, UpdatePhase::ready);

    // The file entry is well formed, so it is the build number alone that makes this no offer.
    // Manifest, file and method must all go with it.
    setManifest(
        QJsonObject{{"build", 24}, {"zipUrl", "https://u.example/k.zip"}, {"zipSha256", QString(64, u'a')}});
    QCoro::waitFor(service().check(false));
    QCOMPARE(state().phase, UpdatePhase::upToDate);
    QVERIFY(!state().manifest);
    QVERIFY(!state().file);
    QVERIFY(!state().method);
}

void TestUpdateNotifier::sameBuildWhenReadyKeepsItsFile() {
    startService();
    offerZip(25, "k25.zip", "zip bytes");
    QCoro::waitFor(service().check(false));
    QCoro::waitFor(service().download());
    QCOMPARE(state().phase, UpdatePhase::ready);
    const auto file = state().file;

    // An automatic check that finds the same build must not throw away a verified download.
    QCoro::waitFor(service().check(false));
    QCOMPARE(state().phase, UpdatePhase::ready);
    QCOMPARE(state().file, file);

    // A manual check offers the release afresh: the phase goes back to available and the file is
    // forgotten, though the build is the same.
    QCoro::waitFor(service().check(true));
    QCOMPARE(state().phase, UpdatePhase::available);
    QVERIFY(!state().file);
    QCOMPARE(state().manifest->build, 25);
}

void TestUpdateNotifier::notFoundKeepsAnOfferAndClearsItsError() {
    startService();
    QJsonObject manifest = offerZip(25, "k25.zip", "zip bytes");
    // Well-formed but wrong for these bytes, which brings the service into the failed phase with
    // an error.
    manifest.insert("zipSha256", QString(64, u'0'));
    setManifest(manifest);
    QCoro::waitFor(service().check(false));
    QCoro::waitFor(service().download());
    QCOMPARE(state().phase, UpdatePhase::failed);
    QCOMPARE(state().error.value_or(QString()), kMismatch);

    // Not found is no news about the offer, so phase and build stay. Only the old error text is
    // removed.
    setManifest(QJsonObject{}, 404);
    QCoro::waitFor(service().check(false));
    QCOMPARE(state().phase, UpdatePhase::failed);
    QCOMPARE(state().manifest->build, 25);
    QVERIFY(!state().error);
}

void TestUpdateNotifier::automaticFailuresRetryThreeTimes() {
    setManifest(QJsonObject{}, 503);
    startService({}, false);
    QTRY_COMPARE(m_timers->pendingCount(), 2); // the periodic check and the first retry
    QCOMPARE(manifestRequests(), 1);

    int asked = 1;
    // The first request plus one per delay makes four. Stopping one second short of each delay
    // shows that the retry does not come early.
    for (const auto delay : {15s, 45s, 120s}) {
        m_timers->advance(delay - 1s);
        QCOMPARE(m_timers->pendingCount(), 2);
        m_timers->advance(1s);
        ++asked;
        // The timer only starts the request. Its arrival and the failed answer take turns of the
        // event loop, so both are polled for.
        QTRY_COMPARE(manifestRequests(), asked);
        // Request four is the last retry. What is scheduled after it is checked below, where a
        // further failure leaves just the periodic check.
        if (asked < 4)
            QTRY_COMPARE(m_timers->pendingCount(), 2);
    }
    // A fifth failure in a row schedules nothing more.
    QCoro::waitFor(service().check(false));
    QCOMPARE(m_timers->pendingCount(), 1);
    QCOMPARE(state().phase, UpdatePhase::idle);
    QVERIFY(!state().error);

    // An answer that cannot be read sets the count back, so it is asked again every 15 s.
    setManifest(QJsonObject{{"build", "25"}});
    QCoro::waitFor(service().check(false));
    QCOMPARE(m_timers->pendingCount(), 2);
    asked = manifestRequests();
    // Two rounds at the same 15 s show that the delay does not grow to 45 s for unreadable
    // answers.
    for (int round = 0; round < 2; ++round) {
        m_timers->advance(15s);
        ++asked;
        QTRY_COMPARE(manifestRequests(), asked);
        QTRY_COMPARE(m_timers->pendingCount(), 2);
    }
}

void TestUpdateNotifier::serverBackOnlineChecks() {
    startService();
    const int before = manifestRequests();
    // The check comes from the change from offline to online, and one such change must cause
    // exactly one request.
    m_container->set(serverOnlineProvider, false);
    m_container->set(serverOnlineProvider, true);
    QTRY_COMPARE(manifestRequests(), before + 1);
}

void TestUpdateNotifier::downloadVerifiesAndKeepsTheFile() {
    startService();
    // Repeated content is enough here, since the transfer and the digest depend only on the bytes
    // and their number.
    const QByteArray bytes(300 * 1024, 'z');
    offerZip(25, "kelvane-25.zip", bytes);
    QCoro::waitFor(service().check(false));
    QCOMPARE(state().phase, UpdatePhase::available);

    QCoro::waitFor(service().download());
    QCOMPARE(state().phase, UpdatePhase::ready);
    QCOMPARE(state().method, UpdateMethod::copy);
    QCOMPARE(state().progress, 1.0);
    QCOMPARE(state().received, bytes.size());
    QCOMPARE(state().file.value_or(QString()), downloads() + "/kelvane-25.zip");
    // The folder holds the finished file alone, under the name from the address, with no partial
    // file beside it.
    QCOMPARE(downloadedFiles(), QStringList{"kelvane-25.zip"});
    QCOMPARE(sha256OfFileNow(*state().file), sha256(bytes));
}

void TestUpdateNotifier::mismatchDeletesTheFile() {
    startService();
    QJsonObject manifest = offerZip(25, "k25.zip", "zip bytes");
    // The size in the manifest is still right, so it is the digest that has to catch this file.
    manifest.insert("zipSha256", sha256("other bytes"));
    setManifest(manifest);
    QCoro::waitFor(service().check(false));
    QCoro::waitFor(service().download());
    QCOMPARE(state().phase, UpdatePhase::failed);
    QCOMPARE(state().error.value_or(QString()), kMismatch);
    QVERIFY(!state().file);
    QCOMPARE(downloadedFiles(), QStringList());
}

// The server announced the whole file and sent half: the transfer stopped, it is no wrong file.
void TestUpdateNotifier::aDownloadCutShortIsAStoppedDownload() {
    startService();
    const QByteArray bytes = QByteArray(256 * 1024, 'z');
    bool ok = false;
    // Uploaded directly because offerZip() has no parameter for "cut".
    m_server.control("POST", "/update/file",
                     {{"name", "k25.zip"}, {"base64", QString::fromLatin1(bytes.toBase64())}, {"cut", true}},
                     &ok);
    QVERIFY(ok);
    // Digest and size describe the whole file, so half of it would also fail verification. The
    // test expects the message about the connection instead of the one about a mismatch.
    setManifest(QJsonObject{{"build", 25},
                            {"version", "1.0.25"},
                            {"zipUrl", "https://" + m_server.apiHost() + "/updates/pos/k25.zip"},
                            {"zipSha256", sha256(bytes)},
                            {"zipSize", bytes.size()}});
    QCoro::waitFor(service().check(false));
    QCoro::waitFor(service().download());
    QCOMPARE(state().phase, UpdatePhase::failed);
    QCOMPARE(state().error.value_or(QString()),
             QStringLiteral("The download stopped. Check the connection and try again."));
    QVERIFY(!state().file);
    QCOMPARE(downloadedFiles(), QStringList());
}

void TestUpdateNotifier::verifiedFileIsUsedAgain() {
    startService();
    offerZip(25, "k25.zip", "zip bytes");
    QCoro::waitFor(service().check(false));
    QCoro::waitFor(service().download());
    QCOMPARE(state().phase, UpdatePhase::ready);

    // The next run finds the file where it left it.
    m_container = std::make_unique<ProviderContainer>(std::vector<Override>{}, m_timers.get());
    QCoro::waitFor(service().check(false));
    // Cleared after the check, so that whatever is recorded from here on belongs to the download.
    QVERIFY(m_server.clearRequests());
    QCoro::waitFor(service().download());
    QCOMPARE(state().phase, UpdatePhase::ready);
    QCOMPARE(state().progress, 1.0);
    // Ready without a single request: the file on disk matched the digest and was taken as it was.
    QVERIFY(m_server.requests().isEmpty());
}

void TestUpdateNotifier::cancelRemovesThePartialFile() {
    startService();
    // Held by the server partway through, so the download cannot finish before it is cancelled.
    offerZip(25, "k25.zip", QByteArray(512 * 1024, 'h'), true);
    QCoro::waitFor(service().check(false));
    // Started without waiting for it. Waiting would block on the held transfer and the cancel
    // below would never be reached.
    runDetached(service().download(), "download");
    QTRY_VERIFY2(
        state().phase == UpdatePhase::downloading && state().received > 0,
        qPrintable(QStringLiteral("phase %1, received %2").arg(int(state().phase)).arg(state().received)));
    QVERIFY(state().progress > 0.0);

    service().cancelDownload();
    // Cancelling takes effect when the transfer unwinds, so the phase is polled. It returns to
    // available with no error, as stopping was the user's choice.
    QTRY_COMPARE(state().phase, UpdatePhase::available);
    QCOMPARE(state().progress, 0.0);
    QVERIFY(!state().error);
    QCOMPARE(downloadedFiles(), QStringList());
}

void TestUpdateNotifier::unknownLengthReportsNoShare() {
    startService();
    // Held, chunked and without a size in the manifest, so the total is unknown from either
    // source.
    offerZip(25, "k25.zip", QByteArray(512 * 1024, 'h'), true, true, false);
    QCoro::waitFor(service().check(false));
    runDetached(service().download(), "download");
    QTRY_VERIFY(state().phase == UpdatePhase::downloading && state().received > 0);
    // Bytes have arrived, but without a total there is no share to give, and progress stays 0
    // instead of being guessed.
    QCOMPARE(state().progress, 0.0);
    service().cancelDownload();
    QTRY_COMPARE(state().phase, UpdatePhase::available);
}

void TestUpdateNotifier::newerBuildStopsTheDownload() {
    startService();
    const QJsonObject current = offerZip(25, "k25.zip", QByteArray(512 * 1024, 'h'), true);
    QCoro::waitFor(service().check(false));
    // A check whose answer is held back until the download runs.
    setManifest(current, 200, true);
    const int before = manifestRequests();
    runDetached(service().check(false), "check");
    // The check has to be waiting at the server before the download starts; otherwise it could
    // finish first and nothing would overlap.
    QTRY_COMPARE(manifestRequests(), before + 1);
    runDetached(service().download(), "download");
    QTRY_VERIFY(state().phase == UpdatePhase::downloading && state().received > 0);

    // Build 26 under the same file name: build 25's bytes must not become its download.
    QJsonObject newer = offerZip(26, "k25.zip", "build 26 bytes");
    setManifest(newer, 200, true);
    bool ok = false;
    m_server.control("POST", "/update/release", {}, &ok);
    QVERIFY(ok);
    QTRY_VERIFY(state().manifest && state().manifest->build == 26);
    QCOMPARE(state().phase, UpdatePhase::available);
    QTRY_COMPARE(downloadedFiles(), QStringList());
    // Checked again once the partial file is gone: the end of the stopped download must not turn
    // the new offer into a failure.
    QCOMPARE(state().phase, UpdatePhase::available);
    QCOMPARE(state().progress, 0.0);
    QVERIFY(!state().error);

    QCoro::waitFor(service().download());
    QCOMPARE(state().phase, UpdatePhase::ready);
    // The digest has to be build 26's, which proves that neither a finished nor a partial file of
    // build 25 was reused under the shared name.
    QCOMPARE(sha256OfFileNow(*state().file).value_or(QString()), newer.value("zipSha256").toString());
}

void TestUpdateNotifier::unusableDownloadFolderFails() {
    startService();
    // The download folder lies below this path and cannot be created while a plain file is in its
    // place.
    QFile blocker(m_dir->filePath("tmp"));
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the temporary folder should be
    offerZip(25, "k25.zip", "zip bytes");
    QCoro::waitFor(service().check(false));
    QCoro::waitFor(service().download());
    QCOMPARE(state().phase, UpdatePhase::failed);
    QCOMPARE(state().error.value_or(QString()), kNotSaved);
}

void TestUpdateNotifier::buildFolderTakesTheInstaller() {
    // A program running from a Windows build output folder must not be overwritten by a swap, so
    // the installer is chosen. The path's mixed case is recognised as well.
    startService(m_dir->filePath("src/Build/Windows/x64/runner/Release"));
    offerZip(25, "k25.zip", "zip bytes");
    QCoro::waitFor(service().check(false));
    QCoro::waitFor(service().download());
    QCOMPARE(state().method, UpdateMethod::installer);
    QCOMPARE(state().phase, UpdatePhase::failed);
    // This release has just a zip, so the chosen method finds no file and the download fails with
    // this message.
    QCOMPARE(state().error.value_or(QString()), kNoFile);
}

void TestUpdateNotifier::changedZipIsNotUnpacked() {
    startService();
    readyZip();
    const QString app = m_dir->filePath("app");
    // Taken after the download and compared after the refused install, to show that no file of the
    // program was touched.
    const auto before = snapshot(app);
    QFile file(*state().file);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A proper zip with a program in it, so nothing but the digest can tell it from the release.
    file.write(zipBytes({{"kelvanetill.exe", "swapped in"}}));
    file.close();

    QCoro::waitFor(service().install());
    // Back to available and not to failed: the changed file is deleted and the same release can be
    // downloaded again.
    QCOMPARE(state().phase, UpdatePhase::available);
    QCOMPARE(state().error.value_or(QString()), kMismatch);
    QVERIFY(!state().file);
    QCOMPARE(downloadedFiles(), QStringList());
    QCOMPARE(snapshot(app), before);
    QVERIFY(m_asked->detached.isEmpty());
}

// Maps relative path to content, hidden files included. Two snapshots are equal only if names and
// bytes are the same, while permissions are not part of it.
QMap<QString, QByteArray> TestUpdateNotifier::snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // The downloads lie in the same temporary folder and are left out, as is the record of
        // parked files, so a comparison sees the program's own files.
        if (file.fileName().startsWith(downloads()) || file.fileName().endsWith("/.update-parked"))
            continue;
        // A file that cannot be opened is listed with empty content, so its name still counts in a
        // comparison.
        files.insert(QDir(folder).relativeFilePath(file.fileName()),
                     file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return files;
}

void TestUpdateNotifier::appliesADownloadedRelease() {
    startService();
    const QString app = m_dir->filePath("app");
    QFile core(app + "/Qt6Core.dll");
    QVERIFY(core.open(QIODevice::WriteOnly));
    core.write("old core");
    core.close();

    const QByteArray zip = zipBytes({{"kelvanetill.exe", "new exe"},
                                     {"Qt6Core.dll", "new core"},
                                     {"plugins/platforms/qwindows.dll", "new plugin"}});
    QVERIFY(!zip.isEmpty());
    offerZip(25, "kelvane-1.0.25.zip", zip);
    QCoro::waitFor(service().check(true));
    QCoro::waitFor(service().download());
    QCOMPARE(state().phase, UpdatePhase::ready);

    // Called directly and not through install(), so the swap can be looked at without a countdown.
    QCoro::waitFor(applyZipUpdate(*state().file, state().artifact()->sha256));
    // Each replaced file keeps its predecessor beside it as .old. The program's is empty because
    // startService() created it so, and the plugin has none because there was no earlier one.
    const QMap<QString, QByteArray> expected = {
        {"kelvanetill.exe", "new exe"},
        {"kelvanetill.exe.old", ""},
        {"Qt6Core.dll", "new core"},
        {"Qt6Core.dll.old", "old core"},
        {"plugins/platforms/qwindows.dll", "new plugin"},
    };
    QMap<QString, QByteArray> files = snapshot(app);
    // The way back, until the new version has proven itself.
    QCOMPARE(files.remove(".update-trial"), 1);
    QCOMPARE(files, expected);
}

void TestUpdateNotifier::refusesADownloadedTraversal() {
    startService();
    // From the program folder, plugins/../../outside.txt leads to the folder above it, which is
    // the test's own temporary folder.
    const QByteArray zip =
        zipBytes({{"kelvanetill.exe", "new exe"}, {"plugins/../../outside.txt", "escaped"}});
    QVERIFY(!zip.isEmpty());
    offerZip(25, "kelvane-1.0.25.zip", zip);
    QCoro::waitFor(service().check(true));
    QCoro::waitFor(service().download());
    QCOMPARE(state().phase, UpdatePhase::ready);
    // Taken of the whole temporary folder and not just the program's, so a file written outside
    // the program folder would show.
    const auto before = snapshot(m_dir->path());

    // Carries the exception out of the task as a value, so that its type can be checked below.
    const Caught caught =
        QCoro::waitFor(failureOf(applyZipUpdate(*state().file, state().artifact()->sha256)));
    QVERIFY(caught.error);
    QVERIFY_THROWS_EXCEPTION(UpdateApplyError, std::rethrow_exception(caught.error));
    // The valid kelvanetill.exe in the same zip must not have been put in place either: one bad
    // entry refuses the whole zip.
    QCOMPARE(snapshot(m_dir->path()), before);
    QVERIFY(!QFileInfo::exists(m_dir->filePath("outside.txt")));
}

// ------------------------------------------------------------------------------------------- Installing

void TestUpdateNotifier::readyInstaller(int exitCode, bool placesTheProgram) {
    // A real program built along with the tests. It writes its start and its arguments to the log
    // named in init() and exits with the code it finds in its environment.
    QFile standIn(QStringLiteral(KELVANE_FAKE_INSTALLER));
    QVERIFY(standIn.open(QIODevice::ReadOnly));
    const QByteArray bytes = standIn.readAll();
    bool ok = false;
    m_server.control(
        "POST", "/update/file",
        {{"name", "kelvane-setup-1.0.25.exe"}, {"base64", QString::fromLatin1(bytes.toBase64())}}, &ok);
    QVERIFY(ok);
    // Names just an installer and no zip, so the service has to take the installer method although
    // the program does not run from a build folder.
    setManifest(QJsonObject{
        {"build", 25},
        {"version", "1.0.25"},
        {"installerUrl", "https://" + m_server.apiHost() + "/updates/pos/kelvane-setup-1.0.25.exe"},
        {"installerSha256", sha256(bytes)},
        {"installerSize", bytes.size()}});
    QCoro::waitFor(service().check(false));
    QCoro::waitFor(service().download());
    QCOMPARE(state().phase, UpdatePhase::ready);
    QCOMPARE(state().method, UpdateMethod::installer);
    qputenv("KELVANE_FAKE_INSTALLER_EXIT", QByteArray::number(exitCode));
    if (placesTheProgram) {
        QDir().mkpath(QFileInfo(installedProgram()).absolutePath());
        qputenv("KELVANE_FAKE_INSTALLER_PLACE", QFile::encodeName(installedProgram()));
    }
}

// The smallest release that can be swapped in: nothing but the program, with content that tells it
// from the empty original.
void TestUpdateNotifier::readyZip() {
    readyRelease({{"kelvanetill.exe", "new exe"}});
}

bool TestUpdateNotifier::isPrivateCopyOfTheDownload(const QString& path) const {
    const QFileInfo file(path);
    // The folder that holds the file. Its parent must be the temporary folder itself, which also
    // rules out the download folder one level further down.
    const QFileInfo folder(file.absolutePath());
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The name has to stay the download's, while the folder must be closed to group and others, so
    // that nobody else can change the file between check and start.
    return file.fileName() == QStringLiteral("kelvane-setup-1.0.25.exe") &&
           folder.absolutePath() == m_dir->filePath("tmp") && !folder.fileName().isEmpty() &&
           path != m_dir->filePath("tmp/kelvanetill-updates/kelvane-setup-1.0.25.exe") &&
           (folder.permissions() & others).toInt() == 0;
}

QStringList TestUpdateNotifier::installerRuns() const {
    QFile log(m_dir->filePath("installer.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

void TestUpdateNotifier::installerExitCodes_data() {
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("placesTheProgram");
    QTest::addColumn<UpdatePhase>("phase");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("restartsTheInstalledProgram");
    QTest::newRow("exit 0, installed for the user") << 0 << true << UpdatePhase::restarting << "" << true;
    // The installer succeeded without a program appearing in the per-user path, as when it
    // installs elsewhere. The restart then uses the path the till runs from.
    QTest::newRow("exit 0, nothing in the user's folder")
        << 0 << false << UpdatePhase::restarting << "" << false;
    QTest::newRow("exit 3") << 3 << false << UpdatePhase::ready
                            << "The installer stopped before it finished (code 3). Nothing on this till was "
                               "changed. Try again."
                            << false;
}

void TestUpdateNotifier::installerExitCodes() {
    QFETCH(int, exitCode);
    QFETCH(bool, placesTheProgram);
    QFETCH(UpdatePhase, phase);
    QFETCH(QString, error);
    QFETCH(bool, restartsTheInstalledProgram);
    startService();
    readyInstaller(exitCode, placesTheProgram);
    const QString file = *state().file;

    // install() returns once the installer has ended and the countdown has begun. The restart
    // itself comes later, from the timers.
    QCoro::waitFor(service().install());
    QCOMPARE(state().phase, phase);
    QCOMPARE(state().error.value_or(QString()), error);
    // The stand-in got the five silent switches, in order, and nothing else.
    QCOMPARE(installerRuns(), QStringList{"run"} + kSwitches);
    QVERIFY(m_asked->elevatedRuns.isEmpty());
    if (phase == UpdatePhase::ready) {
        // The verified installer stays, and Update runs it again.
        QCOMPARE(state().file, std::optional<QString>(file));
        // The second start adds to the same log, so "run" is counted instead of comparing the
        // whole list.
        QCoro::waitFor(service().install());
        QCOMPARE(installerRuns().count("run"), 2);
        QCOMPARE(state().phase, UpdatePhase::ready);
        // A failed installer leads to no restart, so the remaining checks do not apply to this
        // row.
        return;
    }
    QCOMPARE(state().countdown, 5);
    // All five one-second ticks are passed in one step.
    m_timers->advance(5s);
    QTRY_COMPARE(m_asked->detached.size(), 1);
    QCOMPARE(m_asked->detached.first(),
             restartsTheInstalledProgram ? installedProgram() : m_dir->filePath("app/kelvanetill.exe"));
    QTRY_COMPARE(m_exits, QList<int>{0});
}

void TestUpdateNotifier::elevatedInstaller_data() {
    QTest::addColumn<Elevated>("elevated");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<UpdatePhase>("phase");
    QTest::addColumn<QString>("error");
    QTest::newRow("allowed, exit 0") << Elevated::runs << 0 << UpdatePhase::restarting << "";
    QTest::newRow("allowed, exit 3")
        << Elevated::runs << 3 << UpdatePhase::ready
        << "The installer stopped before it finished (code 3). Nothing on this till was changed. Try again.";
    QTest::newRow("prompt refused") << Elevated::refused << 0 << UpdatePhase::ready << kRefused;
    QTest::newRow("still running at the limit")
        << Elevated::timedOut << 0 << UpdatePhase::ready << kStillInstalling;
}

void TestUpdateNotifier::elevatedInstaller() {
    QFETCH(Elevated, elevated);
    QFETCH(int, exitCode);
    QFETCH(UpdatePhase, phase);
    QFETCH(QString, error);
    startService();
    readyInstaller(exitCode);
    // The ordinary start answers that administrator rights are needed, which is what sends the
    // service on to the elevated one.
    m_asked->first = FirstStart::needsElevation;
    m_asked->elevated = elevated;

    QCoro::waitFor(service().install());
    QCOMPARE(state().phase, phase);
    QCOMPARE(state().error.value_or(QString()), error);
    // The elevated start gets the verified copy of the download and the same fixed switches, never a
    // command text.
    QCOMPARE(m_asked->elevatedRuns.size(), 1);
    // The first element is the program, the rest are its arguments.
    QCOMPARE(m_asked->elevatedRuns.first().mid(1), kSwitches);
    QVERIFY(isPrivateCopyOfTheDownload(m_asked->elevatedRuns.first().first()));
    // The log is empty exactly in the rows where the elevated start was refused or timed out.
    QCOMPARE(installerRuns().isEmpty(), elevated != Elevated::runs);
}

void TestUpdateNotifier::installerThatDoesNotRun_data() {
    QTest::addColumn<FirstStart>("first");
    QTest::addColumn<QString>("error");
    QTest::newRow("not started") << FirstStart::notStarted << kNotStarted;
    QTest::newRow("still running after 300 s") << FirstStart::timedOut << kStillInstalling;
    QTest::newRow("crashed") << FirstStart::crashed << kNotStarted;
}

// Three ways in which no exit code comes back. In each the file is kept for another try, and no
// elevated start is attempted, because none of them said that rights were missing.
void TestUpdateNotifier::installerThatDoesNotRun() {
    QFETCH(FirstStart, first);
    QFETCH(QString, error);
    startService();
    readyInstaller(0);
    m_asked->first = first;
    QCoro::waitFor(service().install());
    QCOMPARE(state().phase, UpdatePhase::ready);
    QCOMPARE(state().error.value_or(QString()), error);
    QVERIFY(state().file);
    QVERIFY(m_asked->elevatedRuns.isEmpty());
    QVERIFY(m_asked->detached.isEmpty());
}

void TestUpdateNotifier::installerSwappedAfterTheCheckIsNotRun() {
    startService();
    readyInstaller(0);
    const QString downloaded = *state().file;
    QFile verified(downloaded);
    QVERIFY(verified.open(QIODevice::ReadOnly));
    // Read before the install, because the file at this path is replaced below.
    const QByteArray verifiedBytes = verified.readAll();
    verified.close();

    // Another program put at the download's path just as the installer is started.
    QString ran;
    QByteArray ranBytes;
    // A copy of the platform in force, with just the process start replaced, so the other paths
    // and records stay as startService() set them.
    Platform swapping = platform();
    // Captures the test's locals by reference. That holds because install() is awaited to its end
    // within this function.
    swapping.runProcess = [&](QString program, QStringList arguments, std::chrono::milliseconds timeout) {
        // By now the service has checked the digest, so a change of the download can no longer be
        // noticed by hashing it again.
        QFile::remove(downloaded);
        QFile other(downloaded);
        // The replacement would also exit with 0, so the phase alone could not tell which of the
        // two ran. The bytes and the log decide.
        if (other.open(QIODevice::WriteOnly))
            other.write("#!/bin/sh\nexit 0\n");
        other.close();
        ran = program;
        QFile running(program);
        if (running.open(QIODevice::ReadOnly))
            ranBytes = running.readAll();
        return systemRunProcess(std::move(program), std::move(arguments), timeout);
    };
    ScopedPlatform scoped(std::move(swapping));

    QCoro::waitFor(service().install());
    QCOMPARE(state().phase, UpdatePhase::restarting);
    QVERIFY(ranBytes == verifiedBytes);
    QVERIFY(isPrivateCopyOfTheDownload(ran));
    QCOMPARE(installerRuns(), QStringList{"run"} + kSwitches);
}

void TestUpdateNotifier::changedInstallerIsNotRun() {
    startService();
    readyInstaller(0);
    QFile file(*state().file);
    // Bytes added at the end leave the program itself intact, so only the digest shows the change.
    QVERIFY(file.open(QIODevice::Append));
    file.write("tampered");
    file.close();

    QCoro::waitFor(service().install());
    QCOMPARE(state().phase, UpdatePhase::available);
    QCOMPARE(state().error.value_or(QString()), kMismatch);
    QVERIFY(!state().file);
    QCOMPARE(installerRuns(), QStringList());
    QCOMPARE(downloadedFiles(), QStringList());
}

void TestUpdateNotifier::goneFileIsOfferedAgain() {
    startService();
    readyZip();
    // Removed between download and install, as a cleanup of the temporary folder might do. The
    // release is offered again with a message of its own, not as a mismatch.
    QVERIFY(QFile::remove(*state().file));
    QCoro::waitFor(service().install());
    QCOMPARE(state().phase, UpdatePhase::available);
    QCOMPARE(state().error.value_or(QString()), kGone);
    QVERIFY(!state().file);
}

void TestUpdateNotifier::swappedZipCountsDownAndRestarts() {
    startService();
    readyZip();
    QCoro::waitFor(service().install());
    QCOMPARE(state().phase, UpdatePhase::restarting);
    QFile program(m_dir->filePath("app/kelvanetill.exe"));
    QVERIFY(program.open(QIODevice::ReadOnly));
    // The new program is already in place while the countdown runs. The restart only starts it.
    QCOMPARE(program.readAll(), QByteArray("new exe"));

    // 5, 4, 3, 2, 1, and the restart on the fifth tick.
    QList<int> seen{state().countdown};
    // Four ticks lead from 5 to 1 with nothing started yet. The fifth, below, starts the program.
    for (int tick = 0; tick < 4; ++tick) {
        m_timers->advance(1s);
        seen << state().countdown;
    }
    QCOMPARE(seen, QList<int>({5, 4, 3, 2, 1}));
    QVERIFY(m_asked->detached.isEmpty());
    m_timers->advance(1s);
    QTRY_COMPARE(m_asked->detached, QStringList{m_dir->filePath("app/kelvanetill.exe")});
    QCOMPARE(state().phase, UpdatePhase::restarting);
    QCOMPARE(state().countdown, 0);
    QTRY_COMPARE(m_exits, QList<int>{0});
    // The window is hidden only when the new program has been started; compare
    // failedRelaunchKeepsTheTillRunning().
    QVERIFY(m_window.log.contains("hide"));
    // The new program is on trial, watched by this process once the till has gone.
    const std::optional<TrialWatch> watch = m_container->read(updateTrialWatchProvider);
    QVERIFY(watch);
    QCOMPARE(watch->root, m_dir->filePath("app"));
    // The id that the platform answered for the detached start.
    QCOMPARE(watch->programId, 4242);
    QCOMPARE(watch->bound, kTrialBound);
    // The record lies in the program's folder, where the next program can read it. It names the
    // build and the process that watches over it.
    const std::optional<TrialRecord> record = readTrialRecord(m_dir->filePath("app"));
    QVERIFY(record);
    QVERIFY(record->started);
    QCOMPARE(record->watcherId, QCoreApplication::applicationPid());
    QCOMPARE(record->build, 25);
    QCOMPARE(record->version, QStringLiteral("1.0.25"));
    QVERIFY(trialWatcherAlive(*record));
}

void TestUpdateNotifier::restartNowDuringTheCountdown() {
    startService();
    readyZip();
    QCoro::waitFor(service().install());
    m_timers->advance(2s);
    // Two ticks from 5 leave 3, so the restart below comes in the middle of the countdown.
    QCOMPARE(state().countdown, 3);
    QCoro::waitFor(service().restartNow());
    QCOMPARE(m_asked->detached.size(), 1);
    QCOMPARE(state().countdown, 0);
    QCOMPARE(state().phase, UpdatePhase::restarting);
    QCOMPARE(m_exits, QList<int>{0});
    // The countdown is gone with it: no second start.
    m_timers->advance(10s);
    // Lets the event loop run, so a second start that was merely queued would have happened by the
    // time of the count.
    QTest::qWait(20);
    QCOMPARE(m_asked->detached.size(), 1);
}

void TestUpdateNotifier::failedRelaunchKeepsTheTillRunning() {
    startService();
    readyZip();
    // The swap itself succeeds; it is starting the new program that fails.
    m_asked->detachedStarts = false;
    QCoro::waitFor(service().install());
    QCoro::waitFor(service().restartNow());
    QCOMPARE(state().phase, UpdatePhase::ready);
    QCOMPARE(state().error.value_or(QString()), kRelaunchFailed);
    QCOMPARE(state().countdown, 0);
    // The verified file is kept, so Update can be pressed again without a new download.
    QVERIFY(state().file);
    QVERIFY(m_exits.isEmpty());
    QVERIFY(!m_window.log.contains("hide"));
    // The countdown must have ended with the failed start, or a tick would start the program
    // again.
    m_timers->advance(10s);
    QCOMPARE(m_asked->detached.size(), 1);

    // Update tries again, and this time the new version starts.
    m_asked->detachedStarts = true;
    // The failed restart took the swap back, so this goes through the whole swap once more.
    QCoro::waitFor(service().install());
    QCOMPARE(state().phase, UpdatePhase::restarting);
    QCoro::waitFor(service().restartNow());
    QCOMPARE(m_asked->detached.size(), 2);
    QCOMPARE(m_exits, QList<int>{0});
}

// The same files as snapshot(), with a short digest in place of each content.
QMap<QString, QString> TestUpdateNotifier::hashes(const QString& folder) {
    QMap<QString, QString> digests;
    const auto files = snapshot(folder);
    for (auto it = files.begin(); it != files.end(); ++it)
        digests.insert(it.key(), sha256(it.value()));
    return digests;
}

// Offers the entries as a zip and goes through check and download. Being ready means that the
// digest matched; what is inside the zip has not been looked at yet.
void TestUpdateNotifier::readyRelease(const QList<ZipEntry>& entries) {
    const QByteArray zip = zipBytes(entries);
    QVERIFY(!zip.isEmpty());
    offerZip(25, "kelvane-1.0.25.zip", zip);
    QCoro::waitFor(service().check(false));
    QCoro::waitFor(service().download());
    QCOMPARE(state().phase, UpdatePhase::ready);
    QCOMPARE(state().method, UpdateMethod::copy);
}

void TestUpdateNotifier::restartRunsTheUnpackedProgram() {
    startService();
    // A program as a zip made on Unix carries it: runnable (0755).
    readyRelease({{"kelvanetill.exe", "#!/bin/sh\necho started > \"$(dirname \"$0\")/started.txt\"\n", false,
                   false, 0755}});
    // From here on a detached start runs the file for real. The script writes started.txt into its
    // own folder, which is the proof that it ran.
    m_asked->realStarts = true;
    QCoro::waitFor(service().install());
    QCOMPARE(state().phase, UpdatePhase::restarting);
    // The mode in the zip has to reach the unpacked file, or the start below would fail.
    QVERIFY(QFileInfo(m_dir->filePath("app/kelvanetill.exe")).isExecutable());

    QCoro::waitFor(service().restartNow());
    QCOMPARE(m_exits, QList<int>{0});
    QTRY_VERIFY(QFileInfo::exists(m_dir->filePath("app/started.txt")));
}

void TestUpdateNotifier::newProgramThatCannotStartLeavesTheFolderAsItWas() {
    startService();
    const QString app = m_dir->filePath("app");
    for (const auto& [name, bytes] :
         QList<QPair<QString, QByteArray>>{{"kelvanetill.exe", "#!/bin/sh\nexit 0\n"},
                                           {"Qt6Core.dll", "old core"},
                                           {"notes.txt", "the cashier's own"}}) {
        QFile file(app + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Runnable at first, so that the way back can be checked for restoring the permission as well
    // as the bytes.
    QVERIFY(QFile(app + "/kelvanetill.exe")
                .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // Its program is not runnable (0644), so starting it fails for real.
    readyRelease({{"kelvanetill.exe", "#!/bin/sh\nexit 0\n", false, false, 0644},
                  {"Qt6Core.dll", "new core"},
                  {"plugins/platforms/qwindows.dll", "new plugin"}});
    // Includes notes.txt, which the release does not name and which therefore has to stay
    // untouched.
    const auto before = hashes(app);
    m_asked->realStarts = true;

    // The second round starts from what the first left behind, so anything not put back would make
    // it differ.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QCoro::waitFor(service().install());
        QCOMPARE(state().phase, UpdatePhase::restarting);
        // Makes sure that the swap really changed the folder, without which the comparison after
        // the restart would prove nothing.
        QVERIFY(hashes(app) != before);
        QCoro::waitFor(service().restartNow());
        QCOMPARE(state().phase, UpdatePhase::ready);
        QCOMPARE(state().error.value_or(QString()), kRelaunchFailed);
        // Every file as it was, byte for byte, before the till says so; the new folder is gone.
        QCOMPARE(hashes(app), before);
        // hashes() sees files only, so the folder that came with the new plugin is checked
        // separately.
        QVERIFY(!QFileInfo::exists(app + "/plugins"));
        QVERIFY(QFileInfo(app + "/kelvanetill.exe").isExecutable());
        QVERIFY(m_exits.isEmpty());
        QCOMPARE(m_asked->detached.size(), attempt);
    }
}

void TestUpdateNotifier::secondUpdateAfterAFailedRestartKeepsTheOriginal() {
    startService();
    const QString app = m_dir->filePath("app");
    {
        // The inner block closes the file, so its content is written out before the swap moves it.
        QFile original(app + "/kelvanetill.exe");
        QVERIFY(original.open(QIODevice::WriteOnly | QIODevice::Truncate));
        original.write("the program that starts");
    }
    readyZip();
    m_asked->detachedStarts = false;
    // The parked original cannot be renamed back (say the folder is held open meanwhile).
    m_asked->parkedStayParked = true;
    QCoro::waitFor(service().install());
    QCoro::waitFor(service().restartNow());
    QCOMPARE(state().phase, UpdatePhase::ready);
    QCOMPARE(state().error.value_or(QString()), kRelaunchFailed);

    // Update again, over what the failed one left: refused, and the original stays where it is.
    QCoro::waitFor(service().install());
    QCOMPARE(state().phase, UpdatePhase::ready);
    QCOMPARE(state().error.value_or(QString()), kNotPutInPlace);
    const auto files = snapshot(app);
    QCOMPARE(files.value("kelvanetill.exe"), QByteArray("new exe"));
    QCOMPARE(files.value("kelvanetill.exe.old"), QByteArray("the program that starts"));
    // The parked file is still on record, so a later start knows what it has to put back.
    QVERIFY(recordedParkedFiles(app).contains(app + "/kelvanetill.exe.old"));
    // It never ran, so no build is barred; the next start puts the original back.
    const std::optional<TrialRecord> record = readTrialRecord(app);
    // Not started and without a watcher: the record tells of a swap that was never tried, not of a
    // build that failed.
    QVERIFY(record && !record->started && record->watcherId == 0);
    m_asked->parkedStayParked = false;
    // Stands for the next start of the till, as build 24. With the renaming allowed again, the
    // original returns and there is no trial to report.
    QCOMPARE(settleUpdateTrialIn(app, 24), TrialAtStart::none);
    QCOMPARE(snapshot(app).value("kelvanetill.exe"), QByteArray("the program that starts"));
    QVERIFY(!QFileInfo::exists(app + "/kelvanetill.exe.old"));
    QVERIFY(!failedUpdate());
}

void TestUpdateNotifier::failedSwapKeepsTheFile() {
    startService();
    // The digest is right, so the download becomes ready. That the zip lacks the program comes out
    // only during the install.
    const QByteArray zip = zipBytes({{"README.txt", "no program in here"}});
    QVERIFY(!zip.isEmpty());
    offerZip(25, "kelvane-1.0.25.zip", zip);
    QCoro::waitFor(service().check(false));
    QCoro::waitFor(service().download());
    QCOMPARE(state().phase, UpdatePhase::ready);

    QCoro::waitFor(service().install());
    QCOMPARE(state().phase, UpdatePhase::ready);
    QCOMPARE(state().error.value_or(QString()), kNotPutInPlace);
    // The file is kept, unlike after a mismatch, because it is what the server published.
    QVERIFY(state().file && QFileInfo::exists(*state().file));
    QVERIFY(m_asked->detached.isEmpty());
}

void TestUpdateNotifier::closingDuringTheCountdownPutsTheFilesBack() {
    startService();
    const QString app = m_dir->filePath("app");
    const auto before = hashes(app);
    readyRelease({{"kelvanetill.exe", "new exe"}, {"plugins/new.dll", "new plugin"}});
    QCoro::waitFor(service().install());
    QCOMPARE(state().phase, UpdatePhase::restarting);
    QVERIFY(hashes(app) != before);

    // The till closes before the countdown ran out: the new version never started.
    m_container.reset();
    QCOMPARE(hashes(app), before);
    QVERIFY(!QFileInfo::exists(app + "/plugins"));
    QVERIFY(m_asked->detached.isEmpty());
}

void TestUpdateNotifier::aSecondPressLeavesARunningInstallerAlone() {
    startService();
    readyInstaller(0);
    // leftRunningId stays 0, so the service gets no process to look for and has to assume that the
    // installer still runs.
    m_asked->first = FirstStart::timedOut;
    QCoro::waitFor(service().install());
    QCOMPARE(state().phase, UpdatePhase::ready);
    QCOMPARE(state().error.value_or(QString()), kStillInstalling);
    QCOMPARE(m_asked->ran.size(), 1);
    const QString running = m_asked->ran.first();
    QFile copy(running);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    const QByteArray runningBytes = copy.readAll();
    copy.close();

    // Update again while that installer may still run: its copy stays as it is, and no second starts.
    m_asked->first = FirstStart::runs;
    QCoro::waitFor(service().install());
    QCOMPARE(state().phase, UpdatePhase::ready);
    QCOMPARE(state().error.value_or(QString()), kStillInstalling);
    QCOMPARE(m_asked->ran.size(), 1);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), runningBytes);
    copy.close();

    // Nor does the till that ends take it away from under the installer.
    m_container.reset();
    QVERIFY(QFileInfo::exists(running));
}

void TestUpdateNotifier::aSecondPressRunsAgainOnceTheInstallerHasEnded() {
    startService();
    readyInstaller(0);
    QProcess installer;
    // A live process in the installer's place, whose id is reported as the one left running. It
    // lasts longer than the test needs.
    installer.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    QVERIFY(installer.waitForStarted());
    m_asked->first = FirstStart::timedOut;
    m_asked->leftRunningId = installer.processId();
    QCoro::waitFor(service().install());
    QCOMPARE(state().error.value_or(QString()), kStillInstalling);
    const QString first = m_asked->ran.first();

    // The process still exists, so this press starts nothing and leaves the first copy where it
    // is.
    QCoro::waitFor(service().install());
    QCOMPARE(m_asked->ran.size(), 1);
    QVERIFY(QFileInfo::exists(first));

    // Once it has ended, its copy goes and Update runs the installer again.
    installer.kill();
    // Waiting also collects the ended process. Until then its id would still exist and it could
    // pass for running.
    QVERIFY(installer.waitForFinished());
    m_asked->first = FirstStart::runs;
    QCoro::waitFor(service().install());
    // The first attempt and this one; the refused press in between is not in the list.
    QCOMPARE(m_asked->ran.size(), 2);
    QVERIFY(!QFileInfo::exists(first));
}

void TestUpdateNotifier::aBuildThatCouldNotStartIsNotOfferedAgain_data() {
    QTest::addColumn<int>("offered");
    QTest::addColumn<UpdatePhase>("phase");
    QTest::addColumn<bool>("saysWhy");
    QTest::newRow("the build that failed") << 25 << UpdatePhase::upToDate << true;
    // An older offer has nothing to do with the build that failed, so the check ends as usual and
    // the message is cleared.
    QTest::newRow("nothing newer than this till") << 24 << UpdatePhase::upToDate << false;
    QTest::newRow("a newer one") << 26 << UpdatePhase::available << false;
}

void TestUpdateNotifier::aBuildThatCouldNotStartIsNotOfferedAgain() {
    QFETCH(int, offered);
    QFETCH(UpdatePhase, phase);
    QFETCH(bool, saysWhy);
    {
        // A platform for this block only, with nothing but the preference store. The store is
        // shared with the one startService() installs, which is how the note reaches the service.
        ScopedPlatform noting([this] {
            Platform bundle;
            bundle.preferenceStore = m_preferences;
            return bundle;
        }());
        // Written before the service exists, as the previous run of the till would have left it.
        QVERIFY(noteFailedUpdate({25, "1.0.25", true}));
    }
    const QString why =
        QStringLiteral("The new version could not be started. This till is back on 1.0.23, and 1.0.25 (build "
                       "25) will not be offered again until a newer release comes.");
    startService();
    // Said from the start, before any answer.
    QCOMPARE(m_firstState.error.value_or(QString()), why);
    // The file is good in every row, so the build number alone decides whether it is offered.
    offerZip(offered, "kelvane.zip", zipBytes({{"kelvanetill.exe", "new exe"}}));
    QCoro::waitFor(service().check(true));
    QCOMPARE(state().phase, phase);
    QCOMPARE(state().error.value_or(QString()), saysWhy ? why : QString());
    // The barred build is not even kept as a manifest, so there is nothing a download could begin
    // with.
    QCOMPARE(bool(state().manifest), phase == UpdatePhase::available);
}

KELVANE_TEST_GUILESS_MAIN(TestUpdateNotifier)
#include "test_update_notifier.moc"
