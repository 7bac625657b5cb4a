#include "features/printing/model/print_transport.h"

#include "core/state/timer_source.h"
#include "core/support/live_guard.h"
#include "core/support/print_durations.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

// Why a printer is offline, from its answer to DLE EOT 2.
std::optional<PrinterState> offlineCause(quint8 answer) {
    if (answer & 0x04)
        return PrinterState::coverOpen;
    if (answer & 0x20)
        return PrinterState::paperOut;
    if (answer & 0x48)
        return PrinterState::offline; // paper fed by its button, or an error
    return std::nullopt;
}

// One send as a small state machine over the socket's signals: connect, write and flush, close.
class SendRun : public QObject {
    Q_OBJECT

public:
    SendRun(QByteArray bytes, QString ip, int port, TimerSource& timers, PrinterWaits waits,
            Confirmation confirmation, std::function<void()> beforeFirstByte)
        : m_bytes(std::move(bytes)), m_ip(std::move(ip)), m_port(port), m_timers(timers), m_waits(waits),
          m_confirmation(confirmation), m_beforeFirstByte(std::move(beforeFirstByte)) {}

    void start() {
        const QHostAddress address(m_ip);
        if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol || m_port < 1 ||
            m_port > 65535) {
            finishLater(notReached());
            return;
        }
        m_socket = new QTcpSocket(this);
        QObject::connect(m_socket, &QTcpSocket::connected, this, &SendRun::onConnected);
        QObject::connect(m_socket, &QTcpSocket::bytesWritten, this, &SendRun::onBytesWritten);
        QObject::connect(m_socket, &QTcpSocket::readyRead, this, &SendRun::onReadyRead);
        QObject::connect(m_socket, &QTcpSocket::errorOccurred, this, &SendRun::onError);
        QObject::connect(m_socket, &QTcpSocket::disconnected, this, &SendRun::onDisconnected);
        m_phase = Phase::connecting;
        m_deadline = startTimer(m_waits.connect, [this] {
            m_socket->abort();
            finish(notReached());
        });
        m_socket->connectToHost(address, quint16(m_port));
    }

    std::optional<PrintSendFailure> failure() const { return m_failure; }
    std::optional<QString> lostBeforeAnyByte() const { return m_lost; }
    bool answered() const { return m_answer.has_value(); }

signals:
    void finished();

