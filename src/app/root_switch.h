#pragma once

#include "features/boot/model/boot_status.h"
#include "platform/store_health.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class GuardedPart;
class ProviderContainer;
class WindowControl;

// The screens the root switch chooses between.
enum class RootScreen { boot, login, unreachable, preparing, shell };

// "BootWindow", "LoginScreen", "UnreachableScreen", "PreparingScreen" or "PosShell".
QString rootScreenName(RootScreen screen);

// Everything the choice of screen depends on besides the root switch's own window flag. Equal values
// choose the same screen, so the switch hears only of changes that matter.
struct RootInputs {
    BootStep step = BootStep::starting;
    bool hasSession = false;
    bool signedOutInGate = false; // the server gate holds a signed-out refusal
    bool startedOffline = false;
    bool firstMenuPending = false; // the first menu load runs and no menu is read yet

    bool operator==(const RootInputs&) const = default;
};

// The rules in order; the first that applies wins.
RootScreen chooseRootScreen(const RootInputs& inputs, bool windowReady);

// True while there is a session and the menu is loading with no menu read yet. Without a session the
// menu is not touched, so nothing loads it before sign-in.
extern const Provider<bool> firstMenuPendingProvider;
extern const Provider<RootInputs> rootInputsProvider;

// "<name> - Kelvane v1.0.23", or "Kelvane v1.0.23" for the empty name.
QString windowTitle(const QString& restaurantName);

// How the sign-in screen and the selling shell are made; a test puts plain placeholders here.
struct RootScreenFactories {
    std::function<QWidget*(ProviderContainer&)> login;
    std::function<QWidget*(ProviderContainer&)> shell;
};

// Fills the window with the screen the start-up state, the session, the server gate and the first
// menu load call for, and switches the window from its boot shape to the main window once.
class RootSwitch : public QWidget {
    Q_OBJECT
public:
    RootSwitch(ProviderContainer& container, WindowControl& window, RootScreenFactories factories = {},
               QWidget* parent = nullptr);
    ~RootSwitch() override;

    RootScreen currentScreen() const { return m_screen; }
    // The screen widget shown (inside its guard), or none when it failed to build.
    QWidget* currentWidget() const;

    bool isRechecking() const { return m_rechecking; }
    bool isWindowReady() const { return m_windowReady; }

    // The "Try again" of the unreachable screen.
    void _recheck();

signals:
    void screenChanged(RootScreen screen);

private:
    void rebuild();
    void show(RootScreen screen);
    QWidget* create(RootScreen screen);
    // Lays a part that is still hidden out at the size it will show at, so that showing it is short.
    void layOutAhead(GuardedPart* part);
    void putOnScreen(GuardedPart* part);
    static void drop(GuardedPart* part);
    void _openRealWindow();
    void scheduleOpen();
    void scheduleSignOut();
    void showHubNotice(const std::optional<QString>& label);
    void sayStoreTrouble();
    void showUpdateNotice();
    QCoro::Task<> recheckTask();
    QCoro::Task<> signOutTask();

    ProviderContainer& m_container;
    QPointer<WindowControl> m_window;
    RootScreenFactories m_factories;
    GuardedPart* m_part = nullptr;     // the part of m_screen
    GuardedPart* m_onScreen = nullptr; // the part in the window; the shell's comes a few turns after
    RootScreen m_screen = RootScreen::boot;
    bool m_built = false;
    bool m_opening = false;
    bool m_windowReady = false;
    bool m_rechecking = false;
    bool m_openScheduled = false;
    bool m_signingOut = false;
    // Said once while it lasts; a trouble that eased or cleared is said again when it comes back.
    StoreTrouble m_troubleSaid = StoreTrouble::none;
    bool m_windowShown = false; // the main window, not the boot window
};
