#pragma once

#include <QWidget>

class BillPanel;
class CategoryRail;
class MenuGrid;
class PosSearchBox;
class ProviderContainer;

// The sell mode: the category rail, the menu search over the menu grid, and the bill. Below 1000 px
// the rail and the bill take their narrow widths.
class SellScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWideFrom = 1000;

    explicit SellScreen(ProviderContainer& container, QWidget* parent = nullptr);

    CategoryRail* rail() const { return m_rail; }
    MenuGrid* grid() const { return m_grid; }
    BillPanel* bill() const { return m_bill; }
    PosSearchBox* searchBox() const { return m_search; }

    // The rail's and the bill's widths at a sell screen this wide.
    static int railWidthAt(int width) { return width < kWideFrom ? 170 : 216; }
    static int billWidthAt(int width) { return width < kWideFrom ? 320 : 400; }

private:
    CategoryRail* m_rail = nullptr;
    MenuGrid* m_grid = nullptr;
    BillPanel* m_bill = nullptr;
    PosSearchBox* m_search = nullptr;
};
