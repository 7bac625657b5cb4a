/*
 * Splits a quantity over a line's items, front first: 4 units over items of 3 and 2 give takes of
 * 3 and 1.
 */
#include "features/tables/model/line_parts.h"

#include <algorithm>

QList<LinePart> _spread(const SessionLine& line, int quantity) {
    QList<LinePart> parts;
    int left = quantity;
    for (const SessionItem& item : line.items) {
        if (left <= 0)
            break;
        const int take = std::min(item.quantity, left);
        parts.append(LinePart{item, take});
        left -= take;
    }
    return parts;
}
