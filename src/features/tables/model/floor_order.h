#pragma once

// Which tables the floor and the pickers show and in what order. Pure functions over the floor plan's
// records: nothing here reads state or talks to the server.

#include "features/pos/order/model/floor_plan.h"
#include "features/tables/model/floor_filter.h"

#include <QList>
#include <QString>

// Natural order of names: "T2" before "T10", letter case ignored. Negative, 0 or positive.
int compareTableNames(const QString& a, const QString& b);

// An empty query matches every table. Otherwise the query, lower-cased and without "#", must be part
// of the name, the customer's name, an order number or an item name (each treated the same way). The
// query is not trimmed here: callers pass the trimmed text.
bool tableMatches(const PosTable& table, const QString& query);

// Free tables first, then busy ones (the most recently updated first, those without a time last);
// ties by name in natural order. A sorted copy; nothing is filtered or grouped.
QList<PosTable> orderForPicking(QList<PosTable> tables);

// One table per merge group, the first of the group in input order; tables on their own all stay.
QList<PosTable> collapseMergedGroups(const QList<PosTable>& tables);

// The tiles of the floor. A query (trimmed) searches every table whatever the filter, busy ones
// first; without one the filter chooses, busy tables first, the most recently updated first. Merge
// groups are collapsed before sorting, ties go by name.
QList<PosTable> orderFloor(const QList<PosTable>& tables, FloorFilter filter, const QString& query);
