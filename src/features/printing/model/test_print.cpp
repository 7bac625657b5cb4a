/*
 * Builds a short ticket as raw printer bytes, sends it over one connection and turns a failed send
 * into one sentence for the user. send() takes the current time, _slip() joins control sequences
 * with printable lines, and _deliver() hands the bytes to sendToPrinter and picks the failure text
 * by whether bytes had left and what the printer answered. Nothing here keeps state between slips;
 * only the PrinterAnswers passed in by the provider's sender is shared from one slip to the next.
 */
#include "features/printing/model/test_print.h"

#include "core/state/timer_source.h"
#include "core/support/app_clock.h"
#include "core/support/print_durations.h"
#include "features/printing/model/print_transport.h"
#include "features/printing/model/printer_answers.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <optional>

namespace {

const QByteArray kRule(32, '-');

// Values go in as they are, zeros included, so {29, 86, 0} gives three bytes. Control sequences
// must be built here: _text() would turn their 27 and 29 into "?".
QByteArray command(std::initializer_list<quint8> values) {
    QByteArray bytes;
    for (const quint8 value : values)
        bytes.append(char(value));
    return bytes;
}

QString twoDigits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QByteArray TestPrint::_text(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size() + 1);
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        bytes.append(unit >= 32 && unit < 127 ? char(unit) : '?');
    }
    bytes.append('\n');
    return bytes;
}

// Zero or a negative count gives no bytes.
QByteArray TestPrint::_feed(int count) {
    return QByteArray(std::max(count, 0), '\n');
}

QString TestPrint::_stamp(const QDateTime& at) {
    const QDate date = at.date();
    const QTime time = at.time();
    // Hours 0 and 12 both leave a remainder of 0 and must show as 12: 00:05 becomes "12:05 AM",
    // 12:05 becomes "12:05 PM" and 19:05 becomes "07:05 PM".
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return twoDigits(date.day()) + QLatin1Char('/') + twoDigits(date.month()) + QLatin1Char(' ') +
           twoDigits(hour) + QLatin1Char(':') + twoDigits(time.minute()) +
           (time.hour() < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

// The order of the parts matters: {29, 33, 0x11} goes just before the title and {29, 33, 0} just
// after it, and {27, 97, 1} is replaced by {27, 97, 0} ahead of the address block. An empty area
// name adds no line, not a blank one.
QByteArray TestPrint::_slip(const PosPrinter& printer, const QDateTime& at) {
    QByteArray slip;
    slip += command({27, 64});
    slip += command({27, 97, 1});
    slip += command({29, 33, 0x11});
    slip += _text(QStringLiteral("PRINTER TEST"));
    slip += command({29, 33, 0});
    slip += _feed(1);
    slip += _text(printer.name);
    if (!printer.areaName.isEmpty())
        slip += _text(printer.areaName);
    slip += _feed(1);
    slip += command({27, 97, 0});
    slip += kRule + '\n';
    slip += _text(QStringLiteral("Address  ") + printer.address());
    slip += _text(QStringLiteral("Time     ") + _stamp(at));
    slip += _text(QStringLiteral("From     Kelvane POS"));
    slip += kRule + '\n';
    slip += _feed(1);
    slip += command({27, 97, 1});
    slip += _text(QStringLiteral("If you can read this, the"));
    slip += _text(QStringLiteral("printer is set up correctly."));
    slip += _feed(4);
    slip += command({29, 86, 0});
    return slip;
}

QString TestPrint::notConfirmedText() {
    return QStringLiteral("Sent, but the printer did not confirm. Check the paper before trying again.");
}

QString TestPrint::notReachedText(const QString& ip, int port) {
    return QStringLiteral("Could not reach ") + ip + QLatin1Char(':') + QString::number(port) +
           QLatin1Char('.');
}

QString TestPrint::printerSaidText(PrinterState said) {
    switch (said) {
    case PrinterState::paperOut:
        return QStringLiteral(
            "Sent, but the printer says it is out of paper. Load paper before trying again.");
    case PrinterState::coverOpen:
        return QStringLiteral("Sent, but the printer says its cover is open. Close it before trying again.");
    case PrinterState::offline:
    case PrinterState::ready:
        break;
    }
    return QStringLiteral("Sent, but the printer says it is offline. Check it before trying again.");
}

QCoro::Task<void> TestPrint::_deliver(QByteArray bytes, QString ip, int port, TimerSource& timers,
                                      std::shared_ptr<PrinterAnswers> answers) {
    const PrintDurations& durations = PrintDurations::current();
    // The close is bounded: a printer that reads nothing may hold the connection open for ever.
    const PrinterWaits waits{durations.testSlipConnect, durations.testSlipFlush, durations.testSlipClose};
    // Set only by the handlers below, so an empty value after them means that the send completed.
    std::optional<QString> failure;
    try {
        // The slip asks every printer to confirm it: one that never answered its tickets may now.
        co_await sendToPrinter(std::move(answers), std::move(bytes), ip, port, timers, waits,
                               std::function<void()>(), true);
    } catch (const PrintSendFailure& sendFailure) {
        // Bytes that left may have printed part of the slip: ask for a look at the paper first.
        if (!sendFailure.unconfirmed())
            failure = notReachedText(ip, port);
        else if (sendFailure.said())
            failure = printerSaidText(*sendFailure.said());
        else
            failure = notConfirmedText();
    } catch (...) {
        // Other exceptions carry no unconfirmed() or said() to choose by, so they get the address
        // text.
        failure = notReachedText(ip, port);
    }
    if (failure)
        throw TestPrintFailure(*failure);
}

// Passes no PrinterAnswers, so _deliver() gets its empty default. `timers` is held by reference
// across the wait and must outlive the task.
QCoro::Task<void> TestPrint::send(PosPrinter printer, TimerSource& timers) {
    const QByteArray slip = _slip(printer, AppClock::now());
    co_await _deliver(slip, printer.ip, printer.port, timers);
}

QCoro::Task<void> TestPrint::send(PosPrinter printer) {
    co_await send(std::move(printer), TimerSource::system());
}

QCoro::Task<void> TestPrint::send(PosPrinter printer, TimerSource& timers,
                                  std::shared_ptr<PrinterAnswers> answers) {
    const QByteArray slip = _slip(printer, AppClock::now());
    co_await _deliver(slip, printer.ip, printer.port, timers, std::move(answers));
}

const Provider<TestSlipSender> testSlipSenderProvider =
    Provider<TestSlipSender>([](Ref& ref) {
        TimerSource* timers = &ref.timers();
        std::shared_ptr<PrinterAnswers> answers = ref.read(printerAnswersProvider);
        // Not a coroutine itself: it returns send()'s task, whose frame holds its own copies of
        // the printer and `answers`, so the task does not depend on the lambda's captures.
        // `timers` is a plain pointer and must outlive both the sender and its tasks.
        return TestSlipSender([timers, answers](PosPrinter printer) {
            return TestPrint::send(std::move(printer), *timers, answers);
        });
    }).named("testSlipSenderProvider");
