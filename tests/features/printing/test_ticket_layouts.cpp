// ctest-label: unit
#include "features/printing/ticket_layouts.h"

#include "core/support/app_clock.h"
#include "support/escpos_decoder.h"

#include <QFile>
#include <QTest>

#include <qrcodegen.hpp>

namespace {

const QDateTime kAfternoon(QDate(2026, 3, 5), QTime(14, 7));

KotSettings kotOnPaper(int millimetres) {
    KotSettings s;
    s.paperWidth = millimetres;
    return s;
}

QList<PrintLine> kitchenLines() {
    PrintLine paneer;
    paneer.name = QStringLiteral("Paneer Tikka");
    paneer.priority = 2;
    paneer.modifiers = {QStringLiteral("Extra cheese")};
    paneer.note = QStringLiteral("  less spicy ");

    PrintLine naan;
    naan.name = QStringLiteral("Garlic Naan");
    naan.quantity = 3;
    naan.variant = QStringLiteral("Butter");

    PrintLine soup;
    soup.name = QStringLiteral("Tomato Soup");
    soup.priority = 1;

    PrintLine biryani;
    biryani.name = QStringLiteral("Chicken Biryani with raita and salad");
    biryani.quantity = 2;
    biryani.priority = 2;
    biryani.modifiers = {QStringLiteral("2x Boiled egg")};
    biryani.note = QStringLiteral("No nuts\x1dV\x00!"); // a note that tries to cut the paper
    return {paneer, naan, soup, biryani};
}

QByteArray kotOf(const KotSettings& settings) {
    return buildKot(QStringLiteral("KITCHEN TICKET"), kitchenLines(),
                    QStringLiteral("Serve the starters first, the table is in a hurry"),
                    QStringLiteral("K-0042"), QStringLiteral("Dine in"), false, settings,
                    QStringLiteral("Asha"), QStringLiteral("T4"));
}

// Golden tickets are the decoder's readable form of the paper, one entry a line.
void compareWithGolden(const QByteArray& bytes, const QString& name) {
    const EscPosDecoder paper(bytes);
    QVERIFY2(paper.clean(), qPrintable(paper.dump()));
    const QString path = QFINDTESTDATA(QStringLiteral("golden/") + name);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text),
             qPrintable(QStringLiteral("no golden file %1; the ticket reads:\n%2").arg(name, paper.dump())));
    QStringList expected = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!expected.isEmpty() && expected.last().isEmpty())
        expected.removeLast();
    const QStringList actual = paper.describe();
    if (actual != expected)
        qWarning().noquote() << "the ticket reads:\n" + paper.dump();
    QCOMPARE(actual, expected);
}

} // namespace

Q_DECLARE_METATYPE(KotSettings)

class TestTicketLayouts : public QObject {
    Q_OBJECT

private slots:
    void goldenKot_data();
    void goldenKot();
    void kotSwitches_data();
    void kotSwitches();
    void kotClock_data();
    void kotClock();
    void goldenQrSlip_data();
    void goldenQrSlip();
    void qrBitmapScale_data();
    void qrBitmapScale();
    void qrBitmapDrawsTheSymbol();
};

void TestTicketLayouts::goldenKot_data() {
    QTest::addColumn<int>("paperWidth");
    QTest::addColumn<QString>("golden");
    QTest::newRow("80 mm") << 80 << "kot_48.txt";
    QTest::newRow("58 mm") << 58 << "kot_32.txt";
}

void TestTicketLayouts::goldenKot() {
    QFETCH(int, paperWidth);
    QFETCH(QString, golden);
    AppClock::TestOverride clock(kAfternoon);
    compareWithGolden(kotOf(kotOnPaper(paperWidth)), golden);
}

