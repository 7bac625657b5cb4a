// ctest-label: unit
// The printer test slip: its bytes as a printer reads them, the time stamp on the 12-hour clock, text
// that cannot steer the printer, and the one send to a fake printer on loopback with what the user is
// told when it fails. The waits run on a ManualTimerSource.

#include "features/printing/model/test_print.h"

#include "features/printing/model/printer_answers.h"

#include "core/state/timer_source.h"
#include "core/support/app_clock.h"
#include "support/escpos_decoder.h"
#include "support/fake_printer.h"
#include "support/full_backlog.h"

#include "support/test_main.h"
#include <QTest>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// N counts the closing zero of the literal, so N - 1 keeps just the written bytes, zeros in the
// middle included. "\x1dV\x00" is an array of 4 and gives 3 bytes; a QByteArray built from the
// bare pointer would stop at the first zero and lose the end of the cut command.
template <std::size_t N> QByteArray bytes(const char (&text)[N]) {
    return QByteArray(text, qsizetype(N - 1));
}

// The address here is only ever printed on a slip. Tests that send put the fake printer's ip and
// port over it before they connect.
PosPrinter kitchen(const QString& area = QStringLiteral("Kitchen")) {
    PosPrinter printer;
    printer.id = QStringLiteral("prn-kitchen");
    printer.name = QStringLiteral("Kitchen printer");
    printer.ip = QStringLiteral("192.168.1.40");
    printer.port = 9100;
    printer.areaName = area;
    return printer;
}

// Day comes before month, as on the slip: at(9, 3, 19, 5) is 9 March, 19:05. The year is fixed
// because the stamp does not show it.
QDateTime at(int day, int month, int hour, int minute) {
    return QDateTime(QDate(2026, month, day), QTime(hour, minute));
}

// Outcome of one send, shared by the coroutine that fills it and the test that polls it. An empty
// failure means success only once finished is true; before that it says nothing.
struct Sent {
    bool finished = false;
    std::optional<QString> failure;
};

// Both parameters are taken by value, so the coroutine frame owns them while it is suspended and
// the record outlives whichever side lets go first. Every exception ends here as text, so a failed
// send still reaches finished and the test does not wait in vain.
QCoro::Task<void> run(std::shared_ptr<Sent> sent, QCoro::Task<void> sending) {
    try {
        co_await std::move(sending);
    } catch (const TestPrintFailure& failure) {
        sent->failure = failure.message();
    } catch (...) {
        // No test expects this text, so an exception of another type shows up as a failed
        // comparison instead of passing for a print failure.
        sent->failure = QStringLiteral("something other than TestPrintFailure");
    }
    // Set last, after failure is in place, so a test that sees finished can read the result at
    // once.
    sent->finished = true;
}

} // namespace

// Slip tests call the byte builders directly; send tests run a real loopback connection while the
// time limits follow m_timers, which moves only when a test advances it. The timer source is one
// member for all tests, so its time carries over from one to the next and the tests count in
// steps, not from zero.
class TestTestPrint : public QObject {
    Q_OBJECT

    ManualTimerSource m_timers;

    // Hands back the record without waiting for the send. The caller turns the event loop and
    // advances the timers until finished is set.
    std::shared_ptr<Sent> start(QCoro::Task<void> sending) {
        auto sent = std::make_shared<Sent>();
        run(sent, std::move(sending));
        return sent;
    }

private slots:
    void theSlipByteForByte() {
        // The literal is cut after \x1b wherever an "a" follows, because a hex escape swallows
        // every hex digit after it: "\x1ba" would be one oversized character instead of ESC and
        // the letter.
        const QByteArray expected = bytes("\x1b@"
                                          "\x1b"
                                          "a\x01"
                                          "\x1d!\x11"
                                          "PRINTER TEST\n"
                                          "\x1d!\x00"
                                          "\n"
                                          "Kitchen printer\n"
                                          "Kitchen\n"
                                          "\n"
                                          "\x1b"
                                          "a\x00"
                                          "--------------------------------\n"
                                          "Address  192.168.1.40:9100\n"
                                          "Time     09/03 07:05 PM\n"
                                          "From     Kelvane POS\n"
                                          "--------------------------------\n"
                                          "\n"
                                          "\x1b"
                                          "a\x01"
                                          "If you can read this, the\n"
                                          "printer is set up correctly.\n"
                                          "\n\n\n\n"
                                          "\x1dV\x00");
        QCOMPARE(TestPrint::_slip(kitchen(), at(9, 3, 19, 5)), expected);
    }

