#pragma once

#include <QWidget>

class BootProgressBar;
class ElidedLabel;
class ProviderContainer;
class WindowControl;

// The small window the till starts in: logo, name, a bar that fills as start-up goes on, and a line
// saying what it is doing. The whole window drags; its close button ends the program.
class BootWindow : public QWidget {
    Q_OBJECT
public:
    BootWindow(ProviderContainer& container, WindowControl& window, QWidget* parent = nullptr);

    // The fill the bar moves to, and where it stands now.
    double targetProgress() const;
    double shownProgress() const;
    QString label() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class QWidget* m_closeButton = nullptr;
    BootProgressBar* m_bar = nullptr;
    ElidedLabel* m_label = nullptr;
};
