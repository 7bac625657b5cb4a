/*
 * Keeps the print hub list in step with the server: a pushed payload and a query answer both go
 * through HubStatus::parse and replace the state as a whole. A push carries over the chosen id
 * already held, while a query answer brings its own. The query runs once after build, again when
 * the connection comes up, and after a request to move the active hub. When the answer's chosen id
 * is this machine's own, hub mode is switched on in the settings.
 */
#include "features/printing/model/hub_status.h"

#include "core/json_read/json_read.h"
#include "core/socket/pos_socket_provider.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "features/printing/model/print_log.h"
#include "features/settings/app_settings/app_settings_notifier.h"

#include <QJsonArray>
#include <QStringList>
#include <QTimer>

QString HubDevice::details() const {
    QStringList parts;
    if (!ip.isEmpty())
        parts.append(ip);
    if (!platform.isEmpty())
        parts.append(platform);
    return parts.join(QStringLiteral(" - "));
}

HubDevice HubDevice::fromMap(const QJsonObject& json) {
    HubDevice hub;
    // A label that reads as null leaves the default "Print hub" in place.
    if (const auto label = asStrOrNull(json.value(QStringLiteral("label"))))
        hub.label = *label;
    hub.ip = asStr(json.value(QStringLiteral("ip")));
    hub.platform = asStr(json.value(QStringLiteral("platform")));
    hub.id = asStr(json.value(QStringLiteral("id")));
    return hub;
}

HubStatus HubStatus::parse(const QJsonObject& payload, std::optional<QString> chosenHubId) {
    HubStatus status;
    status.chosenHubId = std::move(chosenHubId);
    const QJsonValue hubs = payload.value(QStringLiteral("hubs"));
    if (hubs.isArray()) {
        for (const QJsonValue& element : hubs.toArray()) {
            if (!element.isObject())
                continue;
            const HubDevice hub = HubDevice::fromMap(element.toObject());
            // Ids decide as soon as either side has one, so a hub with id "a" and one without an
            // id stay apart even under the same label. Labels count only when both ids are empty.
            // The first of two alike is kept, which also settles what primary() returns.
            const bool seen =
                std::any_of(status.hubs.begin(), status.hubs.end(), [&hub](const HubDevice& other) {
                    if (!hub.id.isEmpty() || !other.id.isEmpty())
                        return hub.id == other.id;
                    return hub.label == other.label;
                });
            if (!seen)
                status.hubs.append(hub);
        }
    }
    const QJsonValue online = payload.value(QStringLiteral("online"));
    // A listed hub outweighs the flag: "online" false with one hub in the list still gives true.
    status.online = (online.isBool() && online.toBool()) || !status.hubs.isEmpty();
    return status;
}

HubStatus HubStatusNotifier::build() {
    // A change of the watched socket runs build again, so listeners on the earlier socket are
    // dropped first.
    m_status.cancel();
    m_connection.cancel();
    const std::shared_ptr<PosSocket> socket = ref().watch(posSocketProvider);
    m_status = socket->hubStatus().listen(
        [this](const QJsonObject& payload) { setState(HubStatus::parse(payload, state().chosenHubId)); });
    m_connection = socket->connection().listen([this](const bool& up) {
        if (up)
            runDetached(refresh(), QStringLiteral("hub status"));
    });
    ref().onDispose([this] {
        m_status.cancel();
        m_connection.cancel();
    });
    LiveGuard self(this);
    // The query waits for the event loop, so build has returned its empty status before refresh
    // sets a new one.
    QTimer::singleShot(0, this, [self] {
        if (self)
            runDetached(self->refresh(), QStringLiteral("hub status"));
    });
    return HubStatus{};
}

QCoro::Task<void> HubStatusNotifier::refresh() {
    LiveGuard self(this);
    if (!self)
        co_return;
    const std::shared_ptr<PosSocket> socket = ref().read(posSocketProvider);
    const QJsonObject answer = co_await socket->queryHub();
    // The notifier can go away during the wait, so its state is touched only after this second
    // check.
    if (!self)
        co_return;
    const std::optional<QString> chosen = asStrOrNull(answer.value(QStringLiteral("chosenHubId")));
    setState(HubStatus::parse(answer, chosen));
    if (chosen)
        co_await resumeHubMode(*chosen);
}

QCoro::Task<void> HubStatusNotifier::resumeHubMode(QString chosenId) {
    if (chosenId.isEmpty() || !mounted())
        co_return;
    ProviderContainer& container = ref().container();
    const AppSettings& settings = container.read(appSettingsProvider);
    // Refresh comes here on every answer with a chosen id; with hub mode already on, nothing is
    // logged or set again.
    if (settings.hubEnabled || chosenId != settings.hubFingerprint)
        co_return;
    logPrint(container, QStringLiteral("hub"),
             QStringLiteral("server remembers this machine (") + chosenId +
                 QStringLiteral(") as the hub; switching on"));
    co_await container.notifier(appSettingsProvider).setHubEnabled(true);
}

QCoro::Task<bool> HubStatusNotifier::makeActive(QString hubId) {
    LiveGuard self(this);
    if (!self)
        co_return false;
    const std::shared_ptr<PosSocket> socket = ref().read(posSocketProvider);
    const bool ok = co_await socket->setActiveHub(hubId);
    // The list is asked for again even when the server said no, so the state shows what it really
    // holds.
    if (self)
        co_await self->refresh();
    co_return ok;
}

const NotifierProvider<HubStatusNotifier> hubStatusProvider =
    NotifierProvider<HubStatusNotifier>().named("hubStatusProvider");
