// ctest-label: unit
#include "features/update/model/update_sweep.h"
#include "platform/platform.h"
#include "platform/store_health.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "support/failing_disk.h"
#include "support/test_main.h"
#include <optional>
#include <stdexcept>

// Runs the sweep that clears a program folder after an update and checks the disk and the
// .update-parked record afterwards. Each case builds a temporary folder, notes parked files, lets
// the sweep finish and then looks at what is left. A file goes when the record names it and its
// own name has the parked form, while the .update-staging folder goes without being noted. Later
// cases swap in a delete that refuses, a disk that will not take the new record, and a Platform
// with another program path. The metatype lets a data row hand an optional FileStep to QFETCH.
Q_DECLARE_METATYPE(std::optional<FileStep>)

namespace {

// Makes the parent folders first, so that a nested name works in an empty folder. A failed
// QVERIFY2 returns from this helper only: the test is marked failed, but its body goes on.
void makeFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write("x");
}

// The record an update leaves of what it parked, one path relative to the program folder a line.
void noteParked(const QString& root, const QStringList& names) {
    // Append creates the record if it is missing and otherwise adds to it. The newline after each
    // name is what recordOf splits on.
    QFile record(root + "/.update-parked");
    QVERIFY(record.open(QIODevice::WriteOnly | QIODevice::Append));
    for (const QString& name : names)
        record.write(name.toUtf8() + '\n');
}

