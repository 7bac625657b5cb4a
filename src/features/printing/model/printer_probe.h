#pragma once

// Whether each printer of the restaurant can be reached: a direct TCP connection from this computer
// first, and when that fails, the print hub's own try from where it stands. A probe prints nothing.

#include "core/socket/broadcast_channel.h"
#include "core/state/provider.h"
#include "core/support/one_shot.h"
#include "features/printing/model/printers.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class TimerSource;

// The reachability of one printer.
struct PrinterProbe {
    bool checking = false;
    bool reachable = false;
    std::optional<int> latencyMs;
    bool viaHub = false;
    // "Timed out", "Refused", "Not on the network" or "No answer" when not reachable.
    std::optional<QString> error;

    static PrinterProbe running();
    static PrinterProbe failed();
    bool operator==(const PrinterProbe&) const = default;
};

// What the probe needs of the live socket; tests give a fake.
class ProbeLink {
public:
    virtual ~ProbeLink() = default;
    // "print:hub:probe-printer": true only when the server took it ("ok" true) in time.
    virtual QCoro::Task<bool> requestProbeViaHub(QString ip, int port, QString printerId,
                                                 QString probeId) = 0;
    // The "print:hub:probe-result" payloads.
    virtual BroadcastStream<QJsonObject> probeResults() = 0;
};

// The live socket of the container.
extern const Provider<std::shared_ptr<ProbeLink>> probeLinkProvider;

using PrinterProbes = QHash<QString, PrinterProbe>;

// The latest probe per printer id. Built again, with nothing known, for another live socket; hub
// probes still waiting then end as "No answer".
class PrinterProbeNotifier : public Notifier<PrinterProbes> {
public:
    ~PrinterProbeNotifier() override;

    // Probes the printer (its id, address and port) until its entry holds the final result. Never fails.
    QCoro::Task<void> check(PosPrinter printer);
    // Every printer at the same time; completes when all are done.
    QCoro::Task<void> checkAll(QList<PosPrinter> printers);

    // The plain word for a hub's error text.
    static QString _plain(const std::optional<QString>& error);

protected:
    PrinterProbes build() override;

private:
    // The whole milliseconds the connection took, or none.
    QCoro::Task<std::optional<int>> _tcp(QString ip, int port);
    QCoro::Task<std::optional<PrinterProbe>> _askHub(PosPrinter printer);
    void _set(const QString& printerId, const PrinterProbe& probe);
    void _onResult(const QJsonObject& payload);
    void _releaseWaiting();

    TimerSource* m_timers = nullptr;
    std::shared_ptr<ProbeLink> m_link;
    QHash<QString, OneShot<QJsonObject>> m_waiting;
    StreamSubscription m_results;
};

extern const NotifierProvider<PrinterProbeNotifier> printerProbeProvider;
