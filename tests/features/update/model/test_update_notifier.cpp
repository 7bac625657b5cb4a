// ctest-label: integration
// The update service against the fake update server: what each answer of the manifest makes of the
// state, the automatic retries, and downloading, verifying and keeping a release's file.

#include "core/api/http_client.h"
#include "core/state/provider.h"
#include "core/state/timer_source.h"
#include "core/support/async_runner.h"
#include "features/update/model/update_apply.h"
#include "features/update/model/update_hash.h"
#include "features/update/model/update_notifier.h"
#include "platform/platform.h"
#include "support/caught.h"
#include "support/fake_server.h"
#include "support/zip_builder.h"

#include <QDirIterator>
#include <QMap>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "support/test_main.h"

namespace {

using namespace std::chrono_literals;

const QString kManifestPath = QStringLiteral("/updates/pos/manifest.json");
const QString kCheckFailed = QStringLiteral("Could not check for updates. Is this machine online?");
const QString kMismatch =
    QStringLiteral("The download did not match what the server published, so it was thrown away. Try again.");
const QString kNotSaved = QStringLiteral("The download could not be saved on this machine.");
const QString kNoFile =
    QStringLiteral("This release was published without a file this machine can use. Tell the owner.");

QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QJsonValue parsed(const QString& text) {
    return QJsonDocument::fromJson(("[" + text + "]").toUtf8()).array().at(0);
}

} // namespace

class TestUpdateNotifier : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void answers_data();
    void answers();
    void requestCarriesTheAppAndNoSignIn();
    void nothingNewerDropsAnOffer();
    void sameBuildWhenReadyKeepsItsFile();
    void notFoundKeepsAnOfferAndClearsItsError();
    void automaticFailuresRetryThreeTimes();
    void serverBackOnlineChecks();
    void downloadVerifiesAndKeepsTheFile();
    void mismatchDeletesTheFile();
    void verifiedFileIsUsedAgain();
    void cancelRemovesThePartialFile();
    void unknownLengthReportsNoShare();
    void newerBuildStopsTheDownload();
    void unusableDownloadFolderFails();
    void buildFolderTakesTheInstaller();
    void changedReadyFileIsRefused();
    void appliesADownloadedRelease();
    void refusesADownloadedTraversal();

private:
    QMap<QString, QByteArray> snapshot(const QString& folder);
    void startService(const QString& programFolder = {}, bool firstAnswer = true);
    UpdateNotifier& service() { return m_container->notifier(updateProvider); }
    const UpdateState& state() { return m_container->read(updateProvider); }
    void setManifest(const QJsonValue& manifest, int status = 200, bool hold = false);
    // Uploads the file and offers it as build `build`'s zip.
    QJsonObject offerZip(int build, const QString& name, const QByteArray& bytes, bool hold = false,
                         bool chunked = false, bool withSize = true);
    int manifestRequests();
    QString downloads() const { return m_dir->filePath("tmp/kelvanetill-updates"); }
    QStringList downloadedFiles() const { return QDir(downloads()).entryList(QDir::Files | QDir::Hidden); }

    FakeServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScopedPlatform> m_platform;
    std::unique_ptr<ManualTimerSource> m_timers;
    std::unique_ptr<ProviderContainer> m_container;
};

void TestUpdateNotifier::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
    qputenv("KELVANE_UPDATE_HOST", m_server.apiHost().toUtf8());
}

void TestUpdateNotifier::init() {
    QVERIFY(m_server.reset());
    m_dir = std::make_unique<QTemporaryDir>();
}

void TestUpdateNotifier::cleanup() {
    m_container.reset();
    m_timers.reset();
    m_platform.reset();
    m_dir.reset();
}

void TestUpdateNotifier::startService(const QString& programFolder, bool firstAnswer) {
    const QString folder = programFolder.isEmpty() ? m_dir->filePath("app") : programFolder;
    QDir().mkpath(folder);
    QFile program(folder + "/kelvanetill.exe");
    QVERIFY(program.open(QIODevice::WriteOnly));
    Platform platform;
    platform.runningProgramPath = [path = program.fileName()] { return path; };
    platform.tempFolder = [tmp = m_dir->filePath("tmp")] { return tmp; };
    m_platform = std::make_unique<ScopedPlatform>(std::move(platform));
    m_timers = std::make_unique<ManualTimerSource>();
    m_container = std::make_unique<ProviderContainer>(std::vector<Override>{}, m_timers.get());
    QCOMPARE(state().phase, UpdatePhase::idle);
    // The first check, once the service has started; the demo server has nothing newer.
    m_timers->advance(0ms);
    if (firstAnswer)
        QTRY_COMPARE(state().phase, UpdatePhase::upToDate);
}

