// ctest-label: unit
// The stored print queue read back: a job's delivery fields changed by a short line of their own
// come back as the newest readable change says, whatever the ticket's size, and a restore that holds
// a long queue stores the holds without writing every ticket again.

#include "print_spool_rig.h"

#include "features/printing/model/spool_store.h"

#include "support/test_main.h"
#include <QJsonDocument>
#include <QTest>

namespace {

// One journal line per code: "a" a's object, "a3" a's object after 3 attempts, "*a" a change (held,
// 2 attempts, an error, a ledger key), "*a0" a change back to nothing, "*a?" an unreadable change,
// "~a" a's mark, "-a" removed.
QByteArray storeLine(const QString& code) {
    const QString id = code.mid(code.front().isLetter() ? 0 : 1, 1);
    PrintJob job = ticketFor(id, 9);
    if (code.startsWith(u'~'))
        return SpoolStore::sendingLine(id);
    if (code.startsWith(u'-'))
        return SpoolStore::removalLine(id);
    if (code.startsWith(u'*') && code.endsWith(u'?'))
        return "{\"changed\":\"" + id.toUtf8() + "\",\"attempts\":\"two\",\"held\":true}";
    if (code.startsWith(u'*') && code.endsWith(u'0'))
        return SpoolStore::changeLine(job);
    if (code.startsWith(u'*')) {
        job.attempts = 2;
        job.held = true;
        job.relayable = false;
        job.lastError = QStringLiteral("Printer off");
        job.ledgerKey = QStringLiteral("k1");
        return SpoolStore::changeLine(job);
    }
    job.attempts = code.size() > 1 ? code.mid(1).toInt() : 0;
    return job.toStoredText();
}

// What a read-back job's delivery fields say, in one text: attempts, held, relayable, error, key.
QString deliveryOf(const PrintJob& job) {
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(job.attempts)
        .arg(job.held ? "held" : "free")
        .arg(job.relayable ? "relayable" : "here")
        .arg(job.lastError.value_or(QStringLiteral("-")), job.ledgerKey.value_or(QStringLiteral("-")));
}

} // namespace

