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

struct SendResult {
    std::optional<PrintSendFailure> failure;
};

// One send as a small state machine over the socket's signals: connect, write and flush, close.
class SendRun : public QObject {
    Q_OBJECT

public:
    SendRun(QByteArray bytes, QString ip, int port, TimerSource& timers, PrinterWaits waits,
            std::function<void()> beforeFirstByte)
        : m_bytes(std::move(bytes)), m_ip(std::move(ip)), m_port(port), m_timers(timers), m_waits(waits),
          m_beforeFirstByte(std::move(beforeFirstByte)) {}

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

signals:
    void finished();

private:
    enum class Phase { idle, connecting, flushing, closing, done };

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
            // The printer holds what it took; an orderly close could still push the rest to it.
            m_socket->abort();
            finish(PrintSendFailure::unconfirmedSend());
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
        if (m_socket->write(m_bytes) != m_bytes.size() && m_phase == Phase::flushing)
            failWhileFlushing();
    }

    void onBytesWritten(qint64 count) {
        m_written += count;
        if (m_phase == Phase::flushing && m_socket->bytesToWrite() == 0)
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
        else if (m_phase == Phase::closing)
            endClosing();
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

PrintSendFailure PrintSendFailure::unconfirmedSend() {
    return PrintSendFailure(unconfirmedText(), true);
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
    std::unique_ptr<SendRun, LaterDelete> run(
        new SendRun(std::move(bytes), std::move(ip), port, timers, waits, std::move(beforeFirstByte)));
    SendRun* raw = run.get();
    auto done = qCoro(raw, &SendRun::finished);
    raw->start();
    co_await std::move(done);
    const std::optional<PrintSendFailure> failure = raw->failure();
    if (failure)
        throw *failure;
    if (const std::optional<QString> lost = raw->lostBeforeAnyByte())
        throw std::runtime_error(lost->toStdString());
}

QCoro::Task<void> PrintTransport::send(QByteArray bytes, QString ip, int port) {
    co_await send(std::move(bytes), std::move(ip), port, TimerSource::system());
}

#include "print_transport.moc"
