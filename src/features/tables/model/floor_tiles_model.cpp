/*
 * Holds the floor's tiles as list rows and keeps the ages on the busy ones current with a single
 * timer. setTables fills two parallel lists, a face to paint and a slot with the row's next due
 * time, and arm sets the timer for the earliest of those times. When it goes off, fire handles the
 * rows that are due, gives each a new due time and arms again. Both lists are indexed by row, so
 * they must grow and shrink together.
 */
#include "features/tables/model/floor_tiles_model.h"

#include "core/support/app_clock.h"
#include "features/tables/model/floor_view.h"
#include "features/tables/model/item_status.h"

#include <algorithm>
#include <limits>

namespace {

FloorTileFace faceOf(const PosTable& table, const std::optional<QString>& selected) {
    FloorTileFace face;
    face.table = table;
    face.title = tileTitle(table);
    if (!table.busy)
        face.seats = tileSeatsText(table);
    if (table.busy && table.lastUpdated)
        face.age = shortAge(*table.lastUpdated);
    face.selected = selected && *selected == table.id;
    return face;
}

// A table that fails this gets no due time, so its texts change only when the tables are set
// again.
bool ticks(const PosTable& table) {
    return table.busy && table.lastUpdated && table.lastUpdated->isValid();
}

} // namespace

FloorTilesModel::FloorTilesModel(TimerSource& timers, QObject* parent)
    : QAbstractListModel(parent), m_timers(timers) {}

FloorTilesModel::~FloorTilesModel() = default;

int FloorTilesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_faces.size());
}

QVariant FloorTilesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_faces.size())
        return {};
    const FloorTileFace& face = m_faces.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return face.title;
    if (role == Qt::UserRole)
        return face.table.id;
    return {};
}

void FloorTilesModel::setTables(const QList<PosTable>& tables) {
    const qint64 now = tickerNow();
    const int before = int(m_faces.size());
    const int after = int(tables.size());
    QList<bool> keep(after, false);
    for (int row = 0; row < std::min(before, after); ++row) {
        const PosTable& old = m_faces.at(row).table;
        // Decided before any face is overwritten, since it needs the old table. An unchanged row
        // keeps its due time; otherwise a plan reloading every 5 s would keep pushing a 20 s tick
        // away.
        keep[row] = old.lastUpdated == tables.at(row).lastUpdated && old.busy == tables.at(row).busy;
    }

    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        m_faces.resize(after);
        m_slots.resize(after);
        endRemoveRows();
    }
    for (int row = 0; row < std::min(before, after); ++row) {
        m_faces[row] = faceOf(tables.at(row), m_selected);
        if (!keep[row])
            schedule(row, now);
    }
    // The shared rows had their faces rebuilt, so all of them are reported. With no shared row the
    // last index would be -1, hence the test.
    if (std::min(before, after) > 0)
        emit dataChanged(index(0), index(std::min(before, after) - 1));
    if (after > before) {
        beginInsertRows({}, before, after - 1);
        for (int row = before; row < after; ++row) {
            m_faces.append(faceOf(tables.at(row), m_selected));
            m_slots.append(Slot{});
            schedule(row, now);
        }
        endInsertRows();
    }
    // Called once, after the last row has its slot, so that a single pass finds the earliest due
    // time of the whole floor.
    arm(now);
}

void FloorTilesModel::setSelectedId(const std::optional<QString>& id) {
    if (id == m_selected)
        return;
    // Kept besides the flags on the faces, because setTables builds new faces and must mark the
    // selected table at whatever row it lands.
    m_selected = id;
    for (int row = 0; row < m_faces.size(); ++row) {
        const bool selected = id && *id == m_faces.at(row).table.id;
        if (selected == m_faces.at(row).selected)
            continue;
        m_faces[row].selected = selected;
        emit dataChanged(index(row), index(row));
    }
}

// Switching on redraws nothing by itself: an age that went stale while off is renewed when its row
// next comes due or the tables are set.
void FloorTilesModel::setTicking(bool on) {
    m_ticking = on;
}

std::optional<std::chrono::milliseconds> FloorTilesModel::nextTickIn() const {
    if (!m_timer)
        return std::nullopt;
    return std::chrono::milliseconds(m_armedFor - m_armedAt);
}

std::optional<std::chrono::milliseconds> FloorTilesModel::tickIn(int row) const {
    if (row < 0 || row >= m_slots.size() || !m_slots.at(row).due)
        return std::nullopt;
    return std::chrono::milliseconds(*m_slots.at(row).due - tickerNow());
}

void FloorTilesModel::schedule(int row, qint64 now) {
    const PosTable& table = m_faces.at(row).table;
    if (!ticks(table)) {
        m_slots[row].due.reset();
        return;
    }
    m_slots[row].updatedMs = table.lastUpdated->toMSecsSinceEpoch();
    // A table updated 59 s ago is due again in 1 s, one updated 2 minutes ago in 20 s.
    m_slots[row].due = now + tileTickDelayAfter(now - m_slots[row].updatedMs).count();
}

void FloorTilesModel::arm(qint64 now) {
    qint64 next = std::numeric_limits<qint64>::max();
    for (const Slot& slot : m_slots)
        if (slot.due)
            next = std::min(next, *slot.due);
    if (next == std::numeric_limits<qint64>::max()) {
        m_timer.reset();
        return;
    }
    // The pending timer already stands for this moment, so it keeps running and m_armedAt still
    // tells when it was started.
    if (m_timer && next == m_armedFor)
        return;
    m_armedFor = next;
    m_armedAt = now;
    // A row that kept its due time may already be overdue; the delay is then 0 rather than
    // negative.
    m_timer = m_timers.start(std::chrono::milliseconds(std::max<qint64>(0, next - now)), [this] { fire(); });
}

// Never behind the last tick: a timer fires at the moment it was set for even when the app clock
// reads a little earlier, and what was due then must not come due a second time.
qint64 FloorTilesModel::tickerNow() const {
    return std::max(AppClock::nowMs(), m_lastTick);
}

void FloorTilesModel::fire() {
    m_timer.reset();
    // With the timer armed for 10,000 and the app clock reading 9,998, this makes tickerNow return
    // 10,000, so the row it was armed for counts as due.
    m_lastTick = std::max(m_lastTick, m_armedFor);
    const qint64 now = tickerNow();
    const qint64 clock = AppClock::nowMs(); // what shortAge reads
    int first = -1;
    int last = -1;
    int redrawn = 0;
    for (int row = 0; row < m_slots.size(); ++row) {
        if (!m_slots.at(row).due || *m_slots.at(row).due > now)
            continue;
        const qint64 updated = m_slots.at(row).updatedMs;
        if (m_ticking) {
            m_faces[row].age = shortAgeOf(clock - updated);
            first = first < 0 ? row : first;
            last = row;
            ++redrawn;
        }
        // Counted from now and not from the old due time, so a late tick is followed by one
        // redraw, not by a burst making up for the missed ones.
        m_slots[row].due = now + tileTickDelayAfter(now - updated).count();
    }
    // One signal spans the first to the last redrawn row; rows in between that were not due are
    // simply reported along with them.
    if (first >= 0)
        emit dataChanged(index(first), index(last));
    arm(now);
    // Comes after arm, so a listener that asks nextTickIn gets the new schedule.
    if (redrawn > 0)
        emit ticked(redrawn);
}
