#pragma once

#include <QWidget>

class ProviderContainer;

// The category rail beside the menu grid.
class CategoryRail : public QWidget {
    Q_OBJECT
public:
    explicit CategoryRail(ProviderContainer& container, QWidget* parent = nullptr);
};
