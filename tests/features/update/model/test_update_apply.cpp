// ctest-label: unit
// Swapping an update's files into the program folder: the package checks, the zip's entries that are
// refused before anything is written, parking and the roll-back, and the probes of the folder.

#include "core/support/app_clock.h"
#include "features/update/model/update_apply.h"
#include "features/update/model/update_hash.h"
#include "platform/platform.h"
#include "support/caught.h"
#include "support/zip_builder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include "support/test_main.h"

Q_DECLARE_METATYPE(QList<ZipEntry>)

namespace {

const QString kProgram = QStringLiteral("kelvanetill.exe");

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file under a folder with its content, by relative path.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return files;
}

struct Outcome {
    bool failed = false;
    bool changedFile = false;
    QString message;
};

Outcome outcomeOf(QCoro::Task<> task) {
    const Caught caught = QCoro::waitFor(failureOf(std::move(task)));
    if (!caught.error)
        return {};
    try {
        std::rethrow_exception(caught.error);
    } catch (const UpdateFileChanged& error) {
        return {true, true, QString::fromStdString(error.what())};
    } catch (const std::exception& error) {
        return {true, false, QString::fromStdString(error.what())};
    }
}

const QList<ZipEntry> kGoodPackage = {
    {QStringLiteral("kelvanetill.exe"), "new exe"},
    {QStringLiteral("Qt6Core.dll"), "new core"},
    {QStringLiteral("plugins/"), {}, true},
    {QStringLiteral("plugins/platforms/qwindows.dll"), "new plugin"},
    {QStringLiteral("translations/en.qm"), "new translation"},
};

} // namespace

class TestUpdateApply : public QObject {
    Q_OBJECT

private slots:
    void init();
    void swapsFilesAndParksTheOldOnes();
    void refusedPackagesTouchNothing_data();
    void refusedPackagesTouchNothing();
    void failureOnTheThirdFileRestoresEverything();
    void lockedLeftoverGivesATimedName();
    void fileChangedAfterVerificationIsRefused();
    void buildFolder_data();
    void buildFolder();
    void perUserInstall();
    void writableProbe();

private:
    QString zipOf(const QList<ZipEntry>& entries);
    Outcome apply(const QString& zip, const QString& hash = {});

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_app;
};

void TestUpdateApply::init() {
    m_root = std::make_unique<QTemporaryDir>();
    m_app = m_root->filePath(QStringLiteral("Kelvane POS"));
    writeFile(m_app + "/kelvanetill.exe", "old exe");
    writeFile(m_app + "/Qt6Core.dll", "old core");
    writeFile(m_app + "/plugins/platforms/qwindows.dll", "old plugin");
    writeFile(m_app + "/notes.txt", "kept");
}

