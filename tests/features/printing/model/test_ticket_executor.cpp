// ctest-label: unit
// The ticket executor against fake printers on loopback: which printers print a ledger ticket, the
// retries within one deadline, redeliveries and cancels, the done list across restarts, and what
// each report tells the server.

#include "ledger_rig.h"

#include "features/printing/model/print_spool.h"
#include "features/printing/model/printer_answers.h"
#include "features/printing/model/ticket_builder.h"

#include "support/fake_printer.h"
#include "support/full_backlog.h"

#include "support/test_main.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// An array and not a pointer, so that sizeof below measures the bytes themselves.
constexpr char kTicketBytes[] = "\x1b@GRILL TICKET\nMomo x1\n\x1dV\x00";
const QByteArray kTicket(kTicketBytes, sizeof kTicketBytes - 1); // the cut's 0 byte included, not the end

// A ticket with ready bytes, sent as base64 as JSON cannot carry them raw. printedAreas is left
// out altogether when empty, which is how a server that knows of no printed copy is played.
QJsonObject ticket(const QString& id, const QString& area = QStringLiteral("Kitchen"),
                   const QStringList& printedAreas = {}) {
    QJsonObject payload{{"id", id},
                        {"label", "KOT 12"},
                        {"kind", "KOT"},
                        {"areaName", area},
                        {"bytesB64", QString::fromLatin1(kTicket.toBase64())}};
    if (!printedAreas.isEmpty())
        payload.insert("printedAreas", QJsonArray::fromStringList(printedAreas));
    return payload;
}

QString keyOf(const QString& area, const FakePrinter& printer) {
    return area + QStringLiteral("@127.0.0.1:") + QString::number(printer.port());
}

// Flattens the failures to "key = reason" lines, so that a mismatch shows both parts. QJsonObject
// keeps its keys sorted, so the order is stable.
QStringList texts(const QJsonObject& failed) {
    QStringList found;
    for (auto it = failed.begin(); it != failed.end(); ++it)
        found.append(it.key() + QStringLiteral(" = ") + it.value().toString());
    return found;
}

// What each copy on the printer says of the order's two dishes.
QStringList summaries(const FakePrinter& printer) {
    QStringList found;
    // One entry for each connection, in the order they were accepted, so the list shows the number
    // of copies and their sequence as well as their content.
    for (const QByteArray& copy : printer.connections())
        found.append(ticketSummary(copy, {"Momo", "Lassi"}));
    return found;
}

// Momo in the kitchen's area and Lassi in none: a printer of the kitchen takes both tickets.
QJsonObject kitchenAndUnroutedOrder() {
    return QJsonObject{
        {"orderNumber", "41"},
        {"orderItems", QJsonArray{QJsonObject{{"itemNameAtOrder", "Momo"},
                                              {"quantity", 2},
                                              {"customPrintingAreas", QJsonArray{"pa-k"}}},
                                  QJsonObject{{"itemNameAtOrder", "Lassi"}, {"quantity", 1}}}}};
}

// The executor's stored progress of its one ticket in flight.
QJsonObject storedProgress(LedgerTill& till) {
    // Gives an empty object unless exactly one ticket is stored, so a caller cannot mistake one
    // ticket's progress for another's.
    const QStringList stored = till.store().textList(TicketExecutor::kProgressKey).value_or(QStringList());
    return stored.size() == 1 ? QJsonDocument::fromJson(stored.first().toUtf8()).object() : QJsonObject();
}

} // namespace

