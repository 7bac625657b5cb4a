#pragma once

// An action on part of a grouped line is applied item by item: whole items from the front of the line
// and at most one item taken in part, the last.

#include "features/tables/model/table_session.h"

#include <QList>

struct LinePart {
    SessionItem part; // one item of the line
    int take = 0;     // how many of its units the action applies to

    friend bool operator==(const LinePart&, const LinePart&) = default;
};

// The parts of `line` that `quantity` units cover, in the line's order.
QList<LinePart> _spread(const SessionLine& line, int quantity);
