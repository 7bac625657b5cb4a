// ctest-label: unit
// Swapping an update's files into the program folder: the package checks, the zip's entries that are
// refused before anything is written, parking and the roll-back, and the probes of the folder.

#include "core/support/app_clock.h"
#include "features/update/model/update_apply.h"
#include "features/update/model/update_hash.h"
#include "features/update/model/update_sweep.h"
#include "features/update/model/update_trial.h"
#include "platform/on_demand_library.h"
#include "platform/platform.h"
#include "support/caught.h"
#include "support/program_folder.h"
#include "support/zip_builder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "support/test_main.h"

// Lets a list of zip entries be a column of a test table, for addColumn and QFETCH. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(QList<ZipEntry>)

namespace {

// The program file a package must bring at its top level, spelled exactly like this.
const QString kProgram = QStringLiteral("kelvanetill.exe");

using program_folder::readFile;
using program_folder::writeFile;

// Every file under a folder with its content, by relative path; the records of parked files and of
// the trial are looked at on their own.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    // Leaving both records out lets a test compare the program files before and after a swap.
    // Whether a record exists then needs its own check, through hasTrialRecord or noted.
    return program_folder::contentsOf(folder, {QStringLiteral(".update-parked"), QStringLiteral(".update-trial")});
}

bool hasTrialRecord(const QString& folder) {
    return QFileInfo::exists(trialRecordOf(folder));
}

// The parked files the record names, relative to the folder, sorted.
QStringList noted(const QString& folder) {
    QStringList names;
    for (const QString& path : recordedParkedFiles(folder))
        names << QDir(folder).relativeFilePath(path);
    // The sort goes by character code, capitals first, so "Qt6Core.dll.old" comes before
    // "kelvanetill.exe.old" in the expected lists.
    names.sort();
    return names;
}

// The permission bits of a file as the system has them, set-uid and set-gid included.
int modeOf(const QString& path) {
    struct stat info {};
    // The mask 07777 keeps the set-uid, set-gid and sticky bits above the nine usual ones. A file
    // that cannot be read gives -1, which matches no expected mode.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

int currentUmask() {
    // The umask can only be read by setting a new one, so it is set to 0 and put back at once. It
    // belongs to the whole process: no file should be made between the two calls.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return int(mask);
}

// How a swap ended. By default it stands for success; changedFile is true only along with failed,
// and tells a package altered after its check from the other failures.
struct Outcome {
    bool failed = false;
    bool changedFile = false;
    QString message;
};

// Runs the task to its end and turns what it threw into plain values, so that a test can compare
// the message.
Outcome outcomeOf(QCoro::Task<AppliedUpdate> task) {
    const Caught caught = QCoro::waitFor(failureOf(std::move(task)));
    if (!caught.error)
        return {};
    try {
        // Thrown again to sort it by type. The catch for a changed file stands first, so that the
        // general one below cannot take it.
        std::rethrow_exception(caught.error);
    } catch (const UpdateFileChanged& error) {
        return {true, true, QString::fromStdString(error.what())};
    } catch (const std::exception& error) {
        return {true, false, QString::fromStdString(error.what())};
    }
}

// The swap's record of what it did, or none when it failed.
QCoro::Task<std::optional<AppliedUpdate>> appliedOrNone(QCoro::Task<AppliedUpdate> task) {
    try {
        // Any failure ends as an empty result, so a test that needs the record stops at its own
        // QVERIFY and not on an exception.
        co_return co_await std::move(task);
    } catch (...) {
        co_return std::nullopt;
    }
}

// Four files and one folder entry. Three files replace installed ones and the translation brings a
// new folder, so a swap places 4 files, parks 3 and makes 1 folder.
const QList<ZipEntry> kGoodPackage = {
    {QStringLiteral("kelvanetill.exe"), "new exe"},
    {QStringLiteral("Qt6Core.dll"), "new core"},
    {QStringLiteral("plugins/"), {}, true},
    {QStringLiteral("plugins/platforms/qwindows.dll"), "new plugin"},
    {QStringLiteral("translations/en.qm"), "new translation"},
};

} // namespace

