// ctest-label: unit
// "Show the log" (FileLog::reveal): the file manager opens on the log, made first when missing.

#include "core/file_log/file_log.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include "support/test_main.h"

// Each row drives FileLog::reveal() against a Platform whose openUrl and startDetached only record
// their arguments, so no file manager starts and the test can compare what would have been opened.
class TestShowLog : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void reveal_data();
    void reveal();
};

void TestShowLog::cleanup() {
    FileLog::setFolderResolver({});
    FileLog::restartRun();
}

void TestShowLog::reveal_data() {
    QTest::addColumn<bool>("hasFolder");
    QTest::addColumn<bool>("logged");

    QTest::newRow("nothing logged yet") << true << false;
    QTest::newRow("after a line") << true << true;
    QTest::newRow("no log folder") << false << false;
}

void TestShowLog::reveal() {
    QFETCH(bool, hasFolder);
    QFETCH(bool, logged);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString base = hasFolder ? folder.path() : QString();
    // The lambda holds its own copy of base. An empty string stands for having no log folder.
    FileLog::setFolderResolver([base] { return base; });
    FileLog::restartRun();

    QList<QUrl> opened;
    QStringList started;
    Platform bundle;
    bundle.openUrl = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    bundle.startDetached = [&](const QString& program, const QStringList& arguments, const QString&) {
        started << program << arguments;
        return true;
    };
    ScopedPlatform platform(std::move(bundle));

    if (logged) {
        FileLog::write(QStringLiteral("menu"), QStringLiteral("loaded"));
        // Appends wait for the event loop, so without this flush the line might not be in the file
        // yet.
        FileLog::flush();
    }
    FileLog::reveal();

    if (!hasFolder) {
        QVERIFY(opened.isEmpty());
        QVERIFY(started.isEmpty());
        QVERIFY(!FileLog::path());
        return;
    }
    const QString file = FileLog::path().value_or(QString());
    QVERIFY(QFile::exists(file));
    // The file exists in both rows, and it is empty exactly when nothing was logged: making it for
    // display adds no banner.
    QCOMPARE(QFileInfo(file).size() == 0, !logged);
#ifdef _WIN32
    // Windows selects the file itself, with the switch and the path as separate arguments;
    // elsewhere the folder holding it is opened.
    QCOMPARE(started, (QStringList{QStringLiteral("explorer.exe"), QStringLiteral("/select,"), file}));
#else
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(file).absolutePath())});
#endif
}

KELVANE_TEST_GUILESS_MAIN(TestShowLog)
#include "test_show_log.moc"