void TestTicketLayouts::kotSwitches_data() {
    QTest::addColumn<KotSettings>("settings");
    QTest::addColumn<bool>("qrOrder");
    QTest::addColumn<QString>("orderNote");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    const KotSettings defaults;
    const auto with = [&](auto change) {
        KotSettings s = defaults;
        change(s);
        return s;
    };
    const QString note = QStringLiteral("Window seat");
    QTest::newRow("defaults") << defaults << false << note
                              << QStringList{"K-0042",    "02:07 PM",      "By: Asha", "Dine in",
                                             "Table: T4", " * less spicy", "REMARKS:", "Window seat"}
                              << QStringList{"CUSTOMER QR ORDER"};
    QTest::newRow("QR order") << defaults << true << note << QStringList{"*** CUSTOMER QR ORDER ***"}
                              << QStringList{};
    QTest::newRow("no KOT number") << with([](KotSettings& s) { s.showKotNumber = false; }) << false << note
                                   << QStringList{} << QStringList{"K-0042"};
    QTest::newRow("no time") << with([](KotSettings& s) { s.showTime = false; }) << false << note
                             << QStringList{"05 Mar"} << QStringList{"PM"};
    QTest::newRow("no waiter") << with([](KotSettings& s) { s.showWaiter = false; }) << false << note
                               << QStringList{} << QStringList{"By: "};
    QTest::newRow("no order type") << with([](KotSettings& s) { s.showOrderType = false; }) << false << note
                                   << QStringList{} << QStringList{"Dine in"};
    QTest::newRow("no table") << with([](KotSettings& s) { s.showTable = false; }) << false << note
                              << QStringList{} << QStringList{"Table: "};
    QTest::newRow("no item remarks") << with([](KotSettings& s) { s.showItemRemarks = false; }) << false
                                     << note << QStringList{" + Extra cheese"} << QStringList{" * "};
    QTest::newRow("no order remarks") << with([](KotSettings& s) { s.showKotRemarks = false; }) << false
                                      << note << QStringList{} << QStringList{"REMARKS:", "Window seat"};
    QTest::newRow("order note of spaces")
        << defaults << false << "   " << QStringList{} << QStringList{"REMARKS:"};
    QTest::newRow("footer") << with([](KotSettings& s) {
        s.footerEnabled = true;
        s.footerText = QStringLiteral("  Fire when ready  ");
    }) << false << note << QStringList{"Fire when ready"}
                            << QStringList{};
    QTest::newRow("footer text without the switch")
        << with([](KotSettings& s) { s.footerText = QStringLiteral("Fire when ready"); }) << false << note
        << QStringList{} << QStringList{"Fire when ready"};
}

void TestTicketLayouts::kotSwitches() {
    QFETCH(KotSettings, settings);
    QFETCH(bool, qrOrder);
    QFETCH(QString, orderNote);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    AppClock::TestOverride clock(kAfternoon);
    const EscPosDecoder paper(buildKot(QStringLiteral("KITCHEN TICKET"), kitchenLines(), orderNote,
                                       QStringLiteral("K-0042"), QStringLiteral("Dine in"), qrOrder, settings,
                                       QStringLiteral("Asha"), QStringLiteral("T4")));
    for (const QString& text : present)
        QVERIFY2(paper.find(text), qPrintable(text + QStringLiteral(" missing in\n") + paper.dump()));
    for (const QString& text : absent)
        QVERIFY2(!paper.find(text), qPrintable(text + QStringLiteral(" printed in\n") + paper.dump()));
}

void TestTicketLayouts::kotClock_data() {
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("clock");
    QTest::newRow("after midnight") << QTime(0, 30) << "12:30 AM";
    QTest::newRow("morning") << QTime(9, 5) << "09:05 AM";
    QTest::newRow("noon") << QTime(12, 0) << "12:00 PM";
    QTest::newRow("before midnight") << QTime(23, 59) << "11:59 PM";
}

