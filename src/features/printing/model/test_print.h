#pragma once

// The printer test slip: a short fixed ticket sent once, straight to one printer over TCP (never
// through the ledger, the spool or the hub), that names the printer, its area and its address.

#include "core/state/provider.h"
#include "features/printing/model/print_transport.h"
#include "features/printing/model/printers.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <stdexcept>

class PrinterAnswers;
class TimerSource;

// Why a test slip did not go; `message` is shown to the user as it is.
class TestPrintFailure : public std::runtime_error {
public:
    explicit TestPrintFailure(QString message)
        : std::runtime_error(message.toStdString()), m_message(std::move(message)) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

class TestPrint {
public:
    TestPrint() = delete;

    // Builds the slip at the local time and sends it once. Completes when every byte was flushed and
    // the connection closed; otherwise throws TestPrintFailure, never anything else.
    static QCoro::Task<void> send(PosPrinter printer, TimerSource& timers);
    static QCoro::Task<void> send(PosPrinter printer);
    // The same, asking the printer to confirm the slip (whatever its tickets taught this machine) and
    // learning from its answer.
    static QCoro::Task<void> send(PosPrinter printer, TimerSource& timers,
                                  std::shared_ptr<PrinterAnswers> answers);

    // The whole slip for the printer at that local time.
    static QByteArray _slip(const PosPrinter& printer, const QDateTime& at);
    // The text's bytes and LF: code units 32 to 126 as they are, every other one (control characters
    // included, so a name cannot steer the printer) as "?".
    static QByteArray _text(const QString& text);
    static QByteArray _feed(int count);
    // "09/03 07:05 PM": day/month, then the 12-hour clock.
    static QString _stamp(const QDateTime& at);
    // Sends ready bytes once with the slip's waits: "Could not reach ..." when nothing can have
    // printed, the "did not confirm" text when some bytes left for the printer.
    static QCoro::Task<void> _deliver(QByteArray bytes, QString ip, int port, TimerSource& timers,
                                      std::shared_ptr<PrinterAnswers> answers = {});

    static QString notConfirmedText();
    // The printer answered the slip with this state instead of confirming it.
    static QString printerSaidText(PrinterState said);
    static QString notReachedText(const QString& ip, int port);
};

// How the set-up screens send a test slip: TestPrint::send on the container's timers. Tests reroute it
// to a fake printer.
using TestSlipSender = std::function<QCoro::Task<void>(PosPrinter)>;
extern const Provider<TestSlipSender> testSlipSenderProvider;
