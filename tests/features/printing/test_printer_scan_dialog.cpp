// ctest-label: widget
// "Find printers" as a manager uses it: the scan starts by itself, hosts are listed with their port,
// "Added" for a printer already set up, "Test" sends one slip however often it is pressed, and "Add"
// hands the host to the printer editor. The network is made up: a connector that answers from a
// table of open ports, without sockets; test slips go to a fake printer on loopback.

#include "features/printing/printer_scan_dialog.h"

#include "core/reusable_widget/app_toast.h"
#include "core/state/provider_container.h"
#include "core/window/route_host.h"
#include "features/printing/model/printer_scan.h"
#include "features/printing/model/test_print.h"
#include "platform/platform.h"
#include "support/escpos_decoder.h"
#include "support/fake_printer.h"
#include "support/gate.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "support/test_main.h"
#include <memory>

namespace {

// Stands in for the network: a port accepts exactly when the table lists it. The timeout is
// ignored and nothing is awaited, so a closed port answers at once and a scan costs no waiting.
class TableConnector final : public ScanConnector {
public:
    QSet<QString> open; // "ip:port"

    QCoro::Task<bool> accepts(QString ip, int port, std::chrono::milliseconds) override {
        const bool answer = open.contains(ip + QLatin1Char(':') + QString::number(port));
        co_return answer;
    }
    // Nothing to stop, as a probe is finished by the time accepts() returns.
    void stopAll() override {}
};

Platform onTheShopNetwork(const QString& adapterName = QStringLiteral("Ethernet")) {
    Platform fake;
    // The name is captured by value, since the function object lives on after this function has
    // returned.
    fake.networkInterfaces = [adapterName](AddressFamilies) {
        NetworkInterfaceInfo info;
        info.name = adapterName;
        info.addresses.append(QHostAddress(QStringLiteral("192.168.77.40")));
        return QList<NetworkInterfaceInfo>{info};
    };
    return fake;
}

// The id comes from the address alone, so two printers on one host would share it.
PosPrinter configured(const QString& ip, int port) {
    PosPrinter printer;
    printer.id = QStringLiteral("prn-") + ip;
    printer.name = QStringLiteral("Kitchen printer");
    printer.ip = ip;
    printer.port = port;
    return printer;
}

} // namespace

// Opens the scan dialog in a window of its own with the network, the printers, the areas and the
// sending of slips replaced, then clicks through it. open() builds these in the order they depend
// on each other and starts showPrinterScan(), whose end is seen through a shared flag. Test slips
// are recorded, held at a gate when a test wants that, and then really sent to the fake printer,
// so both the request and the paper can be checked. The fake printer and the gate are shared by
// the tests, so each must be left as it was found.
class TestPrinterScanDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<ScopedPlatform> m_platform;
    // Kept here as well as in the container, so that a test can edit the table after the dialog
    // has been opened.
    std::shared_ptr<TableConnector> m_connector;
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<RouteHost> m_host;
    FakePrinter m_printer;
    QList<PosPrinter> m_slips; // the printers each test slip was sent for
    Gate m_slipGate;
    std::shared_ptr<bool> m_done = std::make_shared<bool>(false); // each opening has its own

    // The faked platform must be in place before the dialog opens, because the scan starts without
    // a click. Returns null when the dialog is not up on return.
    QWidget* open(QStringList openPorts, QList<PosPrinter> printers = {},
                  const QString& adapterName = QStringLiteral("Ethernet")) {
        m_platform = std::make_unique<ScopedPlatform>(onTheShopNetwork(adapterName));
        m_connector = std::make_shared<TableConnector>();
        m_connector->open = QSet<QString>(openPorts.begin(), openPorts.end());
        m_slips.clear();
        // Each slip goes to the fake printer, whatever host it was meant for.
        TestSlipSender sender = [this](PosPrinter printer) -> QCoro::Task<void> {
            // Recorded before the gate, so a test can count requests while the slip itself is
            // still held back.
            m_slips.append(printer);
            co_await m_slipGate;
            // Only the copy is redirected. The name still carries the found host onto the paper,
            // and m_slips keeps the address that was asked for.
            PosPrinter here = printer;
            here.ip = m_printer.address();
            here.port = m_printer.port();
            co_await TestPrint::send(here);
        };
        // Printers and areas are fixed values, so neither this dialog nor the editor it opens
        // needs a server here.
        m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
            scanConnectorProvider.overrideWithValue(std::shared_ptr<ScanConnector>(m_connector)),
            printersProvider.overrideWithValue(printers),
            printAreasProvider.overrideWithValue(
                QList<PrintArea>{{QStringLiteral("pa-kitchen"), QStringLiteral("Kitchen")}}),
            testSlipSenderProvider.overrideWithValue(sender),
        });
        m_host = std::make_unique<RouteHost>();
        m_host->resize(1200, 800);
        m_host->setScreen(new QLabel(QStringLiteral("screen")));
        m_host->show();
        // A run() left over from an earlier opening still holds the old flag and so cannot mark
        // this one as done.
        m_done = std::make_shared<bool>(false);
        run(showPrinterScan(m_host->screen(), *m_container), m_done);
        return m_host->routeCount() == 1 ? m_host->topRoute()->content() : nullptr;
    }
    // Static and with both arguments by value: the coroutine owns the task and the flag and does
    // not touch the test object when it resumes.
    static QCoro::Task<void> run(QCoro::Task<void> task, std::shared_ptr<bool> done) {
        co_await std::move(task);
        *done = true;
    }
    static QString text(QWidget* dialog, const char* name) {
        return dialog->findChild<QLabel*>(name)->text();
    }
    static bool scanning(QWidget* dialog) { return dialog->findChild<QWidget*>("scanSpinner")->isVisible(); }
    // Null until the row appears, which lets the tests wait for a host with QTRY_VERIFY.
    static QWidget* row(QWidget* dialog, const QString& address) {
        for (QWidget* r : dialog->findChildren<QWidget*>("scanRow"))
            if (r->property("address").toString() == address)
                return r;
        return nullptr;
    }
    static QStringList rows(QWidget* dialog) {
        QStringList list;
        for (QWidget* r : dialog->findChildren<QWidget*>("scanRow")) {
            // isHidden() asks about the label's own state, whereas isVisible() would also depend
            // on its parents being shown.
            const bool added = !r->findChild<QLabel*>("scanAdded")->isHidden();
            list.append(r->property("address").toString() + u'|' +
                        r->findChild<QLabel*>("scanRowLine")->text() + u'|' +
                        (added ? QStringLiteral("Added") : QStringLiteral("Add")));
        }
        list.sort();
        return list;
    }