void TestUpdateNotifier::setManifest(const QJsonValue& manifest, int status, bool hold) {
    bool ok = false;
    m_server.control("POST", "/update/manifest", {{"manifest", manifest}, {"status", status}, {"hold", hold}},
                     &ok);
    QVERIFY2(ok, qPrintable(m_server.errorString()));
}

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
    if (withSize)
        manifest.insert("zipSize", bytes.size());
    setManifest(manifest);
    return manifest;
}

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

    const QString file = R"("zipUrl":"https://u.example/k.zip","zipSha256":")" + QString(64, u'a') + "\"";
    QTest::newRow("newer") << "{\"build\":25," + file + "}" << 200 << false << UpdatePhase::available << 25
                           << "";
    QTest::newRow("build 24") << "{\"build\":24," + file + "}" << 200 << true << UpdatePhase::upToDate << 0
                              << "";
    QTest::newRow("no usable file") << R"({"build":30,"zipUrl":"k.zip"})" << 200 << true
                                    << UpdatePhase::upToDate << 0 << "";
    QTest::newRow("build 25 as text, manual")
        << "{\"build\":\"25\"," + file + "}" << 200 << true << UpdatePhase::idle << 0 << kCheckFailed;
    QTest::newRow("build 25 as text, automatic")
        << "{\"build\":\"25\"," + file + "}" << 200 << false << UpdatePhase::upToDate << 0 << "";
    QTest::newRow("server error, manual") << "{}" << 503 << true << UpdatePhase::idle << 0 << kCheckFailed;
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
    const QDateTime before = *state().lastChecked;
    setManifest(parsed(manifest), status);
    QCoro::waitFor(service().check(manual));
    QCOMPARE(state().phase, phase);
    QCOMPARE(state().manifest ? int(state().manifest->build) : 0, offeredBuild);
    QCOMPARE(state().error.value_or(QString()), error);
    QVERIFY(state().lastChecked >= before);
}

void TestUpdateNotifier::requestCarriesTheAppAndNoSignIn() {
    startService();
    const auto requests = m_server.requests();
    QVERIFY(!requests.isEmpty());
    const RecordedRequest& asked = requests.last();
    QCOMPARE(asked.path, kManifestPath);
    QCOMPARE(asked.header("x-app-version"), QStringLiteral("1.0.23"));
    QCOMPARE(asked.header("x-app-build"), QStringLiteral("24"));
    QCOMPARE(asked.header("cache-control"), QStringLiteral("no-cache"));
    QVERIFY(!asked.headers.contains("authorization"));
    QVERIFY(!asked.headers.contains("x-device-id"));
}

void TestUpdateNotifier::nothingNewerDropsAnOffer() {
    startService();
    offerZip(25, "k25.zip", "zip bytes");
    QCoro::waitFor(service().check(false));
    QCoro::waitFor(service().download());
    QCOMPARE(state().phase, UpdatePhase::ready);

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

    QCoro::waitFor(service().check(false));
    QCOMPARE(state().phase, UpdatePhase::ready);
    QCOMPARE(state().file, file);

    QCoro::waitFor(service().check(true));
    QCOMPARE(state().phase, UpdatePhase::available);
    QVERIFY(!state().file);
    QCOMPARE(state().manifest->build, 25);
}

