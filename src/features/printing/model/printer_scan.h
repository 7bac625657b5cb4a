#pragma once

// The network scan: finds receipt printers on this computer's local /24 network by trying the
// printer ports of every address in three passes with growing time-outs. It only opens and drops
// TCP connections; nothing is sent to the hosts it finds.

#include "core/state/provider.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;
class TimerSource;

// A host that answered: its address and the first printer port, in list order, that took a connection.
struct FoundPrinter {
    QString ip;
    int port = 9100;

    QString address() const { return ip + QLatin1Char(':') + QString::number(port); }
    bool operator==(const FoundPrinter&) const = default;
};

struct ScanState {
    bool scanning = false;
    QList<FoundPrinter> found;
    QString message;
    int pass = 0;
    int passes = 0;

    ScanState copyWith(std::optional<bool> scanning = std::nullopt,
                       std::optional<QList<FoundPrinter>> found = std::nullopt,
                       std::optional<QString> message = std::nullopt, std::optional<int> pass = std::nullopt,
                       std::optional<int> passes = std::nullopt) const;
    bool operator==(const ScanState&) const = default;
};

// One connection attempt at a time per call; an accepted connection is dropped at once.
class ScanConnector {
public:
    virtual ~ScanConnector() = default;
    // Whether ip:port accepted a connection within `timeout`. Never fails.
    virtual QCoro::Task<bool> accepts(QString ip, int port, std::chrono::milliseconds timeout) = 0;
    // Drops every attempt still open (they answer false) and refuses any later one.
    virtual void stopAll() = 0;
};

// The real attempts over TCP, timed on `timers`. A route, when given, says where an address and port
// are really dialled (tests map a made-up network onto loopback listeners).
class TcpScanConnector final : public ScanConnector, public std::enable_shared_from_this<TcpScanConnector> {
public:
    struct Target {
        QHostAddress address;
        quint16 port = 0;
    };
    using Route = std::function<Target(const QString& ip, int port)>;

    explicit TcpScanConnector(TimerSource& timers, Route route = {});
    ~TcpScanConnector() override;

    QCoro::Task<bool> accepts(QString ip, int port, std::chrono::milliseconds timeout) override;
    void stopAll() override;

    int openCount() const { return int(m_open.size()); }
    int mostOpen() const { return m_mostOpen; }
    int attemptCount() const { return m_attempts; }

private:
    void close(QTcpSocket* socket);

    TimerSource& m_timers;
    Route m_route;
    QHash<QTcpSocket*, std::function<void()>> m_open; // each socket with the call that ends its wait
    int m_mostOpen = 0;
    int m_attempts = 0;
    bool m_stopped = false;
};

// A new connector for each scanner; tests put their own.
extern const Provider<std::shared_ptr<ScanConnector>> scanConnectorProvider;

class PrinterScanner : public Notifier<ScanState> {
public:
    static constexpr int kBatch = 64;
    static constexpr int kPasses = 3;

    ~PrinterScanner() override;

    // One whole scan; a second call while one runs does nothing. Changes only the state; never fails.
    QCoro::Task<void> scan();

    // This computer's private IPv4 address on a real network adapter, from the platform's list.
    static std::optional<QString> _localIp();
    // The printer ports, in order of preference.
    static const QList<int>& _ports();

protected:
    ScanState build() override;

private:
    using Found = std::shared_ptr<QList<FoundPrinter>>;
    QCoro::Task<void> _sweep(QString prefix, Found found, std::chrono::milliseconds timeout);
    QCoro::Task<void> _probe(QString ip, Found found, std::chrono::milliseconds timeout);

    std::shared_ptr<ScanConnector> m_connector;
};

// Dropped when no screen watches it, so each opening of the scan starts afresh; dropping it stops
// every connection attempt still open.
extern const NotifierProvider<PrinterScanner> printerScannerProvider;
