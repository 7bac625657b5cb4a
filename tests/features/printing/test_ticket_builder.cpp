// ctest-label: unit
#include "features/printing/model/ticket_builder.h"

#include "support/escpos_decoder.h"

#include <QTest>

#include <functional>
#include "support/test_main.h"

namespace {

// Takes ints so that values above 127, such as 255, can be written plainly, and keeps zero bytes,
// which would end a C string.
QByteArray bytesOf(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

using Step = std::function<void(Ticket&)>;

// A picture of a single row with every dot set.
DotRows oneRow(int dots) {
    return DotRows{QList<bool>(dots, true)};
}

} // namespace

// Lets a lambda wrapped in `Step` travel as a test data column. The macro has to stand at global
// scope, outside the namespace above.
Q_DECLARE_METATYPE(Step)

class TestTicketBuilder : public QObject {
    Q_OBJECT

private slots:
    void commandBytes_data();
    void commandBytes();
    void wrap_data();
    void wrap();
    void lineWidths_data();
    void lineWidths();
    void textIsSevenBitWithoutControls_data();
    void textIsSevenBitWithoutControls();
    void columns_data();
    void columns();
    void ruleFollowsSize();
    void stampBeforeLastCut_data();
    void stampBeforeLastCut();
    void stampNeverInsideRaster();
};

// Exact bytes for each builder call on a ticket 16 columns wide. The expected values hold nothing
// but the command itself, so a new ticket must start empty: the reset is sent when `init` is
// called, not by the constructor.
void TestTicketBuilder::commandBytes_data() {
    QTest::addColumn<Step>("step");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("init") << Step([](Ticket& t) { t.init(); }) << bytesOf({27, 64});
    QTest::newRow("left") << Step([](Ticket& t) { t.left(); }) << bytesOf({27, 97, 0});
    QTest::newRow("center") << Step([](Ticket& t) { t.center(); }) << bytesOf({27, 97, 1});
    QTest::newRow("right") << Step([](Ticket& t) { t.right(); }) << bytesOf({27, 97, 2});
    QTest::newRow("bold on, off") << Step([](Ticket& t) { t.bold(true).bold(false); })
                                  << bytesOf({27, 69, 1, 27, 69, 0});
    // The high four bits of the last byte widen the text and the low four heighten it: 17 is 1 and
    // 1, double both ways, while 1 is double height at normal width. That is why size 2 alone
    // changes how many columns fit.
    QTest::newRow("size 2") << Step([](Ticket& t) { t.size(2); }) << bytesOf({29, 33, 17});
    QTest::newRow("size 1") << Step([](Ticket& t) { t.size(1); }) << bytesOf({29, 33, 1});
    QTest::newRow("size 0") << Step([](Ticket& t) { t.size(0); }) << bytesOf({29, 33, 0});
    // A size outside the known ones falls back to normal instead of reaching the printer.
    QTest::newRow("size 5 is normal") << Step([](Ticket& t) { t.size(5); }) << bytesOf({29, 33, 0});
    QTest::newRow("feed") << Step([](Ticket& t) { t.feed(); }) << bytesOf({10});
    QTest::newRow("feed 3") << Step([](Ticket& t) { t.feed(3); }) << bytesOf({10, 10, 10});
    // Empty text still feeds one line, unlike an overlong run of spaces, which prints nothing.
    QTest::newRow("empty line") << Step([](Ticket& t) { t.line(QString()); }) << bytesOf({10});
    // `finish` feeds three lines of its own before the extra ones, 3 + 3 = 6 here, and then cuts.
    // In the next row the negative feed counts as zero, which leaves the three.
    QTest::newRow("finish cut, feed 3")
        << Step([](Ticket& t) { t.finish(true, 3); }) << bytesOf({10, 10, 10, 10, 10, 10, 29, 86, 0});
    QTest::newRow("finish no cut, feed -2")
        << Step([](Ticket& t) { t.finish(false, -2); }) << bytesOf({10, 10, 10});
    // Nine dots need two bytes per row, so the header says 2 bytes by 1 row, low byte first. The
    // dots pack from the highest bit: 1111 1111 is 255 and the ninth dot alone is 128.
    QTest::newRow("raster of 9 dots")
        << Step([](Ticket& t) { t.raster(oneRow(9)); }) << bytesOf({29, 118, 48, 0, 2, 0, 1, 0, 255, 128});
    // No rows means no header either, rather than an image of height zero.
    QTest::newRow("raster of no rows") << Step([](Ticket& t) { t.raster({}); }) << QByteArray();
    // The widest row sets the width for all: 10 dots make 2 bytes. The rows pack to 128 0, 255 192
    // and 64 0.
    QTest::newRow("raster rows of uneven length") // the short row is white past its end
        << Step([](Ticket& t) {
               t.raster({{true}, QList<bool>(10, true), {false, true}});
           })
        << bytesOf({29, 118, 48, 0, 2, 0, 3, 0, 128, 0, 255, 192, 64, 0});
    // 16 columns become 8 at double width, so the 9 characters no longer fit and break at the
    // space, which is dropped.
    QTest::newRow("size 2 halves the line width")
        << Step([](Ticket& t) { t.size(2).line(QStringLiteral("aaaa bbbb")); })
        << bytesOf({29, 33, 17, 'a', 'a', 'a', 'a', 10, 'b', 'b', 'b', 'b', 10});
}

void TestTicketBuilder::commandBytes() {
    QFETCH(Step, step);
    QFETCH(QByteArray, expected);
    Ticket t(16);
    step(t);
    QCOMPARE(t.bytes(), expected);
}

// `limit` counts characters. Text that fits is returned untouched; longer text is broken at
// spaces, and a word longer than the limit is cut.
void TestTicketBuilder::wrap_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("pieces");

