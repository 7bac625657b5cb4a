#pragma once

// The table picker: a panel from the right edge that asks for the guest count (when the restaurant
// wants it) and offers every table of the floor as a tile. A pick makes that table the bill's target.

#include "features/pos/order/model/floor_plan.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class PendingTimer;
class ProviderContainer;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class RecentPulseDot;
class TableSearchField;

// True when a table was picked (it is then in orderTargetProvider), false when closed otherwise.
QCoro::Task<bool> showTableDrawer(QWidget* context, ProviderContainer& container);

namespace table_drawer {

// "now", "12s ago", "5m ago", "3h ago", "2d ago": how long ago `at` was.
QString shortAgo(const QDateTime& at, const QDateTime& now);
// How soon a busy tile's age text needs redrawing: 1 s under a minute (a future time included),
// 20 s under an hour, 5 minutes after that.
std::chrono::milliseconds tickDelay(const QDateTime& at, const QDateTime& now);
// Columns of a grid `width` wide: one per 200 px, at least 2 and at most 8.
int columnsFor(int width);
// The tables a floor shows for an area choice and a search text, in picking order. A search looks at
// every area.
QList<PosTable> tablesShown(const FloorPlan& plan, const std::optional<QString>& spaceId,
                            const QString& query);

} // namespace table_drawer

// One table of the picker: name, then seats (free) or age and item counts (busy), and a status dot.
class TableTile : public QWidget {
    Q_OBJECT

public:
    TableTile(PosTable table, QWidget* parent = nullptr);

    const PosTable& table() const { return m_table; }
    QString ageText() const;
    // Redraws the age and says when it is next due (AppClock ms), or none for a tile that never ticks.
    std::optional<qint64> refreshAge();

signals:
    void picked(const PosTable& table);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PosTable m_table;
    RecentPulseDot* m_dot;
    QString m_age;
};

// The grid of tiles. Tiles are made only once they scroll into view; the age texts of all tiles tick
// on one shared timer set for the earliest tile due.
class TableGrid : public QWidget {
    Q_OBJECT

public:
    TableGrid(ProviderContainer& container, QScrollArea* view, QWidget* parent = nullptr);
    ~TableGrid() override;

    void setTables(QList<PosTable> tables);
    const QList<PosTable>& tables() const { return m_tables; }
    // The tiles made so far, in grid order (null where a tile was not needed yet).
    QList<TableTile*> tiles() const { return m_tiles; }
    int columns() const { return m_columns; }

    // Makes the tiles that are in view now.
    void buildVisible();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void picked(const PosTable& table);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect tileRect(int index, int width) const;
    void armTick();
    void tick();

    ProviderContainer& m_container;
    QScrollArea* m_view;
    QList<PosTable> m_tables;
    QList<TableTile*> m_tiles;
    QList<std::optional<qint64>> m_due;
    int m_columns = 2;
    std::unique_ptr<PendingTimer> m_timer;
};

// The panel's content, made anew at every opening: 2 guests, all areas, no search.
class TableDrawer : public QWidget {
    Q_OBJECT

public:
    TableDrawer(ProviderContainer& container, QWidget* parent = nullptr);
    ~TableDrawer() override;

    int guests() const { return m_guests; }
    const std::optional<QString>& spaceId() const { return m_spaceId; }
    TableGrid* grid() const { return m_grid; }

    QSize sizeHint() const override;

protected:
    // The drawer covers the screen beneath it from its top edge down.
    void paintEvent(QPaintEvent* event) override;

private:
    void buildFloor();
    void setGuests(int guests);
    void pick(const PosTable& table);

    ProviderContainer& m_container;
    bool m_askGuests;
    int m_guests = 2;
    std::optional<QString> m_spaceId;
    QString m_query;

    QLabel* m_guestCount = nullptr;
    QToolButton* m_minus = nullptr;
    TableSearchField* m_search;
    QStackedWidget* m_floor;
    QWidget* m_loading;
    QWidget* m_failed;
    QLabel* m_message;
    QWidget* m_loaded;
    QWidget* m_areaRow;
    QScrollArea* m_gridView;
    TableGrid* m_grid;
};
