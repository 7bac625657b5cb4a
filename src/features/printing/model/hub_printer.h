#pragma once

// The print hub's runner: while hub mode is on it prints the jobs the server relays from the other
// devices ("print:job"), never twice for a job or an order it printed lately, holds bursts and late
// jobs for a person, hands failed copies to this machine's spool and tells the server how each went
// ("print:ack"). It also tries printer addresses for devices that cannot reach them themselves.

#include "core/socket/broadcast_channel.h"
#include "core/socket/pos_socket.h"
#include "core/state/container_handle.h"
#include "core/state/provider.h"
#include "core/support/one_shot.h"
#include "features/printing/model/print_job.h"
#include "features/printing/model/printers.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>
#include <optional>

class TimerSource;

// What the hub side needs of the live socket; tests give a fake.
class HubLink {
public:
    virtual ~HubLink() = default;

    virtual bool isConnected() = 0;
    virtual BroadcastStream<bool> connection() = 0;
    virtual BroadcastStream<QJsonObject> jobs() = 0;
    virtual BroadcastStream<QJsonObject> probeRequests() = 0;
    virtual BroadcastStream<QJsonObject> replaced() = 0;
    // "print:ack"; sent only while connected, waits at most for the acknowledgement's time.
    virtual QCoro::Task<void> ack(QString jobId, bool ok, std::optional<QString> error,
                                  std::optional<QString> phase) = 0;
    virtual void probeResult(std::optional<QString> error, QString ip, std::optional<int> latencyMs, int port,
                             QString probeId, bool reachable) = 0;
    virtual QCoro::Task<HubRegistration> registerHub(QString id, QString ip, QString label,
                                                     QString platform) = 0;
    virtual void unregisterHub(bool forget) = 0;
};

// The live socket of the container.
extern const Provider<std::shared_ptr<HubLink>> hubLinkProvider;
// The hub side of that live socket.
std::shared_ptr<HubLink> socketHubLink(std::shared_ptr<PosSocket> socket);

// Whether a printer at that address and port answers a TCP connection within `limit`.
struct ProbeReach {
    bool reachable = false;
    std::optional<QString> error;
    std::optional<int> latencyMs;
};
QCoro::Task<ProbeReach> probeReach(QString ip, int port, std::chrono::milliseconds limit,
                                   TimerSource& timers);

// Why a probe asked by another device is not tried: only an IPv4 address literal of a network a
// printer can be on (no loopback, link-local, multicast, broadcast or unspecified address) and a
// port from 1 to 65535. None when it may be tried.
std::optional<QString> probeRefusal(const QString& ip, int port);

class HubPrinter : public std::enable_shared_from_this<HubPrinter> {
public:
    static constexpr int kDoneLimit = 200;
    static constexpr qint64 kLateMs = 600000;
    static constexpr int kBurstLimit = 5;

    struct Result {
        bool ok = false;
        std::optional<QString> error;
    };

    explicit HubPrinter(ContainerHandle container);
    ~HubPrinter();
    HubPrinter(const HubPrinter&) = delete;
    HubPrinter& operator=(const HubPrinter&) = delete;

    // Listens to the relayed jobs and probe requests; a second call changes nothing.
    void start();
    // Stops listening; jobs already running finish.
    void stop();
    bool isStarted() const { return m_jobs.isActive() || m_probes.isActive(); }
    // The server has just accepted this computer as hub.
    void noteRegistered();

    // Job ids and order ids printed lately, oldest first.
    const std::deque<QString>& doneJobs() const { return m_doneJobs; }
    const std::deque<QString>& doneOrders() const { return m_doneOrders; }

    void _onJob(const QJsonObject& payload);
    void _onProbe(const QJsonObject& payload);

private:
    struct Delivery {
        bool stopped = false; // the wait for the result ended: no further copy starts
        QStringList printed;
        bool running = true;
    };

    QCoro::Task<void> _runJob(QJsonObject payload, QString jobId);
    QCoro::Task<void> _join(OneShot<Result> pending, QString jobId);
    QCoro::Task<Result> _print(QJsonObject payload, QString jobId, bool backlog,
                               std::shared_ptr<Delivery> delivery);
    QCoro::Task<Result> _deliver(QList<PrintJob> copies, std::shared_ptr<Delivery> delivery);
    QCoro::Task<void> _probe(QJsonObject payload);
    bool _backlog(const QJsonObject& payload);
    void _remember(std::deque<QString>& list, const QString& id);
    void _log(const QString& message, const std::optional<QString>& jobId = std::nullopt);
    std::shared_ptr<HubLink> _link() const;

    ContainerHandle m_container;
    TimerSource* m_timers = nullptr;
    QHash<QString, OneShot<Result>> m_inFlight;
    std::optional<QDateTime> m_registeredAt;
    QList<QDateTime> m_recentArrivals;
    std::deque<QString> m_doneJobs;
    std::deque<QString> m_doneOrders;
    StreamSubscription m_jobs;
    StreamSubscription m_probes;
};

extern const Provider<std::shared_ptr<HubPrinter>> hubPrinterProvider;
