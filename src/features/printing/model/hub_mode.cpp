/*
 * Turns the hub switch into a running or stopped hub. Each build cancels the old subscriptions and
 * then either stops the printer and unregisters, or starts the printer and queues a registration
 * run. That run finds the address, registers, refreshes the server's list and publishes the state
 * the answers lead to. A build counter lets a run notice after each wait that a newer build has
 * replaced it. A takeover by another device switches the setting off, which leads back through the
 * build.
 */
#include "features/printing/model/hub_mode.h"

#include "core/json_read/json_read.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "features/printing/model/hub_printer.h"
#include "features/printing/model/hub_status.h"
#include "features/printing/model/print_log.h"
#include "features/settings/app_settings/app_settings_notifier.h"
#include "features/settings/app_settings/hub_identity.h"
#include "platform/platform.h"

#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>

namespace {

const QString kHub = QStringLiteral("hub");

// A failure to read the version must not stop the registration: the text is left empty and the
// fallbacks of hubPlatformText apply.
QString platformHere() {
    QString version;
    try {
        version = osVersionText();
    } catch (...) {
        version.clear();
    }
    return hubPlatformText(version, QSysInfo::productType() == QLatin1String("windows"));
}

} // namespace

const Provider<HubSwitch> hubSwitchProvider =
    Provider<HubSwitch>([](Ref& ref) {
        // Hub mode watches this small value rather than the whole settings object, so it depends
        // on these three fields alone.
        const AppSettings& settings = ref.watch(appSettingsProvider);
        return HubSwitch{settings.hubEnabled, settings.hubFingerprint, settings.hubLabel};
    }).named("hubSwitchProvider");

const StateProvider<std::optional<QString>> hubReplacedNoticeProvider =
    StateProvider<std::optional<QString>>([](Ref&) {
        return std::optional<QString>();
    }).named("hubReplacedNoticeProvider");

// A hub that has an id is compared by id alone, so another device with the same label does not
// count as this one. An empty list gives false.
bool hubListsThisMachine(const QList<HubDevice>& hubs, const HubSwitch& own) {
    return std::any_of(hubs.begin(), hubs.end(), [&own](const HubDevice& hub) {
        return hub.id.isEmpty() ? hub.label == own.label : hub.id == own.fingerprint;
    });
}

QString hubPlatformText(const QString& osVersion, bool windows) {
    if (!windows)
        return osVersion.trimmed().isEmpty() ? QSysInfo::kernelType() : osVersion.trimmed();
    // "Windows 11 Build 22631" becomes "Windows (build 22631)". The match is case-sensitive, and
    // without digits after "Build " the result is plain "Windows".
    static const QRegularExpression build(QStringLiteral("Build (\\d+)"));
    const QRegularExpressionMatch match = build.match(osVersion);
    if (!match.hasMatch())
        return QStringLiteral("Windows");
    return QStringLiteral("Windows (build ") + match.captured(1) + QLatin1Char(')');
}

void HubModeController::_log(const QString& message) {
    logPrint(ref().container(), kHub, message);
}

HubModeState HubModeController::build() {
    // Outdates the registration runs still waiting from earlier builds. Without it, a switch
    // turned off and quickly on again would let an old run go on, because m_on is true once more.
    ++m_build;
    m_connection.cancel();
    m_replaced.cancel();
    m_switch = ref().watch(hubSwitchProvider);
    m_link = ref().watch(hubLinkProvider);
    m_printer = ref().read(hubPrinterProvider);
    const std::shared_ptr<HubLink> link = m_link;
    const std::shared_ptr<HubPrinter> printer = m_printer;

    // With the switch off the server is asked to forget this machine (true), whereas disposal
    // further down passes false. The status list is then fetched again so that it reflects the
    // change.
    if (!m_switch.enabled) {
        m_on = false;
        printer->stop();
        link->unregisterHub(true);
        runDetached(ref().container().notifier(hubStatusProvider).refresh(), QStringLiteral("hub status"));
        ref().onDispose([this] { m_connection.cancel(); });
        return HubModeState::off();
    }

    const bool connected = link->isConnected();
    _log(QStringLiteral("switch on: \"") + m_switch.label + QStringLiteral("\", id ") + m_switch.fingerprint +
         QStringLiteral("; live connection ") + (connected ? QStringLiteral("up") : QStringLiteral("DOWN")));
    // The printer listens before the registration is sent, so a job that follows the server's
    // acceptance at once finds a listener.
    printer->start();
    m_on = true;
    LiveGuard self(this);
    // After the build has published its state, so the run's own states win.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->m_on)
                runDetached(self->_register(), QStringLiteral("hub mode"));
        },
        Qt::QueuedConnection);
    // Registration is repeated whenever the link comes back. A drop is only logged; the published
    // state stays as it was until the next run sets it.
    m_connection = link->connection().listen([this](const bool& up) {
        if (up) {
            _log(QStringLiteral("live connection up; registering again"));
            runDetached(_register(), QStringLiteral("hub mode"));
        } else {
            _log(QStringLiteral("live connection dropped"));
        }
    });
    m_replaced = link->replaced().listen([this](const QJsonObject& payload) { _standDown(payload); });
    // The link and printer are captured as locals, because a rebuild may put others into the
    // members while these are the ones to stop.
    ref().onDispose([this, link, printer] {
        m_connection.cancel();
        m_replaced.cancel();
        m_on = false;
        printer->stop();
        link->unregisterHub(false);
    });
    return connected ? HubModeState::starting() : HubModeState::waiting();
}

