#include "app/root_switch.h"

#include "app/boot_window.h"
#include "core/api/http_client.h"
#include "core/api/server_gate.h"
#include "core/file_log/file_log.h"
#include "core/reusable_widget/app_toast.h"
#include "core/reusable_widget/close_guard.h"
#include "core/storage/store_trouble.h"
#include "core/support/async_runner.h"
#include "core/support/build_info.h"
#include "core/support/live_guard.h"
#include "core/window/guarded_part.h"
#include "core/window/window_control.h"
#include "features/auth/login_screen.h"
#include "features/auth/model/auth_service.h"
#include "features/auth/model/session_provider.h"
#include "features/boot/preparing_screen.h"
#include "features/boot/unreachable_screen.h"
#include "features/pos/menu/model/menu_provider.h"
#include "features/pos/order/model/cart.h"
#include "features/pos/shell/pos_shell.h"
#include "features/printing/hub_replaced_notice.h"
#include "features/update/model/update_trial.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace {

constexpr QSize kMainMinimum(1100, 700);
constexpr QSize kMainSize(1440, 900);
// After the sign-in's first frame, before a cashier has typed a name and a PIN.
constexpr int kWarmUpTlsAfterMs = 200;

// Runs `step` on a later turn of the event loop, after the timers that fell due meanwhile: a posted
// call would run before them, so two steps posted one after the other would hold the loop as one.
void onTimerTurn(QObject* context, std::function<void()> step) {
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, [timer, step = std::move(step)] {
        timer->deleteLater();
        step();
    });
    timer->start(0);
}

const auto restaurantNameProvider = Provider<QString>([](Ref& ref) {
                                        const auto& session = ref.watch(sessionProvider);
                                        return session ? session->restaurantName : QString();
                                    }).named("restaurantNameProvider");

} // namespace

const Provider<bool> firstMenuPendingProvider = Provider<bool>([](Ref& ref) {
                                                    if (!ref.watch(sessionProvider).has_value())
                                                        return false;
                                                    const auto& menu = ref.watch(menuProvider);
                                                    return menu.isLoading() && !menu.hasValue();
                                                }).named("firstMenuPendingProvider");

const Provider<RootInputs> rootInputsProvider =
    Provider<RootInputs>([](Ref& ref) {
        const auto& gate = ref.watch(serverGateProvider);
        return RootInputs{
            .step = ref.watch(bootProvider).step,
            .hasSession = ref.watch(sessionProvider).has_value(),
            .signedOutInGate = gate.has_value() && gate->kind() == RefusalKind::signedOut,
            .startedOffline = ref.watch(startedOfflineProvider),
            .firstMenuPending = ref.watch(firstMenuPendingProvider),
        };
    }).named("rootInputsProvider");

QString rootScreenName(RootScreen screen) {
    switch (screen) {
    case RootScreen::boot:
        return QStringLiteral("BootWindow");
    case RootScreen::login:
        return QStringLiteral("LoginScreen");
    case RootScreen::unreachable:
        return QStringLiteral("UnreachableScreen");
    case RootScreen::preparing:
        return QStringLiteral("PreparingScreen");
    case RootScreen::shell:
        break;
    }
    return QStringLiteral("PosShell");
}

RootScreen chooseRootScreen(const RootInputs& in, bool windowReady) {
    if (in.step != BootStep::ready || !windowReady)
        return RootScreen::boot;
    if (in.signedOutInGate && in.hasSession)
        return RootScreen::login;
    if (in.hasSession && in.startedOffline)
        return RootScreen::unreachable;
    if (in.hasSession && in.firstMenuPending)
        return RootScreen::preparing;
    if (in.hasSession)
        return RootScreen::shell;
    return RootScreen::login;
}

QString windowTitle(const QString& restaurantName) {
    const QString app = QStringLiteral("Kelvane v") + QString::fromLatin1(kAppVersion);
    if (restaurantName.isEmpty())
        return app;
    return restaurantName + QStringLiteral(" - ") + app;
}

