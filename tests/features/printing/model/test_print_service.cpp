// ctest-label: unit
// The print service with the live socket down, against fake printers on loopback: which printer gets
// which ticket, one job per printer address and ticket, the bill's counter rule, the staff name on
// kitchen tickets, the ids of stand-by and relayed copies, and text from elsewhere kept harmless.

#include "print_service_rig.h"

#include "support/fake_printer.h"

#include "support/test_main.h"
#include <QTest>

using namespace std::chrono_literals;

namespace {

// A printer record on fake printer `fake` (0 or 1).
struct PrinterSpec {
    QString id;
    // An index into the list of fakes, not a port. Two specs with the same index end up with the
    // same port, which is how the tables describe two records of one printer.
    int fake = 0;
    QString areaId;
    QString areaName;
    bool enabled = true;
};

// The ports come from fakes that are already running, so the fakes have to be built before the
// records. Each spec's index must lie within the list of fakes.
QList<PosPrinter> recordsOn(const QList<PrinterSpec>& specs, const QList<FakePrinter*>& fakes) {
    QList<PosPrinter> printers;
    for (const PrinterSpec& spec : specs)
        printers.append(
            printerAt(spec.id, fakes.at(spec.fake)->port(), spec.areaId, spec.areaName, spec.enabled));
    return printers;
}

// Gives ticketSummary the dish names to look for, in the order of the lines. Comparing against the
// test's own lines keeps the table from having to repeat them.
QStringList namesOf(const QList<PrintLine>& lines) {
    QStringList names;
    for (const PrintLine& line : lines)
        names.append(line.name);
    return names;
}

// Each connection counts as one ticket, in the order the printer took them, so the expected lists
// depend on order. Call it after waitForClosed, or a ticket may still be on its way.
QStringList received(FakePrinter& printer, const QStringList& dishes) {
    QStringList tickets;
    for (const QByteArray& bytes : printer.connections())
        tickets.append(ticketSummary(bytes, dishes));
    return tickets;
}

// Runs the event loop until the task is done. The sockets of the fake printers live on this same
// thread's loop, so a plain blocking wait would stall them.
PrintOutcome waitOutcome(QCoro::Task<PrintOutcome> task) {
    return QCoro::waitFor(std::move(task));
}

} // namespace

// The test tables keep their cells as QVariant, so the list types used as columns must be known to
// the meta-type system.
Q_DECLARE_METATYPE(QList<PrinterSpec>)
Q_DECLARE_METATYPE(QList<PrintLine>)

namespace QTest {
// Lets a failed QCOMPARE show the numbers, such as "sent 2 queued 0", instead of only saying that
// the values differ. QTest frees the text itself, which is why it is a qstrdup copy.
template <> char* toString(const PrintOutcome& outcome) {
    return qstrdup(QStringLiteral("sent %1 queued %2%3")
                       .arg(outcome.sent)
                       .arg(outcome.queued)
                       .arg(outcome.noPrinter ? QStringLiteral(" no printer") : QString())
                       .toUtf8()
                       .constData());
}
} // namespace QTest