// Each test works in a temporary root with the program folder and a downloads folder side by side,
// so it can also check that nothing was written next to the program folder.
class TestUpdateApply : public QObject {
    Q_OBJECT

private slots:
    void init();
    void swapsFilesAndParksTheOldOnes();
    void keepsTheEntriesPermissions_data();
    void keepsTheEntriesPermissions();
    void undoPutsTheFolderBack();
    void anUnfinishedUpdateIsNeverSwappedOver();
    void refusedPackagesTouchNothing_data();
    void refusedPackagesTouchNothing();
    void failureOnTheThirdFileRestoresEverything();
    void missingZipLibraryTouchesNothing();
    void leftoverParkedFilesAreKept();
    void fileChangedAfterVerificationIsRefused();
    void buildFolder_data();
    void buildFolder();
    void perUserInstall();
    void writableProbe();

private:
    QString zipOf(const QList<ZipEntry>& entries);
    Outcome apply(const QString& zip, const QString& hash = {});
    std::optional<AppliedUpdate> swap(const QString& zip);

    // Replaced in init for each test; the old QTemporaryDir removes its folder when it goes.
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_app;
};

void TestUpdateApply::init() {
    m_root = std::make_unique<QTemporaryDir>();
    m_app = m_root->filePath(QStringLiteral("Kelvane POS"));
    // Writes the installed state the tests start from: the program, Qt6Core.dll, the platform
    // plugin and notes.txt, four files in all.
    program_folder::writeInstalledBuild(m_app);
}