    const QString word20(20, QLatin1Char('w'));
    QTest::newRow("exactly full stays") << "aaaa bbbb" << 9 << QStringList{"aaaa bbbb"};
    QTest::newRow("one over breaks") << "aaaa bbbb" << 8 << QStringList{"aaaa", "bbbb"};
    QTest::newRow("long word is hard-cut") << word20 << 8 << QStringList{"wwwwwwww", "wwwwwwww", "wwww"};
    // The 20 letters leave a rest of 4 after two full pieces. Adding a space and "xyz" makes
    // exactly 8, so the rest shares its line with the next word.
    QTest::newRow("cut rest takes the next word")
        << word20 + " xyz" << 8 << QStringList{"wwwwwwww", "wwwwwwww", "wwww xyz"};
    // Seven characters fit into 8, so no splitting happens and the spaces survive as they are.
    QTest::newRow("short text keeps its spaces") << "  a  b " << 8 << QStringList{"  a  b "};
    QTest::newRow("leading spaces vanish") << "   aaaa bbbb" << 8 << QStringList{"aaaa", "bbbb"};
    // The second space stays at the end of the first piece, because "aaaa " plus " bbbb" would
    // take 10 columns. The next piece therefore starts with a letter.
    QTest::newRow("a space cannot start a line") << "aaaa  bbbb cc" << 8 << QStringList{"aaaa ", "bbbb cc"};
    // Forty spaces exceed 32 and hold no word, so the result is an empty list and not a blank
    // piece. Callers must cope with getting no pieces.
    QTest::newRow("only spaces, too long") << QString(40, QLatin1Char(' ')) << 32 << QStringList{};
}

void TestTicketBuilder::wrap() {
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(QStringList, pieces);
    QCOMPARE(Ticket::_wrap(text, limit), pieces);
}

void TestTicketBuilder::lineWidths_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("printed");

    QTest::newRow("32 fit") << QString(32, QLatin1Char('x')) << QStringList{QString(32, QLatin1Char('x'))};
    QTest::newRow("33 wrap") << QString(33, QLatin1Char('x'))
                             << QStringList{QString(32, QLatin1Char('x')), QStringLiteral("x")};
    QTest::newRow("40 spaces print nothing") << QString(40, QLatin1Char(' ')) << QStringList{};
}

void TestTicketBuilder::lineWidths() {
    QFETCH(QString, text);
    QFETCH(QStringList, printed);
    Ticket t(32);
    t.line(text);
    const EscPosDecoder paper(t.bytes());
    QCOMPARE(paper.lines(), printed);
    // Counts the line feeds in the raw bytes as well: the 40 spaces must not feed even one blank
    // line.
    QCOMPARE(t.bytes().count('\n'), printed.size());
}