private:
    // awaiting: every byte flushed, the printer's answer to the status request not there yet.
    enum class Phase { idle, connecting, flushing, awaiting, closing, done };

    bool asks() const { return m_confirmation != Confirmation::flushed; }

    PrintSendFailure notReached() const {
        return PrintSendFailure(
            QStringLiteral("Could not reach ") + m_ip + QLatin1Char(':') + QString::number(m_port), false);
    }

    std::unique_ptr<PendingTimer> startTimer(std::chrono::milliseconds delay, std::function<void()> then) {
        LiveGuard self(this);
        return m_timers.start(delay, [self, then = std::move(then)] {
            if (self)
                then();
        });
    }

    void onConnected() {
        if (m_phase != Phase::connecting)
            return;
        m_phase = Phase::flushing;
        m_deadline = startTimer(m_waits.flush, [this] {
            if (m_phase == Phase::awaiting) {
                noAnswer();
                return;
            }
            // The printer holds what it took; an orderly close could still push the rest to it.
            m_socket->abort();
            finish(PrintSendFailure::unconfirmedSend(m_offline));
        });
        if (m_bytes.isEmpty()) {
            startClosing();
            return;
        }
        if (m_beforeFirstByte) {
            LiveGuard self(this);
            m_beforeFirstByte();
            if (!self || m_phase != Phase::flushing)
                return;
        }
        const QByteArray out = asks() ? m_bytes + PrintTransport::statusRequest() : m_bytes;
        if (m_socket->write(out) != out.size() && m_phase == Phase::flushing)
            failWhileFlushing();
    }

    void onBytesWritten(qint64 count) {
        m_written += count;
        if (m_phase != Phase::flushing || m_socket->bytesToWrite() != 0)
            return;
        if (!asks()) {
            startClosing();
            return;
        }
        m_phase = Phase::awaiting;
        if (m_answer)
            settleAnswer();
    }

    void onReadyRead() {
        if (m_phase != Phase::flushing && m_phase != Phase::awaiting) {
            m_socket->readAll();
            return;
        }
        take(m_socket->readAll());
        if (m_phase == Phase::awaiting && m_answer)
            settleAnswer();
    }

    // The printer's status bytes: the answer to GS r 1 (bits 4 and 7 clear) and to DLE EOT 2 (bits 1
    // and 4 set, 0 and 7 clear). A printer set to send its status by itself (a block of four bytes
    // whose first has bit 4 set, bits 0, 1 and 7 clear) is not mistaken for either.
    void take(const QByteArray& bytes) {
        for (const char c : bytes) {
            const quint8 b = quint8(c);
            if (m_skip > 0) {
                --m_skip;
            } else if ((b & 0x93) == 0x10) {
                m_skip = 3;
            } else if ((b & 0x93) == 0x12) {
                m_offline = offlineCause(b);
            } else if ((b & 0x90) == 0) {
                m_answer = b & 0x0C ? PrinterState::paperOut : PrinterState::ready;
            }
        }
    }

    // The printer answered in order, after the ticket: it processed it, or it says why it could not.
    void settleAnswer() {
        if (*m_answer == PrinterState::ready) {
            startClosing();
            return;
        }
        // Settled first: the abort's own signals come to nothing.
        finish(PrintSendFailure::unconfirmedSend(m_answer, true));
        m_socket->abort();
    }

    // Every byte flushed, and no answer came: not confirmed, unless the printer is not known to answer
    // and did not say it is offline, when the flush stands as the send's end.
    void noAnswer() {
        if (m_offline || m_confirmation == Confirmation::answer) {
            finish(PrintSendFailure::unconfirmedSend(m_offline));
            m_socket->abort();
            return;
        }
        startClosing();
    }

    void onError(QAbstractSocket::SocketError) {
        switch (m_phase) {
        case Phase::connecting:
            m_socket->abort();
            finish(notReached());
            break;
        case Phase::flushing:
            failWhileFlushing();
            break;
        case Phase::awaiting:
            takeLast();
            break;
        case Phase::closing:
            // The ticket was flushed; how the connection ends changes nothing.
            endClosing();
            break;
        case Phase::idle:
        case Phase::done:
            break;
        }
    }

    void onDisconnected() {
        if (m_phase == Phase::flushing)
            failWhileFlushing();
        else if (m_phase == Phase::awaiting)
            takeLast();
        else if (m_phase == Phase::closing)
            endClosing();
    }

    // The printer went away after every byte was flushed: what it said before it went decides.
    void takeLast() {
        if (m_socket->isReadable())
            take(m_socket->readAll());
        if (m_answer)
            settleAnswer();
        else
            noAnswer();
    }

    void failWhileFlushing() {
        const QString reason = m_socket->errorString();
        m_socket->abort();
        if (m_written > 0) {
            finish(PrintSendFailure::unconfirmedSend());
            return;
        }
        // Not one byte left: the connection's own error, for the caller to retry.
        m_lost = reason;
        finish(std::nullopt);
    }

    void startClosing() {
        m_phase = Phase::closing;
        m_deadline = startTimer(m_waits.close, [this] { endClosing(); });
        m_socket->disconnectFromHost();
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            endClosing();
    }

    void endClosing() {
        if (m_phase != Phase::closing)
            return;
        m_socket->abort();
        finish(std::nullopt);
    }

    void finish(std::optional<PrintSendFailure> failure) {
        if (m_phase == Phase::done)
            return;
        m_phase = Phase::done;
        m_failure = std::move(failure);
        m_deadline.reset();
        if (m_socket)
            QObject::disconnect(m_socket, nullptr, this, nullptr);
        // Out of the socket's own signal, so the waiting coroutine may drop this run at once.
        QTimer::singleShot(0, this, [this] { emit finished(); });
    }

    void finishLater(PrintSendFailure failure) { finish(std::move(failure)); }

    QByteArray m_bytes;
    QString m_ip;
    int m_port;
    TimerSource& m_timers;
    PrinterWaits m_waits;
    Confirmation m_confirmation;
    std::optional<PrinterState> m_answer;  // to GS r 1
    std::optional<PrinterState> m_offline; // why it is offline, from its answer to DLE EOT 2
    int m_skip = 0;                        // bytes left of a status block it sent by itself
    QTcpSocket* m_socket = nullptr;
    Phase m_phase = Phase::idle;
    qint64 m_written = 0;
    std::function<void()> m_beforeFirstByte;
    std::unique_ptr<PendingTimer> m_deadline;
    std::optional<PrintSendFailure> m_failure;
    std::optional<QString> m_lost;
};

