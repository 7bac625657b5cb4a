#pragma once

#include <QWidget>

// Shown while the first menu load runs and there is no menu yet: the logo, a moving bar and
// "Loading the menu".
class PreparingScreen : public QWidget {
    Q_OBJECT
public:
    explicit PreparingScreen(QWidget* parent = nullptr);
};
