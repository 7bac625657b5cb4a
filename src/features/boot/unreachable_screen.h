#pragma once

#include <QWidget>

#include <functional>

class ProviderContainer;
class QPushButton;
class WindowControl;

// "Cannot reach the server.": this machine holds a stored session, but the server did not answer.
// "Try again" runs the re-check it is given; "Sign in again" ends the stored session.
class UnreachableScreen : public QWidget {
    Q_OBJECT
public:
    UnreachableScreen(ProviderContainer& container, WindowControl& window, std::function<void()> onRetry,
                      QWidget* parent = nullptr);

    // While busy both buttons are off and the main one shows a spinner.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

private:
    void signInAgain();
    void refreshButtons();

    ProviderContainer& m_container;
    std::function<void()> m_onRetry;
    QPushButton* m_retry;
    QPushButton* m_signInAgain;
    QWidget* m_spinner;
    bool m_busy = false;
    bool m_signingOut = false;
};
