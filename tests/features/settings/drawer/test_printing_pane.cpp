// ctest-label: widget
// The Printing section as cashiers see it: what waits to print, each printer's reachability, the
// buttons a manager gets and another cashier does not, and a test slip to a fake printer on loopback.

#include "core/reusable_widget/app_toast.h"
#include "core/state/provider.h"
#include "core/state/timer_source.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/printing/model/hub_status.h"
#include "features/printing/model/printer_probe.h"
#include "features/printing/model/test_print.h"
#include "features/settings/drawer/printing_pane.h"
#include "support/escpos_decoder.h"
#include "support/fake_printer.h"

#include <QLabel>
#include <QtTest>

#include "support/test_main.h"
#include <memory>

namespace {

class NoHubLink final : public ProbeLink {
public:
    QCoro::Task<bool> requestProbeViaHub(QString, int, QString, QString) override { co_return false; }
    BroadcastStream<QJsonObject> probeResults() override { return m_results.stream(); }

private:
    BroadcastChannel<QJsonObject> m_results;
};

PosSession cashier(bool manager) {
    PosSession s;
    s.name = QStringLiteral("Asha Rai");
    s.username = QStringLiteral("cashier");
    s.roleKind = QStringLiteral("CASHIER");
    s.restaurantId = QStringLiteral("rst-saffron-lane");
    s.restaurantName = QStringLiteral("Saffron Lane Kitchen");
    if (manager)
        s.permissions = QStringList{QStringLiteral("MANAGE_PRINTERS")};
    return s;
}

PosPrinter printerAt(const QString& id, const QString& name, const QString& ip, int port,
                     bool enabled = true) {
    PosPrinter p;
    p.id = id;
    p.name = name;
    p.ip = ip;
    p.port = port;
    p.isEnabled = enabled;
    p.areaName = QStringLiteral("Kitchen");
    return p;
}

PrinterProbe probe(bool checking, bool reachable, std::optional<int> latency, bool viaHub,
                   std::optional<QString> error) {
    PrinterProbe p;
    p.checking = checking;
    p.reachable = reachable;
    p.latencyMs = latency;
    p.viaHub = viaHub;
    p.error = error;
    return p;
}

} // namespace

Q_DECLARE_METATYPE(std::optional<PrinterProbe>)
Q_DECLARE_METATYPE(std::optional<PrintQueue>)

class TestPrintingPane : public QObject {
    Q_OBJECT

    ManualTimerSource m_timers;
    FakePrinter m_printer;
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<RouteHost> m_host;
    PrintingPane* m_pane = nullptr;

    PrintingPane* open(QList<PosPrinter> printers, bool manager,
                       AsyncValue<PrintQueue> queue = AsyncValue<PrintQueue>::loading()) {
        TestSlipSender sender = [](PosPrinter printer) -> QCoro::Task<void> {
            co_await TestPrint::send(printer);
        };
        m_container = std::make_unique<ProviderContainer>(
            std::vector<Override>{
                printersProvider.overrideWithValue(printers),
                printQueueProvider.overrideWithValue(queue),
                probeLinkProvider.overrideWith(
                    [](Ref&) { return std::shared_ptr<ProbeLink>(std::make_shared<NoHubLink>()); }),
                hubStatusProvider.overrideWithValue(HubStatus{}),
                testSlipSenderProvider.overrideWithValue(sender),
            },
            &m_timers);
        m_container->set(sessionProvider, std::optional<PosSession>(cashier(manager)));
        m_host = std::make_unique<RouteHost>();
        m_host->resize(1200, 800);
        m_pane = new PrintingPane(*m_container);
        m_host->setScreen(m_pane);
        m_host->show();
        return m_pane;
    }
    QWidget* find(const char* name) const { return m_pane->findChild<QWidget*>(name); }
    QStringList texts(const char* name) const {
        QStringList all;
        for (QLabel* label : m_pane->findChildren<QLabel*>(name))
            all.append(label->text());
        return all;
    }

private slots:
    void cleanup() {
        m_host.reset();
        m_container.reset();
        m_pane = nullptr;
    }

    void probeLineSaysWhatTheProbeFound_data() {
        QTest::addColumn<std::optional<PrinterProbe>>("entry");
        QTest::addColumn<QString>("line");
        QTest::newRow("none yet") << std::optional<PrinterProbe>() << "Checking...";
        QTest::newRow("checking") << std::optional(probe(true, false, std::nullopt, false, std::nullopt))
                                  << "Checking...";
        QTest::newRow("direct") << std::optional(probe(false, true, 12, false, std::nullopt))
                                << "Online - 12ms";
        QTest::newRow("no latency") << std::optional(probe(false, true, std::nullopt, false, std::nullopt))
                                    << "Online";
        QTest::newRow("through the hub")
            << std::optional(probe(false, true, 30, true, std::nullopt)) << "Online - 30ms via hub";
        QTest::newRow("hub's reason")
            << std::optional(probe(false, false, 5, true, QString("Refused"))) << "Refused via hub";
        QTest::newRow("nothing found")
            << std::optional(probe(false, false, std::nullopt, false, std::nullopt)) << "No answer";
    }
    void probeLineSaysWhatTheProbeFound() {
        QFETCH(std::optional<PrinterProbe>, entry);
        QFETCH(QString, line);
        ProbeLine probeLine;
        probeLine.setProbe(entry);
        QCOMPARE(probeLine.text(), line);
    }

