#pragma once

#include "core/window/window_control.h"

#include <QStringList>

// A window that records every operation in order ("setSize 460x300", "centre", "setTitle Kelvane
// POS", ...) and keeps the state they would give. maximise, unmaximise and setFullScreen report
// their events as the real window does; requestCloseFromSystem acts like the system's close button.
class FakeWindowControl : public WindowControl {
    Q_OBJECT
public:
    using WindowControl::WindowControl;

    void setTitleBarHidden(bool hidden) override;
    void setSize(QSize size) override;
    void setMinimumSize(QSize size) override;
    void centre() override;
    void setTitle(const QString& title) override;
    void setResizable(bool resizable) override;
    void maximise() override;
    void unmaximise() override;
    void minimise() override;
    void setFullScreen(bool fullScreen) override;
    void hide() override;
    void show() override;
    void focus() override;
    bool startDragging() override;
    void close() override;
    void setPreventClose(bool prevent) override;

    bool isMaximised() const override { return m_maximised; }
    bool isFullScreen() const override { return m_fullScreen; }
    bool isPreventClose() const override { return m_preventClose; }

    // A close from outside the till (the taskbar, Alt+F4); recorded as "system close".
    void requestCloseFromSystem();

    QStringList log;
    bool titleBarHidden = false;
    bool resizable = true;
    bool visible = false;
    bool closed = false;
    bool minimised = false;
    QSize size;
    QSize minimumSize;
    QString title;

private:
    void closeRequest();

    bool m_maximised = false;
    bool m_fullScreen = false;
    bool m_preventClose = false;
};
