// ctest-label: integration
// The slip of a table's customer QR code on a fake printer: the link the server gave, read back from
// the printed raster exactly, under the name the server gave or "Table" without one.

#include "features/tables/model/table_qr.h"

#include "features/printing/model/print_service_rig.h"
#include "features/printing/model/ticket_layouts.h"
#include "support/fake_printer.h"

#include <QJsonDocument>
#include <QTest>

#include "support/test_main.h"

class TestTableQrSlip : public QObject {
    Q_OBJECT

private slots:
    void slipCarriesTheLinkAndName_data();
    void slipCarriesTheLinkAndName();
};

void TestTableQrSlip::slipCarriesTheLinkAndName_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("name");

    QTest::newRow("the server's name")
        << QByteArray(R"({"data":{"url":"https://order.example.test/t/tbl-t2?k=q1","tableName":"T2"}})")
        << "T2";
    QTest::newRow("no name prints Table")
        << QByteArray(R"({"data":{"url":"https://order.example.test/t/tbl-t2?k=q1"}})") << "Table";
}

void TestTableQrSlip::slipCarriesTheLinkAndName() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, name);

    const std::optional<QrPayload> payload = QrPayload::fromResponse(QJsonDocument::fromJson(reply).object());
    QVERIFY(payload);
    FakePrinter printer;
    const PosPrinter record = printerAt("p-c", printer.port(), "pa-c", "Counter");
    PrintTill till({record});
    const PrintOutcome outcome =
        QCoro::waitFor(till.print().qrSlip(payload->tableName, {record}, payload->url));
    QVERIFY(!outcome.noPrinter);
    QVERIFY(printer.waitForClosed(1));
    const EscPosDecoder paper(printer.connections().first());
    QVERIFY2(paper.clean(), qPrintable(paper.dump()));
    QVERIFY2(paper.find(name), qPrintable(paper.dump()));
    const QList<EscPosDecoder::Event> rasters = paper.eventsOf(EscPosDecoder::EventKind::Raster);
    QCOMPARE(rasters.size(), 1);
    const DotRows expected =
        qrBitmap(payload->url, rasters.first().widthDots > 400 ? 576 : 384); // 80 or 58 mm paper
    QCOMPARE(rasters.first().dots, expected);
}

KELVANE_TEST_GUILESS_MAIN(TestTableQrSlip)
#include "test_table_qr_slip.moc"
