#pragma once

#include <QWidget>

// The small window the till starts in: logo, name, and a line saying what it is doing.
class BootWindow : public QWidget {
    Q_OBJECT
public:
    explicit BootWindow(QWidget* parent = nullptr);

    void setLabel(const QString& label);

private:
    class QLabel* m_label = nullptr;
};
