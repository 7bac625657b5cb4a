#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class WindowControl;

// Keeps the window from closing over an unsent bill. While it lives, close prevention is on: a close
// request (the close button, Alt+F4, the taskbar) asks the cashier first. A second close request while
// the question is up ends the till at once.
class CloseGuard : public QWidget {
    Q_OBJECT

public:
    // `unsentItems` gives the number of units on the current bill when the question is asked. Takes
    // the child and shows it unchanged.
    CloseGuard(WindowControl& window, std::function<int()> unsentItems, QWidget* child,
               QWidget* parent = nullptr);
    ~CloseGuard() override;

    bool isAsking() const { return m_asking; }

    // The window's close event.
    void onWindowClose();

private:
    QCoro::Task<> ask();

    QPointer<WindowControl> m_window;
    std::function<int()> m_unsentItems;
    bool m_asking = false;
};

// Asks whether the till may close, with the number of unsent units on the bill: true (close), false
// (keep working) or none (dismissed by a tap outside or Escape).
QCoro::Task<std::optional<bool>> confirmQuit(QWidget* context, int unsentItems);

// Hides the window and ends the process with exit code 0. Callers ask confirmQuit first where a
// question is wanted.
void quitApp(WindowControl& window);

// How the process is ended: QCoreApplication::exit by default, so the event loop returns and the log
// is written out. A test puts a recorder here; an empty function restores the default.
void setProcessExitHandler(std::function<void(int code)> handler);