    void theSlipAsAPrinterReadsIt() {
        const EscPosDecoder paper(TestPrint::_slip(kitchen(), at(9, 3, 19, 5)));
        // The decoder's dump becomes the failure message, so a broken slip can be read straight
        // from the test log.
        QVERIFY2(paper.clean(), qPrintable(paper.dump()));
        QCOMPARE(paper.initCount(), 1);
        QCOMPARE(paper.cutCount(), 1);
        const QString rule(32, QLatin1Char('-'));
        // The four empty strings at the end are the four line feeds before the cut, which move the
        // last text line up past the blade.
        QCOMPARE(paper.lines(), (QStringList{"PRINTER TEST", "", "Kitchen printer", "Kitchen", "", rule,
                                             "Address  192.168.1.40:9100", "Time     09/03 07:05 PM",
                                             "From     Kelvane POS", rule, "", "If you can read this, the",
                                             "printer is set up correctly.", "", "", "", ""}));
        const EscPosDecoder::Line* heading = paper.find(QStringLiteral("PRINTER TEST"));
        QVERIFY(heading);
        // The size byte 0x11 holds width in its high half and height in its low half, each as the
        // multiplier less one, so 1 and 1 read back as 2 and 2. The later 0x00 brings both back to
        // 1.
        QCOMPARE(heading->widthMul, 2);
        QCOMPARE(heading->heightMul, 2);
        QCOMPARE(heading->align, EscPosDecoder::Align::Center);
        QCOMPARE(paper.find(QStringLiteral("Kitchen printer"))->widthMul, 1);
        QCOMPARE(paper.find(QStringLiteral("Kitchen printer"))->align, EscPosDecoder::Align::Center);
        QCOMPARE(paper.find(QStringLiteral("Address"))->align, EscPosDecoder::Align::Left);
        QCOMPARE(paper.find(QStringLiteral("printer is set up"))->align, EscPosDecoder::Align::Center);
    }

    void withoutAnAreaNoAreaLineIsPrinted() {
        const EscPosDecoder paper(TestPrint::_slip(kitchen(QString()), at(9, 3, 19, 5)));
        // The missing area takes its whole line with it: one blank line stands between the name
        // and the rule, where an area left as an empty line would give two.
        QCOMPARE(paper.lines().mid(0, 5),
                 (QStringList{"PRINTER TEST", "", "Kitchen printer", "", QString(32, QLatin1Char('-'))}));
    }