void TestUpdateNotifier::notFoundKeepsAnOfferAndClearsItsError() {
    startService();
    QJsonObject manifest = offerZip(25, "k25.zip", "zip bytes");
    manifest.insert("zipSha256", QString(64, u'0'));
    setManifest(manifest);
    QCoro::waitFor(service().check(false));
    QCoro::waitFor(service().download());
    QCOMPARE(state().phase, UpdatePhase::failed);
    QCOMPARE(state().error.value_or(QString()), kMismatch);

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
    for (const auto delay : {15s, 45s, 120s}) {
        m_timers->advance(delay - 1s);
        QCOMPARE(m_timers->pendingCount(), 2);
        m_timers->advance(1s);
        ++asked;
        QTRY_COMPARE(manifestRequests(), asked);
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
    m_container->set(serverOnlineProvider, false);
    m_container->set(serverOnlineProvider, true);
    QTRY_COMPARE(manifestRequests(), before + 1);
}

void TestUpdateNotifier::downloadVerifiesAndKeepsTheFile() {
    startService();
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
    QCOMPARE(downloadedFiles(), QStringList{"kelvane-25.zip"});
    QCOMPARE(sha256OfFileNow(*state().file), sha256(bytes));
}

void TestUpdateNotifier::mismatchDeletesTheFile() {
    startService();
    QJsonObject manifest = offerZip(25, "k25.zip", "zip bytes");
    manifest.insert("zipSha256", sha256("other bytes"));
    setManifest(manifest);
    QCoro::waitFor(service().check(false));
    QCoro::waitFor(service().download());
    QCOMPARE(state().phase, UpdatePhase::failed);
    QCOMPARE(state().error.value_or(QString()), kMismatch);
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
    QVERIFY(m_server.clearRequests());
    QCoro::waitFor(service().download());
    QCOMPARE(state().phase, UpdatePhase::ready);
    QCOMPARE(state().progress, 1.0);
    QVERIFY(m_server.requests().isEmpty());
}

void TestUpdateNotifier::cancelRemovesThePartialFile() {
    startService();
    offerZip(25, "k25.zip", QByteArray(512 * 1024, 'h'), true);
    QCoro::waitFor(service().check(false));
    runDetached(service().download(), "download");
    QTRY_VERIFY2(
        state().phase == UpdatePhase::downloading && state().received > 0,
        qPrintable(QStringLiteral("phase %1, received %2").arg(int(state().phase)).arg(state().received)));
    QVERIFY(state().progress > 0.0);

    service().cancelDownload();
    QTRY_COMPARE(state().phase, UpdatePhase::available);
    QCOMPARE(state().progress, 0.0);
    QVERIFY(!state().error);
    QCOMPARE(downloadedFiles(), QStringList());
}

void TestUpdateNotifier::unknownLengthReportsNoShare() {
    startService();
    offerZip(25, "k25.zip", QByteArray(512 * 1024, 'h'), true, true, false);
    QCoro::waitFor(service().check(false));
    runDetached(service().download(), "download");
    QTRY_VERIFY(state().phase == UpdatePhase::downloading && state().received > 0);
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
    QCOMPARE(state().phase, UpdatePhase::available);
    QCOMPARE(state().progress, 0.0);
    QVERIFY(!state().error);

    QCoro::waitFor(service().download());
    QCOMPARE(state().phase, UpdatePhase::ready);
    QCOMPARE(sha256OfFileNow(*state().file).value_or(QString()), newer.value("zipSha256").toString());
}

void TestUpdateNotifier::unusableDownloadFolderFails() {
    startService();
    QFile blocker(m_dir->filePath("tmp"));
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the temporary folder should be
    offerZip(25, "k25.zip", "zip bytes");
    QCoro::waitFor(service().check(false));
    QCoro::waitFor(service().download());
    QCOMPARE(state().phase, UpdatePhase::failed);
    QCOMPARE(state().error.value_or(QString()), kNotSaved);
}

void TestUpdateNotifier::buildFolderTakesTheInstaller() {
    startService(m_dir->filePath("src/Build/Windows/x64/runner/Release"));
    offerZip(25, "k25.zip", "zip bytes");
    QCoro::waitFor(service().check(false));
    QCoro::waitFor(service().download());
    QCOMPARE(state().method, UpdateMethod::installer);
    QCOMPARE(state().phase, UpdatePhase::failed);
    QCOMPARE(state().error.value_or(QString()), kNoFile);
}

void TestUpdateNotifier::changedReadyFileIsRefused() {
    startService();
    offerZip(25, "k25.zip", "zip bytes");
    QCoro::waitFor(service().check(false));
    QCoro::waitFor(service().download());
    QVERIFY(QCoro::waitFor(service().confirmReadyFile()));

    QFile file(*state().file);
    QVERIFY(file.open(QIODevice::Append));
    file.write("tampered");
    file.close();
    QVERIFY(!QCoro::waitFor(service().confirmReadyFile()));
    QCOMPARE(state().phase, UpdatePhase::available);
    QVERIFY(!state().file);
    QCOMPARE(downloadedFiles(), QStringList());
}

QMap<QString, QByteArray> TestUpdateNotifier::snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.fileName().startsWith(downloads()))
            continue;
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
    QVERIFY(QCoro::waitFor(service().confirmReadyFile()));

    QCoro::waitFor(applyZipUpdate(*state().file, state().artifact()->sha256));
    const QMap<QString, QByteArray> expected = {
        {"kelvanetill.exe", "new exe"},
        {"kelvanetill.exe.old", ""},
        {"Qt6Core.dll", "new core"},
        {"Qt6Core.dll.old", "old core"},
        {"plugins/platforms/qwindows.dll", "new plugin"},
    };
    QCOMPARE(snapshot(app), expected);
}

void TestUpdateNotifier::refusesADownloadedTraversal() {
    startService();
    const QByteArray zip =
        zipBytes({{"kelvanetill.exe", "new exe"}, {"plugins/../../outside.txt", "escaped"}});
    QVERIFY(!zip.isEmpty());
    offerZip(25, "kelvane-1.0.25.zip", zip);
    QCoro::waitFor(service().check(true));
    QCoro::waitFor(service().download());
    QCOMPARE(state().phase, UpdatePhase::ready);
    const auto before = snapshot(m_dir->path());

    const Caught caught =
        QCoro::waitFor(failureOf(applyZipUpdate(*state().file, state().artifact()->sha256)));
    QVERIFY(caught.error);
    QVERIFY_THROWS_EXCEPTION(UpdateApplyError, std::rethrow_exception(caught.error));
    QCOMPARE(snapshot(m_dir->path()), before);
    QVERIFY(!QFileInfo::exists(m_dir->filePath("outside.txt")));
}

KELVANE_TEST_GUILESS_MAIN(TestUpdateNotifier)
#include "test_update_notifier.moc"