private slots:
    void cleanup() {
        // Opened first, so that a slip held by a test that stopped halfway is not left waiting.
        // The window then goes before the container it uses, and the faked platform goes last.
        m_slipGate.open();
        m_host.reset();
        m_container.reset();
        m_platform.reset();
    }

    void theScanStartsByItselfAndListsWhatAnswers() {
        // Three open ports on two hosts. Host .23 answers on 9100 and 515 but must give one row,
        // for 9100; host .41 is set up on 9100 but answers on 9102.
        QWidget* dialog = open({"192.168.77.23:9100", "192.168.77.23:515", "192.168.77.41:9102"},
                               {configured("192.168.77.23", 9100), configured("192.168.77.41", 9100)});
        QVERIFY(dialog);
        QCOMPARE(text(dialog, "scanTitle"), QStringLiteral("Find printers"));
        QCOMPARE(text(dialog, "scanMessage"), QStringLiteral("Searching the local network..."));
        // Waits for the spinner and the message together, so that neither is read halfway through
        // the change.
        QTRY_VERIFY(!scanning(dialog) && !text(dialog, "scanMessage").startsWith("Searching"));
        QCOMPARE(text(dialog, "scanMessage"), QStringLiteral("Found 2 printers."));
        QVERIFY(dialog->findChild<QPushButton*>("scanAgain")->isEnabled());
        QVERIFY(!dialog->findChild<QLabel*>("scanEmpty")->isVisible());
        // Same address and port: set up already. Another port of a set-up host: not yet.
        QCOMPARE(rows(dialog), (QStringList{"192.168.77.23:9100|Answering on the standard printer port|Added",
                                            "192.168.77.41:9102|Answering on port 9102|Add"}));
        QVERIFY(dialog->width() <= 560 && dialog->height() <= 620);
    }

    void nothingFound() {
        QWidget* dialog = open({});
        QVERIFY(dialog);
        QTRY_VERIFY(!scanning(dialog) && text(dialog, "scanMessage").startsWith("Nothing answered"));
        QCOMPARE(text(dialog, "scanEmpty"), QStringLiteral("Nothing found on the local network."));
        QVERIFY(dialog->findChild<QLabel*>("scanEmpty")->isVisible());
    }

    void aVpnOnlyComputerIsToldSo() {
        // The table does list an open port, so the empty list comes from the adapter and not from
        // a silent network.
        QWidget* dialog = open({"192.168.77.23:9100"}, {}, QStringLiteral("Corporate VPN"));
        QVERIFY(dialog);
        QTRY_COMPARE(text(dialog, "scanMessage"),
                     QStringLiteral("This machine is not on a local network. Connect it to the shop Wi-Fi or "
                                    "plug it in, then scan again."));
        QVERIFY(dialog->findChildren<QWidget*>("scanRow").isEmpty());
    }

    void testSendsOneSlipHoweverOftenItIsPressed() {
        QWidget* dialog = open({"192.168.77.23:9101"});
        QVERIFY(dialog);
        QTRY_VERIFY(row(dialog, "192.168.77.23:9101"));
        // Holds the first slip in flight, so the later presses surely fall within its sending.
        m_slipGate.closed = true;
        auto* test = row(dialog, "192.168.77.23:9101")->findChild<QPushButton*>("scanTest");
        QTest::mouseClick(test, Qt::LeftButton);
        QVERIFY(!test->isEnabled());
        test->click(); // pressed again while the first slip goes
        // click() does nothing on a disabled button, but calling the signal directly gets past
        // that. The handler itself must therefore turn a second press away.
        QMetaObject::invokeMethod(test, "clicked", Q_ARG(bool, false));
        QCOMPARE(m_slips.size(), 1);
        // A found host is not a saved printer yet: it has no id and no area, and its name is made
        // from the address.
        const PosPrinter asked = m_slips.first();
        QCOMPARE(asked.id, QString());
        QCOMPARE(asked.name, QStringLiteral("Test - 192.168.77.23:9101"));
        QCOMPARE(asked.ip, QStringLiteral("192.168.77.23"));
        QCOMPARE(asked.port, 9101);
        QVERIFY(asked.isEnabled);
        QCOMPARE(asked.areaName, QString());
        m_slipGate.open();
        QTRY_VERIFY(test->isEnabled());
        QCOMPARE(AppToast::current()->message(), QStringLiteral("Sent a slip to 192.168.77.23:9101."));
        // Waiting for the connection to close makes sure the whole slip has arrived before it is
        // decoded.
        QVERIFY(m_printer.waitForClosed(1));
        QCOMPARE(m_printer.connectionCount(), 1);
        const EscPosDecoder paper(m_printer.allBytes());
        QVERIFY(paper.find(QStringLiteral("Test - 192.168.77.23:9101")));
        // Counted again at the end, in case a second press was put off and not dropped.
        QCOMPARE(m_slips.size(), 1);
    }

    void aFailedSlipIsToldInAToast() {
        QWidget* dialog = open({"192.168.77.23:9100"});
        QVERIFY(dialog);
        QTRY_VERIFY(row(dialog, "192.168.77.23:9100"));
        m_printer.refuse();
        QTest::mouseClick(row(dialog, "192.168.77.23:9100")->findChild<QPushButton*>("scanTest"),
                          Qt::LeftButton);
        QTRY_VERIFY(AppToast::current() && AppToast::current()->message().startsWith("Could not reach"));
        // The toast names the fake printer, not the row's host, because the sender had already
        // redirected the slip when it failed.
        QCOMPARE(AppToast::current()->message(),
                 QStringLiteral("Could not reach 127.0.0.1:%1.").arg(m_printer.port()));
        // The fake printer outlives this test, so it must accept connections again for the next
        // one.
        m_printer.normal();
    }

    void addOpensTheEditorWithTheFoundHost() {
        QWidget* dialog = open({"192.168.77.23:515"});
        QVERIFY(dialog);
        QTRY_VERIFY(row(dialog, "192.168.77.23:515"));
        QTest::mouseClick(row(dialog, "192.168.77.23:515")->findChild<QPushButton*>("scanAdd"),
                          Qt::LeftButton);
        // The count alone proves nothing, since the scan dialog was a single route too. The object
        // name shows that the editor has taken its place.
        QTRY_VERIFY(m_host->routeCount() == 1 &&
                    m_host->topRoute()->content()->objectName() == "printerEditor");
        QWidget* editor = m_host->topRoute()->content();
        QCOMPARE(editor->findChild<QLineEdit*>("printerIp")->text(), QStringLiteral("192.168.77.23"));
        QCOMPARE(editor->findChild<QLineEdit*>("printerPort")->text(), QStringLiteral("515"));
        QCOMPARE(editor->findChild<QLineEdit*>("printerName")->text(), QString());
        // The task covers the editor as well: it is still running here and ends once the editor is
        // cancelled.
        QVERIFY(!*m_done);
        QTest::mouseClick(editor->findChild<QPushButton*>("printerEditorCancel"), Qt::LeftButton);
        QTRY_VERIFY(*m_done);
    }

    void doneClosesAndANewDialogStartsAfresh() {
        QWidget* dialog = open({"192.168.77.23:9100"});
        QVERIFY(dialog);
        QTRY_VERIFY(!scanning(dialog) && row(dialog, "192.168.77.23:9100"));
        QTest::mouseClick(dialog->findChild<QPushButton*>("scanDone"), Qt::LeftButton);
        QTRY_VERIFY(*m_done);
        QTRY_COMPARE(m_host->routeCount(), 0);
        // Waits until the old scanner is gone; a second opening before that could meet its results
        // again.
        QTRY_VERIFY(!m_container->exists(printerScannerProvider));
        m_done = std::make_shared<bool>(false);
        // With no port open any more, a row in the second dialog could only come from the first
        // scan. Rows are looked for at once and again after the new scan has ended.
        m_connector->open.clear();
        run(showPrinterScan(m_host->screen(), *m_container), m_done);
        QWidget* again = m_host->topRoute()->content();
        QVERIFY(again->findChildren<QWidget*>("scanRow").isEmpty());
        QTRY_VERIFY(!scanning(again) && text(again, "scanMessage").startsWith("Nothing answered"));
        QVERIFY(again->findChildren<QWidget*>("scanRow").isEmpty());
    }
};

KELVANE_TEST_MAIN(TestPrinterScanDialog)
#include "test_printer_scan_dialog.moc"