QString TestUpdateApply::zipOf(const QList<ZipEntry>& entries) {
    const QString path = m_root->filePath(QStringLiteral("downloads/package.zip"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!writeZip(path, entries))
        return {};
    return path;
}

Outcome TestUpdateApply::apply(const QString& zip, const QString& hash) {
    const QString expected = hash.isEmpty() ? sha256OfFileNow(zip).value_or(QString()) : hash;
    return outcomeOf(applyZipUpdateIn(m_app, kProgram, zip, expected));
}

void TestUpdateApply::swapsFilesAndParksTheOldOnes() {
    const QString zip = zipOf(kGoodPackage);
    QVERIFY(!zip.isEmpty());
    const Outcome outcome = apply(zip);
    QVERIFY2(!outcome.failed, qPrintable(outcome.message));

    const QMap<QString, QByteArray> expected = {
        {"kelvanetill.exe", "new exe"},
        {"kelvanetill.exe.old", "old exe"},
        {"Qt6Core.dll", "new core"},
        {"Qt6Core.dll.old", "old core"},
        {"plugins/platforms/qwindows.dll", "new plugin"},
        {"plugins/platforms/qwindows.dll.old", "old plugin"},
        {"translations/en.qm", "new translation"}, // a new folder, nothing parked
        {"notes.txt", "kept"},
    };
    QCOMPARE(snapshot(m_app), expected);
    QVERIFY(!QFileInfo::exists(m_app + "/.update-staging"));
}

void TestUpdateApply::refusedPackagesTouchNothing_data() {
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<QString>("message");

    const ZipEntry exe{QStringLiteral("kelvanetill.exe"), "new exe"};
    QTest::newRow("folders only") << QList<ZipEntry>{{"bin/", {}, true}, {"bin/plugins/", {}, true}}
                                  << "The update package was empty.";
    QTest::newRow("executable in other letter case")
        << QList<ZipEntry>{{"KelvaneTill.exe", "new exe"}, {"Qt6Core.dll", "new core"}}
        << "The update package does not contain kelvanetill.exe.";
    QTest::newRow("top folder") << QList<ZipEntry>{{"Kelvane POS/kelvanetill.exe", "new exe"}}
                                << "The update package does not contain kelvanetill.exe.";
    QTest::newRow("parent segment") << QList<ZipEntry>{exe, {"../evil.dll", "x"}} << "\"..\"";
    QTest::newRow("parent segment deeper")
        << QList<ZipEntry>{exe, {"plugins/../../evil.dll", "x"}} << "\"..\"";
    QTest::newRow("backslash parent") << QList<ZipEntry>{exe, {"plugins\\..\\..\\evil.dll", "x"}} << "\"..\"";
    QTest::newRow("absolute") << QList<ZipEntry>{exe, {"/tmp/evil.dll", "x"}} << "absolute";
    QTest::newRow("absolute backslash")
        << QList<ZipEntry>{exe, {"\\\\server\\share\\evil.dll", "x"}} << "absolute";
    QTest::newRow("drive letter") << QList<ZipEntry>{exe, {"C:/Windows/evil.dll", "x"}} << "colon";
    QTest::newRow("drive-relative") << QList<ZipEntry>{exe, {"C:evil.dll", "x"}} << "colon";
    QTest::newRow("stream name") << QList<ZipEntry>{exe, {"kelvanetill.exe:hidden", "x"}} << "colon";
    QTest::newRow("symbolic link") << QList<ZipEntry>{exe, {"Qt6Core.dll", "/etc/passwd", false, true}}
                                   << "symbolic link";
    QTest::newRow("linked folder") << QList<ZipEntry>{exe, {"plugins", "..", false, true}} << "symbolic link";
}

void TestUpdateApply::refusedPackagesTouchNothing() {
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(QString, message);

    const QString zip = zipOf(entries);
    QVERIFY(!zip.isEmpty());
    const auto programBefore = snapshot(m_app);
    const auto allBefore = snapshot(m_root->path());

    const Outcome outcome = apply(zip);
    QVERIFY(outcome.failed);
    QVERIFY2(outcome.message.contains(message), qPrintable(outcome.message));
    QCOMPARE(snapshot(m_app), programBefore);
    QCOMPARE(snapshot(m_root->path()), allBefore);
    QVERIFY(!QFileInfo::exists(m_app + "/.update-staging"));
    QVERIFY(!QFileInfo::exists(m_root->filePath("evil.dll")));
}

void TestUpdateApply::failureOnTheThirdFileRestoresEverything() {
    const QString zip = zipOf(kGoodPackage);
    const QString staging = m_app + "/.update-staging/";
    const auto before = snapshot(m_app);

    Platform failing;
    int placedSoFar = 0;
    failing.renameFile = [&](const QString& from, const QString& to) {
        if (from.startsWith(staging) && ++placedSoFar == 3)
            return false;
        return systemRenameFile(from, to);
    };
    Outcome outcome;
    {
        ScopedPlatform scoped(std::move(failing));
        outcome = apply(zip);
    }
    QVERIFY(outcome.failed);
    QCOMPARE(placedSoFar, 3);
    QCOMPARE(snapshot(m_app), before);
    QVERIFY(!QFileInfo::exists(m_app + "/.update-staging"));
}

void TestUpdateApply::lockedLeftoverGivesATimedName() {
    writeFile(m_app + "/kelvanetill.exe.old", "locked leftover");
    writeFile(m_app + "/Qt6Core.dll.old", "deletable leftover");
    const AppClock::TestOverride clock(QDateTime::fromMSecsSinceEpoch(1717171717171, Qt::UTC));

    Platform locking;
    locking.removeFile = [](const QString& path) {
        return path.endsWith(QLatin1String("kelvanetill.exe.old")) ? false : systemRemoveFile(path);
    };
    Outcome outcome;
    {
        ScopedPlatform scoped(std::move(locking));
        outcome = apply(zipOf(kGoodPackage));
    }
    QVERIFY2(!outcome.failed, qPrintable(outcome.message));
    QCOMPARE(readFile(m_app + "/kelvanetill.exe"), QByteArray("new exe"));
    QCOMPARE(readFile(m_app + "/kelvanetill.exe.old"), QByteArray("locked leftover"));
    QCOMPARE(readFile(m_app + "/kelvanetill.exe.old-1717171717171"), QByteArray("old exe"));
    QCOMPARE(readFile(m_app + "/Qt6Core.dll.old"), QByteArray("old core"));
}

void TestUpdateApply::fileChangedAfterVerificationIsRefused() {
    const QString zip = zipOf(kGoodPackage);
    const QString verified = sha256OfFileNow(zip).value();
    QVERIFY(writeZip(zip, {{"kelvanetill.exe", "something else"}}));
    const auto before = snapshot(m_app);

    const Outcome outcome = apply(zip, verified);
    QVERIFY(outcome.failed);
    QVERIFY(outcome.changedFile);
    QCOMPARE(snapshot(m_app), before);
    QVERIFY(!QFileInfo::exists(m_app + "/.update-staging"));
}

void TestUpdateApply::buildFolder_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("build");

    QTest::newRow("installed") << "C:\\Users\\Cashier\\AppData\\Local\\Programs\\Kelvane POS" << false;
    QTest::newRow("build output") << "C:\\src\\till\\build\\windows\\x64\\runner\\Release" << true;
    QTest::newRow("capitals") << "D:\\Till\\Build\\Windows\\runner" << true;
    QTest::newRow("forward slashes") << "C:/src/till/build/windows/runner" << true;
    QTest::newRow("not at a segment") << "C:/src/mybuild/windows/runner" << false;
}