// Each UTF-16 unit outside printable ASCII becomes one "?". Text typed by people therefore cannot
// carry printer commands: the "cut inside a note" row holds the bytes of a real cut, and they come
// out as harmless characters.
void TestTicketBuilder::textIsSevenBitWithoutControls_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("printed");

    QTest::newRow("accent") << QStringLiteral("Caf\u00e9") << QByteArray("Caf?");
    // The emoji is stored as a surrogate pair, hence two question marks for one visible sign.
    QTest::newRow("emoji is two units") << QStringLiteral("a\U0001F600b") << QByteArray("a??b");
    QTest::newRow("line feed") << QStringLiteral("one\ntwo") << QByteArray("one?two");
    QTest::newRow("cut inside a note") << QStringLiteral("x\x1dV\x00y") << QByteArray("x?V?y");
    QTest::newRow("drawer kick") << QStringLiteral("\x1bp\x00\x19\xfa") << QByteArray("?p???");
    QTest::newRow("reset and delete") << QStringLiteral("\x1b@\x7f") << QByteArray("?@?");
    QTest::newRow("tab and carriage return") << QStringLiteral("a\tb\r") << QByteArray("a?b?");
}

void TestTicketBuilder::textIsSevenBitWithoutControls() {
    QFETCH(QString, text);
    QFETCH(QByteArray, printed);
    Ticket t(48);
    t.line(text);
    QCOMPARE(t.bytes(), printed + '\n');

    // The column count holds too: every code unit keeps one column.
    Ticket row(32);
    row.columns(text, QStringLiteral("9.00"));
    // The padding is worked out from the replaced text: "Caf?" takes 4 columns and "9.00" another
    // 4, which leaves 24 spaces of the 32. Dropping characters instead of replacing them would
    // break this sum.
    const QByteArray expected =
        printed + QByteArray(32 - printed.size() - 4, ' ') + QByteArrayLiteral("9.00") + '\n';
    QCOMPARE(row.bytes(), expected);
    QVERIFY(EscPosDecoder(row.bytes()).clean());
}

// The left text wraps at the width minus the right text, and the right text goes on the last line,
// padded to end in the last column.
void TestTicketBuilder::columns_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<QStringList>("printed");

    QTest::newRow("empty left: right ends in the last column")
        << 32 << ""
        << "Dine in" << QStringList{QString(25, QLatin1Char(' ')) + "Dine in"};
    QTest::newRow("empty right: padded to the width")
        << 32 << "Table: T4"
        << "" << QStringList{"Table: T4" + QString(23, QLatin1Char(' '))};
    // 16 - 4 leaves 12 columns for the left text. "Lamb rogan josh" needs 15, so "josh" moves down
    // and gets 8 spaces before the price.
    QTest::newRow("left wraps at width minus right")
        << 16 << "Lamb rogan josh"
        << "2.00" << QStringList{"Lamb rogan", "josh        2.00"};
    QTest::newRow("full last piece gets one forced space") << 16 << "abcdefghijkl"
                                                           << "2.00" << QStringList{"abcdefghijkl 2.00"};
    // 16 - 12 would leave just 4 columns, so the limit is raised to 8. The rest "ij" and the 12
    // digits still fit on one line with 2 spaces between them.
    QTest::newRow("limit is at least 8") << 16 << "abcdefghij"
                                         << "123456789012" << QStringList{"abcdefgh", "ij  123456789012"};
    // Wrapping 20 spaces at 12 yields no pieces at all, yet the price must still be printed: 12
    // spaces and 4 characters.
    QTest::newRow("left of only spaces keeps the right text")
        << 16 << QString(20, QLatin1Char(' ')) << "5.00"
        << QStringList{QString(12, QLatin1Char(' ')) + "5.00"};
}

void TestTicketBuilder::columns() {
    QFETCH(int, width);
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(QStringList, printed);
    Ticket t(width);
    t.columns(left, right);
    QCOMPARE(EscPosDecoder(t.bytes()).lines(), printed);
}

// A rule spans the line at the current size: 24 characters at double width, but the full 48 at
// size 1, which changes the height alone.
void TestTicketBuilder::ruleFollowsSize() {
    Ticket t(48);
    t.size(2).rule().size(1).rule(QStringLiteral("=")).size(0).rule();
    const QStringList lines = EscPosDecoder(t.bytes()).lines();
    QCOMPARE(lines, (QStringList{QString(24, QLatin1Char('-')), QString(48, QLatin1Char('=')),
                                 QString(48, QLatin1Char('-'))}));
}

