#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <future>

// The window operations the till uses on its one top-level window: the boot shape, the main window
// set-up, the caption buttons, the drag strip and the close guard. With close prevention on, a
// close request (the close button, Alt+F4, the taskbar) leaves the window open and only emits
// closeRequested.
class WindowControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setTitleBarHidden(bool hidden) = 0;
    virtual void setSize(QSize size) = 0;
    virtual void setMinimumSize(QSize size) = 0;
    // Centres on the display under the pointer, or the primary display when none is.
    virtual void centre() = 0;
    virtual void setTitle(const QString& title) = 0;
    virtual void setResizable(bool resizable) = 0;
    virtual void maximise() = 0;
    virtual void unmaximise() = 0;
    virtual void minimise() = 0;
    virtual void setFullScreen(bool fullScreen) = 0;
    virtual void hide() = 0;
    virtual void show() = 0;
    // Makes the hidden window's native window and the memory of its first frame now, at its present
    // size, so the show that follows paints into pages that are already there.
    virtual void prepareFirstFrame() {}
    virtual void focus() = 0;
    // Hands a press that is already down to the window manager, which moves the window with it.
    virtual bool startDragging() = 0;
    // Asks the window to close, as the system would.
    virtual void close() = 0;
    virtual void setPreventClose(bool prevent) = 0;

    virtual bool isMaximised() const = 0;
    virtual bool isFullScreen() const = 0;
    virtual bool isPreventClose() const = 0;

signals:
    void maximised();
    void unmaximised();
    void enteredFullScreen();
    void leftFullScreen();
    void closeRequested();
};

// Controls a real top-level widget. It watches the widget's state changes and close events, so
// changes made by the window manager (a double click on the title bar, Win+Up) are reported too.
class QtWindowControl : public WindowControl {
    Q_OBJECT
public:
    explicit QtWindowControl(QWidget* window, QObject* parent = nullptr);
    ~QtWindowControl() override;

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
    void prepareFirstFrame() override;
    void focus() override;
    bool startDragging() override;
    void close() override;
    void setPreventClose(bool prevent) override;

    bool isMaximised() const override;
    bool isFullScreen() const override;
    bool isPreventClose() const override { return m_preventClose; }

    QWidget* window() const { return m_window; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applySizeLimits();

    // Waits for the pages of the frame made ahead to be mapped: that memory may go once the window
    // shows at another size (a window manager's maximise).
    void settleFirstFrame();

    QPointer<QWidget> m_window;
    QSize m_minimumSize;
    bool m_resizable = true;
    bool m_preventClose = false;
    std::future<void> m_firstFrameMapped;
};
