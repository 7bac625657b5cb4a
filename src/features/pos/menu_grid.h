#pragma once

#include <QWidget>

class ProviderContainer;

// The grid of menu items of the chosen category and search.
class MenuGrid : public QWidget {
    Q_OBJECT
public:
    explicit MenuGrid(ProviderContainer& container, QWidget* parent = nullptr);
};
