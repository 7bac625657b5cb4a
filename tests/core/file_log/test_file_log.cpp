// ctest-label: unit
#include "core/file_log/file_log.h"
#include "core/support/build_info.h"
#include "platform/platform.h"
#include "platform/store_health.h"

#include "support/failing_disk.h"
#include "support/test_main.h"
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A file that is missing or cannot be opened reads as an empty string, so a comparison with the
// expected text fails in the caller. The file is not opened in text mode, so line endings are
// compared as they are on disk.
QString readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString banner(const QString& time, const QString& host) {
    // The leading line break makes the empty line between two runs. Time and host go in through
    // one arg() call, so a place marker inside the time would not be filled with the host.
    return QStringLiteral("\n===== Kelvane POS %1+%2 started %3 on %4 =====\n")
        .arg(QString::fromLatin1(kAppVersion))
        .arg(kAppBuild)
        .arg(time, host);
}

} // namespace

// The tests steer FileLog through three replaceable sources: folder, clock and host name. The
// lambdas set in init() capture this and read the members when called, so a test changes m_now or
// m_host and FileLog sees the new value. FileLog's state is shared by all tests, which is why
// init() and cleanup() both start a new run.
class TestFileLog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lineFormat_data();
    void lineFormat();
    void rapidWritesLandInOrder();
    void folderFromEnvironment_data();
    void folderFromEnvironment();
    void unusableFolderIsRetried();
    void failedAppendIsKeptForTheNextAppend();
    void anUnwritableLogIsSaidOnceAndKeepsItsLastLines_data();
    void anUnwritableLogIsSaidOnceAndKeepsItsLastLines();

private:
    QTemporaryDir m_folder;
    // What the replaced clock returns. It stands still until a test moves it, so stamps can be
    // written out in full in the expected text.
    QDateTime m_now;
    QString m_host = QStringLiteral("till-1");
};

void TestFileLog::init() {
    QVERIFY(m_folder.isValid());
    // The temporary folder lives as long as the test object, so it is emptied and made again here;
    // otherwise one test would append to the log of the test before it.
    QDir(m_folder.path()).removeRecursively();
    QDir().mkpath(m_folder.path());
    m_now = QDateTime(QDate(2024, 3, 4), QTime(5, 6, 7));
    m_host = QStringLiteral("till-1");
    FileLog::setFolderResolver([this] { return m_folder.path(); });
    FileLog::setClock([this] { return m_now; });
    FileLog::setHostNameResolver([this] { return m_host; });
    // Comes after the three sources are set, so the new run, whose first line brings a fresh
    // banner, starts with them in place.
    FileLog::restartRun();
}

void TestFileLog::cleanup() {
    // Lines still waiting are dealt with while the sources from init() are in place, before they
    // are taken away.
    FileLog::flush();
    // The lambdas point into this object, so they must not stay in FileLog after the last test has
    // ended.
    FileLog::setFolderResolver({});
    FileLog::setClock({});
    FileLog::setHostNameResolver({});
    FileLog::restartRun();
}