// Most tests here build fake printers, point a PrintTill's records at them, run one print call,
// and then compare both the outcome it returned and what arrived at each printer. Tests about ids,
// names or bytes skip the sending and look at the jobs themselves. The fakes are declared before
// the till, so they outlive it.
class TestPrintService : public QObject {
    Q_OBJECT

private slots:
    void kitchenTicketsGoByArea_data() {
        QTest::addColumn<QList<PrinterSpec>>("printers");
        QTest::addColumn<QList<PrintLine>>("lines");
        QTest::addColumn<QStringList>("first");  // tickets fake printer 0 received
        QTest::addColumn<QStringList>("second"); // and fake printer 1

        // Momo is routed to area pa-a and Water to none, so one order needs both an area ticket
        // and a kitchen ticket.
        const QList<PrintLine> momoAndWater{dish("Momo", {"pa-a"}), dish("Water")};
        QTest::newRow("an area's dishes and unrouted ones on a one-printer restaurant")
            << QList<PrinterSpec>{{"p-a", 0, "pa-a", "Grill"}} << momoAndWater
            << QStringList{"GRILL TICKET: Momo", "KITCHEN TICKET: Water"} << QStringList{};
        // No record has area pa-b, so Lassi goes on a kitchen ticket to both printers while Momo
        // stays with the grill. The spaces and lower case in " grill " must not show: the title is
        // still GRILL TICKET.
        QTest::newRow("an area without a printer sends its dishes to every printer")
            << QList<PrinterSpec>{{"p-a", 0, "pa-a", " grill "}, {"p-c", 1, "pa-c", "Bar"}}
            << QList<PrintLine>{dish("Momo", {"pa-a"}), dish("Lassi", {"pa-b"})}
            << QStringList{"GRILL TICKET: Momo", "KITCHEN TICKET: Lassi"}
            << QStringList{"KITCHEN TICKET: Lassi"};
        QTest::newRow("a dish of two areas prints on both")
            << QList<PrinterSpec>{{"p-a", 0, "pa-a", "Grill"}, {"p-c", 1, "pa-c", "Bar"}}
            << QList<PrintLine>{dish("Momo", {"pa-a", "pa-c"})} << QStringList{"GRILL TICKET: Momo"}
            << QStringList{"BAR TICKET: Momo"};
        // Both records point at fake 0. Counting by record would send each of the two tickets
        // twice, four in all; counting by address sends two.
        QTest::newRow("two records of one printer get one job per ticket")
            << QList<PrinterSpec>{{"p-a", 0, "pa-a", "Grill"}, {"p-a2", 0, "pa-a", "Grill"}} << momoAndWater
            << QStringList{"GRILL TICKET: Momo", "KITCHEN TICKET: Water"} << QStringList{};
        // With its printer disabled, area pa-a counts as having none. Momo therefore joins Water
        // on a single kitchen ticket at the bar, instead of being lost or getting a ticket of its
        // own.
        QTest::newRow("a disabled printer takes no area and no kitchen ticket")
            << QList<PrinterSpec>{{"p-a", 0, "pa-a", "Grill", false}, {"p-c", 1, "pa-c", "Bar"}}
            << momoAndWater << QStringList{} << QStringList{"KITCHEN TICKET: Momo, Water"};
        QTest::newRow("a blank area name titles its ticket as the kitchen's")
            << QList<PrinterSpec>{{"p-a", 0, "pa-a", "  "}} << QList<PrintLine>{dish("Momo", {"pa-a"})}
            << QStringList{"KITCHEN TICKET: Momo"} << QStringList{};
    }

    void kitchenTicketsGoByArea() {
        QFETCH(QList<PrinterSpec>, printers);
        QFETCH(QList<PrintLine>, lines);
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        FakePrinter zero;
        FakePrinter one;
        PrintTill till(recordsOn(printers, {&zero, &one}));

        const PrintOutcome outcome =
            waitOutcome(till.print().kot(lines, QStringLiteral("ord-7"), std::nullopt, QStringLiteral("12"),
                                         QStringLiteral("Dine in"), QStringLiteral("T4")));

        // The outcome counts jobs, not dishes or orders. In the row with Lassi, two tickets at the
        // first printer and one at the second make sent 3.
        QCOMPARE(outcome, (PrintOutcome{int(first.size() + second.size()), 0, false}));
        // Wait for the connections to close before reading them, since a ticket read earlier could
        // be cut short. The whole lists are then compared, so a ticket that went to the wrong
        // printer fails on both sides.
        QVERIFY(zero.waitForClosed(int(first.size())) && one.waitForClosed(int(second.size())));
        QCOMPARE(received(zero, namesOf(lines)), first);
        QCOMPARE(received(one, namesOf(lines)), second);
        QVERIFY(till.spooled().isEmpty());
        // With the socket down the ledger is never asked.
        QVERIFY(till.logged(QStringLiteral("ledger")).isEmpty());
    }

