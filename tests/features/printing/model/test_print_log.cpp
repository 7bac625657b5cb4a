// ctest-label: unit
// The in-memory print log: newest first, at most 400 entries, its text form, clearing, and the file
// log beside it.

#include "features/printing/model/print_log.h"

#include "core/file_log/file_log.h"
#include "core/support/app_clock.h"

#include "support/test_main.h"
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

// Each test works on its own provider container and on a clock fixed at 07:05:03, so entries and
// their printed times start the same every time. Entries go in through logPrint and come back out
// as the provider's list, as the notifier's text, or from the log file in a temporary folder. That
// folder is set once for all tests, so the file, unlike the list, carries over from one test to
// the next.
class TestPrintLog : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    std::unique_ptr<ProviderContainer> m_container;

    PrintLog& log() { return m_container->notifier(printLogProvider); }
    const QList<PrintLogEntry>& entries() { return m_container->read(printLogProvider); }
    QString fileLog() {
        // Flush before opening, so that a line logged just now is in the file when it is read.
        FileLog::flush();
        // With no log path the file name is empty, the open fails and the result is an empty
        // string, which fails a contains() check rather than crashing.
        QFile file(FileLog::path().value_or(QString()));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_folder.isValid());
        FileLog::setFolderResolver([this] { return m_folder.path(); });
    }
    // The resolver captures this, so it is taken out before the test object goes away.
    void cleanupTestCase() { FileLog::setFolderResolver({}); }
    void init() {
        m_container = std::make_unique<ProviderContainer>();
        AppClock::setForTest(QDateTime(QDate(2024, 3, 9), QTime(7, 5, 3)));
    }
    void cleanup() {
        m_container.reset();
        AppClock::reset();
    }

    void keepsTheNewest400NewestFirst() {
        QVERIFY(entries().isEmpty());
        // One entry more than the limit: entry 1 falls out, entry 401 comes first and entry 2 is
        // the oldest left.
        for (int i = 1; i <= 401; ++i)
            logPrint(*m_container, "spool", QString("entry %1").arg(i));
        QCOMPARE(entries().size(), 400);
        QCOMPARE(entries().first().message, QString("entry 401"));
        QCOMPARE(entries().last().message, QString("entry 2"));
    }

    void textLinePadsTheTag_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("job"); // null: none
        QTest::addColumn<QString>("line");
        QTest::newRow("ledger, with a job") << "ledger"
                                            << "tkt-7"
                                            << "07:05:03  ledger  sent 2 tickets  [tkt-7]";
        // The tag is filled to 7 characters and one space follows: "spool" gets 2 + 1 spaces,
        // "hub" 4 + 1, and "printing", with 8, just the one.
        QTest::newRow("spool") << "spool" << QString() << "07:05:03  spool   sent 2 tickets";
        QTest::newRow("hub") << "hub" << QString() << "07:05:03  hub     sent 2 tickets";
        QTest::newRow("longer than 7 stays whole")
            << "printing" << QString() << "07:05:03  printing sent 2 tickets";
    }
    void textLinePadsTheTag() {
        QFETCH(QString, tag);
        QFETCH(QString, job);
        QFETCH(QString, line);
        logPrint(*m_container, tag, "sent 2 tickets",
                 job.isNull() ? std::nullopt : std::optional<QString>(job));
        QCOMPARE(log().asText(), line);
    }

    void textIsNewestFirstWithoutAFinalBreak() {
        logPrint(*m_container, "relay", "first");
        // 61 seconds move both the minute and the second, from 07:05:03 to 07:06:04, so the two
        // lines can't share a time.
        AppClock::advance(61s);
        logPrint(*m_container, "relay", "second", QString("j1"));
        QCOMPARE(log().asText(), QString("07:06:04  relay   second  [j1]\n07:05:03  relay   first"));
    }

    void clearEmptiesTheLogButNotTheFile() {
        logPrint(*m_container, "hub", "could not reach 10.0.0.9:9100", QString("job-clear-1"));
        log().clear();
        QVERIFY(entries().isEmpty());
        QCOMPARE(log().asText(), QString());
        // The match starts at the two spaces after the time and ends with the job in brackets, so
        // it covers the padding too.
        QVERIFY(fileLog().contains("  hub     could not reach 10.0.0.9:9100  [job-clear-1]"));
    }
};

KELVANE_TEST_MAIN(TestPrintLog)
#include "test_print_log.moc"