void TestUpdateApply::buildFolder() {
    QFETCH(QString, folder);
    QFETCH(bool, build);
    QCOMPARE(isBuildFolder(folder), build);
}

void TestUpdateApply::perUserInstall() {
    const QByteArray saved = qgetenv("LOCALAPPDATA");
    qunsetenv("LOCALAPPDATA");
    QVERIFY(!perUserInstallExe());
    qputenv("LOCALAPPDATA", "C:\\Users\\Cashier\\AppData\\Local");
    QCOMPARE(perUserInstallExe().value_or(QString()),
             QStringLiteral("C:/Users/Cashier/AppData/Local/Programs/Kelvane POS/kelvanetill.exe"));
    if (saved.isNull())
        qunsetenv("LOCALAPPDATA");
    else
        qputenv("LOCALAPPDATA", saved);
}

void TestUpdateApply::writableProbe() {
    QVERIFY(folderIsWritable(m_app));
    QCOMPARE(snapshot(m_app).size(), 4); // the probe is gone
    QVERIFY(!folderIsWritable(m_root->filePath("missing")));

    Platform stuck;
    stuck.removeFile = [](const QString&) { return false; };
    ScopedPlatform scoped(std::move(stuck));
    QVERIFY(!folderIsWritable(m_app));
}

KELVANE_TEST_GUILESS_MAIN(TestUpdateApply)
#include "test_update_apply.moc"
