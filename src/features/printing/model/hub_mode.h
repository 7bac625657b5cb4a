#pragma once

// Whether this computer serves as the restaurant's print hub, and the hub printer that does it:
// while the hub switch is on it registers with the server (again after every reconnection), checks
// that the server lists it, and stands down when another device takes over; while off it keeps the
// hub printer stopped and asks the server to forget it.

#include "core/socket/broadcast_channel.h"
#include "core/state/provider.h"
#include "features/printing/model/hub_status.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class HubLink;
class HubPrinter;

struct HubModeState {
    QString phase = QStringLiteral("off"); // "off", "waiting", "starting", "serving" or "refused"
    std::optional<QString> detail;         // why, with "refused" only

    static HubModeState off() { return {QStringLiteral("off"), std::nullopt}; }
    static HubModeState waiting() { return {QStringLiteral("waiting"), std::nullopt}; }
    static HubModeState starting() { return {QStringLiteral("starting"), std::nullopt}; }
    static HubModeState serving() { return {QStringLiteral("serving"), std::nullopt}; }
    static HubModeState refused(QString why) { return {QStringLiteral("refused"), std::move(why)}; }
    bool operator==(const HubModeState&) const = default;
};

// The three settings hub mode follows, and nothing else of the app settings.
struct HubSwitch {
    bool enabled = false;
    QString fingerprint;
    QString label;
    bool operator==(const HubSwitch&) const = default;
};
extern const Provider<HubSwitch> hubSwitchProvider;

// Whether the server's list names this computer: by its fingerprint, or by its label for a hub
// listed without an id.
bool hubListsThisMachine(const QList<HubDevice>& hubs, const HubSwitch& own);

// How this computer names its system to the server: "Windows (build N)" on Windows (plain "Windows"
// when the version names no build), the system's own name and version elsewhere.
QString hubPlatformText(const QString& osVersion, bool windows);

class HubModeController : public Notifier<HubModeState> {
public:
    // Registers again now; nothing while the switch is off.
    QCoro::Task<void> retry();

protected:
    HubModeState build() override;

private:
    QCoro::Task<void> _register();
    void _standDown(const QJsonObject& payload);
    void _log(const QString& message);

    StreamSubscription m_connection;
    StreamSubscription m_replaced;
    bool m_on = false; // the registration routine stands
    quint64 m_build = 0;
    HubSwitch m_switch;
    std::shared_ptr<HubLink> m_link;
    std::shared_ptr<HubPrinter> m_printer;
};

// The label of the device that has just taken over as print hub, waiting to be shown; none at start.
// Hub mode sets it when the server says another device replaced this one; the root screen sets it
// back to none and then shows showHubReplacedDialog with the label.
extern const StateProvider<std::optional<QString>> hubReplacedNoticeProvider;

// Reading it starts hub mode; the selling shell reads it when first shown.
extern const NotifierProvider<HubModeController> hubModeProvider;
