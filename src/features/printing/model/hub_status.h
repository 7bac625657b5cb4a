#pragma once

#include "core/socket/broadcast_channel.h"
#include "core/state/provider.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

// One device the server lists as print hub.
struct HubDevice {
    QString label = QStringLiteral("Print hub");
    QString ip;
    QString platform;
    QString id;

    // The ip and the platform, the empty ones left out, joined by " - ".
    QString details() const;
    static HubDevice fromMap(const QJsonObject& json);
    bool operator==(const HubDevice&) const = default;
};

struct HubStatus {
    bool online = false;
    QList<HubDevice> hubs; // no two alike
    std::optional<QString> chosenHubId;

    const HubDevice* primary() const { return hubs.isEmpty() ? nullptr : &hubs.first(); }
    // "online" and "hubs" of a query answer or a status push, with the given chosen id.
    static HubStatus parse(const QJsonObject& payload, std::optional<QString> chosenHubId);
    bool operator==(const HubStatus&) const = default;
};

// Which devices the server lists as print hubs and which one it chose: asked at start and on every
// connection, pushed by the server in between. It follows posSocketProvider.
class HubStatusNotifier : public Notifier<HubStatus> {
public:
    // Asks the server ("print:hub:query"), and switches hub mode on when the server remembers this
    // computer as its hub. Never fails.
    QCoro::Task<void> refresh();
    // Moves printing to a listed hub; whether the server took it.
    QCoro::Task<bool> makeActive(QString hubId);

protected:
    HubStatus build() override;

private:
    QCoro::Task<void> resumeHubMode(QString chosenId);

    StreamSubscription m_status;
    StreamSubscription m_connection;
};

extern const NotifierProvider<HubStatusNotifier> hubStatusProvider;