    void queueCardCountsWaitingTickets_data() {
        QTest::addColumn<std::optional<PrintQueue>>("queue");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("no report") << std::optional<PrintQueue>()
                                   << QStringList{"Nothing waiting.", "Stuck tickets show up here."};
        QTest::newRow("none") << std::optional(PrintQueue{}) << QStringList{"Everything has printed."};
        QTest::newRow("one") << std::optional(PrintQueue{1, {StuckDevice{"Bar phone", 1, {}}}})
                             << QStringList{"1 ticket is waiting",
                                            "Check the printer has paper and is online.", "Bar phone - 1"};
        QTest::newRow("two") << std::optional(PrintQueue{2, {StuckDevice{"Till 2", 2, {"KOT 14", "Bill 3"}}}})
                             << QStringList{"2 tickets are waiting",
                                            "Check the printer has paper and is online.", "Till 2 - 2",
                                            "KOT 14, Bill 3"};
    }
    void queueCardCountsWaitingTickets() {
        QFETCH(std::optional<PrintQueue>, queue);
        QFETCH(QStringList, lines);
        QueueCard card;
        card.setQueue(queue);
        QStringList shown;
        for (QLabel* label : card.findChildren<QLabel*>())
            if (label->objectName() != QLatin1String("queueIcon"))
                shown.append(label->text());
        QCOMPARE(shown, lines);
    }

    void managerGetsTheManageButtonsOthersDoNot_data() {
        QTest::addColumn<bool>("manager");
        QTest::newRow("manager") << true;
        QTest::newRow("cashier") << false;
    }
    void managerGetsTheManageButtonsOthersDoNot() {
        QFETCH(bool, manager);
        open({printerAt("p1", "Kitchen", m_printer.address(), m_printer.port(), false)}, manager);
        QVERIFY(find("printersCheck"));
        QVERIFY(find("printerTest"));
        QCOMPARE(bool(find("printersFind")), manager);
        QCOMPARE(bool(find("printersAdd")), manager);
        QCOMPARE(bool(find("printerEdit")), manager);
        QCOMPARE(bool(find("printerRemove")), manager);
    }

    void anEmptyListHasNoCheckAndTellsWhoMayAdd_data() {
        QTest::addColumn<bool>("manager");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("action");
        QTest::newRow("manager") << true << "Find looks for printers on this network." << true;
        QTest::newRow("cashier") << false << "Add them on the phone app." << false;
    }
    void anEmptyListHasNoCheckAndTellsWhoMayAdd() {
        QFETCH(bool, manager);
        QFETCH(QString, body);
        QFETCH(bool, action);
        open({}, manager);
        QVERIFY(!find("printersCheck"));
        QCOMPARE(texts("noteTitle").last(), QStringLiteral("No printers set up."));
        QCOMPARE(texts("noteBody").last(), body);
        QCOMPARE(bool(m_pane->findChild<QWidget*>("printerList")->findChild<QWidget*>("noteAction")), action);
    }

    void eachPrinterIsProbedOnceWhenItFirstShows() {
        FakePrinter closed;
        closed.refuse();
        open({printerAt("up", "Kitchen", m_printer.address(), m_printer.port()),
              printerAt("down", "Bar", closed.address(), closed.port())},
             false);
        QTRY_VERIFY(m_pane->row("up")->probeLine()->text().startsWith("Online - "));
        QVERIFY(m_pane->row("up")->probeLine()->text().endsWith("ms"));
        QTRY_COMPARE(m_pane->row("down")->probeLine()->text(), QStringLiteral("No answer"));
        // A pane opened again shows what is known and probes nobody.
        auto* again = new PrintingPane(*m_container);
        m_host->setScreen(again);
        m_pane = again;
        QVERIFY(m_pane->row("up")->probeLine()->text().startsWith("Online - "));
        QCOMPARE(m_pane->row("down")->probeLine()->text(), QStringLiteral("No answer"));
    }

    void aTestSlipPrintsOnceAndTheRowIsProbedAgain() {
        open({printerAt("p1", "Kitchen printer", m_printer.address(), m_printer.port())}, false);
        QTRY_VERIFY(m_pane->row("p1")->probeLine()->text().startsWith("Online"));
        const int probesBefore = m_printer.connectionCount();
        QCoro::waitFor(m_pane->row("p1")->test());
        QTRY_VERIFY(m_printer.allBytes().contains("Kitchen printer"));
        QVERIFY(m_printer.connectionCount() >= probesBefore + 2); // the slip and the probe after it
        QVERIFY(m_pane->row("p1")->probeLine()->text().startsWith("Online"));
    }
};

KELVANE_TEST_MAIN(TestPrintingPane)
#include "test_printing_pane.moc"