void TestFileLog::lineFormat_data() {
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QString>("line");

    const QDateTime early(QDate(2024, 3, 4), QTime(5, 6, 7));
    const QDateTime late(QDate(2025, 12, 31), QTime(23, 59, 58));
    // The tag is filled up to seven characters and one space follows: "hub" gets four spaces of
    // padding plus the separator, five in all.
    QTest::newRow("short tag padded to seven") << early << "till-1"
                                               << "hub"
                                               << "registered" << QString() << "2024-03-04 05:06:07"
                                               << "2024-03-04 05:06:07  hub     registered\n";
    QTest::newRow("seven-character tag") << late << "till-1"
                                         << "warning"
                                         << "x" << QString() << "2025-12-31 23:59:58"
                                         << "2025-12-31 23:59:58  warning x\n";
    // Nine characters are more than the column holds, so there is no padding and nothing is cut;
    // the single separating space remains.
    QTest::newRow("longer tag written whole") << late << "till-1"
                                              << "longertag"
                                              << "x" << QString() << "2025-12-31 23:59:58"
                                              << "2025-12-31 23:59:58  longertag x\n";
    // The job id follows the message after two spaces. The rows with an empty job show that both
    // the brackets and those spaces are then left out.
    QTest::newRow("job id in brackets") << early << "till-1"
                                        << "spool"
                                        << "sent to Kitchen"
                                        << "job-42"
                                        << "2024-03-04 05:06:07"
                                        << "2024-03-04 05:06:07  spool   sent to Kitchen  [job-42]\n";
    // Text from outside cannot forge a line of its own.
    QTest::newRow("line breaks escaped")
        << early << "till-1"
        << "error"
        << "Order 12\r\n2024-03-04 05:06:07  auth    signed in" << QString() << "2024-03-04 05:06:07"
        << "2024-03-04 05:06:07  error   Order 12\\r\\n2024-03-04 05:06:07  auth    signed in\n";
    // A line break gets its short form, and the other control characters here become \x and two
    // hex digits: tab gives \x09, and U+0085, above the ASCII range, gives \x85. Printable text
    // such as "[2J" stays as it is. The job id is escaped in the same way as the message.
    QTest::newRow("control bytes escaped")
        << early << "till-1"
        << "socket" << QString::fromUtf8("a\tb\x1b[2J\x7f\u0085c") << "job\n1"
        << "2024-03-04 05:06:07"
        << "2024-03-04 05:06:07  socket  a\\x09b\\x1b[2J\\x7f\\x85c  [job\\n1]\n";
    // Only control characters are escaped. Accented letters and the euro sign go to the file
    // unchanged as UTF-8, which readAll() decodes.
    QTest::newRow("text beyond ASCII")
        << early << "till-1"
        << "menu" << QString::fromUtf8("Crème brûlée €") << QString() << "2024-03-04 05:06:07"
        << QString::fromUtf8("2024-03-04 05:06:07  menu    Crème brûlée €\n");
    // An empty host changes the banner only, where "?" takes its place; the line has no host in
    // it.
    QTest::newRow("host name unknown") << early << ""
                                       << "socket"
                                       << "up" << QString() << "2024-03-04 05:06:07"
                                       << "2024-03-04 05:06:07  socket  up\n";
}

void TestFileLog::lineFormat() {
    QFETCH(QDateTime, time);
    QFETCH(QString, host);
    QFETCH(QString, tag);
    QFETCH(QString, message);
    QFETCH(QString, job);
    QFETCH(QString, stamp);
    QFETCH(QString, line);

    m_now = time;
    m_host = host;
    FileLog::write(tag, message, job);
    FileLog::write(tag, message, job);
    FileLog::flush();

    const QString path = QDir(m_folder.path()).filePath("Kelvane POS/logs/kelvane-log.txt");
    // path() answers with the separators of the platform, so the expected path is converted before
    // the comparison.
    QCOMPARE(FileLog::path(), QDir::toNativeSeparators(path));
    // The banner opens the run once; the second write brings its line only.
    QCOMPARE(readAll(path), banner(stamp, host.isEmpty() ? "?" : host) + line + line);

    // A new run appends below the old one, separated by an empty line.
    FileLog::restartRun();
    FileLog::write(tag, message, job);
    FileLog::flush();
    QCOMPARE(readAll(path), banner(stamp, host.isEmpty() ? "?" : host) + line + line +
                                banner(stamp, host.isEmpty() ? "?" : host) + line);
}

