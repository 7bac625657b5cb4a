// Tickets that may be on the server's print ledger (its answer to them was lost) wait in the spool:
// stored, not printed, until the ledger confirms or refuses them, or until the hub's silence bound
// has passed, when they print here once.

#include "print_spool_rig.h"

#include "core/support/print_durations.h"
#include "support/fake_printer.h"

#include "support/test_main.h"
#include <QTest>

using namespace std::chrono_literals;

namespace {

PrintJob awaitingJob(const QString& id, quint16 port, const QString& key) {
    PrintJob job = ticketFor(id, port);
    job.ledgerKey = key;
    return job;
}

} // namespace

class TestSpoolAwaitingLedger : public QObject {
    Q_OBJECT

private slots:
    void waitsThenPrintsHereOnceAfterTheBound() {
        SpoolRig rig;
        FakePrinter kitchen;
        rig.spool().awaitLedger({awaitingJob("j1", kitchen.port(), "KOT:ord-1:Kitchen:ab")});
        QCOMPARE(rig.storedIds(), QStringList{"j1"});
        QCOMPARE(rig.spool().awaitingLedger().size(), 1);

        const auto bound = PrintDurations::current().hubSilence;
        rig.advance(bound - 1s);
        QTest::qWait(20);
        QCOMPARE(kitchen.connectionCount(), 0);
        QCOMPARE(rig.ids(), QStringList{"j1"});

        rig.advance(1s);
        QVERIFY(kitchen.waitForClosed(1));
        QTRY_VERIFY(rig.jobs().isEmpty());
        rig.advance(bound * 3);
        QTest::qWait(20);
        QCOMPARE(kitchen.connectionCount(), 1);
        QCOMPARE(rig.storedIds(), QStringList());
        QVERIFY(rig.logged("spool").contains("no word from the ledger; printing here [j1]"));
    }

    void settledByTheLedger_data() {
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("printed");
        QTest::newRow("taken: the copies here go") << true << 0;
        QTest::newRow("refused: printed here now") << false << 2;
    }
    void settledByTheLedger() {
        QFETCH(bool, taken);
        QFETCH(int, printed);
        SpoolRig rig;
        FakePrinter grill;
        FakePrinter bar;
        FakePrinter other;
        // Two printers of one area share one ledger ticket; another ticket stays waiting.
        rig.spool().awaitLedger({awaitingJob("j1", grill.port(), "k1"), awaitingJob("j2", bar.port(), "k1"),
                                 awaitingJob("j3", other.port(), "k2")});
        rig.spool().ledgerSettled({"k1"}, taken);
        QTRY_COMPARE(rig.ids(), QStringList{"j3"});
        QCOMPARE(rig.storedIds(), QStringList{"j3"});
        if (printed > 0) {
            QVERIFY(grill.waitForClosed(1));
            QVERIFY(bar.waitForClosed(1));
        }
        QTest::qWait(20);
        QCOMPARE(grill.connectionCount() + bar.connectionCount(), printed);
        QCOMPARE(other.connectionCount(), 0);
        QCOMPARE(rig.spool().awaitingLedger().size(), 1);
    }

    // Closed or killed while a ticket waits: the next run finds it waiting again, not printed at
    // once, so a ledger that had it prints it alone.
    void aRestartKeepsItWaiting() {
        auto store = std::make_shared<FlakyPreferenceStore>();
        SpoolRig rig(store);
        FakePrinter kitchen;
        rig.spool().awaitLedger({awaitingJob("j1", kitchen.port(), "KOT:ord-1:Kitchen:ab")});
        rig.restart();
        rig.spool();
        QTRY_COMPARE(rig.ids(), QStringList{"j1"});
        QCOMPARE(rig.spool().awaitingLedger().size(), 1);
        QCOMPARE(*rig.jobs().first()->ledgerKey, QStringLiteral("KOT:ord-1:Kitchen:ab"));
        rig.advance(30s);
        QTest::qWait(20);
        QCOMPARE(kitchen.connectionCount(), 0);
        rig.spool().ledgerSettled({"KOT:ord-1:Kitchen:ab"}, true);
        QVERIFY(rig.jobs().isEmpty());
        rig.advance(PrintDurations::current().hubSilence * 2);
        QTest::qWait(20);
        QCOMPARE(kitchen.connectionCount(), 0);
        QCOMPARE(rig.storedIds(), QStringList());
    }

    // A held copy is the cashier's to print or discard; the ledger's answer leaves it alone.
    void aHeldCopyIsNotAwaited() {
        SpoolRig rig;
        FakePrinter kitchen;
        PrintJob held = awaitingJob("j1", kitchen.port(), "k1");
        held.held = true;
        rig.spool().awaitLedger({held});
        QVERIFY(rig.spool().awaitingLedger().isEmpty());
        rig.spool().ledgerSettled({"k1"}, true);
        QCOMPARE(rig.ids(), QStringList{"j1"});
        QCoro::waitFor(rig.spool().releaseHeld());
        QVERIFY(kitchen.waitForClosed(1));
        QTRY_VERIFY(rig.jobs().isEmpty());
    }
};

KELVANE_TEST_GUILESS_MAIN(TestSpoolAwaitingLedger)
#include "test_spool_awaiting_ledger.moc"
