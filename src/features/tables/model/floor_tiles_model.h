#pragma once

// The tiles of the floor, one row each, with the texts a tile paints, and the one timer that keeps the
// busy tiles' ages current. Rows are grid positions, not tables: a new floor plan hands each position
// its new table, and a position whose table has the same last update keeps its place in the schedule.

#include "core/state/timer_source.h"
#include "features/pos/order/model/floor_plan.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct FloorTileFace {
    PosTable table;
    QString title; // tileTitle
    QString seats; // tileSeatsText, for a free table
    QString age;   // shortAge of the last update, for a busy table that has one
    bool selected = false;
};

class FloorTilesModel : public QAbstractListModel {
    Q_OBJECT

public:
    // The timer source must outlive the model (the container's).
    explicit FloorTilesModel(TimerSource& timers, QObject* parent = nullptr);
    ~FloorTilesModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole: the title; Qt::UserRole: the table's id.
    QVariant data(const QModelIndex& index, int role) const override;

    void setTables(const QList<PosTable>& tables);
    const FloorTileFace& faceAt(int row) const { return m_faces.at(row); }
    const QList<FloorTileFace>& faces() const { return m_faces; }

    // Only the rows whose selected state changes are redrawn.
    void setSelectedId(const std::optional<QString>& id);

    // Off while the tables mode is hidden: ticks keep their schedule but redraw nothing.
    void setTicking(bool on);
    bool isTicking() const { return m_ticking; }

    // When the shared timer fires next, from the last schedule; none when no tile waits.
    std::optional<std::chrono::milliseconds> nextTickIn() const;
    // The row's own next tick, none when it has no schedule.
    std::optional<std::chrono::milliseconds> tickIn(int row) const;

signals:
    // Rows whose age was redrawn by one tick.
    void ticked(int rows);

private:
    struct Slot {
        std::optional<qint64> due; // ms since the epoch on the ticker's clock
        qint64 updatedMs = 0;      // the table's last update, read once: a tick must not convert dates
    };

    void schedule(int row, qint64 now);
    void arm(qint64 now);
    void fire();
    qint64 tickerNow() const;

    TimerSource& m_timers;
    QList<FloorTileFace> m_faces;
    QList<Slot> m_slots;
    std::optional<QString> m_selected;
    bool m_ticking = true;
    std::unique_ptr<PendingTimer> m_timer;
    qint64 m_armedFor = 0; // the due moment the pending timer stands for
    qint64 m_armedAt = 0;
    qint64 m_lastTick = 0;
};
