/*
 * Turns the floor plan, the chosen area, the filter and the search text into one FloorView to
 * draw, and words the texts of chips and tiles. floorViewOf first settles the cases without tiles
 * (no value yet, a failure, an empty plan), then counts the area's tables and leaves filtering and
 * sorting to orderFloor.
 */
#include "features/tables/model/floor_view.h"

#include "features/tables/model/floor_order.h"

#include <algorithm>

namespace FloorLayout {

int sessionPanelWidthFor(int screenWidth) {
    if (screenWidth >= 1500)
        return 480;
    if (screenWidth >= 1280)
        return 440;
    return 400;
}

int columnsFor(int floorWidth) {
    // The division drops a partial column: 1000 px gives 5 columns, 300 px gives 1, raised to 2,
    // and 2000 px gives 11, cut to 10.
    return std::clamp(floorWidth / kColumnWidth, kMinColumns, kMaxColumns);
}

} // namespace FloorLayout

QString FloorView::nothingText() const {
    // Tests whether a count is set, not its value, so a search with 0 matches still gets the
    // search text.
    return matchCount ? QStringLiteral("Nothing on the floor matches that.")
                      : QStringLiteral("No tables here.");
}

FloorView floorViewOf(const AsyncValue<FloorPlan>& plan, const std::optional<QString>& space,
                      FloorFilter filter, const QString& search) {
    FloorView view;
    view.filter = filter;
    view.applied = filter;
    const FloorPlan* value = plan.valueOrNull();
    // The error is looked at only when there is no value, so a plan that holds one is drawn
    // whatever else its state says.
    if (!value) {
        view.shows = plan.hasError() ? FloorShows::failed : FloorShows::loading;
        view.error = plan.error();
        return view;
    }
    if (value->tables.isEmpty()) {
        view.shows = FloorShows::noTables;
        return view;
    }
    QList<PosTable> area;
    for (const PosTable& table : value->tables)
        if (!space || table.spaceId == space)
            area.append(table);
    view.allCount = int(area.size());
    view.busyCount = int(std::count_if(area.cbegin(), area.cend(), [](const PosTable& t) { return t.busy; }));
    view.freeCount = view.allCount - view.busyCount;
    // Only busy has this fallback: under free, an area whose tables are all busy shows nothing.
    if (filter == FloorFilter::busy && view.busyCount == 0)
        view.applied = FloorFilter::all;

    const QString query = search.trimmed();
    view.tiles = orderFloor(area, view.applied, query);
    // Counts tiles after merge groups are collapsed, so a matching group of three adds 1 here but
    // 3 to allCount.
    if (!query.isEmpty())
        view.matchCount = int(view.tiles.size());
    view.shows = view.tiles.isEmpty() ? FloorShows::nothing : FloorShows::tiles;
    return view;
}

QString chipText(FloorFilter filter, int count) {
    return label(filter) + u' ' + QString::number(count);
}

QString matchText(int tiles) {
    if (tiles == 0)
        return QStringLiteral("No matches");
    return QString::number(tiles) + u' ' + (tiles == 1 ? QStringLiteral("table") : QStringLiteral("tables")) +
           QStringLiteral(" match, busy first");
}

QString tileTitle(const PosTable& table) {
    if (table.mergedWith.isEmpty())
        return table.tableName;
    return table.tableName + QStringLiteral(" +") + QString::number(table.mergedWith.size());
}

QString tileSeatsText(const PosTable& table) {
    if (table.tableCapacity < 1)
        return QStringLiteral("Free");
    return QStringLiteral("Seats ") + QString::number(table.tableCapacity);
}

std::chrono::milliseconds tileTickDelay(const QDateTime& lastUpdated, const QDateTime& now) {
    return tileTickDelayAfter(lastUpdated.msecsTo(now));
}

std::chrono::milliseconds tileTickDelayAfter(qint64 age) {
    using namespace std::chrono_literals;
    // The steps follow the units of shortAgeOf: seconds are redrawn each second, while a text in
    // minutes may lag by about 20 s and one in hours or days by about 5 minutes.
    if (age < 60'000)
        return 1s;
    if (age < 3'600'000)
        return 20s;
    return 300s;
}
