#pragma once

#include <QWidget>

class ProviderContainer;

// The selling shell: the top bar over the three mode screens.
class PosShell : public QWidget {
    Q_OBJECT
public:
    explicit PosShell(ProviderContainer& container, QWidget* parent = nullptr);
};
