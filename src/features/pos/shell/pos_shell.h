#pragma once

#include "core/state/provider.h"
#include "core/window/window_control.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class CloseGuard;
class QKeyEvent;
class QStackedWidget;
class SellScreen;
class TopBar;

// The selling shell: the top bar over the three mode screens (sell, tables, takeaway), all kept
// alive, one shown. It owns the till's keys while it is on screen: F11 toggles full screen, and a
// printable key typed with no text field focused starts the current mode's search. Tables and
// takeaway are built after the shell's first paint, one per turn of the event loop, or at once when
// their mode is chosen or asked for, so the sell screen paints sooner.
class PosShell : public QWidget {
    Q_OBJECT
public:
    explicit PosShell(ProviderContainer& container, QWidget* parent = nullptr);
    ~PosShell() override;

    // Loads once for the run what the shell's first build would otherwise load from the disk (the
    // icon theme behind the search field's clear button), so that the build holds the UI less.
    static void warmUp();
    // Paints ahead, off the screen, what the shell's first frame would draw the longest (the tiles).
    void paintAhead();

    TopBar* topBar() const { return m_topBar; }
    SellScreen* sellScreen() const { return m_sell; }
    // The mode's screen, built now if it was not yet.
    QWidget* modeScreen(int index);
    WindowControl& windowControl() const { return *m_window; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildModeScreen(int index);
    void buildLaterModeScreens();
    bool onKey(QKeyEvent* event);
    bool typeIntoSearch(QKeyEvent* event);

    ProviderContainer* m_container;
    std::unique_ptr<WindowControl> m_ownWindow; // only while the app put none in place
    QPointer<WindowControl> m_window;
    CloseGuard* m_guard = nullptr;
    TopBar* m_topBar = nullptr;
    QWidget* m_keepAlive = nullptr; // holds the printing services once the shell first shows
    QStackedWidget* m_modes = nullptr;
    SellScreen* m_sell = nullptr;
    bool m_started = false;
    bool m_buildingLater = false;
};
