#pragma once

#include <QWidget>

#include <memory>

class MenuGridModel;
class MenuTileDelegate;
class ProviderContainer;
class UniformTileView;
class QStackedLayout;
class QLabel;
class QTimer;
class MenuItem;

// The grid of menu items of the chosen category and search. A tap puts an item without options on the
// bill and opens the options dialog for one with options. While the menu loads it shows a progress
// circle, after a failed first load the reason with "Try again", and a word when nothing is there.
class MenuGrid : public QWidget {
    Q_OBJECT

public:
    static constexpr int kColumnWidth = 176;
    static constexpr int kMinColumns = 2;
    static constexpr int kMaxColumns = 10;
    static constexpr int kPadding = 14;
    static constexpr double kTileRatio = 1.2; // width to height
    static constexpr int kScrollStep = 220;

    explicit MenuGrid(ProviderContainer& container, QWidget* parent = nullptr);
    ~MenuGrid() override;

    // Whole columns of 176 px in the width, within 2 to 10.
    static int columnsFor(int width);

    int columns() const { return m_columns; }
    QSize tileSize() const;
    UniformTileView* view() const { return m_view; }

    // Paints the tiles in view off the screen while the grid is still hidden, so that its first
    // frame on screen copies the tiles it kept rather than drawing them.
    void paintAhead();
    MenuGridModel* model() const { return m_model; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showState();
    void layOutTiles();
    void tap(const MenuItem& item);
    // Once a search has shown, the tiles that each next letter or digit would show first are made
    // ahead, a few of those searches per turn of the event loop.
    void planAhead();
    void searchAhead(int plan);

    struct AheadPlan;
    std::unique_ptr<AheadPlan> m_plan;
    int m_planSerial = 0;
    QTimer* m_aheadTimer;

    ProviderContainer& m_container;
    MenuGridModel* m_model;
    MenuTileDelegate* m_delegate;
    UniformTileView* m_view;
    QStackedLayout* m_pages;
    QWidget* m_loading;
    QWidget* m_failed;
    QLabel* m_failedTitle;
    QLabel* m_failedDetail;
    QWidget* m_empty;
    QLabel* m_emptyText;
    QWidget* m_grid;
    int m_columns = kMinColumns;
};