void TestTicketLayouts::kotClock() {
    QFETCH(QTime, time);
    QFETCH(QString, clock);
    AppClock::TestOverride fixed(QDateTime(QDate(2026, 12, 31), time));

    PrintLine tea;
    tea.name = QStringLiteral("Masala Tea");
    tea.quantity = 3;
    const EscPosDecoder paper(buildKot(QStringLiteral("BAR TICKET"), {tea}, std::nullopt, QStringLiteral("7"),
                                       QString(), false, KotSettings{}, std::nullopt, std::nullopt));
    const QStringList lines = paper.lines();
    // Title, date, time, then the blank feed line.
    QCOMPARE(lines.mid(0, 3), (QStringList{"BAR TICKET", "31 Dec", clock}));
    QCOMPARE(paper.find(QStringLiteral("QTY  ITEM DETAILS"))->text,
             QStringLiteral("QTY  ITEM DETAILS").leftJustified(48));
    QCOMPARE(paper.find(QStringLiteral("Masala Tea"))->text,
             QStringLiteral("3x  Masala Tea").leftJustified(48));
}

void TestTicketLayouts::goldenQrSlip_data() {
    QTest::addColumn<int>("paperWidth");
    QTest::addColumn<QString>("golden");
    QTest::newRow("80 mm") << 80 << "qr_slip_48.txt";
    QTest::newRow("58 mm") << 58 << "qr_slip_32.txt";
}

void TestTicketLayouts::goldenQrSlip() {
    QFETCH(int, paperWidth);
    QFETCH(QString, golden);
    compareWithGolden(buildQrTicket(QStringLiteral("  Spice Route "), kotOnPaper(paperWidth),
                                    QStringLiteral("T4"), QStringLiteral("https://kv.example/t/T4")),
                      golden);
}

void TestTicketLayouts::qrBitmapScale_data() {
    QTest::addColumn<int>("dots");
    QTest::addColumn<int>("side");
    QTest::newRow("80 mm paper") << 576 << 528; // 25 modules: scale 16
    QTest::newRow("58 mm paper") << 384 << 336; // scale 10, 330 rounded up
}

void TestTicketLayouts::qrBitmapScale() {
    QFETCH(int, dots);
    QFETCH(int, side);
    const DotRows rows = qrBitmap(QStringLiteral("https://kv.example/t/T4"), dots);
    QCOMPARE(rows.size(), side);
    for (const QList<bool>& row : rows)
        QCOMPARE(row.size(), side);
}

void TestTicketLayouts::qrBitmapDrawsTheSymbol() {
    const QString link = QStringLiteral("https://kv.example/tables/4?restaurant=spice-route&lang=en");
    const QByteArray utf8 = link.toUtf8();
    const auto code = qrcodegen::QrCode::encodeSegments(
        {qrcodegen::QrSegment::makeBytes(std::vector<std::uint8_t>(utf8.begin(), utf8.end()))},
        qrcodegen::QrCode::Ecc::MEDIUM, 1, 40, -1, false);
    const int n = code.getSize();
    const DotRows rows = qrBitmap(link, 576);
    const int scale = 576 * 92 / 100 / (n + 8);
    QVERIFY(scale >= 3);

    Ticket t(48);
    t.raster(rows);
    const auto images = EscPosDecoder(t.bytes()).eventsOf(EscPosDecoder::EventKind::Raster);
    QCOMPARE(images.size(), 1);
    const EscPosDecoder::Event& image = images.first();
    for (int y = 0; y < image.heightDots; ++y) {
        for (int x = 0; x < image.widthDots; ++x) {
            const int mx = x / scale - 4;
            const int my = y / scale - 4;
            const bool dark = mx >= 0 && my >= 0 && mx < n && my < n && code.getModule(mx, my);
            if (image.dot(x, y) != dark)
                QFAIL(qPrintable(QStringLiteral("dot %1,%2 of module %3,%4").arg(x).arg(y).arg(mx).arg(my)));
        }
    }
    // The quiet zone of four modules is white all round.
    for (int i = 0; i < 4 * scale; ++i) {
        QVERIFY(!image.dot(i, 4 * scale));
        QVERIFY(!image.dot(4 * scale, i));
    }
}

QTEST_GUILESS_MAIN(TestTicketLayouts)
#include "test_ticket_layouts.moc"
