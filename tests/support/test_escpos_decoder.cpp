// ctest-label: unit
#include "support/escpos_decoder.h"

#include <QTest>

#include <initializer_list>
#include "support/test_main.h"

namespace {

// Takes int values so that bytes above 127 can be listed in braces, which a list of signed char
// would reject as narrowing. Each value is cut down to one byte, so 255 becomes FF, and zeros are
// kept as real bytes because they are appended one at a time and not read from a C string.
QByteArray raw(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

const QByteArray kInit = raw({27, 64});
const QByteArray kLeft = raw({27, 97, 0});
const QByteArray kCenter = raw({27, 97, 1});
const QByteArray kRight = raw({27, 97, 2});
const QByteArray kBoldOn = raw({27, 69, 1});
const QByteArray kBoldOff = raw({27, 69, 0});
// The last byte packs two multipliers, each stored minus one: width in the high four bits, height
// in the low four. 17 is 0x11 and gives 2x2, 1 gives normal width with double height, and 0 is
// plain size.
const QByteArray kSize2 = raw({29, 33, 17});
const QByteArray kSize1 = raw({29, 33, 1});
const QByteArray kSize0 = raw({29, 33, 0});
const QByteArray kCut = raw({29, 86, 0});

} // namespace

// The table test compares the decoder's full textual description of a byte stream, while the
// raster and ticket tests go through the typed events, lines and counters. Each row builds its own
// decoder, so no printer state carries over from one case to the next.
class TestEscPosDecoder : public QObject {
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void raster_data();
    void raster();
    void ticketHelpers();
};

// An expected entry for a text line is the alignment letter, then the style words that differ from
// plain, then the text between bars, so "L|Hello|" is a left-aligned line with no styles. Commands
// that are not plain styling get entries of their own, in stream order.
void TestEscPosDecoder::decode_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("plain line") << QByteArray("Hello\n") << QStringList{"L|Hello|"};
    // Sets four modes at once, so that an init which forgot one of them would leave a word or a C
    // in front of the second line's text.
    QTest::newRow("init resets every mode")
        << kBoldOn + kSize2 + kCenter + raw({27, 45, 1}) + "A\n" + kInit + "B\n"
        << QStringList{"C bold 2x2 underline|A|", "@init", "L|B|"};
    // The last command carries the character '2', byte 50, instead of the number 2. Both forms
    // must select right alignment.
    QTest::newRow("alignments, also as digits")
        << kRight + "r\n" + kCenter + "c\n" + kLeft + "l\n" + raw({27, 97, '2'}) + "r\n"
        << QStringList{"R|r|", "C|c|", "L|l|", "R|r|"};
    QTest::newRow("bold on and off") << kBoldOn + "on\n" + kBoldOff + "off\n"
                                     << QStringList{"L bold|on|", "L|off|"};
    QTest::newRow("the builder's three sizes") << kSize2 + "big\n" + kSize1 + "tall\n" + kSize0 + "plain\n"
                                               << QStringList{"L 2x2|big|", "L 1x2|tall|", "L|plain|"};
    // 0x73 splits into 7 and 3; adding one to each gives width 8 and height 4.
    QTest::newRow("size up to eight times") << raw({29, 33, 0x73}) + "x\n" << QStringList{"L 8x4|x|"};
    // Each style is switched off in the same chunk that switches on the next, so every line must
    // show one style alone. Underline is set with 2, the thick form, and is described like 1.
    QTest::newRow("underline, inverse, font B")
        << raw({27, 45, 2}) + "u\n" + raw({27, 45, 0, 29, 66, 1}) + "i\n" + raw({29, 66, 0, 27, 77, 1}) +
               "s\n"
        << QStringList{"L underline|u|", "L inverse|i|", "L fontB|s|"};
    // 0xB9 is 128 + 32 + 16 + 8 + 1: underline, double width, double height, bold and font B. This
    // command replaces the whole set at once, so a single 0 clears all five.
    QTest::newRow("print mode byte") << raw({27, 33, 0xB9}) + "x\n" + raw({27, 33, 0}) + "y\n"
                                     << QStringList{"L bold 2x2 underline fontB|x|", "L|y|"};
    QTest::newRow("empty lines keep the style in force") << kCenter + kSize2 + "\n\n"
                                                         << QStringList{"C 2x2||", "C 2x2||"};
    // A line whose style changes after its first character is reported as "mixed" in place of its
    // style words, so bold is not listed here.
    QTest::newRow("style change inside a line") << QByteArray("ab") + kBoldOn + "cd\n"
                                                << QStringList{"L mixed|abcd|"};
    // The letter stays L, the alignment in force when the line began, even though the second half
    // was sent as right-aligned.
    QTest::newRow("alignment change inside a line") << QByteArray("ab") + kRight + "cd\n"
                                                    << QStringList{"L mixed|abcd|"};
    QTest::newRow("text without a final LF") << QByteArray("a\ntail") << QStringList{"L|a|", "L open|tail|"};
    // In code page 437 the byte 0x82 is é and 0x9C is £. The 5 stands in a separate literal
    // because "\x9C5" would be read as one longer hex escape.
    QTest::newRow("code page 437 above 127") << QByteArray("caf") + raw({0x82, ' ', 0x9C}) + "5\n"
                                             << QStringList{"L|café £5|"};

