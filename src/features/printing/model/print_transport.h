#pragma once

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

class TimerSource;

// What a printer said of itself when asked after a ticket: ready (it processed the ticket), or the
// state that keeps it from printing.
enum class PrinterState { ready, paperOut, coverOpen, offline };

// Why a send to a printer failed. `unconfirmed` true: some bytes left for the printer, so the ticket
// may have printed and must never be sent again, by anyone. false: not one byte left (refused,
// unreachable, connect time-out), so sending it again later is safe.
class PrintSendFailure : public std::runtime_error {
public:
    PrintSendFailure(QString message, bool unconfirmed, std::optional<PrinterState> said = std::nullopt,
                     bool answered = false)
        : std::runtime_error(message.toStdString()), m_message(std::move(message)),
          m_unconfirmed(unconfirmed), m_said(said), m_answered(answered) {}

    const QString& message() const { return m_message; }
    bool unconfirmed() const { return m_unconfirmed; }
    // What the printer said of itself instead of confirming (out of paper, cover open, offline).
    std::optional<PrinterState> said() const { return m_said; }
    // It answered the request that would have confirmed the ticket (with a state that is not ready).
    bool answered() const { return m_answered; }

    static PrintSendFailure unconfirmedSend(std::optional<PrinterState> said = std::nullopt,
                                            bool answered = false);
    static QString unconfirmedText();

private:
    QString m_message;
    bool m_unconfirmed;
    std::optional<PrinterState> m_said;
    bool m_answered;
};

// How a send knows the ticket printed. After the ticket it can ask the printer for its status (ESC/POS
// GS r 1, which a printer answers in order, once it has processed the bytes before it, and DLE EOT 2,
// answered at once with why the printer is offline, if it is).
enum class Confirmation {
    flushed,       // nothing asked: done once every byte was flushed
    answerOrFlush, // asked; done on a ready answer, or once flushed when none comes within the flush wait
    answer,        // asked; done only on a ready answer within the flush wait, otherwise unconfirmed
};

// How a send that completed went.
struct Delivered {
    bool answered = false; // the printer answered the status request
};

// The waits of one send: connect, flush, and the orderly close after a flush.
struct PrinterWaits {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds flush;
    std::chrono::milliseconds close;

    // The printer waits of PrintDurations::current().
    static PrinterWaits standard();
};

// The one raw TCP send of ticket bytes to a network printer. A send is done when every byte was handed
// to the connection (flushed), or, when it asks the printer to confirm, on the printer's answer that it
// processed them. Each call has its own connection.
class PrintTransport {
public:
    PrintTransport() = delete;

    // Completes when the bytes were flushed; otherwise throws:
    //   not connected (refused, unreachable, bad address, connect time-out): PrintSendFailure
    //     "Could not reach ip:port", not unconfirmed;
    //   connected, but the connection failed before any byte left: the connection's own error as a
    //     std::runtime_error (not a PrintSendFailure), safe to retry;
    //   any failure once a byte left (reset, peer closed, flush time-out): unconfirmedSend().
    // The waits (connect, flush, close) are PrintDurations::current()'s, timed on `timers`.
    static QCoro::Task<void> send(QByteArray bytes, QString ip, int port, TimerSource& timers);
    static QCoro::Task<void> send(QByteArray bytes, QString ip, int port);
    // The same, calling `beforeFirstByte` once connected, right before the first byte is handed to
    // the connection (a caller that must know afterwards whether bytes may have left records it).
    static QCoro::Task<void> send(QByteArray bytes, QString ip, int port, TimerSource& timers,
                                  std::function<void()> beforeFirstByte);
    // The same with waits of its own.
    static QCoro::Task<void> send(QByteArray bytes, QString ip, int port, TimerSource& timers,
                                  PrinterWaits waits, std::function<void()> beforeFirstByte = {});
    // The same, confirmed as asked (the status request goes right after the bytes, within the flush
    // wait). Besides the failures above: a printer asked to confirm that answers out of paper, cover
    // open or offline, or (Confirmation::answer) does not answer in time, or goes away first, gives
    // unconfirmedSend() with what it said.
    static QCoro::Task<Delivered> send(QByteArray bytes, QString ip, int port, TimerSource& timers,
                                       PrinterWaits waits, Confirmation confirmation,
                                       std::function<void()> beforeFirstByte = {});

    // GS r 1 then DLE EOT 2: sent after a ticket when the printer is asked to confirm it.
    static QByteArray statusRequest();
};