// Writes to the same path each time, so a second package takes the place of the first. An empty
// result means that the zip could not be written.
QString TestUpdateApply::zipOf(const QList<ZipEntry>& entries) {
    const QString path = m_root->filePath(QStringLiteral("downloads/package.zip"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!writeZip(path, entries))
        return {};
    return path;
}

// Like apply, but it hands back the record of the swap, which undoAppliedUpdate needs, and drops
// the reason of a failure.
std::optional<AppliedUpdate> TestUpdateApply::swap(const QString& zip) {
    QCoro::Task<std::optional<AppliedUpdate>> task =
        appliedOrNone(applyZipUpdateIn(m_app, kProgram, zip, sha256OfFileNow(zip).value_or(QString()), 25,
                                       QStringLiteral("1.0.25")));
    return QCoro::waitFor(std::move(task));
}

Outcome TestUpdateApply::apply(const QString& zip, const QString& hash) {
    // Without a hash the package's own is taken, so the check of the content passes. A test that
    // wants it to fail gives the hash of an earlier content.
    const QString expected = hash.isEmpty() ? sha256OfFileNow(zip).value_or(QString()) : hash;
    return outcomeOf(applyZipUpdateIn(m_app, kProgram, zip, expected, 25, QStringLiteral("1.0.25")));
}

void TestUpdateApply::swapsFilesAndParksTheOldOnes() {
    const QString zip = zipOf(kGoodPackage);
    QVERIFY(!zip.isEmpty());
    const Outcome outcome = apply(zip);
    QVERIFY2(!outcome.failed, qPrintable(outcome.message));

    // Each replaced file stays beside the new one with ".old" added, and notes.txt, which the
    // package does not name, is untouched.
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
    // Noted for the sweep at the next start, and nothing else.
    QCOMPARE(noted(m_app),
             QStringList({"Qt6Core.dll.old", "kelvanetill.exe.old", "plugins/platforms/qwindows.dll.old"}));
    // The whole way back, under the release it brought, until the new version proves itself.
    const std::optional<TrialRecord> record = readTrialRecord(m_app);
    QVERIFY(record);
    QCOMPARE(record->program, kProgram);
    QCOMPARE(record->build, 25);
    QCOMPARE(record->version, QStringLiteral("1.0.25"));
    // The new program has not been run yet, so its trial is recorded but not begun.
    QVERIFY(!record->started);
    // The folder entry "plugins/" is not counted as a placed file.
    QCOMPARE(record->swap.placed.size(), 4);
    QCOMPARE(record->swap.parked.size(), 3);
    // Only a folder that was not there before is noted, since undoing the update removes it;
    // "plugins" and "plugins/platforms" existed already.
    QCOMPARE(record->swap.madeFolders, QStringList{m_app + "/translations"});
}

void TestUpdateApply::keepsTheEntriesPermissions_data() {
    QTest::addColumn<int>("entryMode"); // 0: an entry without Unix bits
    QTest::addColumn<int>("expected");  // before the umask
    QTest::newRow("program") << 0755 << 0755;
    QTest::newRow("plain file") << 0644 << 0644;
    QTest::newRow("open to all") << 0777 << 0777;
    // Only the nine usual bits are kept: 06755 becomes 0755, and so does 01755 in the next row.
    QTest::newRow("set-uid and set-gid dropped") << 06755 << 0755;
    QTest::newRow("sticky dropped") << 01755 << 0755;
    // An entry without a mode is written like any new file, from 0666; with a umask of 022 that
    // gives 0644.
    QTest::newRow("no Unix bits") << 0 << 0666;
}

void TestUpdateApply::keepsTheEntriesPermissions() {
    QFETCH(int, entryMode);
    QFETCH(int, expected);
    const QString zip =
        zipOf({{"kelvanetill.exe", "new exe", false, false, entryMode}, {"Qt6Core.dll", "new core"}});
    QVERIFY(!zip.isEmpty());
    const Outcome outcome = apply(zip);
    QVERIFY2(!outcome.failed, qPrintable(outcome.message));
    QCOMPARE(readFile(m_app + "/kelvanetill.exe"), QByteArray("new exe"));
    // The umask of the running process is taken off the table's value, so the test holds on any
    // machine: with 022, 0777 becomes 0755.
    QCOMPARE(modeOf(m_app + "/kelvanetill.exe"), expected & ~currentUmask());
}

void TestUpdateApply::undoPutsTheFolderBack() {
    const auto before = snapshot(m_app);
    const std::optional<AppliedUpdate> applied = swap(zipOf(kGoodPackage));
    QVERIFY(applied);
    // Makes sure the swap did change the folder; otherwise the comparison after the undo would
    // prove nothing.
    QVERIFY(snapshot(m_app) != before);

    QVERIFY(undoAppliedUpdate(*applied));
    QCOMPARE(snapshot(m_app), before);
    QVERIFY(!QFileInfo::exists(m_app + "/translations")); // made for the update, gone with it
    QVERIFY(!QFileInfo::exists(m_app + "/.update-parked"));
    QVERIFY(!hasTrialRecord(m_app));
    // Once more changes nothing.
    QVERIFY(undoAppliedUpdate(*applied));
    QCOMPARE(snapshot(m_app), before);
}

void TestUpdateApply::anUnfinishedUpdateIsNeverSwappedOver() {
    const auto before = snapshot(m_app);
    const std::optional<AppliedUpdate> first = swap(zipOf(kGoodPackage));
    QVERIFY(first);
    const auto afterFirst = snapshot(m_app);
    const QStringList notedFirst = noted(m_app);

    // Over a swap neither proven nor put back, a second one would lose the way to the program known
    // to start: it is refused before anything moves.
    const Outcome second = apply(zipOf({{"kelvanetill.exe", "newer exe"}}));
    QVERIFY(second.failed);
    QCOMPARE(snapshot(m_app), afterFirst);
    QCOMPARE(noted(m_app), notedFirst);
    QVERIFY(!QFileInfo::exists(m_app + "/.update-staging"));

    QVERIFY(undoAppliedUpdate(*first));
    QCOMPARE(snapshot(m_app), before);
    // Put back, the folder takes an update again.
    QVERIFY(!apply(zipOf({{"kelvanetill.exe", "newer exe"}})).failed);
    QCOMPARE(readFile(m_app + "/kelvanetill.exe"), QByteArray("newer exe"));
}

// Each row gives a package and a part of the message it must be refused with. The rows that use
// the good program entry differ from a valid package only in their second entry, so that entry is
// the cause.
void TestUpdateApply::refusedPackagesTouchNothing_data() {
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<QString>("message");

    const ZipEntry exe{QStringLiteral("kelvanetill.exe"), "new exe"};
    // Folder entries alone do not count as content.
    QTest::newRow("folders only") << QList<ZipEntry>{{"bin/", {}, true}, {"bin/plugins/", {}, true}}
                                  << "The update package was empty.";
    // The name is compared letter by letter, even though Windows would treat both spellings as the
    // same file.
    QTest::newRow("executable in other letter case")
        << QList<ZipEntry>{{"KelvaneTill.exe", "new exe"}, {"Qt6Core.dll", "new core"}}
        << "The update package does not contain kelvanetill.exe.";
    // A folder around the whole package is not stripped, so the program is not found at the top
    // level.
    QTest::newRow("top folder") << QList<ZipEntry>{{"Kelvane POS/kelvanetill.exe", "new exe"}}
                                << "The update package does not contain kelvanetill.exe.";
    QTest::newRow("parent segment") << QList<ZipEntry>{exe, {"../evil.dll", "x"}} << "\"..\"";
    // Going into "plugins" and up twice ends one level above the program folder, which is where
    // the test looks for evil.dll afterwards.
    QTest::newRow("parent segment deeper")
        << QList<ZipEntry>{exe, {"plugins/../../evil.dll", "x"}} << "\"..\"";
    // Backslashes separate folders on Windows, so they have to be read like forward slashes in
    // this check.
    QTest::newRow("backslash parent") << QList<ZipEntry>{exe, {"plugins\\..\\..\\evil.dll", "x"}} << "\"..\"";
    QTest::newRow("absolute") << QList<ZipEntry>{exe, {"/tmp/evil.dll", "x"}} << "absolute";
    QTest::newRow("absolute backslash")
        << QList<ZipEntry>{exe, {"\\\\server\\share\\evil.dll", "x"}} << "absolute";
    QTest::newRow("drive letter") << QList<ZipEntry>{exe, {"C:/Windows/evil.dll", "x"}} << "colon";
    // On Windows "C:evil.dll" is relative to the current folder of drive C and not to the program
    // folder.
    QTest::newRow("drive-relative") << QList<ZipEntry>{exe, {"C:evil.dll", "x"}} << "colon";
    // On NTFS a colon after a file name addresses a second stream of that file, which a listing of
    // the folder does not show.
    QTest::newRow("stream name") << QList<ZipEntry>{exe, {"kelvanetill.exe:hidden", "x"}} << "colon";
    QTest::newRow("symbolic link") << QList<ZipEntry>{exe, {"Qt6Core.dll", "/etc/passwd", false, true}}
                                   << "symbolic link";
    // A link named like a folder would lead files placed under "plugins" to the folder above the
    // program.
    QTest::newRow("linked folder") << QList<ZipEntry>{exe, {"plugins", "..", false, true}} << "symbolic link";
}

void TestUpdateApply::refusedPackagesTouchNothing() {
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(QString, message);

    const QString zip = zipOf(entries);
    QVERIFY(!zip.isEmpty());
    const auto programBefore = snapshot(m_app);
    // Taken over the whole root, package included, so a file written outside the program folder
    // would show as well.
    const auto allBefore = snapshot(m_root->path());

    const Outcome outcome = apply(zip);
    QVERIFY(outcome.failed);
    QVERIFY2(outcome.message.contains(message), qPrintable(outcome.message));
    QCOMPARE(snapshot(m_app), programBefore);
    QCOMPARE(snapshot(m_root->path()), allBefore);
    QVERIFY(!QFileInfo::exists(m_app + "/.update-staging"));
    QVERIFY(!QFileInfo::exists(m_root->filePath("evil.dll")));
    QVERIFY(!hasTrialRecord(m_app));
}

void TestUpdateApply::failureOnTheThirdFileRestoresEverything() {
    const QString zip = zipOf(kGoodPackage);
    const QString staging = m_app + "/.update-staging/";
    const auto before = snapshot(m_app);

    Platform failing;
    int placedSoFar = 0;
    failing.renameFile = [&](const QString& from, const QString& to) {
        // Only moves out of the staging folder are counted, so parking the old files goes on as
        // usual. Two files get into place and the third move fails, which leaves a half-done swap
        // to roll back.
        if (from.startsWith(staging) && ++placedSoFar == 3)
            return false;
        return systemRenameFile(from, to);
    };
    Outcome outcome;
    {
        // The failing rename is in force for this block only, but it covers the roll-back too,
        // whose moves do not start in the staging folder and so succeed.
        ScopedPlatform scoped(std::move(failing));
        outcome = apply(zip);
    }
    QVERIFY(outcome.failed);
    // A count of exactly 3 shows that the swap stopped at the first failed move and did not try
    // the fourth file.
    QCOMPARE(placedSoFar, 3);
    QCOMPARE(snapshot(m_app), before);
    QVERIFY(!QFileInfo::exists(m_app + "/.update-staging"));
    QVERIFY(!hasTrialRecord(m_app));
}

void TestUpdateApply::missingZipLibraryTouchesNothing() {
    const QString zip = zipOf(kGoodPackage);
    QVERIFY(!zip.isEmpty());
    const auto programBefore = snapshot(m_app);
    const auto allBefore = snapshot(m_root->path());
    Outcome outcome;
    {
        // Asks for a library under a name that does not exist, until the block ends.
        const ScopedLibraryName missing(OnDemand::zip, {QStringLiteral("kelvane-no-such-zip"), 1});
        // Besides keeping the warning out of the log, this fails the test if the warning does not
        // come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^The zip library could not be loaded"));
        outcome = apply(zip);
    }
    QVERIFY(outcome.failed);
    // A missing library must not be reported as a changed package, since the file itself is fine.
    QVERIFY(!outcome.changedFile);
    QCOMPARE(outcome.message, QStringLiteral("the zip library could not be loaded"));
    QCOMPARE(snapshot(m_app), programBefore);
    QCOMPARE(snapshot(m_root->path()), allBefore);
    QVERIFY(!QFileInfo::exists(m_app + "/.update-staging"));

    // Found again by its own name, the same package goes in.
    QVERIFY(!apply(zip).failed);
    QCOMPARE(readFile(m_app + "/kelvanetill.exe"), QByteArray("new exe"));
}

void TestUpdateApply::leftoverParkedFilesAreKept() {
    // Both parking names are taken before the swap starts, so it has to choose others.
    writeFile(m_app + "/kelvanetill.exe.old", "locked leftover");
    writeFile(m_app + "/Qt6Core.dll.old", "deletable leftover");
    // The fixed time makes the other names known: when "kelvanetill.exe.old" exists, the old
    // program is parked with "-1717171717171" added, the clock's milliseconds.
    const AppClock::TestOverride clock(QDateTime::fromMSecsSinceEpoch(1717171717171, Qt::UTC));

    QStringList deleted;
    Platform watching;
    // Notes each deletion and then carries it out, so the swap runs as usual while the loop at the
    // end can check that no parked file was among them.
    watching.removeFile = [&deleted](const QString& path) {
        deleted << path;
        return systemRemoveFile(path);
    };
    Outcome outcome;
    {
        ScopedPlatform scoped(std::move(watching));
        outcome = apply(zipOf(kGoodPackage));
    }
    QVERIFY2(!outcome.failed, qPrintable(outcome.message));
    QCOMPARE(readFile(m_app + "/kelvanetill.exe"), QByteArray("new exe"));
    // A parked file may be the only program that starts: it is never deleted by a swap.
    QCOMPARE(readFile(m_app + "/kelvanetill.exe.old"), QByteArray("locked leftover"));
    QCOMPARE(readFile(m_app + "/kelvanetill.exe.old-1717171717171"), QByteArray("old exe"));
    QCOMPARE(readFile(m_app + "/Qt6Core.dll.old"), QByteArray("deletable leftover"));
    QCOMPARE(readFile(m_app + "/Qt6Core.dll.old-1717171717171"), QByteArray("old core"));
    for (const QString& path : deleted)
        QVERIFY2(!isParkedUpdateFile(path), qPrintable(path));
}

void TestUpdateApply::fileChangedAfterVerificationIsRefused() {
    const QString zip = zipOf(kGoodPackage);
    const QString verified = sha256OfFileNow(zip).value();
    // The new content holds the program file and would pass as a package, so only the comparison
    // with the hash taken before can refuse it.
    QVERIFY(writeZip(zip, {{"kelvanetill.exe", "something else"}}));
    const auto before = snapshot(m_app);

    const Outcome outcome = apply(zip, verified);
    QVERIFY(outcome.failed);
    QVERIFY(outcome.changedFile);
    QCOMPARE(snapshot(m_app), before);
    QVERIFY(!QFileInfo::exists(m_app + "/.update-staging"));
}

// The folders are judged by their path alone; none of them has to exist. What counts is
// "build/windows" as whole segments, in any letter case and with either kind of slash.
void TestUpdateApply::buildFolder_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("build");

    QTest::newRow("installed") << "C:\\Users\\Cashier\\AppData\\Local\\Programs\\Kelvane POS" << false;
    QTest::newRow("build output") << "C:\\src\\till\\build\\windows\\x64\\runner\\Release" << true;
    QTest::newRow("capitals") << "D:\\Till\\Build\\Windows\\runner" << true;
    QTest::newRow("forward slashes") << "C:/src/till/build/windows/runner" << true;
    // Here "build" is only the end of "mybuild", so this is no build folder.
    QTest::newRow("not at a segment") << "C:/src/mybuild/windows/runner" << false;
}