void TestFileLog::rapidWritesLandInOrder() {
    QString expected = banner("2024-03-04 05:06:07", "till-1");
    for (int i = 0; i < 50; ++i) {
        const QString stamp = m_now.toString("yyyy-MM-dd HH:mm:ss");
        FileLog::write("print", QString("line %1").arg(i), QString("job-%1").arg(i));
        expected += QString("%1  print   line %2  [job-%2]\n").arg(stamp).arg(i);
        m_now = m_now.addSecs(1); // the time is taken at the call, not at the append
    }
    // The caller never waits for the disk: the appends follow on the event loop.
    QVERIFY(FileLog::hasPending());
    // There is no flush() here on purpose: the macro keeps the event loop running until the
    // appends have finished by themselves, or fails when its time is up.
    QTRY_VERIFY(!FileLog::hasPending());
    QCOMPARE(readAll(*FileLog::path()), expected);
}

void TestFileLog::folderFromEnvironment_data() {
    QTest::addColumn<bool>("set");
    QTest::addColumn<bool>("empty");

    QTest::newRow("unset") << false << false;
    QTest::newRow("empty") << true << true;
    QTest::newRow("a folder") << true << false;
}

void TestFileLog::folderFromEnvironment() {
    QFETCH(bool, set);
    QFETCH(bool, empty);

    const QByteArray saved = qgetenv("LOCALAPPDATA");
    // qgetenv() gives an empty array both for an unset variable and for an empty one, so this flag
    // is needed to put back the right one of the two.
    const bool wasSet = qEnvironmentVariableIsSet("LOCALAPPDATA");
    if (!set)
        qunsetenv("LOCALAPPDATA");
    else
        qputenv("LOCALAPPDATA", empty ? QByteArray() : m_folder.path().toLocal8Bit());
    // init() has set a resolver that would win over the environment. Without it, the folder comes
    // from LOCALAPPDATA.
    FileLog::setFolderResolver({});

    FileLog::write("error", "something");
    // Both answers are taken while the variable still has the value of this row, and are checked
    // only after it has been put back.
    const bool pending = FileLog::hasPending();
    const std::optional<QString> path = FileLog::path();
    FileLog::flush();

    // Restoring comes before the checks because a failing QVERIFY or QCOMPARE returns at once, and
    // the changed variable would then leak into later tests.
    if (wasSet)
        qputenv("LOCALAPPDATA", saved);
    else
        qunsetenv("LOCALAPPDATA");

    const QString expectedPath = QDir(m_folder.path()).filePath("Kelvane POS/logs/kelvane-log.txt");
    if (set && !empty) {
        QCOMPARE(path, QDir::toNativeSeparators(expectedPath));
        // Only the end is compared, since the banner stands before the line.
        QVERIFY(readAll(expectedPath).endsWith("2024-03-04 05:06:07  error   something\n"));
    } else {
        // With no folder the line is dropped rather than queued, and no file appears under the
        // temporary folder either.
        QVERIFY(!pending);
        QCOMPARE(path, std::nullopt);
        QVERIFY(!QFile::exists(expectedPath));
    }
}