RootSwitch::RootSwitch(ProviderContainer& container, WindowControl& window, RootScreenFactories factories,
                       QWidget* parent)
    : QWidget(parent), m_container(container), m_window(&window), m_factories(std::move(factories)) {
    setObjectName(QStringLiteral("rootSwitch"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (!m_factories.login)
        m_factories.login = [](ProviderContainer& c) { return new LoginScreen(c); };
    if (!m_factories.shell)
        m_factories.shell = [](ProviderContainer& c) { return new PosShell(c); };

    listenTo(m_container, this, restaurantNameProvider, [this](const QString*, const QString& name) {
        if (m_window)
            m_window->setTitle(::windowTitle(name));
    });
    listenTo(
        m_container, this, hubReplacedNoticeProvider,
        [this](const std::optional<QString>*, const std::optional<QString>& label) { showHubNotice(label); });
    // What became of an update shows once the main window is up.
    listenTo(m_container, this, updateNoticeProvider,
             [this](const std::optional<UpdateNotice>*, const std::optional<UpdateNotice>&) { showUpdateNotice(); });
    watch(m_container, this, rootInputsProvider, [this](const RootInputs&) { rebuild(); });
    watch(m_container, this, storeTroubleProvider, [this](StoreTrouble) { sayStoreTrouble(); });

    // The boot runs once the boot window is up, so it already shows "Starting up".
    QTimer::singleShot(0, this, [this] {
        if (m_container.read(bootProvider).step == BootStep::starting)
            runDetached(m_container.notifier(bootProvider).run(), QStringLiteral("start-up"));
    });
}

RootSwitch::~RootSwitch() = default;

QWidget* RootSwitch::currentWidget() const {
    return m_part ? m_part->part() : nullptr;
}

void RootSwitch::rebuild() {
    const RootInputs& inputs = m_container.read(rootInputsProvider);
    if (inputs.step == BootStep::ready)
        scheduleOpen();
    const RootScreen screen = chooseRootScreen(inputs, m_windowReady);
    if (screen == RootScreen::login && inputs.signedOutInGate && inputs.hasSession)
        scheduleSignOut();
    show(screen);
}

void RootSwitch::show(RootScreen screen) {
    if (m_built && screen == m_screen)
        return;
    m_built = true;
    m_screen = screen;
    if (m_part && m_part != m_onScreen)
        drop(m_part); // a shell still being readied that is no longer wanted
    auto* part = new GuardedPart([this, screen] { return create(screen); }, this);
    m_part = part;
    if (screen == RootScreen::shell && m_onScreen) {
        // The selling shell is big: it is built, polished, laid out, its tiles painted ahead and shown on
        // separate turns of the event loop, so the window keeps painting and taking input meanwhile; the
        // screen before it stays up.
        part->hide();
        onTimerTurn(part, [this, part] {
            part->ensurePolished();
            onTimerTurn(part, [this, part] {
                if (part != m_part)
                    return;
                layOutAhead(part);
                // A turn for what the layout left to the views (their items), one for the tiles painted
                // ahead, one for the showing.
                onTimerTurn(part, [this, part] {
                    onTimerTurn(part, [this, part] {
                        if (part != m_part)
                            return;
                        if (auto* shell = qobject_cast<PosShell*>(part->part()))
                            shell->paintAhead();
                        onTimerTurn(part, [this, part] {
                            if (part != m_part)
                                return;
                            putOnScreen(part);
                            part->show();
                        });
                    });
                });
            });
        });
    } else {
        putOnScreen(part);
    }
    if (screen == RootScreen::preparing) {
        // What the shell's first build would read from the disk is read while the menu loads.
        onTimerTurn(part, [] { PosShell::warmUp(); });
    }
    emit screenChanged(screen);
}

void RootSwitch::layOutAhead(GuardedPart* part) {
    if (!m_onScreen)
        return;
    part->setGeometry(m_onScreen->geometry());
    // Rendering a hidden widget first lays it and its children out at its size; one pixel of it
    // paints next to nothing.
    QPixmap pixel(1, 1);
    part->render(&pixel, QPoint(), QRegion(0, 0, 1, 1));
}

void RootSwitch::putOnScreen(GuardedPart* part) {
    if (m_onScreen) {
        GuardedPart* old = m_onScreen;
        delete layout()->replaceWidget(old, part); // the old screen's layout item, not the screen
        drop(old);
    } else {
        layout()->addWidget(part);
    }
    m_onScreen = part;
}

void RootSwitch::drop(GuardedPart* part) {
    // Later, not now: the change may come from a handler of the old screen that is still running.
    part->hide();
    part->setParent(nullptr);
    part->deleteLater();
}

QWidget* RootSwitch::create(RootScreen screen) {
    switch (screen) {
    case RootScreen::boot:
        return new BootWindow(m_container, *m_window);
    case RootScreen::login:
        return m_factories.login(m_container);
    case RootScreen::unreachable: {
        auto* unreachable = new UnreachableScreen(m_container, *m_window, [this] { _recheck(); });
        unreachable->setBusy(m_rechecking);
        return unreachable;
    }
    case RootScreen::preparing:
        return new PreparingScreen;
    case RootScreen::shell:
        break;
    }
    QWidget* shell = m_factories.shell(m_container);
    // Closing the window goes through the question while the shell is up; a shell that brings its own
    // guard keeps it.
    if (shell && !qobject_cast<CloseGuard*>(shell) && !shell->findChild<CloseGuard*>()) {
        const ContainerHandle container = m_container.handle();
        return new CloseGuard(
            *m_window, [container] { return container->read(cartCountProvider); }, shell);
    }
    return shell;
}

void RootSwitch::scheduleOpen() {
    if (m_opening || m_openScheduled)
        return;
    m_openScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_openScheduled = false;
        _openRealWindow();
    });
}