    QTest::newRow("full cut") << QByteArray("x\n") + kCut << QStringList{"L|x|", "cut full"};
    QTest::newRow("full cut, digit form") << raw({29, 86, '0'}) << QStringList{"cut full"};
    QTest::newRow("partial cut") << raw({29, 86, 1}) + raw({29, 86, '1'})
                                 << QStringList{"cut partial", "cut partial"};
    // 65 and 66 are the forms that feed before cutting, full and partial, and take one more byte
    // for the distance. A distance of 0 is left out of the description.
    QTest::newRow("feed and cut") << raw({29, 86, 65, 3}) + raw({29, 86, 66, 0})
                                  << QStringList{"cut full feed 3", "cut partial"};
    QTest::newRow("old partial cuts")
        << raw({27, 105}) + raw({27, 109}) << QStringList{"cut partial", "cut partial"};
    // The unfinished line has to be reported before the cut, or its text would seem to belong to
    // the next ticket.
    QTest::newRow("cut ends an open line") << QByteArray("x") + kCut << QStringList{"L open|x|", "cut full"};

    // Pulse times are sent in units of 2 ms: 50 becomes 100 ms on and 100 becomes 200 ms off.
    QTest::newRow("drawer kick, pin 2")
        << raw({27, 112, 0, 50, 100}) << QStringList{"kick pin 2 on 100 off 200"};
    QTest::newRow("drawer kick, pin 5")
        << raw({27, 112, '1', 25, 25}) << QStringList{"kick pin 5 on 50 off 50"};
    // The real-time form has one time byte in units of 100 ms, used for both phases, so 3 gives
    // 300 on and 300 off.
    QTest::newRow("real-time pulse") << raw({16, 20, 1, 1, 3}) << QStringList{"kick pin 5 on 300 off 300"};

    // The header gives 2 bytes a row and 1 row, each as low byte then high byte. That is 16 dots
    // wide with 2 data bytes; taking more or fewer would damage the text that follows.
    QTest::newRow("raster image") << raw({29, 118, 48, 0, 2, 0, 1, 0, 255, 128}) + "after\n"
                                  << QStringList{"raster 16x1 mode 0", "L|after|"};
    QTest::newRow("raster ends an open line") << QByteArray("x") + raw({29, 118, 48, 1, 1, 0, 1, 0, 0})
                                              << QStringList{"L open|x|", "raster 8x1 mode 1"};
    QTest::newRow("empty raster") << raw({29, 118, 48, 0, 0, 0, 0, 0}) << QStringList{"raster 0x0 mode 0"};

    // Switching bold off when it is already off leaves no trace, and the blank lines come out as
    // left-aligned entries because the stamp's styles are set after them.
    QTest::newRow("device stamp before the cut")
        << QByteArray("\n\n\n") + raw({27, 77, 1}) + kBoldOff + kRight + "LAN\n" + kInit + kCut
        << QStringList{"L||", "L||", "L||", "R fontB|LAN|", "@init", "cut full"};