struct LaterDelete {
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace

PrintSendFailure PrintSendFailure::unconfirmedSend(std::optional<PrinterState> said, bool answered) {
    return PrintSendFailure(unconfirmedText(), true, said, answered);
}

QByteArray PrintTransport::statusRequest() {
    return QByteArray("\x1d\x72\x01\x10\x04\x02", 6);
}

QString PrintSendFailure::unconfirmedText() {
    return QStringLiteral(
        "The printer took the ticket but did not confirm. Not sending it again, to avoid a duplicate.");
}

PrinterWaits PrinterWaits::standard() {
    const PrintDurations& durations = PrintDurations::current();
    return PrinterWaits{durations.printerConnect, durations.printerFlush, durations.printerClose};
}

QCoro::Task<void> PrintTransport::send(QByteArray bytes, QString ip, int port, TimerSource& timers) {
    const PrinterWaits waits = PrinterWaits::standard();
    co_await send(std::move(bytes), std::move(ip), port, timers, waits);
}

QCoro::Task<void> PrintTransport::send(QByteArray bytes, QString ip, int port, TimerSource& timers,
                                       std::function<void()> beforeFirstByte) {
    const PrinterWaits waits = PrinterWaits::standard();
    co_await send(std::move(bytes), std::move(ip), port, timers, waits, std::move(beforeFirstByte));
}

QCoro::Task<void> PrintTransport::send(QByteArray bytes, QString ip, int port, TimerSource& timers,
                                       PrinterWaits waits, std::function<void()> beforeFirstByte) {
    co_await send(std::move(bytes), std::move(ip), port, timers, waits, Confirmation::flushed,
                  std::move(beforeFirstByte));
}

QCoro::Task<Delivered> PrintTransport::send(QByteArray bytes, QString ip, int port, TimerSource& timers,
                                            PrinterWaits waits, Confirmation confirmation,
                                            std::function<void()> beforeFirstByte) {
    std::unique_ptr<SendRun, LaterDelete> run(new SendRun(std::move(bytes), std::move(ip), port, timers,
                                                          waits, confirmation, std::move(beforeFirstByte)));
    SendRun* raw = run.get();
    auto done = qCoro(raw, &SendRun::finished);
    raw->start();
    co_await std::move(done);
    const std::optional<PrintSendFailure> failure = raw->failure();
    if (failure)
        throw *failure;
    if (const std::optional<QString> lost = raw->lostBeforeAnyByte())
        throw std::runtime_error(lost->toStdString());
    co_return Delivered{raw->answered()};
}

QCoro::Task<void> PrintTransport::send(QByteArray bytes, QString ip, int port) {
    co_await send(std::move(bytes), std::move(ip), port, TimerSource::system());
}

#include "print_transport.moc"