void RootSwitch::_openRealWindow() {
    if (m_opening || !m_window)
        return;
    m_opening = true;
    WindowControl& window = *m_window;
    window.hide();
    window.setResizable(true);
    window.setTitleBarHidden(true);
    window.setMinimumSize(kMainMinimum);
    window.setSize(kMainSize);
    window.centre();
    window.maximise();
    window.setTitle(::windowTitle(m_container.read(restaurantNameProvider)));
    window.prepareFirstFrame();

    m_windowReady = true;
    rebuild();
    sayStoreTrouble(); // what came up during the boot, in the real window
    // Shown on the next turn of the event loop, not after a wait: a window shown lays out and paints
    // its screen before its first frame anyway, and the sign-in is what the cashier waits for.
    QTimer::singleShot(0, this, [this] {
        if (!m_window)
            return;
        m_window->show();
        // The screen's layout settles before the window's first frame: left to the event loop, the
        // sign-in's scroll area drops its bar after that frame and the whole window paints again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        m_window->focus();
        m_windowShown = true;
        showUpdateNotice();
        // While the cashier signs in, once the sign-in is on the screen: the TLS library, then the
        // connection the sign-in will go out on.
        QTimer::singleShot(kWarmUpTlsAfterMs, this, [this] {
            HttpClient::warmUpTls();
            if (m_screen == RootScreen::login)
                m_container.read(httpClientProvider)->connectAhead();
        });
    });
}

void RootSwitch::scheduleSignOut() {
    if (m_signingOut)
        return;
    m_signingOut = true;
    QTimer::singleShot(0, this, [this] { runDetached(signOutTask(), QStringLiteral("signed-out refusal")); });
}

QCoro::Task<> RootSwitch::signOutTask() {
    LiveGuard<RootSwitch> self(this);
    const ContainerHandle container = m_container.handle();
    const std::shared_ptr<AuthService> auth = container->read(authServiceProvider);
    try {
        co_await auth->signOut();
    } catch (...) {
        // The server has ended this session already; it ends here too even if the store kept it.
        FileLog::write(QStringLiteral("error"),
                       QStringLiteral("sign out failed\n") + describeCurrentException());
    }
    endSession(*container);
    if (self)
        m_signingOut = false;
}

void RootSwitch::_recheck() {
    if (m_rechecking)
        return;
    m_rechecking = true;
    if (auto* screen = qobject_cast<UnreachableScreen*>(currentWidget()))
        screen->setBusy(true);
    runDetached(recheckTask(), QStringLiteral("re-check"));
}

QCoro::Task<> RootSwitch::recheckTask() {
    LiveGuard<RootSwitch> self(this);
    const ContainerHandle container = m_container.handle();
    const std::shared_ptr<AuthService> auth = container->read(authServiceProvider);
    std::optional<PosSession> session;
    bool failed = false;
    try {
        session = co_await auth->restore();
    } catch (...) {
        FileLog::write(QStringLiteral("error"),
                       QStringLiteral("re-check failed\n") + describeCurrentException());
        failed = true;
    }
    if (!self)
        co_return;
    m_rechecking = false;
    if (auto* screen = qobject_cast<UnreachableScreen*>(currentWidget()))
        screen->setBusy(false);
    if (failed)
        co_return; // nothing is known: the screen stays and may be tried again
    if (!session) {
        container->set(sessionProvider, std::optional<PosSession>());
        co_return;
    }
    if (!auth->offline()) {
        // The reload starts first, so the switch goes straight on to the preparing screen instead of
        // building the selling shell over the failed menu for a moment.
        runDetached(container->notifier(menuProvider).forceRefresh(), QStringLiteral("menu reload"));
        container->set(sessionProvider, session);
        container->set(startedOfflineProvider, false);
    }
}

void RootSwitch::showUpdateNotice() {
    const std::optional<UpdateNotice> notice = m_container.read(updateNoticeProvider);
    if (!notice || !m_windowShown)
        return;
    m_container.set(updateNoticeProvider, std::optional<UpdateNotice>());
    if (notice->failed)
        AppToast::error(this, notice->text, ToastDuration::extended);
    else
        AppToast::success(this, notice->text);
}

void RootSwitch::showHubNotice(const std::optional<QString>& label) {
    if (!label)
        return;
    const QString shown = *label;
    m_container.set(hubReplacedNoticeProvider, std::optional<QString>());
    runDetached(showHubReplacedDialog(this, shown), QStringLiteral("hub notice"));
}

void RootSwitch::sayStoreTrouble() {
    const StoreTrouble now = m_container.read(storeTroubleProvider);
    if (now < m_troubleSaid)
        m_troubleSaid = now;
    if (now <= m_troubleSaid || !m_windowReady)
        return;
    m_troubleSaid = now;
    AppToast::error(this, storeTroubleText(now), ToastDuration::extended);
}