    // The argument byte must be swallowed with the command. Otherwise 0x10 would be read as the
    // start of something new in front of the A.
    QTest::newRow("code table selection is unknown, whole") << raw({27, 116, 16}) + "A\n"
                                                            << QStringList{"unknown 1b 74 10", "L|A|"};
    QTest::newRow("line spacing and feed commands are unknown, whole")
        << raw({27, 51, 60, 27, 50, 27, 100, 4})
        << QStringList{"unknown 1b 33 3c", "unknown 1b 32", "unknown 1b 64 04"};
    // The two bytes after 107 hold the length, 3 + 0 * 256, so three more bytes belong to the
    // command and z starts a fresh line.
    QTest::newRow("2D code command is unknown, whole")
        << raw({29, 40, 107, 3, 0, 49, 67, 5}) + "z\n"
        << QStringList{"unknown 1d 28 6b 03 00 31 43 05", "L|z|"};
    // This older bar code form has no length byte and runs up to a zero byte, which is added on
    // its own and counts as part of the command.
    QTest::newRow("bar code is unknown, whole") << raw({29, 107, 4}) + QByteArray("A12", 3) + raw({0}) + "z\n"
                                                << QStringList{"unknown 1d 6b 04 41 31 32 00", "L|z|"};
    // With no known length, two bytes are taken and decoding goes on right after them.
    QTest::newRow("unheard-of command") << raw({27, 1}) + "z\n"
                                        << QStringList{"unknown 1b 01 (length unknown)", "L|z|"};
    QTest::newRow("alignment out of range") << raw({27, 97, 7}) + "z\n"
                                            << QStringList{"unknown 1b 61 07", "L|z|"};
    // Each stray byte is reported when it is met, but the line is reported at its LF, so the three
    // entries come before the text, which is kept without them.
    QTest::newRow("control bytes inside text")
        << QByteArray("a\rb\tc\x7f\n") << QStringList{"unknown 0d", "unknown 09", "unknown 7f", "L|abc|"};

    QTest::newRow("input ends after ESC")
        << QByteArray("x") + raw({27}) << QStringList{"L open|x|", "truncated 1b"};
    QTest::newRow("input ends inside GS !") << raw({29, 33}) << QStringList{"truncated 1d 21"};
    // The header promises 2 bytes times 2 rows, 4 data bytes, and 3 are there. The whole remainder
    // becomes one truncated entry and no partial image.
    QTest::newRow("input ends inside a raster") << raw({29, 118, 48, 0, 2, 0, 2, 0, 255, 128, 1})
                                                << QStringList{"truncated 1d 76 30 00 02 00 02 00 ff 80 01"};
    QTest::newRow("input ends inside a 2D code")
        << raw({29, 40, 107, 9, 0, 49}) << QStringList{"truncated 1d 28 6b 09 00 31"};
}

void TestEscPosDecoder::decode() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);

    const EscPosDecoder decoder(bytes);

    QCOMPARE(decoder.describe(), expected);
}

void TestEscPosDecoder::raster_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<QPoint>>("black");

    // Nine dots then one dot at column 7 of the second row: bits are read MSB first.
    QTest::newRow("two short rows") << raw({29, 118, 48, 0, 2, 0, 2, 0, 255, 128, 1, 0}) << 16 << 2
                                    << QList<QPoint>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0},
                                                     {5, 0}, {6, 0}, {7, 0}, {8, 0}, {7, 1}};

    // 300 bytes a row needs the high byte of the width: 2400 dots.
    QByteArray wide = raw({29, 118, 48, 0, 44, 1, 1, 0});
    // The width bytes are 44 + 1 * 256 = 300. The single set bit is the lowest of the last byte,
    // dot 299 * 8 + 7 = 2399.
    QByteArray row(300, '\0');
    row[299] = char(0x01);
    QTest::newRow("width above 255 bytes") << wide + row << 2400 << 1 << QList<QPoint>{{2399, 0}};
}