void TestUpdateApply::buildFolder() {
    QFETCH(QString, folder);
    QFETCH(bool, build);
    QCOMPARE(isBuildFolder(folder), build);
}

void TestUpdateApply::perUserInstall() {
    // Kept to be put back at the end, since the environment is shared with the tests that follow.
    // A null value means that the variable was not set, which differs from an empty one.
    const QByteArray saved = qgetenv("LOCALAPPDATA");
    qunsetenv("LOCALAPPDATA");
    QVERIFY(!perUserInstallExe());
    qputenv("LOCALAPPDATA", "C:\\Users\\Cashier\\AppData\\Local");
    // The path is put together from the variable with forward slashes; the program does not have
    // to be there.
    QCOMPARE(perUserInstallExe().value_or(QString()),
             QStringLiteral("C:/Users/Cashier/AppData/Local/Programs/Kelvane POS/kelvanetill.exe"));
    if (saved.isNull())
        qunsetenv("LOCALAPPDATA");
    else
        qputenv("LOCALAPPDATA", saved);
}

void TestUpdateApply::writableProbe() {
    QVERIFY(folderIsWritable(m_app));
    // Still the four installed files, so the probe left nothing behind.
    QCOMPARE(snapshot(m_app).size(), 4); // the probe is gone
    QVERIFY(!folderIsWritable(m_root->filePath("missing")));

    Platform stuck;
    // A folder where a file can be made but not removed does not count as writable: a swap has to
    // move and remove files as well.
    stuck.removeFile = [](const QString&) { return false; };
    // In force until the test ends, so this check has to stay the last one.
    ScopedPlatform scoped(std::move(stuck));
    QVERIFY(!folderIsWritable(m_app));
}

KELVANE_TEST_GUILESS_MAIN(TestUpdateApply)
#include "test_update_apply.moc"
