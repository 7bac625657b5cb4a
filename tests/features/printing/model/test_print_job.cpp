// ctest-label: unit
// The print job record: its stored form read back, the covering rule behind every outcome, and ids
// that never collide.

#include "features/printing/model/print_job.h"

#include "core/support/app_clock.h"

#include "support/test_main.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// The clock stands at noon, half a minute after the sample job's own time, so a value that fell
// back to "now" cannot be mistaken for the stored one.
const QDateTime kNow(QDate(2024, 5, 6), QTime(12, 0, 0));

// The base for most tests here. The length 9 counts ESC, @, the six characters of "KOT 12" and the
// line feed; in Base64 that becomes the 12 characters "G0BLT1QgMTIK" expected below.
PrintJob kitchenJob() {
    return PrintJob::make(QStringLiteral("order:12:p7"), QStringLiteral("KOT"), QStringLiteral("KOT 12"),
                          QStringLiteral("Kitchen"), QStringLiteral("192.168.1.50"), 9100,
                          QStringLiteral("Kitchen"), QByteArray("\x1b@KOT 12\n", 9),
                          QDateTime(QDate(2024, 5, 6), QTime(11, 59, 30, 250)), true);
}

// Goes through the stored text and back, so the reading test alters what the job really writes and
// not a map typed by hand.
QJsonObject storedObject() {
    return QJsonDocument::fromJson(kitchenJob().toStoredText()).object();
}

} // namespace

// Covers the job record from three sides: what is written and read back, how job ids relate to the
// order they came from, and how ids are kept apart. Only the clock is shared, frozen before every
// test and data row and released after it, so times can be compared exactly.
class TestPrintJob : public QObject {
    Q_OBJECT

private slots:
    void init() { AppClock::setForTest(kNow); }
    void cleanup() { AppClock::reset(); }

    void theStoredFormKeepsItsKeysAndOrder() {
        PrintJob job = kitchenJob();
        // Three fields are moved away from their starting values, so that reading back cannot
        // succeed on defaults alone.
        job.attempts = 3;
        job.lastError = QStringLiteral("Could not reach 192.168.1.50:9100");
        job.held = true;
        // Compared as text because QJsonObject sorts its keys; once parsed, the stored order could
        // no longer be seen.
        QCOMPARE(QString::fromUtf8(job.toStoredText()),
                 QStringLiteral("{\"id\":\"order:12:p7\",\"kind\":\"KOT\",\"label\":\"KOT 12\","
                                "\"printerName\":\"Kitchen\",\"ip\":\"192.168.1.50\",\"port\":9100,"
                                "\"areaName\":\"Kitchen\","
                                "\"createdAt\":\"2024-05-06T11:59:30.250\",\"attempts\":3,"
                                "\"lastError\":\"Could not reach 192.168.1.50:9100\",\"relayable\":true,"
                                "\"held\":true,\"queuedAt\":null,\"bytes\":\"G0BLT1QgMTIK\"}"));

        const std::optional<PrintJob> back =
            PrintJob::fromJson(QJsonDocument::fromJson(job.toStoredText()).object());
        QVERIFY(back);
        QCOMPARE(back->id, job.id);
        QCOMPARE(back->bytes, job.bytes);
        QCOMPARE(back->createdAt, job.createdAt);
        QCOMPARE(back->attempts, 3);
        QCOMPARE(back->lastError, job.lastError);
        QCOMPARE(back->areaName, job.areaName);
        QVERIFY(back->held);
        // The stored form has no key for relayed or for the next attempt: a job read back starts
        // as not relayed, and its next attempt is set to the current time.
        QVERIFY(!back->relayed);
        QCOMPARE(back->nextAttemptAt, kNow);
        QCOMPARE(back->where(), QStringLiteral("Kitchen (192.168.1.50:9100)"));
    }