QCoro::Task<void> HubModeController::retry() {
    _log(QStringLiteral("retry pressed"));
    if (!m_on)
        co_return;
    // The same run as after a reconnection, so a retry without a connection ends in "waiting" and
    // leaves the rest to the connection listener.
    auto running = _register();
    co_await std::move(running);
}

// Works on copies of the members, since a build may replace them during a wait. After each wait it
// asks current() and leaves silently when outdated: a run begun under build 3 stops once the
// counter is 4, so it cannot overwrite the newer build's state.
QCoro::Task<void> HubModeController::_register() {
    LiveGuard self(this);
    const quint64 build = m_build;
    const std::shared_ptr<HubLink> link = m_link;
    const std::shared_ptr<HubPrinter> printer = m_printer;
    const HubSwitch own = m_switch;
    const auto current = [&self, build] { return self && self->m_on && self->m_build == build; };
    if (!current())
        co_return;
    if (!link->isConnected()) {
        setState(HubModeState::waiting());
        _log(QStringLiteral("no live connection to the server; will register when it connects"));
        co_return;
    }
    setState(HubModeState::starting());
    auto finding = localLanIp();
    const QString ip = co_await std::move(finding);
    if (!current())
        co_return;
    const QString platform = platformHere();
    _log(QStringLiteral("registering: ip ") + (ip.isEmpty() ? QStringLiteral("unknown") : ip) +
         QStringLiteral(", ") + platform);
    auto asking = link->registerHub(own.fingerprint, ip, own.label, platform);
    const HubRegistration registration = co_await std::move(asking);
    if (!current())
        co_return;
    if (registration.ok) {
        // Tells the printer that its registration is fresh, which starts the time in which a burst
        // of jobs counts as a backlog.
        printer->noteRegistered();
        _log(QStringLiteral("server accepted this machine as the hub"));
    } else {
        _log(QStringLiteral("server refused: ") + registration.error.value_or(QString()));
    }
    auto refreshing = ref().container().notifier(hubStatusProvider).refresh();
    co_await std::move(refreshing);
    if (!current())
        co_return;
    const QList<HubDevice> hubs = ref().container().read(hubStatusProvider).hubs;
    if (hubs.isEmpty()) {
        _log(QStringLiteral("server lists no hub"));
    } else {
        QStringList names;
        for (const HubDevice& hub : hubs)
            names.append(hub.id.isEmpty() ? hub.label
                                          : hub.label + QStringLiteral(" (") + hub.id + QLatin1Char(')'));
        _log(QStringLiteral("server lists: ") + names.join(QStringLiteral(", ")));
    }
    // An acceptance alone is not enough for "serving": the refreshed list must name this machine
    // too. Accepted but with an empty list therefore ends as "refused", with the reason that it is
    // not listed.
    if (!registration.ok)
        setState(HubModeState::refused(
            registration.error.value_or(QStringLiteral("The server would not register this machine"))));
    else if (hubListsThisMachine(hubs, own))
        setState(HubModeState::serving());
    else
        setState(
            HubModeState::refused(QStringLiteral("the server accepted it but does not list this machine")));
}

void HubModeController::_standDown(const QJsonObject& payload) {
    const QString label = asStr(payload.value(u"label")).trimmed();
    _log(QStringLiteral("replaced by \"") + (label.isEmpty() ? QStringLiteral("?") : label) +
         QStringLiteral("\"; standing down"));
    ProviderContainer& container = ref().container();
    // The notice is set first and then the setting is turned off. The change reaches
    // hubSwitchProvider and rebuilds this controller into its off branch, so nothing is stopped
    // here directly.
    container.set(hubReplacedNoticeProvider,
                  std::optional<QString>(label.isEmpty() ? QStringLiteral("Another device") : label));
    runDetached(container.notifier(appSettingsProvider).setHubEnabled(false), QStringLiteral("hub mode"));
}

const NotifierProvider<HubModeController> hubModeProvider =
    NotifierProvider<HubModeController>().named("hubModeProvider");