class TestSpoolStore : public QObject {
    Q_OBJECT

private slots:
    void aChangeLineSetsTheDeliveryFields_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("read"); // id: delivery, per job read back
        QTest::addColumn<QStringList>("sending");
        QTest::addColumn<int>("skipped");
        const QString changed = QStringLiteral("a: 2 held here Printer off k1");
        QTest::newRow("a change") << QStringList{"a", "*a"} << QStringList{changed} << QStringList{} << 0;
        QTest::newRow("the newest change")
            << QStringList{"a", "*a", "*a0"} << QStringList{"a: 0 free relayable - -"} << QStringList{} << 0;
        QTest::newRow("an unreadable change leaves the one before")
            << QStringList{"a", "*a", "*a?"} << QStringList{changed} << QStringList{} << 1;
        QTest::newRow("a new line after the change")
            << QStringList{"a", "*a", "a3"} << QStringList{"a: 3 free relayable - -"} << QStringList{} << 0;
        QTest::newRow("a change of a removed job")
            << QStringList{"a", "-a", "*a", "b"} << QStringList{"b: 0 free relayable - -"} << QStringList{}
            << 0;
        QTest::newRow("a change before its job")
            << QStringList{"*a", "a"} << QStringList{"a: 0 free relayable - -"} << QStringList{} << 0;
        QTest::newRow("a change ends the mark before it")
            << QStringList{"a", "~a", "*a"} << QStringList{changed} << QStringList{} << 0;
        QTest::newRow("a mark after a change")
            << QStringList{"a", "*a", "~a"} << QStringList{changed} << QStringList{"a"} << 0;
        QTest::newRow("one job's change leaves the other")
            << QStringList{"a", "b", "*b"}
            << QStringList{"a: 0 free relayable - -", "b: 2 held here Printer off k1"} << QStringList{} << 0;
    }
    void aChangeLineSetsTheDeliveryFields() {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, read);
        QFETCH(QStringList, sending);
        QFETCH(int, skipped);
        auto store = std::make_shared<FlakyPreferenceStore>();
        QByteArray journal;
        for (const QString& code : lines)
            journal += storeLine(code) + '\n';
        store->putJournal(PrintSpool::kStoreKey, journal);
        SpoolStore reader(store, PrintSpool::kStoreKey);
        const auto loaded = reader.load();
        QVERIFY(loaded);
        QStringList readBack;
        QStringList readSending;
        for (const auto& job : loaded->jobs) {
            readBack.append(job->id + QStringLiteral(": ") + deliveryOf(*job));
            if (job->sending)
                readSending.append(job->id);
        }
        QCOMPARE(readBack, read);
        QCOMPARE(readSending, sending);
        QCOMPARE(loaded->skipped.size(), skipped);
    }

    void aStoredTicketReadsTheSameHoweverItWasWritten_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("why"); // empty: read back whole
        QTest::newRow("as the till writes it") << "till"
                                               << "";
        QTest::newRow("slashes escaped") << "escaped"
                                         << "";
        QTest::newRow("keys sorted") << "sorted"
                                     << "";
        QTest::newRow("ticket bytes first") << "bytes first"
                                            << "";
        QTest::newRow("ticket bytes not base64") << "not base64"
                                                 << "ticket bytes are not base64";
        QTest::newRow("ticket bytes a number") << "number"
                                               << "no ticket bytes";
    }
    void aStoredTicketReadsTheSameHoweverItWasWritten() {
        QFETCH(QString, form);
        QFETCH(QString, why);
        PrintJob job =
            ticketFor(QStringLiteral("a"), 9, QStringLiteral("Kitchen"), QByteArray("\xff\xff\xff\x1b@", 5));
        job.attempts = 2;
        job.lastError = QStringLiteral("Printer off");
        QByteArray line = job.toStoredText();
        QVERIFY(line.contains("\"bytes\":\"////G0A=\""));
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (form == QLatin1String("escaped")) {
            line.replace("////", "\\/\\/\\/\\/");
        } else if (form == QLatin1String("sorted")) {
            line = QJsonDocument(object).toJson(QJsonDocument::Compact);
        } else if (form == QLatin1String("bytes first")) {
            line = "{\"bytes\":\"////G0A=\"," + line.mid(1).replace(",\"bytes\":\"////G0A=\"", "");
        } else if (form == QLatin1String("not base64")) {
            line.replace("////G0A=", "//%/G0A=");
        } else if (form == QLatin1String("number")) {
            line.replace("\"////G0A=\"", "12");
        }
        auto store = std::make_shared<FlakyPreferenceStore>();
        store->putJournal(PrintSpool::kStoreKey, line + '\n');
        SpoolStore reader(store, PrintSpool::kStoreKey);
        const auto loaded = reader.load();
        QVERIFY(loaded);
        if (!why.isEmpty()) {
            QVERIFY(loaded->jobs.isEmpty());
            QCOMPARE(loaded->skipped, QStringList{why});
            return;
        }
        QCOMPARE(loaded->jobs.size(), 1);
        const PrintJob& read = *loaded->jobs.first();
        QCOMPARE(read.bytes, job.bytes);
        QCOMPARE(read.id, job.id);
        QCOMPARE(read.attempts, 2);
        QCOMPARE(read.lastError, job.lastError);
        QCOMPARE(read.createdAt, job.createdAt);
        QVERIFY(loaded->skipped.isEmpty());
    }

    // The ledger's refusal clears the key on the job in place; a restart must not wait for the
    // ledger again.
    void aChangedLedgerKeyIsStored() {
        auto store = std::make_shared<FlakyPreferenceStore>();
        auto job = std::make_shared<PrintJob>(ticketFor(QStringLiteral("a"), 9));
        job->ledgerKey = QStringLiteral("KOT:ord-1:Kitchen:ab");
        SpoolStore writer(store, PrintSpool::kStoreKey);
        QVERIFY(writer.store({job}));
        job->ledgerKey.reset();
        QVERIFY(writer.store({job}));

        SpoolStore reader(store, PrintSpool::kStoreKey);
        const auto loaded = reader.load();
        QVERIFY(loaded && loaded->jobs.size() == 1);
        QCOMPARE(loaded->jobs.first()->ledgerKey, std::nullopt);
    }

    // A power cut keeps what reached the disk and any part of what came after it. However much of
    // that part survived, a ticket whose attempt was past its connect comes back marked, to be held,
    // and one whose removal survived whole is gone.
    void aPowerCutMidAttemptKeepsTheMarkWhateverPartOfTheTailSurvived_data() {
        QTest::addColumn<bool>("countedOnConnect"); // the attempt counted with the connect's mark
        QTest::newRow("attempt counted as its bytes leave") << false;
        QTest::newRow("attempt counted on connect") << true;
    }
    void aPowerCutMidAttemptKeepsTheMarkWhateverPartOfTheTailSurvived() {
        QFETCH(bool, countedOnConnect);
        auto store = std::make_shared<FlakyPreferenceStore>();
        auto job = std::make_shared<PrintJob>(ticketFor(QStringLiteral("a"), 9));
        SpoolStore writer(store, PrintSpool::kStoreKey, "boot-1");
        QVERIFY(writer.store({job}));
        job->connecting = true;
        if (countedOnConnect)
            job->attempts = 1;
        QVERIFY(writer.store({job})); // waits for the disk
        const qsizetype onDisk = store->journal(PrintSpool::kStoreKey).bytes.size();
        job->attempts = 2;
        job->lastError = QStringLiteral("Printer off");
        job->sending = true;
        QVERIFY(writer.store({job}));
        QVERIFY(writer.store({}));
        const QByteArray written = store->journal(PrintSpool::kStoreKey).bytes;
        QVERIFY(written.endsWith(SpoolStore::removalLine(QStringLiteral("a")) + '\n'));

        for (qsizetype kept = onDisk; kept <= written.size(); ++kept) {
            auto after = std::make_shared<FlakyPreferenceStore>();
            after->putJournal(PrintSpool::kStoreKey, written.left(kept));
            SpoolStore reader(after, PrintSpool::kStoreKey, "boot-2");
            const auto loaded = reader.load();
            QVERIFY(loaded);
            const QString cut = written.mid(onDisk, kept - onDisk);
            if (kept == written.size()) {
                QVERIFY2(loaded->jobs.isEmpty(), qPrintable(cut));
                continue;
            }
            QVERIFY2(loaded->jobs.size() == 1 && loaded->jobs[0]->sending, qPrintable(cut));
        }
    }

    // A till back after its printer was away holds the whole queue; the holds are short lines.
    void holdingARestoredQueueWritesShortLines() {
        auto store = std::make_shared<FlakyPreferenceStore>();
        QByteArray journal;
        QStringList ids;
        for (int i = 0; i < 50; ++i) {
            PrintJob job = ticketFor(QStringLiteral("j%1").arg(i), 9, QStringLiteral("Kitchen"),
                                     QByteArray(2048, char('A' + i % 26)));
            job.attempts = 3;
            journal += job.toStoredText() + '\n';
            ids.append(job.id);
        }
        store->putJournal(PrintSpool::kStoreKey, journal);
        SpoolRig rig(store);
        rig.spool();
        QTRY_COMPARE(rig.ids(), ids);
        QTRY_VERIFY(!rig.spool().isPumping());
        QCOMPARE(rig.spool().heldCount(), 50);

        const QByteArray after = store->journal(PrintSpool::kStoreKey).bytes;
        QVERIFY(after.startsWith(journal));
        const QByteArrayList added = after.mid(journal.size()).split('\n');
        QCOMPARE(added.size(), 51); // one per job, and the empty rest after the last line break
        for (const QByteArray& line : added.mid(0, 50))
            QVERIFY2(line.startsWith("{\"changed\":") && line.size() < 200, line.constData());

        rig.restart();
        rig.spool();
        QTRY_COMPARE(rig.ids(), ids);
        for (const auto& job : rig.jobs()) {
            QVERIFY(job->held);
            QCOMPARE(job->attempts, 3);
            QCOMPARE(job->bytes.size(), 2048);
        }
    }
};

KELVANE_TEST_GUILESS_MAIN(TestSpoolStore)
#include "test_spool_store.moc"