    void readingAStoredJob_data() {
        // Each row changes one key of a valid stored job. The last two columns name the field to
        // look at afterwards and its value as text; they stay empty for rows that must be
        // rejected.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: the key is left out
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");

        const QJsonValue gone(QJsonValue::Undefined);
        QTest::newRow("no relayable is relayable") << "relayable" << gone << true << "relayable"
                                                   << "true";
        QTest::newRow("relayable false") << "relayable" << QJsonValue(false) << true << "relayable"
                                         << "false";
        // Only a real false turns relaying off; the text "false" leaves the default of true. Held
        // works the other way round: only a real true sets it.
        QTest::newRow("relayable as text") << "relayable" << QJsonValue("false") << true << "relayable"
                                           << "true";
        QTest::newRow("no held is not held") << "held" << gone << true << "held"
                                             << "false";
        QTest::newRow("held as text") << "held" << QJsonValue("true") << true << "held"
                                      << "false";
        QTest::newRow("no kind") << "kind" << gone << true << "kind"
                                 << "Ticket";
        QTest::newRow("no port") << "port" << gone << true << "port"
                                 << "9100";
        QTest::newRow("port truncated") << "port" << QJsonValue(9101.9) << true << "port"
                                        << "9101";
        // The two times fall back differently: a job must have a creation time, so it gets the
        // clock's noon, while an unreadable queuedAt is simply absent.
        QTest::newRow("unreadable createdAt is now")
            << "createdAt" << QJsonValue("yesterday") << true << "createdAt"
            << "2024-05-06T12:00:00.000";
        QTest::newRow("unreadable queuedAt is absent")
            << "queuedAt" << QJsonValue("soon") << true << "queuedAt"
            << "";
        // A time with a zone is turned into local time. The expected text is worked out the same
        // way, so the row holds in whatever time zone the test runs.
        QTest::newRow("createdAt with a zone")
            << "createdAt" << QJsonValue("2024-05-06T10:00:00.000Z") << true << "createdAt"
            << QDateTime(QDate(2024, 5, 6), QTime(10, 0), Qt::UTC)
                   .toLocalTime()
                   .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        QTest::newRow("createdAt as stored")
            << "createdAt" << QJsonValue("2023-12-31T23:59:58.007") << true << "createdAt"
            << "2023-12-31T23:59:58.007";
        // Spaces around the text are ignored, and the missing milliseconds read as 000.
        QTest::newRow("createdAt without milliseconds")
            << "createdAt" << QJsonValue(" 2024-05-06T09:30:00 ") << true << "createdAt"
            << "2024-05-06T09:30:00.000";
        // 30 February is treated as unreadable and becomes noon of the frozen day; it does not
        // roll over to 1 March.
        QTest::newRow("createdAt on a day that is not")
            << "createdAt" << QJsonValue("2024-02-30T10:00:00.000") << true << "createdAt"
            << "2024-05-06T12:00:00.000";
        // From here on the whole job is refused. An id has no default, and a number is not
        // converted to text as it is for a ledger ticket.
        QTest::newRow("id a number") << "id" << QJsonValue(12) << false << ""
                                     << "";
        QTest::newRow("no id") << "id" << gone << false << ""
                               << "";
        QTest::newRow("bytes not base64") << "bytes" << QJsonValue("%%%") << false << ""
                                          << "";
        // The ninth character of good Base64 is replaced by one that Latin-1 cannot hold. The next
        // row uses a letter that Latin-1 does hold but Base64 does not, so both the conversion and
        // the decoding have to notice bad input.
        QTest::newRow("bytes beyond Latin-1")
            << "bytes" << QJsonValue(QStringLiteral("G0BLT1Qg\u20ACTIK")) << false << ""
            << "";
        QTest::newRow("bytes with a Latin-1 letter")
            << "bytes" << QJsonValue(QStringLiteral("G0BLT1Qg\u00e9TIK")) << false << ""
            << "";
        QTest::newRow("bytes a list") << "bytes" << QJsonValue(QJsonArray{1}) << false << ""
                                      << "";
        // A missing port becomes 9100, but a port of the wrong type rejects the job, even when its
        // text would read as that same number.
        QTest::newRow("port a text") << "port" << QJsonValue("9100") << false << ""
                                     << "";
        QTest::newRow("attempts a flag") << "attempts" << QJsonValue(true) << false << ""
                                         << "";
        QTest::newRow("label a number") << "label" << QJsonValue(4) << false << ""
                                        << "";
        QTest::newRow("areaName a number") << "areaName" << QJsonValue(4) << false << ""
                                           << "";
        QTest::newRow("lastError an object") << "lastError" << QJsonValue(QJsonObject{}) << false << ""
                                             << "";
    }
    void readingAStoredJob() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, readable);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QJsonObject json = storedObject();
        if (value.isUndefined())
            json.remove(key);
        else
            json.insert(key, value);
        QString why;
        const std::optional<PrintJob> job = PrintJob::fromJson(json, &why);
        QCOMPARE(bool(job), readable);
        if (!job) {
            // A rejected job has to come with a reason, whatever the cause.
            QVERIFY(!why.isEmpty());
            return;
        }
        const auto stamp = [](const QDateTime& at) {
            return at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        };
        // Turns the fields into text so that one table can check them all; an absent queuedAt
        // becomes empty text.
        const QHash<QString, QString> fields{
            {QStringLiteral("relayable"), job->relayable ? QStringLiteral("true") : QStringLiteral("false")},
            {QStringLiteral("held"), job->held ? QStringLiteral("true") : QStringLiteral("false")},
            {QStringLiteral("kind"), job->kind},
            {QStringLiteral("port"), QString::number(job->port)},
            {QStringLiteral("createdAt"), stamp(job->createdAt)},
            {QStringLiteral("queuedAt"), job->queuedAt ? stamp(*job->queuedAt) : QString()},
        };
        // A name missing from the map also gives empty text, so a new row must name a field listed
        // above, or an empty expectation would pass without checking anything.
        QCOMPARE(fields.value(field), expected);
    }

    void anIdCoversItselfAndItsCopies_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("jobId");
        QTest::addColumn<bool>("covered");
        QTest::newRow("itself") << "order:12"
                                << "order:12" << true;
        QTest::newRow("a copy") << "order:12"
                                << "order:12:p7" << true;
        QTest::newRow("a numbered copy") << "order:12"
                                         << "order:12:p7:2" << true;
        // "order:12" is a plain prefix of "order:123", yet the next character is "3" and not ":",
        // so a bare prefix test would mix up two orders.
        QTest::newRow("another order") << "order:12"
                                       << "order:123" << false;
        QTest::newRow("a shorter id") << "order:12"
                                      << "order:1" << false;
        // Covering works in one direction: the order covers its copies, but a copy does not cover
        // the order.
        QTest::newRow("a copy does not cover the order") << "order:12:p7"
                                                         << "order:12" << false;
    }
    void anIdCoversItselfAndItsCopies() {
        QFETCH(QString, key);
        QFETCH(QString, jobId);
        QFETCH(bool, covered);
        QCOMPARE(jobIdCovers(key, jobId), covered);
    }

    void theServerIdOfAJob_data() {
        QTest::addColumn<QString>("jobId");
        QTest::addColumn<QString>("serverId");
        QTest::newRow("stand-by copy") << "order:12:p7"
                                       << "order:12";
        QTest::newRow("second ticket of a copy") << "order:12:p7:2"
                                                 << "order:12";
        QTest::newRow("the order") << "order:12"
                                   << "order:12";
        // Has three parts like "order:12:p7" but does not begin with "order", so nothing is cut
        // off.
        QTest::newRow("other shape unchanged") << "hub:t9:p7"
                                               << "hub:t9:p7";
    }
    void theServerIdOfAJob() {
        QFETCH(QString, jobId);
        QFETCH(QString, serverId);
        QCOMPARE(PrintJob::serverIdOf(jobId), serverId);
    }

    void defaultIdsNeverCollideWithinOneMicrosecond() {
        // The clock stands still: every id is made in the same microsecond.
        const QString first = PrintJob::defaultId(QStringLiteral("10.0.0.5"), 9100);
        const QString second = PrintJob::defaultId(QStringLiteral("10.0.0.5"), 9100);
        QVERIFY(first != second);
        QVERIFY(first.endsWith(QStringLiteral("-10.0.0.5:9100")));
        // The part before the first dash is the number; the address and port contain no dash. With
        // the clock frozen, the second id can be larger only if the number is moved on for each
        // id.
        QVERIFY(second.section(u'-', 0, 0).toLongLong() > first.section(u'-', 0, 0).toLongLong());
        // Milliseconds times 1000 gives microseconds. This is a lower bound and not an equality,
        // because the number may run ahead of the clock.
        QVERIFY(first.section(u'-', 0, 0).toLongLong() >= kNow.toMSecsSinceEpoch() * 1000);
    }

    void twoTicketsForOnePrinterGetNumberedIds() {
        // The area's KOT and the kitchen ticket of unrouted dishes, both for printer p7.
        QList<PrintJob> jobs{kitchenJob(), kitchenJob(), kitchenJob()};
        // Places another printer's job between the repeats, so that equal ids are not all
        // neighbours.
        jobs[2].id = QStringLiteral("order:12:p8");
        jobs.append(kitchenJob());
        // Changes the list in place. The first "order:12:p7" keeps its id, the second gets ":2",
        // p8 is left alone, and the last gets ":3", so the count follows the id and not the
        // position in the list.
        PrintJob::numberRepeats(jobs);
        QStringList ids;
        for (const PrintJob& job : jobs)
            ids.append(job.id);
        QCOMPARE(ids, (QStringList{"order:12:p7", "order:12:p7:2", "order:12:p8", "order:12:p7:3"}));
        // The added number must not cut the tie to the order: every id is still covered by
        // "order:12" and leads back to it as the server's id.
        for (const QString& id : ids) {
            QVERIFY(jobIdCovers(QStringLiteral("order:12"), id));
            QCOMPARE(PrintJob::serverIdOf(id), QStringLiteral("order:12"));
        }
    }
};

KELVANE_TEST_GUILESS_MAIN(TestPrintJob)
#include "test_print_job.moc"