    void nothingToPrintIsTheNoPrinterOutcome_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("withLines");
        QTest::newRow("no enabled printer") << true << false << true;
        QTest::newRow("no lines") << true << true << false;
        QTest::newRow("signed out") << false << true << true;
    }

    void nothingToPrintIsTheNoPrinterOutcome() {
        QFETCH(bool, signedIn);
        QFETCH(bool, enabled);
        QFETCH(bool, withLines);
        FakePrinter printer;
        const PosPrinter record = printerAt("p-c", printer.port(), "pa-c", "Counter", enabled);
        PrintTill till({record}, offlineSocket(), signedIn);
        const QList<PrintLine> lines = withLines ? QList<PrintLine>{dish("Momo")} : QList<PrintLine>{};

        // The bill is sent to a named record here, not left to the counter rule. A disabled record
        // still gives no print, even when it is named.
        BillPrint to;
        to.to = {record};
        const PrintOutcome bill =
            waitOutcome(till.print().bill(lines, "B-1", "Dine in", CheckoutState{}, "T4", to));
        const bool billPrints = signedIn && enabled; // a bill of no lines is still a bill
        QCOMPARE(bill.noPrinter, !billPrints);
        const PrintOutcome kot = waitOutcome(till.print().kot(lines, "ord-1", {}, "1", "Dine in", {}));
        // Signing out stops the bill but not the kitchen ticket, so signedIn is missing from this
        // condition. An empty list of lines does the reverse: the bill prints and the kitchen
        // ticket does not.
        QCOMPARE(kot, withLines && enabled ? (PrintOutcome{1, 0, false}) : PrintOutcome::none());
        // The expected connections add up per row: 0 with no enabled printer, 1 for the bill alone
        // with no lines, and 1 for the kitchen ticket alone when signed out.
        QVERIFY(printer.waitForClosed(int(billPrints) + int(withLines && enabled)));
        // "No printer" is a flag of its own. Sent 0 and queued 0 without it is a different
        // outcome, so the two must not compare equal.
        QCOMPARE(PrintOutcome::none(), (PrintOutcome{0, 0, true}));
    }

    void billsGoToTheCounter_data() {
        QTest::addColumn<QList<PrinterSpec>>("printers");
        QTest::addColumn<int>("toFirst"); // bills fake printer 0 gets
        QTest::addColumn<int>("toSecond");
        // Once the spaces and the case are ignored, "  cOUNTER " is the counter, so the kitchen
        // printer gets no bill at all.
        QTest::newRow("the counter area, whatever its case and spaces")
            << QList<PrinterSpec>{{"p-k", 0, "pa-k", "Kitchen"}, {"p-c", 1, "pa-c", "  cOUNTER "}} << 0 << 1;
        // Without a counter area the bill must not vanish: it goes once to the kitchen and once to
        // the bar, which makes sent 2.
        QTest::newRow("no counter: every enabled printer")
            << QList<PrinterSpec>{{"p-k", 0, "pa-k", "Kitchen"}, {"p-b", 1, "pa-b", "Bar"}} << 1 << 1;
        // Both records share fake 1, so the bill is sent once per address, not once per record.
        QTest::newRow("two counter records of one printer: one bill")
            << QList<PrinterSpec>{{"p-c", 1, "pa-c", "Counter"}, {"p-c2", 1, "pa-c", "Counter"}} << 0 << 1;
    }

    void billsGoToTheCounter() {
        QFETCH(QList<PrinterSpec>, printers);
        QFETCH(int, toFirst);
        QFETCH(int, toSecond);
        FakePrinter zero;
        FakePrinter one;
        PrintTill till(recordsOn(printers, {&zero, &one}));

        // No BillPrint is passed, so the choice of printer is left to the counter rule.
        const PrintOutcome outcome = waitOutcome(
            till.print().bill({dish("Momo")}, "B-9", "Dine in", CheckoutState{}, QStringLiteral("T4")));

        QCOMPARE(outcome, (PrintOutcome{toFirst + toSecond, 0, false}));
        QVERIFY(zero.waitForClosed(toFirst) && one.waitForClosed(toSecond));
        QCOMPARE(zero.connectionCount(), toFirst);
        QCOMPARE(one.connectionCount(), toSecond);
        // The first three words of the log line are "send", the kind and the number, so the rest
        // of the line may change without breaking this check.
        QCOMPARE(
            till.logged(QStringLiteral("spool")).filter(QStringLiteral("send ")).first().section(' ', 0, 2),
            QStringLiteral("send Bill B-9"));
    }

    void theStaffNameRule_data() {
        // The optional keeps two cases apart: not given at all falls back to the signed-in
        // cashier, while given but empty means no name on the ticket. Turning it into a plain
        // QString would merge them.
        QTest::addColumn<std::optional<QString>>("given");
        QTest::addColumn<QString>("byLine"); // "" for none
        QTest::newRow("none given: the signed-in cashier") << std::optional<QString>() << "By: Asha Rai";
        QTest::newRow("given") << std::optional<QString>("Bikash Lama") << "By: Bikash Lama";
        QTest::newRow("given empty: nobody") << std::optional<QString>("") << "";
    }

    void theStaffNameRule() {
        QFETCH(std::optional<QString>, given);
        QFETCH(QString, byLine);
        PrintTill till({printerAt("p-a", 9100, "pa-a", "Grill")});
        KotPrint options;
        options.staffName = given;
        const QList<PrintJob> jobs =
            QCoro::waitFor(till.print().kotJobs({dish("Momo", {"pa-a"})}, "5", "Dine in", options));
        QCOMPARE(jobs.size(), 1);
        // Joining with "|" lets one comparison cover three cases: no such line gives an empty
        // text, one gives the line itself, and two would show up as "a|b" and fail.
        const QStringList by = EscPosDecoder(jobs.first().bytes).lines().filter(QStringLiteral("By:"));
        QCOMPARE(by.join('|').trimmed(), byLine);
    }

    // An order that gives one printer an area ticket and a kitchen ticket: both go, under ids that
    // the order's id (or the relayed source's) still covers.
    void oneOrderTwoTicketsOnePrinterKeepBoth() {
        PrintTill till({printerAt("p-a", 9100, "pa-a", "Grill")});
        const QList<PrintLine> lines{dish("Momo", {"pa-a"}), dish("Water")};

        // The stand-by copies land in the spool and not at a printer, so the test reads them from
        // there.
        QCoro::waitFor(till.print().kotStandby(lines, "ord-7", {}, "12", "Dine in", "T4"));
        QStringList held;
        for (const auto& job : till.spooled()) {
            held.append(job->id);
            QVERIFY(job->relayed && job->relayedAt && !job->relayable);
        }
        // The id is built from the order and the printer, so two tickets for one printer would
        // collide. The second one gets ":2" at the end; with equal ids one could take the place of
        // the other.
        QCOMPARE(held, (QStringList{"order:ord-7:p-a", "order:ord-7:p-a:2"}));
        // The server's id is worked out from the job with the ":2" ending and must still cover
        // that job. Otherwise a message about the order would reach the first ticket and miss the
        // second.
        QVERIFY(jobIdCovers(PrintJob::serverIdOf(held.last()), held.last()));

        RelayedKot order;
        order.orderNumber = QStringLiteral("12");
        order.lines = lines;
        const QList<PrintJob> relayed =
            QCoro::waitFor(till.print().relayedKot(order, QStringLiteral("  "), "tkt-3"));
        QStringList ids;
        for (const PrintJob& job : relayed)
            ids.append(job.id);
        // Relayed copies follow the same pattern, with "hub" and the source's id in front, so a
        // relayed ticket and a stand-by ticket never share an id.
        QCOMPARE(ids, (QStringList{"hub:tkt-3:p-a", "hub:tkt-3:p-a:2"}));
        QVERIFY(!relayed.first().relayable);
    }

    // Names and notes of a relayed order come from phones and guests: control bytes print as "?".
    void relayedTextCannotSteerThePrinter() {
        PrintTill till({printerAt("p-a", 9100, "pa-a", "Grill")});
        // ESC (1b) and GS (1d) start ESC/POS commands. Let through, ESC @ in the staff name would
        // reset the printer and ESC ! 0 in the item note would switch to double height and width.
        // The bell and the DEL in the table name cover control bytes outside those two.
        const QJsonObject order{
            {"orderNumber", 44},
            {"note", "ring\u0007 bell"},
            {"staff", QJsonObject{{"fullName", "Mina\u001b@"}}},
            {"orderItems", QJsonArray{QJsonObject{{"quantity", 1},
                                                  {"customName", "Soup\u001di"},
                                                  {"note", "no\u001b!\u0030salt"},
                                                  {"customPrintingAreas", QJsonArray{"pa-a"}}}}}};
        const QList<PrintJob> jobs = QCoro::waitFor(
            till.print().relayedKot(RelayedKot::fromOrder(order, QStringLiteral("T\u007f9")), {}, "j1"));
        QCOMPARE(jobs.size(), 1);
        const EscPosDecoder paper(jobs.first().bytes);
        // This looks at the ticket as a whole, while the loop below checks each text on its own.
        // Both are needed: dropping the texts altogether would pass the first.
        QVERIFY2(paper.clean(), qPrintable(paper.dump()));
        // Just the control byte turns into "?", and the characters after it stay as ordinary text,
        // as in "Mina?@". Nothing is swallowed along with the ESC.
        for (const char* text : {"Soup?i", "By: Mina?@", "T?9", "no?!0salt", "ring? bell"})
            QVERIFY2(paper.find(QString::fromLatin1(text)),
                     qPrintable(QString::fromLatin1(text) + QStringLiteral("\n") + paper.dump()));
    }

    void fnvOfTheTicketBytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<quint32>("hash");
        QTest::newRow("nothing: the offset basis") << QByteArray() << quint32(0x811c9dc5u);
        QTest::newRow("a") << QByteArray("a") << quint32(0xe40c292cu);
        QTest::newRow("foobar") << QByteArray("foobar") << quint32(0xbf9cf968u);
        // The byte must be widened without its sign. 0x811c9dc5 xor 0xff is 0x811c9d3a, and times
        // the FNV prime 0x01000193 that gives 0x7a0b824e in 32 bits. A sign-extended 0xff would
        // flip the upper bits too and give another hash.
        QTest::newRow("high bytes count unsigned") << QByteArray("\xff") << quint32(0x7a0b824eu);
    }

    void fnvOfTheTicketBytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(quint32, hash);
        // The hash becomes part of the ledger keys, so a change in it would make the server see a
        // repeated ticket as a new one.
        QCOMPARE(PrintService::_fnv1a(bytes), hash);
    }
};

KELVANE_TEST_GUILESS_MAIN(TestPrintService)
#include "test_print_service.moc"