// A missing record and an empty one both give an empty list, so a test that needs the record gone
// must look for the file itself.
QStringList recordOf(const QString& root) {
    QFile record(root + "/.update-parked");
    if (!record.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(record.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Waits in a nested event loop until the coroutine has ended, so the checks that follow see the
// final state. Without a removeFile the deleting is left to the sweep itself.
void sweep(const QString& root, std::function<bool(const QString&)> removeFile = {}) {
    auto task = sweepUpdateLeftoversIn(root, std::move(removeFile));
    QCoro::waitFor(task);
}

} // namespace

class TestUpdateSweep : public QObject {
    Q_OBJECT

private slots:
    void parkedFiles_data();
    void parkedFiles();
    void notedPathsOutsideTheFolderAreLeft();
    void stagingFolderGoes();
    void undeletableFileIsSkipped();
    void aRecordTheDiskRefusesKeepsWhatItNoted_data();
    void aRecordTheDiskRefusesKeepsWhatItNoted();
    void linkedFoldersAreNotEntered();
    void sweepsTheRunningProgramsFolder();
    void missingFolderIsNoFailure();
    void parkedFilesStayWhileAnUpdateIsOnTrial_data();
    void parkedFilesStayWhileAnUpdateIsOnTrial();
};

void TestUpdateSweep::parkedFiles_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("noted");
    // parkedName is what the name alone says, noted what the record says; a row expects deletion
    // where both are true. thesis.docx.old has a parked name but no note, so it stays.
    QTest::addColumn<bool>("parkedName");
    QTest::addColumn<bool>("deleted");

    QTest::newRow("parked") << "kelvanetill.exe.old" << true << true << true;
    QTest::newRow("parked with a time") << "Qt6Core.dll.old-12" << true << true << true;
    QTest::newRow("parked in a sub-folder")
        << "plugins/platforms/qwindows.dll.old-1717171717171" << true << true << true;
    QTest::newRow("hidden parked") << ".old" << true << true << true;
    QTest::newRow("someone's own .old file") << "thesis.docx.old" << false << true << false;
    QTest::newRow("someone's own in a sub-folder") << "docs/notes.txt.old-12" << false << true << false;
    // From here on the files are noted, so the name alone must save them. After ".old-" there have
    // to be digits up to the end: "-12" counts, "-x", "-" and "-12b" do not, and ".OLD" fails on
    // its case.
    QTest::newRow("letters after the dash") << "kelvanetill.exe.old-x" << true << false << false;
    QTest::newRow("dash without digits") << "kelvanetill.exe.old-" << true << false << false;
    QTest::newRow("capitals") << "kelvanetill.exe.OLD" << true << false << false;
    QTest::newRow("old in the middle") << "notes.old.txt" << true << false << false;
    QTest::newRow("program file") << "kelvanetill.exe" << true << false << false;
    QTest::newRow("digits then letters") << "a.dll.old-12b" << true << false << false;
}

void TestUpdateSweep::parkedFiles() {
    QFETCH(QString, file);
    QFETCH(bool, noted);
    QFETCH(bool, parkedName);
    QFETCH(bool, deleted);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    makeFile(root.filePath(file));
    // A bystander that is never noted and must outlive the sweep in each row.
    makeFile(root.filePath("kelvanetill.exe.keep"));
    if (noted)
        noteParked(root.path(), {file});

    sweep(root.path());

    QCOMPARE(QFileInfo::exists(root.filePath(file)), !deleted);
    QVERIFY(QFileInfo::exists(root.filePath("kelvanetill.exe.keep")));
    // Asked after the sweep, when a deleted file is no longer there, so the answer must come from
    // the path and not from the disk.
    QCOMPARE(isParkedUpdateFile(root.filePath(file)), parkedName);
    // Nothing that went stays noted.
    QVERIFY(!recordOf(root.path()).contains(file) || !deleted);
}

// The program folder sits inside the temporary one, which gives it an outside to point at. The
// same outer file is noted by a ".." path and by an absolute one; its name is a parked one, so
// only its place can save it.
void TestUpdateSweep::notedPathsOutsideTheFolderAreLeft() {
    QTemporaryDir outer;
    const QString root = outer.filePath("Kelvane POS");
    makeFile(root + "/kelvanetill.exe");
    makeFile(outer.filePath("outside.dll.old"));
    makeFile(root + "/kelvanetill.exe.old");
    noteParked(root, {"../outside.dll.old", outer.filePath("outside.dll.old"), "kelvanetill.exe.old"});

    sweep(root);

    QVERIFY(QFileInfo::exists(outer.filePath("outside.dll.old")));
    QVERIFY(!QFileInfo::exists(root + "/kelvanetill.exe.old"));
    // Entries that lead outside are dropped with the record rather than kept for another try.
    QVERIFY(!QFileInfo::exists(root + "/.update-parked"));
}

void TestUpdateSweep::stagingFolderGoes() {
    QTemporaryDir root;
    makeFile(root.filePath(".update-staging/kelvanetill.exe"));
    makeFile(root.filePath(".update-staging/plugins/a.dll"));
    makeFile(root.filePath("kelvanetill.exe"));

    sweep(root.path());

    QVERIFY(!QFileInfo::exists(root.filePath(".update-staging")));
    QVERIFY(QFileInfo::exists(root.filePath("kelvanetill.exe")));
}

void TestUpdateSweep::undeletableFileIsSkipped() {
    QTemporaryDir root;
    const QStringList parked = {"a.dll.old", "b.dll.old", "c.dll.old-5", "sub/d.dll.old"};
    for (const QString& name : parked)
        makeFile(root.filePath(name));
    noteParked(root.path(), parked);
    const QString locked = root.filePath("b.dll.old");

    QStringList tried;
    // This callback does the deleting, and it counts the attempts. Four attempts for four names
    // show that the refusal of b.dll.old did not end the sweep for those after it.
    sweep(root.path(), [&](const QString& path) {
        tried << QFileInfo(path).fileName();
        if (QFileInfo(path) == QFileInfo(locked))
            return false; // still held by a running program
        return QFile::remove(path);
    });

    QCOMPARE(tried.size(), parked.size());
    QVERIFY(QFileInfo::exists(locked));
    for (const QString& name : QStringList{"a.dll.old", "c.dll.old-5", "sub/d.dll.old"})
        QVERIFY2(!QFileInfo::exists(root.filePath(name)), qPrintable(name));
    // The one left is noted still, for the next start.
    QCOMPARE(recordOf(root.path()), QStringList{"b.dll.old"});
}

void TestUpdateSweep::aRecordTheDiskRefusesKeepsWhatItNoted_data() {
    QTest::addColumn<std::optional<FileStep>>("failing"); // none: no file of the process may grow
    for (const FileStep step : {FileStep::open, FileStep::write, FileStep::flush, FileStep::rename})
        QTest::newRow(qPrintable(QStringLiteral("the %1 fails").arg(fileStepName(step))))
            << std::optional(step);
    QTest::newRow("the file may not grow") << std::optional<FileStep>();
}

// A record cut short would forget a parked file for good; the old one, whole, only names one too many.
void TestUpdateSweep::aRecordTheDiskRefusesKeepsWhatItNoted() {
    QFETCH(std::optional<FileStep>, failing);
    QTemporaryDir root;
    const QStringList parked = {"a.dll.old", "b.dll.old"};
    for (const QString& name : parked)
        makeFile(root.filePath(name));
    noteParked(root.path(), parked);
    // Leaves b.dll.old in place and deletes the rest, so the record ought to shrink from two names
    // to one. That rewrite is the step made to fail here.
    const auto bIsLocked = [&root](const QString& path) {
        return QFileInfo(path) != QFileInfo(root.filePath("b.dll.old")) && QFile::remove(path);
    };

    Platform disk; // its own StoreHealth
    if (failing)
        disk.fileSteps = kelvane_test::stepsFailingAt(*failing, kelvane_test::noRoomAt(*failing));
    ScopedPlatform scoped(disk);
    {
        // The limit stands in for a failing step when the row names none. It is held in this block
        // so that it has ended before the retry below, which must be able to write.
        std::optional<kelvane_test::FileSizeLimit> full;
        if (!failing) {
            full.emplace(4);
            QVERIFY(full->isSet());
        }
        sweep(root.path(), bIsLocked);
    }
    QVERIFY(!QFileInfo::exists(root.filePath("a.dll.old")));
    QCOMPARE(recordOf(root.path()), parked);
    // Hidden files are listed because the record's name starts with a dot. The exact list also
    // shows that the failed rewrite left no half-written file beside the record.
    QCOMPARE(QDir(root.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{".update-parked", "b.dll.old"}));
    QCOMPARE(storeHealth()->trouble(), StoreTrouble::diskFull);

    // Room again: the till's retry prunes it.
    platform().fileSteps = FileSteps();
    // Restoring the file steps changes nothing on disk by itself; the record is pruned when the
    // health object repeats the save that failed.
    storeHealth()->retryUnsaved();
    QCOMPARE(recordOf(root.path()), QStringList{"b.dll.old"});
    QCOMPARE(storeHealth()->trouble(), StoreTrouble::none);
}

// The noted names lead through a linked folder and to a linked file. What they point at must
// survive, while mine.old going proves that the sweep did run.
void TestUpdateSweep::linkedFoldersAreNotEntered() {
    QTemporaryDir root;
    QTemporaryDir elsewhere;
    makeFile(elsewhere.filePath("precious.old"));
    QVERIFY(QFile::link(elsewhere.path(), root.filePath("linked")));
    makeFile(elsewhere.filePath("linked-file.old"));
    QVERIFY(QFile::link(elsewhere.filePath("linked-file.old"), root.filePath("file.old")));
    makeFile(root.filePath("mine.old"));
    noteParked(root.path(), {"linked/precious.old", "file.old", "mine.old"});

    sweep(root.path());

    QVERIFY(QFileInfo::exists(elsewhere.filePath("precious.old")));
    QVERIFY(QFileInfo::exists(elsewhere.filePath("linked-file.old")));
    QVERIFY(!QFileInfo::exists(root.filePath("mine.old")));
}

void TestUpdateSweep::sweepsTheRunningProgramsFolder() {
    QTemporaryDir root;
    makeFile(root.filePath("kelvanetill.exe"));
    makeFile(root.filePath("kelvanetill.exe.old"));
    makeFile(root.filePath(".update-staging/x"));
    noteParked(root.path(), {"kelvanetill.exe.old"});
    // Starts from a copy of the current platform, so that only the program path differs. The sweep
    // has to work out the folder from that path, as no folder is passed.
    Platform replacement = platform();
    const QString program = root.filePath("kelvanetill.exe");
    replacement.runningProgramPath = [program] { return program; };
    ScopedPlatform scoped(replacement);

    auto task = sweepUpdateLeftovers();
    QCoro::waitFor(task);

    QVERIFY(!QFileInfo::exists(root.filePath("kelvanetill.exe.old")));
    QVERIFY(!QFileInfo::exists(root.filePath(".update-staging")));
    QVERIFY(QFileInfo::exists(program));
}

// Covers a folder that does not exist and a program path that throws. waitFor rethrows what a task
// ended with, so an exception escaping the sweep would fail the test.
void TestUpdateSweep::missingFolderIsNoFailure() {
    QTemporaryDir root;
    sweep(root.filePath("not-there"));
    Platform replacement = platform();
    replacement.runningProgramPath = []() -> QString { throw std::runtime_error("no program path"); };
    ScopedPlatform scoped(replacement);
    auto task = sweepUpdateLeftovers();
    QCoro::waitFor(task); // completes without a word
}

void TestUpdateSweep::parkedFilesStayWhileAnUpdateIsOnTrial_data() {
    QTest::addColumn<bool>("trial");
    QTest::addColumn<bool>("healthy");
    QTest::addColumn<bool>("deleted");
    // The trial marker alone holds the parked file back; the healthy marker beside it releases it
    // again.
    QTest::newRow("no update on trial") << false << false << true;
    QTest::newRow("on trial") << true << false << false;
    QTest::newRow("proven healthy") << true << true << true;
}

void TestUpdateSweep::parkedFilesStayWhileAnUpdateIsOnTrial() {
    QFETCH(bool, trial);
    QFETCH(bool, healthy);
    QFETCH(bool, deleted);
    QTemporaryDir root;
    makeFile(root.filePath("kelvanetill.exe"));
    makeFile(root.filePath("kelvanetill.exe.old"));
    noteParked(root.path(), {"kelvanetill.exe.old"});
    if (trial)
        makeFile(root.filePath(".update-trial"));
    if (healthy)
        makeFile(root.filePath(".update-healthy"));

    sweep(root.path());

    // While the new program may still fail, the parked one is the way back.
    QCOMPARE(QFileInfo::exists(root.filePath("kelvanetill.exe.old")), !deleted);
    // A record emptied during the trial would leave the kept file unknown to later sweeps, so file
    // and note must stay or go together.
    QCOMPARE(recordOf(root.path()).isEmpty(), deleted);
    QVERIFY(QFileInfo::exists(root.filePath("kelvanetill.exe")));
}

KELVANE_TEST_GUILESS_MAIN(TestUpdateSweep)
#include "test_update_sweep.moc"