void TestTicketBuilder::stampBeforeLastCut_data() {
    QTest::addColumn<QByteArray>("ticket");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QByteArray>("stamped");

    // The stamp sets its own style, smaller font, bold off, right-aligned, and ends with a reset
    // so that none of it carries over to what is printed next.
    const QByteArray stamp = bytesOf({27, 77, 1, 27, 69, 0, 27, 97, 2, 'L', 'A', 'N', 10, 27, 64});
    const QByteArray ending = bytesOf({10, 10, 10, 29, 86, 0});
    // The stamp goes after the feeds and directly before the cut, so it is the last thing on the
    // paper.
    QTest::newRow("before the cut") << QByteArray("x") + ending << "LAN"
                                    << QByteArray("x") + bytesOf({10, 10, 10}) + stamp + bytesOf({29, 86, 0});
    QTest::newRow("trimmed label") << ending << "  LAN \t"
                                   << bytesOf({10, 10, 10}) + stamp + bytesOf({29, 86, 0});
    // The first cut is left alone, so one job with two slips gets a single stamp, on the last of
    // them.
    QTest::newRow("the last of two cuts") << bytesOf({29, 86, 0, 'a', 29, 86, 0}) << "LAN"
                                          << bytesOf({29, 86, 0, 'a'}) + stamp + bytesOf({29, 86, 0});
    QTest::newRow("no cut: at the end") << QByteArray("abc\n") << "LAN" << QByteArray("abc\n") + stamp;
    // A label with nothing printable left gives back the ticket unchanged, without an empty stamp
    // line. The next row reaches the same result with accented letters.
    QTest::newRow("label of spaces") << ending << "   " << ending;
    QTest::newRow("label of non-ASCII letters") << ending << QStringLiteral("\u00e9\u00e8") << ending;
    // Unprintable characters are dropped from a label, not turned into "?" as `line` does. An
    // empty ticket still gets its stamp.
    QTest::newRow("only printable characters kept")
        << QByteArray() << QStringLiteral("H\u00fcB\x01")
        << bytesOf({27, 77, 1, 27, 69, 0, 27, 97, 2, 'H', 'B', 10, 27, 64});
}

void TestTicketBuilder::stampBeforeLastCut() {
    QFETCH(QByteArray, ticket);
    QFETCH(QString, label);
    QFETCH(QByteArray, stamped);
    // Kept for comparison, since the caller's bytes must not change: the stamped ticket is a
    // separate result.
    const QByteArray original = ticket;
    QCOMPARE(stampDevice(ticket, label), stamped);
    QCOMPARE(ticket, original);
}

void TestTicketBuilder::stampNeverInsideRaster() {
    // A row whose packed bytes are 29 86: it reads like a cut to a plain byte scan.
    QList<bool> row(16, false);
    for (int bit : {3, 4, 5, 7, 9, 11, 13, 14})
        row[bit] = true; // 0001 1101 = 29, 0101 0110 = 86
    const DotRows picture{row, row};

    Ticket noCut(32);
    noCut.init().raster(picture).line(QStringLiteral("after")).finish(false, 0);
    const QByteArray ticket = noCut.bytes();
    // Makes sure the picture really contains the misleading pair; without it the checks below
    // would pass for no reason.
    QVERIFY(ticket.contains(bytesOf({29, 86})));

    const QByteArray stamped = stampDevice(ticket, QStringLiteral("HUB"));
    // The stamp is purely appended, so no byte of the picture was moved or split.
    QVERIFY(stamped.startsWith(ticket));
    const EscPosDecoder paper(stamped);
    QVERIFY2(paper.clean(), qPrintable(paper.dump()));
    QCOMPARE(paper.cutCount(), 0);
    const auto images = paper.eventsOf(EscPosDecoder::EventKind::Raster);
    QCOMPARE(images.size(), 1);
    // The picture's first row must decode to the same dots that were put in.
    QCOMPARE(images.first().dots.first(), row);
    // The last two events on the paper are the right-aligned stamp and the reset that follows it.
    QCOMPARE(paper.describe().mid(paper.describe().size() - 2), (QStringList{"R fontB|HUB|", "@init"}));

    // With a real cut after the picture, the stamp goes before that cut.
    Ticket withCut(32);
    withCut.init().raster(picture).finish(true, 0);
    const EscPosDecoder cutPaper(stampDevice(withCut.bytes(), QStringLiteral("LAN")));
    QVERIFY2(cutPaper.clean(), qPrintable(cutPaper.dump()));
    // Read from the end: stamp, reset, then the cut. The misleading bytes in the picture come
    // earlier and must not be chosen as the place for the stamp.
    QCOMPARE(cutPaper.describe().mid(cutPaper.describe().size() - 3),
             (QStringList{"R fontB|LAN|", "@init", "cut full"}));
}

KELVANE_TEST_GUILESS_MAIN(TestTicketBuilder)
#include "test_ticket_builder.moc"