void TestFileLog::unusableFolderIsRetried() {
    // A plain file where the folder should be: the folder cannot be made.
    const QString blocked = QDir(m_folder.path()).filePath("blocked");
    {
        // The inner block destroys the QFile and so closes it, before the path is used as a folder
        // and later removed.
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    FileLog::setFolderResolver([blocked] { return blocked; });
    FileLog::write("error", "lost");
    // A line written while there is no usable folder is not kept: "lost" is absent from the final
    // text, and the banner comes with "kept", the first line to go through.
    QVERIFY(!FileLog::hasPending());
    QCOMPARE(FileLog::path(), std::nullopt);

    // A failed resolve is not remembered: once the folder can be made, writes go through.
    QVERIFY(QFile::remove(blocked));
    FileLog::write("error", "kept");
    FileLog::flush();
    const QString path = QDir(blocked).filePath("Kelvane POS/logs/kelvane-log.txt");
    QCOMPARE(readAll(path), banner("2024-03-04 05:06:07", "till-1") + "2024-03-04 05:06:07  error   kept\n");
}

void TestFileLog::failedAppendIsKeptForTheNextAppend() {
    // A folder where the file should be: every append fails.
    const QString path = QDir(m_folder.path()).filePath("Kelvane POS/logs/kelvane-log.txt");
    QVERIFY(QDir().mkpath(path));
    // Must be set before the flush that warns. It also acts as a check, because Qt Test fails the
    // function when an expected message never arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not save the log .*kept in memory"));
    FileLog::write("spool", "waited");
    FileLog::flush();
    // Here the folder could be resolved and only the append failed, so the line stays pending,
    // unlike the line dropped in unusableFolderIsRetried().
    QVERIFY(FileLog::hasPending());
    QVERIFY(FileLog::isFailing());

    // Once the file can be written, the line that waited goes first, with the banner before it.
    QVERIFY(QDir(path).removeRecursively());
    FileLog::write("spool", "next");
    FileLog::flush();
    QVERIFY(!FileLog::hasPending());
    QVERIFY(!FileLog::isFailing());
    QCOMPARE(readAll(path), banner("2024-03-04 05:06:07", "till-1") +
                                "2024-03-04 05:06:07  spool   waited\n" +
                                "2024-03-04 05:06:07  spool   next\n");
}

void TestFileLog::anUnwritableLogIsSaidOnceAndKeepsItsLastLines_data() {
    QTest::addColumn<FileStep>("step");
    QTest::addColumn<bool>("noRoom");
    QTest::addColumn<StoreTrouble>("said");
    // The two rows fail at different steps and expect different troubles: a refused open is
    // reported as an unwritable log, and a write that finds no room as a full disk.
    QTest::newRow("a read-only folder") << FileStep::open << false << StoreTrouble::logUnwritable;
    QTest::newRow("a full disk") << FileStep::write << true << StoreTrouble::diskFull;
}

void TestFileLog::anUnwritableLogIsSaidOnceAndKeepsItsLastLines() {
    QFETCH(FileStep, step);
    QFETCH(bool, noRoom);
    QFETCH(StoreTrouble, said);
    // The failing file steps are set on a Platform made for this test, so it must be in place
    // before platform().fileSteps is changed.
    ScopedPlatform scoped{Platform()};
    QSignalSpy changes(storeHealth().get(), &StoreHealth::changed);
    const FileFault fault = noRoom ? kelvane_test::noRoomAt(step)
                                   : FileFault{step, false, QStringLiteral("Read-only file system")};
    platform().fileSteps = kelvane_test::stepsFailingAt(step, fault);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not save the log"));
    for (int n = 1; n <= 450; ++n) {
        FileLog::write("print", QStringLiteral("line %1").arg(n));
        // Flushing after each line makes 450 separate failed appends, which is what puts the
        // single report to the test.
        FileLog::flush();
    }
    QCOMPARE(changes.count(), 1); // said once, not 450 times
    QCOMPARE(storeHealth()->trouble(), said);

    // The last 400 lines are there to be shown, whatever the file took.
    const QStringList kept = FileLog::recentLines();
    QCOMPARE(kept.size(), 400);
    QCOMPARE(kept.first(), QString("2024-03-04 05:06:07  print   line 51"));
    QCOMPARE(kept.last(), QString("2024-03-04 05:06:07  print   line 450"));
    const QString path = *FileLog::path();
    // When opening fails there may be no file at all; when writing fails an empty one may have
    // been made. Both are accepted, but no text may have reached it.
    QVERIFY(!QFile::exists(path) || readAll(path).isEmpty());

    // The disk takes it again: the lines that waited (the last 400) land in order, and it clears.
    platform().fileSteps = FileSteps();
    FileLog::write("print", "line 451");
    FileLog::flush();
    QCOMPARE(storeHealth()->trouble(), StoreTrouble::none);
    const QStringList written = readAll(path).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(written.size(), 401);
    QCOMPARE(written.first(), QString("2024-03-04 05:06:07  print   line 51"));
    QCOMPARE(written.last(), QString("2024-03-04 05:06:07  print   line 451"));
}

KELVANE_TEST_GUILESS_MAIN(TestFileLog)
#include "test_file_log.moc"
