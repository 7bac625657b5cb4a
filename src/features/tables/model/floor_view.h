#pragma once

// What the tables screen shows of the floor plan: the sizes that follow the window's width, the
// filter bar's counts and the tiles, and the texts of one tile. Plain data over the plan's records, so
// the rules are checked without a screen.

#include "core/state/async_value.h"
#include "features/pos/order/model/floor_plan.h"
#include "features/tables/model/floor_filter.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <exception>
#include <optional>

namespace FloorLayout {

inline constexpr int kRailWidth = 216;
inline constexpr int kColumnWidth = 176;
inline constexpr int kMinColumns = 2;
inline constexpr int kMaxColumns = 10;
inline constexpr int kGap = 10;            // between columns and between rows
inline constexpr double kTileAspect = 1.2; // width to height

// 480 from 1500 px, 440 from 1280, else 400.
int sessionPanelWidthFor(int screenWidth);
// Whole columns of 176 px in the floor's width, within 2 to 10.
int columnsFor(int floorWidth);

} // namespace FloorLayout

enum class FloorShows { loading, failed, noTables, nothing, tiles };

struct FloorView {
    FloorShows shows = FloorShows::loading;
    std::exception_ptr error; // when failed
    int busyCount = 0;        // tables of the area, before merge groups are collapsed
    int freeCount = 0;
    int allCount = 0;
    FloorFilter filter = FloorFilter::busy;  // as stored: the chip shown selected
    FloorFilter applied = FloorFilter::busy; // busy becomes all on an area without busy tables
    std::optional<int> matchCount;           // only while a search is typed
    QList<PosTable> tiles;

    // "Nothing on the floor matches that." during a search, else "No tables here.".
    QString nothingText() const;
};

// The floor for the plan as it stands. A plan that reloads shows what it had; a plan without a value
// shows loading, or its failure.
FloorView floorViewOf(const AsyncValue<FloorPlan>& plan, const std::optional<QString>& space,
                      FloorFilter filter, const QString& search);

// The filter's label, a space and the count: "Busy 3".
QString chipText(FloorFilter filter, int count);
// "No matches", "1 table match, busy first", "4 tables match, busy first".
QString matchText(int tiles);

// The name, and " +" with the count of the other tables of its merge group.
QString tileTitle(const PosTable& table);
// "Free" for a table without seats, else "Seats " and the capacity.
QString tileSeatsText(const PosTable& table);

// How long until a busy tile's age needs redrawing: 1 s under a minute (and for a moment still to
// come), 20 s under an hour, 300 s after.
std::chrono::milliseconds tileTickDelay(const QDateTime& lastUpdated, const QDateTime& now);
std::chrono::milliseconds tileTickDelayAfter(qint64 ageMs);