// Each test builds its own till and printers, so nothing carries over between them. The usual path
// is start, deliver a payload, let time pass for the retries, then read the link's reports and the
// printers' connection counts. Network traffic is real and needs the event loop, while the retry
// waits move only with pass; that is why many tests mix pass with short real waits.
class TestTicketExecutor : public QObject {
    Q_OBJECT

private slots:
    void printsOnThePrintersOfTheTicketsArea_data() {
        QTest::addColumn<QString>("area");
        // Indexes into the list of three printers in the test. Index 2 appears in no row: the
        // disabled printer stays silent even though its area is the kitchen's.
        QTest::addColumn<QList<int>>("printing"); // which of kitchen, bar, off print it
        QTest::newRow("the area, whatever its blanks and case") << " kitchen " << QList<int>{0};
        QTest::newRow("blank: every enabled printer") << "" << QList<int>{0, 1};
        QTest::newRow("an area nobody has") << "Patio" << QList<int>{};
    }
    void printsOnThePrintersOfTheTicketsArea() {
        QFETCH(QString, area);
        QFETCH(QList<int>, printing);
        FakePrinter kitchen, bar, off;
        LedgerTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen"),
                         printerAt("p-b", bar.port(), "pa-b", "Bar"),
                         printerAt("p-off", off.port(), "pa-k", "Kitchen", false)});
        till.start();
        till.deliver(ticket("tkt-1", area));
        QTRY_COMPARE(till.link->reports.size(), 1);
        const FakeLedgerLink::Report report = till.link->reports.first();
        QList<FakePrinter*> printers{&kitchen, &bar, &off};
        QStringList keys;
        // Walks the printers in the order they are configured and collects the keys the same way,
        // so the later comparison also fixes the order of the printed list.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(printers[i]->connectionCount(), printing.contains(i) ? 1 : 0);
            if (printing.contains(i))
                keys.append(keyOf(i == 1 ? "Bar" : "Kitchen", *printers[i]));
        }
        QCOMPARE(report.id, QStringLiteral("tkt-1"));
        QCOMPARE(report.printed, keys);
        QCOMPARE(report.done, true);
        // With no printer to try, the ticket is refused and done at once. The "*" key stands in
        // for a printer key, and via is absent because nothing went out.
        if (printing.isEmpty()) {
            QCOMPARE(report.refused, true);
            QCOMPARE(texts(report.failed), QStringList{"* = No printer for it on this machine"});
            QCOMPARE(report.via, std::nullopt);
        } else {
            QCOMPARE(report.refused, false);
            QCOMPARE(report.failed, QJsonObject());
            QCOMPARE(report.via, QStringLiteral("LAN"));
            // The ready bytes print as they came, with the source stamped before the cut.
            QVERIFY(kitchen.waitForClosed(1) || printing == QList<int>{});
            // Both rows that reach this line start with the kitchen.
            QVERIFY(printers[printing.first()]->allBytes().contains("GRILL TICKET"));
            QVERIFY(printers[printing.first()]->allBytes().contains("LAN\n"));
        }
        // The report ends the ticket's stay in flight; left there, a later delivery of the same id
        // would be ignored.
        QCOMPARE(till.executor().inFlight().size(), 0);
    }

    // Three ways to have nothing printable: bytes that do not decode, no content at all, and an
    // order with an empty list of lines.
    void aTicketItCannotReadIsHandedBack_data() {
        QTest::addColumn<QJsonObject>("payload");
        QTest::newRow("bytes that are not base64")
            << QJsonObject{{"id", "tkt-9"}, {"areaName", "Kitchen"}, {"bytesB64", "%%%not base64%%%"}};
        QTest::newRow("neither bytes nor an order") << QJsonObject{{"id", "tkt-9"}, {"label", "KOT 3"}};
        QTest::newRow("an order without lines") << QJsonObject{
            {"id", "tkt-9"}, {"order", QJsonObject{{"orderNumber", "3"}, {"orderItems", QJsonArray()}}}};
    }
    void aTicketItCannotReadIsHandedBack() {
        QFETCH(QJsonObject, payload);
        FakePrinter kitchen;
        LedgerTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        till.start();
        till.deliver(payload);
        QTRY_COMPARE(till.link->reports.size(), 1);
        const FakeLedgerLink::Report report = till.link->reports.first();
        QCOMPARE(report.refused, true);
        // Refused and done go together: another delivery of the same payload could not turn out
        // better here.
        QCOMPARE(report.done, true);
        QCOMPARE(texts(report.failed), QStringList{"* = This machine could not read the ticket"});
        // The printer is reachable and the first payload names its area, so the missing connection
        // shows that reading the ticket comes before any connect.
        QCOMPARE(kitchen.connectionCount(), 0);
        QVERIFY(till.logged("ledger").contains("cannot render it here; handing back"));
    }

    void aRedeliveryWhilePrintingIsIgnored() {
        FakePrinter kitchen;
        kitchen.refuse();
        LedgerTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        till.start();
        till.deliver(ticket("tkt-1"));
        // The ticket counts as in flight from before its first result, and this entry is what the
        // later deliveries run into.
        QTRY_COMPARE(till.executor().inFlight().size(), 1);
        till.pass(1000ms); // the first attempt failed; waiting to try again
        till.deliver(ticket("tkt-1"));
        till.deliver(ticket("tkt-1"));
        QTest::qWait(20);
        kitchen.normal();
        // Brings the time to 3 s, past the second try at 2 s, which now finds the printer
        // accepting.
        till.pass(2000ms);
        QTRY_COMPARE(till.link->reports.size(), 1);
        // Had a redelivery been queued instead of dropped, its print and report would come out in
        // this time.
        till.pass(5000ms);
        QCOMPARE(till.link->reports.size(), 1);
        // The refused first attempt does not count here: connectionCount covers accepted
        // connections only.
        QCOMPARE(kitchen.connectionCount(), 1);
        QCOMPARE(till.link->reports.first().done, true);
    }

    void twoDeliveriesAtOncePrintOnce() {
        FakePrinter kitchen;
        LedgerTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        till.start();
        till.deliver(ticket("tkt-1"));
        // No event loop turn lies between the two calls, so the ticket must be claimed before
        // anything in its handling suspends; otherwise both deliveries would find it free.
        till.deliver(ticket("tkt-1"));
        QTRY_COMPARE(till.link->reports.size(), 1);
        QTest::qWait(20);
        QCOMPARE(till.link->reports.size(), 1);
        QCOMPARE(kitchen.connectionCount(), 1);
    }

    void aDoneTicketIsNotPrintedAgainAfterARestart() {
        FakePrinter kitchen;
        LedgerTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        till.start();
        till.deliver(ticket("tkt-1"));
        QTRY_COMPARE(till.link->reports.size(), 1);
        // The id is already in the store when the report is seen. This entry is all that tells the
        // restarted till of the earlier print.
        QCOMPARE(till.store().textList(TicketExecutor::kDoneKey), QStringList{"tkt-1"});

        till.restart();
        till.start();
        till.deliver(ticket("tkt-1"));
        // The count begins again with the restart, so this one report belongs to the second run.
        QTRY_COMPARE(till.link->reports.size(), 1);
        const FakeLedgerLink::Report again = till.link->reports.first();
        QCOMPARE(again.done, true);
        QCOMPARE(again.refused, false);
        // The server hears that the ticket is done, but with no areas and no via, as this run
        // printed nothing.
        QCOMPARE(again.printed, QStringList());
        QCOMPARE(again.failed, QJsonObject());
        QCOMPARE(again.via, std::nullopt);
        QCOMPARE(kitchen.connectionCount(), 1);
    }

    void theDoneListKeepsTheLast300() {
        FakePrinter kitchen;
        LedgerTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        QStringList earlier;
        // Fills the list to its limit. The new ticket makes 301 entries, so the oldest, old-1, has
        // to go: old-2 is then first and the new id last.
        for (int i = 1; i <= 300; ++i)
            earlier.append(QStringLiteral("old-%1").arg(i));
        QVERIFY(till.store().setTextList(TicketExecutor::kDoneKey, earlier));
        till.start();
        till.deliver(ticket("tkt-new"));
        QTRY_COMPARE(till.link->reports.size(), 1);
        const QStringList stored = till.store().textList(TicketExecutor::kDoneKey).value_or(QStringList());
        QCOMPARE(stored.size(), 300);
        QCOMPARE(stored.first(), QStringLiteral("old-2"));
        QCOMPARE(stored.last(), QStringLiteral("tkt-new"));
    }

    void aPartialPrintIsFinishedByARedelivery() {
        FakePrinter kitchen, second;
        second.refuse();
        LedgerTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen"),
                         printerAt("p-k2", second.port(), "pa-k", "Kitchen")});
        till.start();
        till.deliver(ticket("tkt-1"));
        // Long enough for the refused printer to use up its retries, so the report comes with one
        // copy printed and one failed.
        till.pass(50000ms);
        QTRY_COMPARE(till.link->reports.size(), 1);
        const FakeLedgerLink::Report partial = till.link->reports.first();
        QCOMPARE(partial.done, false);
        QCOMPARE(partial.printed, QStringList{keyOf("Kitchen", kitchen)});
        QCOMPARE(texts(partial.failed),
                 QStringList{keyOf("Kitchen", second) +
                             " = p-k2: Could not reach 127.0.0.1:" + QString::number(second.port())});
        // A ticket on the done list would be answered without printing, and the missing copy would
        // be lost. It may enter only when every copy is out.
        QVERIFY(till.store().textList(TicketExecutor::kDoneKey).value_or(QStringList()).isEmpty());

        // The report was lost: the server sends the ticket again knowing of no printed area.
        second.normal();
        // The payload names no printed area, so only what the till itself remembers can keep the
        // kitchen from printing twice.
        till.deliver(ticket("tkt-1"));
        QTRY_COMPARE(till.link->reports.size(), 2);
        const FakeLedgerLink::Report finished = till.link->reports.last();
        QCOMPARE(finished.done, true);
        // The second report names both printers, the one from the first round included, so it
        // makes up for the report that was lost.
        QCOMPARE(finished.printed, (QStringList{keyOf("Kitchen", kitchen), keyOf("Kitchen", second)}));
        QCOMPARE(kitchen.connectionCount(), 1);
        QCOMPARE(second.connectionCount(), 1);
    }

    void theServersPrintedAreasAreSkippedAndKept() {
        FakePrinter kitchen;
        LedgerTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        till.start();
        // The second key belongs to no printer of this till. It must still come back in the
        // report, while the first one keeps the local printer from being tried.
        till.deliver(ticket("tkt-1", "Kitchen", {keyOf("Kitchen", kitchen), "Bar@10.0.0.9:9100"}));
        QTRY_COMPARE(till.link->reports.size(), 1);
        QCOMPARE(till.link->reports.first().done, true);
        QCOMPARE(till.link->reports.first().printed,
                 (QStringList{keyOf("Kitchen", kitchen), "Bar@10.0.0.9:9100"}));
        QCOMPARE(kitchen.connectionCount(), 0);
    }

    void aPrinterThatComesBackInTimePrints() {
        FakePrinter kitchen;
        kitchen.refuse();
        LedgerTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        till.start();
        till.deliver(ticket("tkt-1"));
        // The gaps grow by 2, 4, 8 and 15 s, and the next is 15 s again. At 30 s the fifth try is
        // over and the sixth, at 44 s, is still to come.
        till.pass(30000ms); // tried at 0, 2, 6, 14 and 29 s
        QCOMPARE(till.link->reports.size(), 0);
        kitchen.normal();
        // The try at 44 s; on a loaded machine a refusal can come back late and push the tries on.
        for (int step = 0; step < 30 && till.link->reports.isEmpty(); ++step) {
            // The expected try falls in the 14th step, 30 + 14 = 44 s. The rest of the 30 steps is
            // slack, and the short real wait lets the socket events catch up with the timers.
            till.pass(1000ms);
            QTest::qWait(20);
        }
        QTRY_COMPARE(till.link->reports.size(), 1);
        QCOMPARE(till.link->reports.first().done, true);
        QCOMPARE(kitchen.connectionCount(), 1);
    }

    // A copy its printer did not confirm may be on paper: it counts as printed for the server and is
    // never sent again, and the print queue here holds it for a person, with what the printer said.
    void aCopyThePrinterDidNotConfirmCountsAsPrintedAndIsHeldHere_data() {
        QTest::addColumn<QString>("printer"); // "resets", "paper out", "never reads"
        QTest::addColumn<QString>("heldWith");
        QTest::newRow("reset mid-ticket") << "resets" << PrintSpool::notConfirmedText(std::nullopt);
        QTest::newRow("out of paper") << "paper out" << PrintSpool::notConfirmedText(PrinterState::paperOut);
        QTest::newRow("never reads a small ticket, answered before")
            << "never reads" << PrintSpool::notConfirmedText(std::nullopt);
    }
    void aCopyThePrinterDidNotConfirmCountsAsPrintedAndIsHeldHere() {
        QFETCH(QString, printer);
        QFETCH(QString, heldWith);
        FakePrinter kitchen;
        QJsonObject payload = ticket("tkt-1");
        if (printer == QLatin1String("resets")) {
            // The ticket has to be large: a small one would fit into the socket buffers and be
            // gone before the reset, whereas 4 MiB is still being written when the printer drops
            // the connection.
            kitchen.resetAfter(64); // takes part of a large ticket, then drops the connection
            payload.insert("bytesB64",
                           QString::fromLatin1(QByteArray(4 * 1024 * 1024, 'x').prepend("\x1b@").toBase64()));
        } else if (printer == QLatin1String("paper out")) {
            kitchen.answerStatus(FakePrinter::Status::paperOut);
        } else {
            kitchen.neverRead();
        }
        LedgerTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        // Silence counts against a printer only if it has answered before. Without this history
        // the small ticket would be taken as printed at its flush, and nothing would be held.
        if (printer == QLatin1String("never reads")) // it answered before
            till.container->read(printerAnswersProvider)->heard(kitchen.address(), kitchen.port(), true);
        till.start();
        till.deliver(payload);
        // Stops at the first report, or after 100 s of timer time, so that a missing report fails
        // the next check instead of hanging the test.
        for (int i = 0; i < 100 && till.link->reports.isEmpty(); ++i)
            till.pass(1000ms);
        QCOMPARE(till.link->reports.size(), 1);
        // To the server this looks like any finished ticket; the doubt is visible only in the log
        // and in the print queue here.
        QCOMPARE(till.link->reports.first().done, true);
        QCOMPARE(till.link->reports.first().printed, QStringList{keyOf("Kitchen", kitchen)});
        QVERIFY(till.logged("ledger").contains("sent to p-k, printer did not confirm; not repeated"));
        const auto& spooled = till.container->read(printSpoolProvider).jobs;
        QCOMPARE(spooled.size(), 1);
        // Held means that the queue waits for a person. The minute that passes below would bring a
        // second connection if the job were sent by itself.
        QVERIFY(spooled.first()->held);
        QCOMPARE(spooled.first()->lastError, std::optional<QString>(heldWith));
        till.pass(60000ms);
        QCOMPARE(kitchen.connectionCount(), 1);
    }

    void aCancelDuringTheRetriesStopsIt() {
        FakePrinter kitchen;
        kitchen.refuse();
        LedgerTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        till.start();
        till.deliver(ticket("tkt-1"));
        // The tries at 0 and 2 s have failed and the next is due at 6 s, so the cancel arrives in
        // the middle of a wait.
        till.pass(3000ms);
        till.cancel("tkt-1");
        QTest::qWait(10);
        // The printer accepts from here on, so any try still left over would show as a connection.
        kitchen.normal();
        till.pass(60000ms);
        QTest::qWait(20);
        QCOMPARE(kitchen.connectionCount(), 0);
        // A cancelled ticket is not reported, not even as failed, since the server itself
        // discarded it.
        QCOMPARE(till.link->reports.size(), 0);
        QCOMPARE(till.executor().inFlight().size(), 0);
        QVERIFY(till.logged("ledger").contains("discarded on the server; stopping"));
    }

    void aTillStoppedWhileATicketWaitsForItsNextTryLetsTheWaitGo() {
        FakePrinter kitchen;
        kitchen.refuse();
        // Held by pointer so that the test can destroy the whole till at a moment of its choice.
        auto till = std::make_unique<LedgerTill>(
            QList<PosPrinter>{printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        till->start();
        till->deliver(ticket("tkt-1"));
        till->pass(3000ms); // refused at 0 and 2 s, waits for the try at 6 s
        QCOMPARE(till->executor().inFlight().size(), 1);
        // A share of its own in the link keeps the reports readable after the till is gone.
        const std::shared_ptr<FakeLedgerLink> link = till->link;
        kitchen.normal();
        // The executor and then its timers go: the wait ends with them (the leak check sees its
        // frames freed) and nothing is sent or reported on the way out.
        till.reset();
        QTest::qWait(20);
        QCOMPARE(kitchen.connectionCount(), 0);
        QCOMPARE(link->reports.size(), 0);
    }

    void aCancelBeforeArrivalEndsTheTicketOnce() {
        FakePrinter kitchen;
        LedgerTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        till.start();
        // The id is unknown at this point, so the cancel has to be remembered until the ticket
        // arrives.
        till.cancel("tkt-1");
        QTest::qWait(10);
        till.deliver(ticket("tkt-1"));
        QTRY_COMPARE(till.executor().inFlight().size(), 0);
        // The empty flight list alone could also mean that the delivery has not been handled yet;
        // the wait gives a wrong print time to show.
        QTest::qWait(20);
        QCOMPARE(kitchen.connectionCount(), 0);
        QCOMPARE(till.link->reports.size(), 0);
        // The cancel is forgotten: a later delivery prints.
        till.deliver(ticket("tkt-1"));
        QTRY_COMPARE(till.link->reports.size(), 1);
        QCOMPARE(kitchen.connectionCount(), 1);
    }

    void anOrderForTwoAreasOnOnePrinterPrintsBoth() {
        FakePrinter kitchen;
        LedgerTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        till.start();
        const QJsonObject order = kitchenAndUnroutedOrder();
        // The payload carries an order instead of bytes, so the tickets are rendered here, and
        // this is where the reprint mark takes effect.
        till.deliver(QJsonObject{{"id", "tkt-7"}, {"order", order}, {"reprint", true}});
        QTRY_COMPARE(till.link->reports.size(), 1);
        const FakeLedgerLink::Report report = till.link->reports.first();
        QCOMPARE(report.done, true);
        // Two tickets but one key: the report counts printers, not copies.
        QCOMPARE(report.printed, QStringList{keyOf("Kitchen", kitchen)});
        // Each ticket has its own connection, so both must be closed before the copies are
        // compared.
        QVERIFY(kitchen.waitForClosed(2));
        QCOMPARE(summaries(kitchen), (QStringList{"KITCHEN TICKET: Momo", "KITCHEN TICKET: Lassi"}));
        for (const QByteArray& copy : kitchen.connections())
            QVERIFY(copy.contains("*** REPRINT ***"));
    }

    // The printer's key is the one the server knows: it counts as printed once both tickets of the
    // order for that printer printed, and a redelivery prints only the one that did not.
    void twoTicketsOnOnePrinterAreReportedUnderItsKeyOnce() {
        FakePrinter kitchen;
        // The printer turns away everything after its first connection, so the first ticket prints
        // and the second fails at each retry.
        QObject::connect(&kitchen, &FakePrinter::connectionAccepted, &kitchen, [&kitchen](int index) {
            if (index == 0)
                kitchen.refuse();
        });
        LedgerTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        till.start();
        const QJsonObject order = kitchenAndUnroutedOrder();
        const QJsonObject payload{{"id", "tkt-7"}, {"order", order}};
        till.deliver(payload);
        till.pass(50000ms);
        QTRY_COMPARE(till.link->reports.size(), 1);
        const FakeLedgerLink::Report partial = till.link->reports.first();
        QCOMPARE(partial.done, false);
        // One copy is on paper, yet the key is missing here: if the server saw it as printed, it
        // would name the printer as finished and the second ticket would be skipped.
        QCOMPARE(partial.printed, QStringList());
        QCOMPARE(partial.failed.keys(), QStringList{keyOf("Kitchen", kitchen)});

        kitchen.normal();
        till.deliver(payload);
        QTRY_COMPARE(till.link->reports.size(), 2);
        const FakeLedgerLink::Report finished = till.link->reports.last();
        QCOMPARE(finished.done, true);
        QCOMPARE(finished.printed, QStringList{keyOf("Kitchen", kitchen)});
        QVERIFY(kitchen.waitForClosed(2));
        // Momo appears once although the order was delivered twice, so progress is kept for each
        // ticket and not just for each printer key.
        QCOMPARE(summaries(kitchen), (QStringList{"KITCHEN TICKET: Momo", "KITCHEN TICKET: Lassi"}));
    }

    // Only the report after printing carries the server's areas: the answers that print nothing
    // tell of nothing printed.
    void reportsThatPrintNothingCarryNoAreas_data() {
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<bool>("doneBefore");
        QJsonObject garbled = ticket("tkt-1", "Kitchen", {"Bar@10.0.0.9:9100"});
        garbled.insert("bytesB64", "%%%not base64%%%");
        QTest::newRow("printed here before") << ticket("tkt-1", "Kitchen", {"Bar@10.0.0.9:9100"}) << true;
        QTest::newRow("cannot read it") << garbled << false;
        QTest::newRow("no printer for it") << ticket("tkt-1", "Patio", {"Bar@10.0.0.9:9100"}) << false;
    }
    void reportsThatPrintNothingCarryNoAreas() {
        QFETCH(QJsonObject, payload);
        QFETCH(bool, doneBefore);
        FakePrinter kitchen;
        LedgerTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        // Puts the id on the done list, as an earlier run would have, so the row needs no real
        // first print.
        if (doneBefore)
            QVERIFY(till.store().setTextList(TicketExecutor::kDoneKey, {"tkt-1"}));
        till.start();
        till.deliver(payload);
        QTRY_COMPARE(till.link->reports.size(), 1);
        QCOMPARE(till.link->reports.first().printed, QStringList());
        QCOMPARE(till.link->reports.first().done, true);
        QCOMPARE(kitchen.connectionCount(), 0);
    }

    // Started again while a ticket was half printed: the copies that printed, and the one whose
    // bytes were on their way, are never sent again; the rest print.
    void aRestartInTheMiddleOfATicketSendsNoCopyTwice_data() {
        // Whether the stored progress says that a copy was leaving when the till stopped. That
        // alone decides if the second printer is sent its copy or passed over.
        QTest::addColumn<bool>("midSend");
        QTest::newRow("between two attempts") << false;
        QTest::newRow("while bytes were on their way") << true;
    }
    void aRestartInTheMiddleOfATicketSendsNoCopyTwice() {
        QFETCH(bool, midSend);
        FakePrinter kitchen, second, third;
        second.refuse();
        third.refuse();
        LedgerTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen"),
                         printerAt("p-k2", second.port(), "pa-k", "Kitchen"),
                         printerAt("p-k3", third.port(), "pa-k", "Kitchen")});
        till.start();
        till.deliver(ticket("tkt-1"));
        // The first copy must be out completely before time moves, or the restart could fall into
        // it instead of between two copies.
        QVERIFY(kitchen.waitForClosed(1));
        till.pass(3000ms); // the second printer refused and waits for its next try
        // A refused connect sent no byte: its copy was never marked as on its way.
        QCOMPARE(storedProgress(till).value("sending"), QJsonValue());
        QCOMPARE(till.link->reports.size(), 0);
        if (midSend) {
            // As if the till stopped while the second printer's bytes were leaving.
            QStringList stored = till.store().textList(TicketExecutor::kProgressKey).value_or(QStringList());
            QCOMPARE(stored.size(), 1);
            QJsonObject entry = QJsonDocument::fromJson(stored.first().toUtf8()).object();
            // QJsonValue() is a JSON null, which differs from the undefined value of a missing
            // key: the field is there and says that nothing is being sent.
            QCOMPARE(entry.value("sending"), QJsonValue());
            // Names the second printer's copy as the one under way, in the form the executor reads
            // back after a restart.
            entry.insert("sending", keyOf("Kitchen", second));
            stored[0] = QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact));
            QVERIFY(till.store().setTextList(TicketExecutor::kProgressKey, stored));
        }
        till.restart();
        second.normal();
        third.normal();
        till.start();
        till.deliver(ticket("tkt-1"));
        QTRY_COMPARE(till.link->reports.size(), 1);
        const FakeLedgerLink::Report report = till.link->reports.first();
        QCOMPARE(report.done, true);
        // All three keys appear in both rows: a copy that may have printed counts as printed, just
        // like one the printer did not confirm.
        QCOMPARE(report.printed,
                 (QStringList{keyOf("Kitchen", kitchen), keyOf("Kitchen", second), keyOf("Kitchen", third)}));
        QVERIFY(third.waitForClosed(1));
        QCOMPARE(kitchen.connectionCount(), 1);
        // The printer accepts again by now, so zero connections in the second row come from the
        // executor's decision and not from a refusal.
        QCOMPARE(second.connectionCount(), midSend ? 0 : 1);
        QCOMPARE(third.connectionCount(), 1);
        QCOMPARE(till.logged("ledger").contains("may have printed before the till stopped; not sent again"),
                 midSend);
        // The copy that may have printed waits here for a person, as one its printer did not confirm.
        const auto& spooled = till.container->read(printSpoolProvider).jobs;
        // Only the doubtful copy is queued. In the other row the refused copy simply prints after
        // the restart, which leaves nothing for a person to decide.
        QCOMPARE(spooled.size(), midSend ? 1 : 0);
        if (midSend) {
            QVERIFY(spooled.first()->held);
            QCOMPARE(spooled.first()->port, int(second.port()));
            // The queue keeps the bytes as they came in the ticket, without the source stamp that
            // a sent copy gets before its cut.
            QCOMPARE(spooled.first()->bytes, kTicket);
            QCOMPARE(spooled.first()->lastError,
                     std::optional<QString>(PrintSpool::notConfirmedText(std::nullopt)));
            // Time for the queue to send the job if holding it did not work.
            till.pass(60000ms);
            QCOMPARE(second.connectionCount(), 0);
        }
        // Printed completely: nothing of it is kept beside the done list.
        QCOMPARE(till.store().textList(TicketExecutor::kProgressKey).value_or(QStringList()), QStringList());
    }

    // A printer switched off: the connect hangs. The till stopped meanwhile sent no byte, so the
    // copy prints when the ticket comes again, and nothing says it may have printed.
    void aTillStoppedWhileConnectingPrintsTheCopyWhenSentAgain() {
        // On the heap so that it can be taken down in mid-test to free its port for the printer
        // that is switched on later.
        auto off = std::make_unique<FullBacklog>();
        if (!off->full())
            QSKIP("this machine answered every handshake, so no connect could be made to hang");
        // Read now because the backlog is gone by the time the printer needs it. The port is part
        // of the printer's key, so the same number makes it the same printer to the till.
        const quint16 port = off->port();
        LedgerTill till({printerAt("p-k", port, "pa-k", "Kitchen")});
        till.start();
        till.deliver(ticket("tkt-1"));
        QTRY_COMPARE(till.executor().inFlight().size(), 1);
        QTest::qWait(50); // the connect is under way and hangs
        // Accepts a null as well as a missing entry. Only a key stored as text would mark the copy
        // as on its way, and a connect that hangs has sent nothing.
        QVERIFY(!storedProgress(till).value("sending").isString());
        till.restart();
        till.pass(3000ms); // the stopped till's connect gives up before the printer is switched on
        off.reset();
        FakePrinter kitchen(port);
        // The port was in use a moment ago; if it could not be taken again, the checks below would
        // fail for the wrong reason.
        QVERIFY(kitchen.isListening());
        till.start();
        till.deliver(ticket("tkt-1"));
        QTRY_COMPARE(till.link->reports.size(), 1);
        QCOMPARE(till.link->reports.first().done, true);
        QCOMPARE(till.link->reports.first().printed, QStringList{keyOf("Kitchen", kitchen)});
        QVERIFY(kitchen.waitForClosed(1));
        // The whole list is compared, so this covers the number of copies as well as their bytes:
        // one connection with the full ticket and its stamp.
        QCOMPARE(kitchen.connections(), QList<QByteArray>{stampDevice(kTicket, QStringLiteral("LAN"))});
        QVERIFY(!till.logged("ledger").contains("may have printed before the till stopped; not sent again"));
    }

    void theReprintBanner_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("expected");
        // The length is given because the banner contains zeros: 6 bytes switch on centring and
        // bold, 16 are the text with its line feed, and 6 switch both off again, 28 in all. The
        // ticket after it therefore starts in its normal style.
        const QByteArray banner("\x1b\x61\x01\x1b\x45\x01*** REPRINT ***\n\x1b\x45\x00\x1b\x61\x00", 28);
        // The input has a second ESC @ at its end. It stays as it is, so the banner goes in once
        // and not at every reset.
        QTest::newRow("after the first ESC @")
            << QByteArray("\x1b@AB\x1b@", 6) << QByteArray("\x1b@", 2) + banner + QByteArray("AB\x1b@", 4);
        QTest::newRow("without ESC @: in front") << QByteArray("AB") << banner + QByteArray("AB");
    }
    void theReprintBanner() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, expected);
        QCOMPARE(TicketExecutor::_reprintBanner(bytes), expected);
    }

    void readyBytesPrintUnchangedWhenMarkedReprint() {
        FakePrinter kitchen;
        LedgerTill till({printerAt("p-k", kitchen.port(), "pa-k", "Kitchen")});
        till.start();
        QJsonObject payload = ticket("tkt-1");
        // The same mark puts a banner on a ticket rendered from an order; ready bytes are passed
        // on as the server made them.
        payload.insert("reprint", true);
        till.deliver(payload);
        QTRY_COMPARE(till.link->reports.size(), 1);
        // The check below looks for something absent, so it means nothing until all bytes have
        // arrived.
        QVERIFY(kitchen.waitForClosed(1));
        QVERIFY(!kitchen.allBytes().contains("REPRINT"));
    }
};

KELVANE_TEST_GUILESS_MAIN(TestTicketExecutor)
#include "test_ticket_executor.moc"
