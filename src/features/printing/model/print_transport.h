#pragma once

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <stdexcept>

class TimerSource;

// Why a send to a printer failed. `unconfirmed` true: some bytes left for the printer, so the ticket
// may have printed and must never be sent again, by anyone. false: not one byte left (refused,
// unreachable, connect time-out), so sending it again later is safe.
class PrintSendFailure : public std::runtime_error {
public:
    PrintSendFailure(QString message, bool unconfirmed)
        : std::runtime_error(message.toStdString()), m_message(std::move(message)),
          m_unconfirmed(unconfirmed) {}

    const QString& message() const { return m_message; }
    bool unconfirmed() const { return m_unconfirmed; }

    static PrintSendFailure unconfirmedSend();
    static QString unconfirmedText();

private:
    QString m_message;
    bool m_unconfirmed;
};

// The waits of one send: connect, flush, and the orderly close after a flush.
struct PrinterWaits {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds flush;
    std::chrono::milliseconds close;

    // The printer waits of PrintDurations::current().
    static PrinterWaits standard();
};

// The one raw TCP send of ticket bytes to a network printer. Nothing is read back: a send is done
// when every byte was handed to the connection (flushed). Each call has its own connection.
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
};