    // The rows sit on the edges of the 12-hour clock: hour 0 prints as 12 AM, hour 12 as 12 PM,
    // and 23 as 11 PM. 1 December and 9 March would also read differently if day and month changed
    // places.
    void theStamp_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("evening") << at(9, 3, 19, 5) << "09/03 07:05 PM";
        QTest::newRow("midnight") << at(1, 12, 0, 0) << "01/12 12:00 AM";
        QTest::newRow("half past midnight") << at(31, 1, 0, 30) << "31/01 12:30 AM";
        QTest::newRow("noon") << at(15, 6, 12, 0) << "15/06 12:00 PM";
        QTest::newRow("last minute of the morning") << at(15, 6, 11, 59) << "15/06 11:59 AM";
        QTest::newRow("last minute of the day") << at(15, 6, 23, 59) << "15/06 11:59 PM";
    }
    void theStamp() {
        QFETCH(QDateTime, time);
        QFETCH(QString, stamp);
        QCOMPARE(TestPrint::_stamp(time), stamp);
    }

    // Whatever is not printable ASCII becomes a question mark, one for each UTF-16 unit, and a
    // single line feed is added at the end. The line feed inside a text is replaced too, so a name
    // cannot start a line of its own.
    void textThatCannotSteerThePrinter_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("printed");
        QTest::newRow("plain") << "Bar 2" << QByteArray("Bar 2\n");
        QTest::newRow("accented letter") << QString::fromUtf8("Caf\xc3\xa9") << QByteArray("Caf?\n");
        // This character needs a surrogate pair, two QChars, hence two question marks; the
        // accented letter above is two bytes in UTF-8 but one QChar, hence one.
        QTest::newRow("outside the basic plane")
            << QString::fromUtf8("Hot \xf0\x9f\x8c\xb6") << QByteArray("Hot ??\n");
        // Only the ESC and GS bytes are replaced. The @ and V after them stay, as plain letters
        // without the byte that made them a command.
        QTest::newRow("escape and cut") << QStringLiteral("A\x1b@\x1dV") << QByteArray("A?@?V\n");
        QTest::newRow("line feed and tab") << QStringLiteral("A\nB\tC") << QByteArray("A?B?C\n");
        QTest::newRow("delete") << QStringLiteral("A\x7f") << QByteArray("A?\n");
        QTest::newRow("empty") << QString() << QByteArray("\n");
    }
    void textThatCannotSteerThePrinter() {
        QFETCH(QString, text);
        QFETCH(QByteArray, printed);
        QCOMPARE(TestPrint::_text(text), printed);
    }

    void namesOnTheSlipCarryNoControlBytes() {
        // Split before the "d" for the same reason as in the byte test: d is a hex digit and would
        // be drawn into the escape.
        PosPrinter printer = kitchen(QStringLiteral("Bar\x1b"
                                                    "d\x05"));
        // QStringLiteral takes its length from the array, so the name goes on past the zero
        // character and " desk" must still be printed.
        printer.name = QStringLiteral("Front\x1d"
                                      "V\x00 desk");
        printer.ip = QStringLiteral("10.0.0.9\r");
        const EscPosDecoder paper(TestPrint::_slip(printer, at(9, 3, 19, 5)));
        QVERIFY2(paper.clean(), qPrintable(paper.dump()));
        // The one cut is the slip's own; the GS V inside the name did not become a second one.
        QCOMPARE(paper.cutCount(), 1);
        QVERIFY(paper.find(QStringLiteral("Front?V? desk")));
        QVERIFY(paper.find(QStringLiteral("Bar?d?")));
        QVERIFY(paper.find(QStringLiteral("Address  10.0.0.9?:9100")));
    }

    void aSlipReachesThePrinterOnce() {
        // Fixes the time that send puts on the slip, so the bytes received can be compared with a
        // slip built here for the same minute.
        const AppClock::TestOverride clock(at(9, 3, 19, 5));
        FakePrinter printer;
        PosPrinter target = kitchen();
        target.ip = printer.address();
        target.port = printer.port();
        auto sent = start(TestPrint::send(target, m_timers));
        QTRY_VERIFY(sent->finished);
        QCOMPARE(sent->failure, std::nullopt);
        // Waits for the connection to close, since the bytes are complete only then; finished
        // speaks for the sender's side alone.
        QVERIFY(printer.waitForClosed(1));
        QCOMPARE(printer.connectionCount(), 1);
        QCOMPARE(printer.allBytes(), TestPrint::_slip(target, at(9, 3, 19, 5)));
    }

    void aPrinterThatIsNotThere_data() {
        QTest::addColumn<QString>("ip");
        QTest::newRow("refused") << "127.0.0.1";
        QTest::newRow("not an address") << "kitchen-printer";
    }
    void aPrinterThatIsNotThere() {
        QFETCH(QString, ip);
        FakePrinter printer;
        // The printer object is kept for its port number: a port known to refuse makes the first
        // row fail quickly and without any timer.
        printer.refuse();
        PosPrinter target = kitchen();
        target.ip = ip;
        target.port = printer.port();
        auto sent = start(TestPrint::send(target, m_timers));
        QTRY_VERIFY(sent->finished);
        // Both rows get the same message, with the address as it was entered, even where it is a
        // name and not an IP address.
        QCOMPARE(sent->failure, QStringLiteral("Could not reach %1:%2.").arg(ip).arg(printer.port()));
    }

    void aHostThatDoesNotAnswerFailsAfterTheConnectLimit() {
        FullBacklog silent;
        // Checks the premise: without a full backlog the connect would succeed and the time limit
        // would not be what is tested.
        QVERIFY(silent.full());
        PosPrinter target = kitchen();
        target.ip = QStringLiteral("127.0.0.1");
        target.port = silent.port();
        auto sent = start(TestPrint::send(target, m_timers));
        // Lets the connect get under way and its timer start before time moves. The two steps then
        // bracket the limit: still waiting at 3999 ms, failed at 4000 ms.
        QCoreApplication::processEvents();
        m_timers.advance(3999ms);
        QCoreApplication::processEvents();
        QVERIFY(!sent->finished);
        m_timers.advance(1ms);
        QTRY_VERIFY(sent->finished);
        QCOMPARE(sent->failure, QStringLiteral("Could not reach 127.0.0.1:%1.").arg(silent.port()));
    }

    // The slip itself fits in the loopback buffers, so a printer that reads nothing is shown with a
    // write far larger than they hold, through the slip's own delivery.
    void aPrinterThatNeverReadsDoesNotConfirm() {
        FakePrinter printer;
        printer.neverRead();
        auto sent = start(TestPrint::_deliver(QByteArray(FakePrinter::kStallingWrite, 'x'), printer.address(),
                                              printer.port(), m_timers));
        // Unread bytes prove that the write has begun and stalled. Advancing before that could
        // spend the time on the connect instead of on the wait of 5000 ms for the flush.
        QTRY_VERIFY(printer.connectionCount() == 1 && printer.unreadBytes(0) > 0);
        QCoreApplication::processEvents();
        m_timers.advance(4999ms);
        QCoreApplication::processEvents();
        QVERIFY(!sent->finished);
        m_timers.advance(1ms);
        QTRY_VERIFY(sent->finished);
        QCOMPARE(
            sent->failure,
            QStringLiteral("Sent, but the printer did not confirm. Check the paper before trying again."));
        // Still one connection: an unconfirmed slip is not sent a second time, as it may already
        // be on paper.
        QCOMPARE(printer.connectionCount(), 1);
    }

    // The slip asks every printer to confirm it, whatever its tickets taught: what it answers is shown
    // and learnt for the tickets after it. A printer that answered before and is silent now did not
    // confirm the slip; one that never answers is taken at its flush, as before.
    void whatThePrinterSaysOfTheSlip_data() {
        QTest::addColumn<FakePrinter::Status>("status");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<int>("before"); // 1: answered before; -1: silent through its first tickets
        QTest::addColumn<std::optional<QString>>("failure");
        QTest::addColumn<Confirmation>("ticketsAfter");
        using S = FakePrinter::Status;
        // Typed as the column is, because QTest checks that each value's type matches its column;
        // a bare std::nullopt would not.
        const std::optional<QString> none;
        QTest::newRow("answers") << S::receipt << true << 0 << none << Confirmation::answer;
        QTest::newRow("answers after silent tickets")
            << S::receipt << true << -1 << none << Confirmation::answer;
        QTest::newRow("out of paper")
            << S::paperOut << true << 0
            << std::optional<QString>(TestPrint::printerSaidText(PrinterState::paperOut))
            << Confirmation::answer;
        QTest::newRow("never answers") << S::never << true << 0 << none << Confirmation::answerOrFlush;
        QTest::newRow("never reads, answered before")
            << S::receipt << false << 1 << std::optional<QString>(TestPrint::notConfirmedText())
            << Confirmation::answer;
    }
    void whatThePrinterSaysOfTheSlip() {
        QFETCH(FakePrinter::Status, status);
        QFETCH(bool, reads);
        QFETCH(int, before);
        QFETCH(std::optional<QString>, failure);
        QFETCH(Confirmation, ticketsAfter);
        const AppClock::TestOverride clock(at(9, 3, 19, 5));
        FakePrinter printer;
        printer.answerStatus(status);
        if (!reads)
            printer.neverRead();
        auto answers = std::make_shared<PrinterAnswers>(nullptr);
        // Builds the printer's past: -1 reports silence kSilentAfter times, 1 reports a single
        // answer, and 0 runs no round and leaves the printer unknown.
        for (int i = 0; i < (before < 0 ? PrinterAnswers::kSilentAfter : before); ++i)
            answers->heard(printer.address(), printer.port(), before > 0);
        PosPrinter target = kitchen();
        target.ip = printer.address();
        target.port = printer.port();
        auto sent = start(TestPrint::send(target, m_timers, answers));
        // Time may move only once the slip is at the printer. One that reads shows this by the
        // status request it received, one that does not by the bytes waiting unread.
        QTRY_VERIFY(printer.connectionCount() == 1 &&
                    (reads ? printer.statusRequests() > 0 : printer.unreadBytes(0) > 0));
        // Past the slip's flush wait, in steps so that loopback moves between them.
        for (int i = 0; i < 12 && !sent->finished; ++i) {
            // Twelve steps of 500 ms make 6 s at most, past the 5 s limit; the loop ends early
            // once an answer has finished the send.
            m_timers.advance(500ms);
            QTest::qWait(5);
        }
        QTRY_VERIFY(sent->finished);
        QCOMPARE(sent->failure, failure);
        QCOMPARE(answers->confirmationFor(printer.address(), printer.port()), ticketsAfter);
        QCOMPARE(printer.connectionCount(), 1);
        // Only a printer that reads has bytes to compare.
        if (reads)
            QCOMPARE(printer.allBytes(), TestPrint::_slip(target, at(9, 3, 19, 5)));
    }
};

KELVANE_TEST_GUILESS_MAIN(TestTestPrint)
#include "test_test_print.moc"