void TestEscPosDecoder::raster() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QList<QPoint>, black);

    const EscPosDecoder decoder(bytes);
    // Checked first, so that a stream with unknown or truncated parts fails with the full dump and
    // not with a puzzling image count.
    QVERIFY2(decoder.clean(), qPrintable(decoder.dump()));
    const QList<EscPosDecoder::Event> images = decoder.eventsOf(EscPosDecoder::EventKind::Raster);
    QCOMPARE(images.size(), 1);
    const EscPosDecoder::Event& image = images.first();

    QCOMPARE(image.widthDots, width);
    QCOMPARE(image.heightDots, height);
    QCOMPARE(image.dots.size(), height);
    QCOMPARE(image.bytes, bytes);
    QList<QPoint> seen;
    // Walks row by row, left to right, so the expected points must be listed in that order. Each
    // row's length is compared before its dots are read.
    for (int y = 0; y < image.dots.size(); ++y) {
        QCOMPARE(image.dots.at(y).size(), width);
        for (int x = 0; x < width; ++x) {
            if (image.dot(x, y))
                seen.append(QPoint(x, y));
        }
    }
    QCOMPARE(seen, black);
    // One step past the right edge, the bottom edge and the left edge must read as white and not
    // fail.
    QVERIFY(!image.dot(width, 0));
    QVERIFY(!image.dot(0, height));
    QVERIFY(!image.dot(-1, 0));
}

// A short kitchen ticket as the layouts write it, read through the assertion helpers.
void TestEscPosDecoder::ticketHelpers() {
    const QByteArray ticket = kInit + kCenter + kBoldOn + kSize1 + "KITCHEN TICKET\n" + kSize0 + kBoldOff +
                              kLeft + kBoldOn + "2x  Fries                      \n" + kBoldOff + " + Salt\n" +
                              "\n\n\n" + kCut + raw({27, 112, 0, 25, 250}) + kInit + "x\n" + kCut;

    const EscPosDecoder decoder(ticket);

    QVERIFY2(decoder.clean(), qPrintable(decoder.dump()));
    // Cuts, kicks and inits do not split this list: both tickets' lines follow each other, blank
    // feed lines count as empty strings, and trailing spaces are kept.
    QCOMPARE(decoder.lines(),
             (QStringList{"KITCHEN TICKET", "2x  Fries                      ", " + Salt", "", "", "", "x"}));
    QCOMPARE(decoder.cutCount(), 2);
    QCOMPARE(decoder.kickCount(), 1);
    QCOMPARE(decoder.initCount(), 2);

    // A missing text gives a null pointer, as the Pepper lookup shows, so the pointer is verified
    // before it is used.
    const EscPosDecoder::Line* title = decoder.find("KITCHEN");
    QVERIFY(title);
    QCOMPARE(title->text, QStringLiteral("KITCHEN TICKET"));
    QCOMPARE(title->raw, QByteArray("KITCHEN TICKET"));
    QCOMPARE(title->align, EscPosDecoder::Align::Center);
    QVERIFY(title->bold);
    QCOMPARE(title->widthMul, 1);
    QCOMPARE(title->heightMul, 2);
    QVERIFY(title->terminated);
    QVERIFY(!title->mixed);

    const EscPosDecoder::Line* item = decoder.find("Fries");
    QVERIFY(item);
    QCOMPARE(item->align, EscPosDecoder::Align::Left);
    QVERIFY(item->bold);
    QCOMPARE(item->heightMul, 1);
    QVERIFY(!decoder.find("Salt")->bold);
    QCOMPARE(decoder.find("Pepper"), nullptr);

    // The first cut comes after the three feed lines, before the second ticket's line.
    const EscPosDecoder::Event cut = decoder.eventsOf(EscPosDecoder::EventKind::Cut).first();
    // Six lines end before the first cut: title, item, salt and three blanks. Index 6 is therefore
    // the line that comes next, the "x".
    QCOMPARE(cut.lineIndex, 6);
    QCOMPARE(cut.offset, ticket.indexOf(kCut));
    QVERIFY(!cut.partial);
    const EscPosDecoder::Event kick = decoder.eventsOf(EscPosDecoder::EventKind::DrawerKick).first();
    QCOMPARE(kick.pin, 2);
    // 25 and 250 in units of 2 ms give 50 and 500.
    QCOMPARE(kick.onMs, 50);
    QCOMPARE(kick.offMs, 500);

    // An unknown command and a lone ESC at the end must each be enough to make an otherwise good
    // ticket unclean.
    QVERIFY(!EscPosDecoder(ticket + raw({27, 116, 0})).clean());
    QVERIFY(!EscPosDecoder(ticket + raw({27})).clean());
}

KELVANE_TEST_GUILESS_MAIN(TestEscPosDecoder)
#include "test_escpos_decoder.moc"
