#pragma once

#include "core/socket/broadcast_channel.h"
#include "core/state/container_handle.h"
#include "core/state/provider.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>

class HttpClient;

// One configured network printer of the restaurant.
struct PosPrinter {
    QString id;
    QString name;
    QString ip;
    int port = 9100;
    bool isEnabled = true;
    QString areaName;
    QString areaIconKey;
    QString areaId;

    QString address() const { return ip + QLatin1Char(':') + QString::number(port); }
    // The Material Icons glyph of the area's icon key; a printer for any other key.
    QString areaIcon() const;

    // Throws std::invalid_argument when "printingArea" is present but not an object.
    static PosPrinter fromJson(const QJsonObject& json);
    bool operator==(const PosPrinter&) const = default;
};

struct PrintArea {
    QString id;
    QString name;

    static PrintArea fromJson(const QJsonObject& json);
    bool operator==(const PrintArea&) const = default;
};

// The server refused the printer list or a printer change; `message` is the text to show.
class PrintingRefused : public std::runtime_error {
public:
    explicit PrintingRefused(QString message)
        : std::runtime_error(message.toStdString()), m_message(std::move(message)) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The restaurant's printers and print areas, loaded when first read and again for another
// restaurant or after a printer change.
extern const FutureProvider<QList<PosPrinter>> printersProvider;
extern const FutureProvider<QList<PrintArea>> printAreasProvider;

// The reads behind the two providers, for the restaurant's id ("" reads nothing).
QCoro::Task<QList<PosPrinter>> loadPrinters(std::shared_ptr<HttpClient> client, QString restaurantId);
QCoro::Task<QList<PrintArea>> loadPrintAreas(std::shared_ptr<HttpClient> client, QString restaurantId);

// The enabled printers of the area, its name matched whatever its case and outer spaces; every
// enabled printer for an empty name; none when the list cannot be read.
QCoro::Task<QList<PosPrinter>> enabledPrintersFor(ContainerHandle container, QString areaName);

// Adds, changes and removes printers on the server. Each completes on a 2xx reply (and reloads
// printersProvider) and throws PrintingRefused for a refusal; transport failures and 5xx replies
// throw the HTTP client's own error; one answered after the container went throws std::logic_error.
class PrinterAdmin {
public:
    PrinterAdmin(std::shared_ptr<HttpClient> client, ProviderContainer& container);

    QCoro::Task<void> create(QString ipAddress, QString name, int port, QString printingAreaId);
    QCoro::Task<void> update(QString ipAddress, QString name, int port, QString printerId,
                             QString printingAreaId);
    QCoro::Task<void> remove(QString printerId);

private:
    std::shared_ptr<HttpClient> m_client;
    ContainerHandle m_container;
};

extern const Provider<std::shared_ptr<PrinterAdmin>> printerAdminProvider;

// The server's view of tickets not yet printed, per device ("print:queue:status").
struct StuckDevice {
    QString label = QStringLiteral("A device");
    int count = 0;
    QStringList jobs;

    bool operator==(const StuckDevice&) const = default;
};

struct PrintQueue {
    int total = 0;
    QList<StuckDevice> devices;

    // Throws std::invalid_argument for a payload it cannot read.
    static PrintQueue fromJson(const QJsonObject& json);
    bool operator==(const PrintQueue&) const = default;
};

// Loading until the first "print:queue:status" of the live socket; then the latest one, or an error
// for one it cannot read. It follows posSocketProvider.
class PrintQueueNotifier : public Notifier<AsyncValue<PrintQueue>> {
protected:
    AsyncValue<PrintQueue> build() override;

private:
    StreamSubscription m_queue;
};
extern const NotifierProvider<PrintQueueNotifier> printQueueProvider;
