#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class WindowControl;

// The caption buttons of the frameless main window: minimise, maximise or restore, close. In full
// screen it shows nothing and takes no space.
class WindowButtons : public QWidget {
    Q_OBJECT

public:
    WindowButtons(WindowControl& window, int height, QWidget* parent = nullptr);

    bool showsMaximised() const { return m_maximised; }
    bool showsFullScreen() const { return m_fullScreen; }

private:
    void refresh();
    void toggleMaximise();

    QPointer<WindowControl> m_window;
    QAbstractButton* m_minimise;
    QAbstractButton* m_maximise;
    QAbstractButton* m_close;
    bool m_maximised = false;
    bool m_fullScreen = false;
};

// The surface the window is dragged by: a drag that starts on it moves the window (restoring a
// maximised one first), a double click toggles maximise. Presses that the child's controls take
// never reach it, so buttons and fields on it work as usual.
class WindowDragArea : public QWidget {
    Q_OBJECT

public:
    // Takes the child, if any, and lays it over the whole area.
    explicit WindowDragArea(WindowControl& window, QWidget* child = nullptr, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPointer<WindowControl> m_window;
    QWidget* m_child;
    QPoint m_pressAt;
    bool m_pressed = false;
};

// Ask the window whether it is maximised; restore it if so, maximise it otherwise.
void toggleMaximise(WindowControl& window);
