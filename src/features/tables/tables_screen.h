#pragma once

// The tables mode of the selling shell: the floor areas on the left, the tiles of their tables with a
// filter and search bar in the middle, and the selected table's session on the right. It changes
// nothing on the server; everything on it follows the floor plan and the selection holders.

#include "features/tables/model/floor_view.h"

#include <QWidget>

class AppChip;
class FloorTilesModel;
class PosSearchBox;
class ProviderContainer;
class PlainLabel;
class QLabel;
class QListView;
class QStackedLayout;
class QVBoxLayout;
class SessionPanel;

class TablesScreen : public QWidget {
    Q_OBJECT

public:
    explicit TablesScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~TablesScreen() override;

    SessionPanel* sessionPanel() const { return m_panel; }
    QWidget* floor() const { return m_floor; }
    QListView* floorView() const { return m_view; }
    FloorTilesModel* tiles() const { return m_tiles; }
    PosSearchBox* searchBox() const { return m_search; }
    AppChip* chip(FloorFilter filter) const;
    int columns() const { return m_columns; }
    QSize tileSize() const;
    const FloorView& shown() const { return m_shown; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildRail(QWidget* rail);
    void buildFloor();
    void showRail();
    void showFloor();
    void layOutTiles();

    ProviderContainer& m_container;
    QWidget* m_rail = nullptr;
    QVBoxLayout* m_railRows = nullptr;
    QWidget* m_floor = nullptr;
    QStackedLayout* m_floorPages = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_failed = nullptr;
    QWidget* m_noTables = nullptr;
    QWidget* m_main = nullptr;
    QStackedLayout* m_contentPages = nullptr;
    QWidget* m_gridPage = nullptr;
    PlainLabel* m_nothing = nullptr;
    PosSearchBox* m_search = nullptr;
    QWidget* m_chips = nullptr;
    PlainLabel* m_matches = nullptr;
    QListView* m_view = nullptr;
    FloorTilesModel* m_tiles = nullptr;
    class FloorTileDelegate* m_delegate = nullptr;
    SessionPanel* m_panel = nullptr;
    FloorView m_shown;
    bool m_showingFailure = false;
    int m_columns = FloorLayout::kMinColumns;
};
