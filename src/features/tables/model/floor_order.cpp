/*
 * Decides which tables are shown and in what order, working on copies of the caller's list.
 * orderFloor filters first, then collapses merge groups, then sorts, so the table kept for a group
 * is the first in input order that passed the filter. Each sort compares the busy state first and
 * falls back on compareTableNames last. The sorts are stable, so tables that tie on everything
 * keep their input order.
 */
#include "features/tables/model/floor_order.h"

#include <QSet>

#include <algorithm>

namespace {

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Maximal runs of ASCII digits and of everything else.
QList<QStringView> chunks(QStringView name) {
    QList<QStringView> runs;
    qsizetype start = 0;
    for (qsizetype i = 1; i <= name.size(); ++i) {
        // The loop runs one step past the last character to close the final run, and the size test
        // comes first because name[i] is out of range there. "table 12b" gives "table ", "12" and
        // "b"; an empty name gives no runs.
        if (i == name.size() || isAsciiDigit(name[i]) != isAsciiDigit(name[start])) {
            runs.append(name.mid(start, i - start));
            start = i;
        }
    }
    return runs;
}

QString searchable(const QString& text) {
    QString folded = text.toLower();
    folded.remove(u'#');
    return folded;
}

int sign(qint64 value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

} // namespace

int compareTableNames(const QString& a, const QString& b) {
    // The runs are views into these lower-cased copies, so both copies must live until the
    // comparison ends.
    const QString left = a.toLower();
    const QString right = b.toLower();
    const QList<QStringView> x = chunks(left);
    const QList<QStringView> y = chunks(right);
    const qsizetype common = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < common; ++i) {
        bool xNumber = false;
        bool yNumber = false;
        // A digit run too large for a qint64 leaves its flag false, and the pair is then compared
        // as text. front() needs no check because chunks never yields an empty run.
        const qint64 xValue = isAsciiDigit(x[i].front()) ? x[i].toLongLong(&xNumber) : 0;
        const qint64 yValue = isAsciiDigit(y[i].front()) ? y[i].toLongLong(&yNumber) : 0;
        if (xNumber && yNumber) {
            if (xValue != yValue)
                return xValue < yValue ? -1 : 1;
            // Equal values move on to the next run even when written differently, so "T02" and
            // "T2" compare as equal.
            continue;
        }
        const int byText = x[i].compare(y[i]);
        if (byText != 0)
            return byText < 0 ? -1 : 1;
    }
    // All shared runs are equal here, so the name with fewer runs comes first: "T2" before "T2 b".
    return sign(qint64(x.size()) - qint64(y.size()));
}

bool tableMatches(const PosTable& table, const QString& query) {
    if (query.isEmpty())
        return true;
    // Query and fields are folded alike, so "#12" finds the order number "12" and "12" finds
    // "#12".
    const QString wanted = searchable(query);
    const auto has = [&wanted](const QString& field) { return searchable(field).contains(wanted); };
    if (has(table.tableName) || has(table.customerName.value_or(QString())))
        return true;
    return std::any_of(table.orderNumbers.begin(), table.orderNumbers.end(), has) ||
           std::any_of(table.itemNames.begin(), table.itemNames.end(), has);
}

QList<PosTable> orderForPicking(QList<PosTable> tables) {
    std::stable_sort(tables.begin(), tables.end(), [](const PosTable& a, const PosTable& b) {
        if (a.busy != b.busy)
            return !a.busy;
        // Must come before the next test: past this point two busy tables either both have a time
        // or both lack one, so *b.lastUpdated can be read once a.lastUpdated is known to be set.
        if (a.busy && a.lastUpdated.has_value() != b.lastUpdated.has_value())
            return a.lastUpdated.has_value();
        if (a.busy && a.lastUpdated && *a.lastUpdated != *b.lastUpdated)
            return *a.lastUpdated > *b.lastUpdated;
        return compareTableNames(a.tableName, b.tableName) < 0;
    });
    return tables;
}

QList<PosTable> collapseMergedGroups(const QList<PosTable>& tables) {
    QList<PosTable> kept;
    QSet<QString> groups;
    for (const PosTable& table : tables) {
        if (table.mergedWith.isEmpty()) {
            kept.append(table);
            continue;
        }
        const QString key = table.groupKey();
        if (groups.contains(key))
            continue;
        groups.insert(key);
        kept.append(table);
    }
    return kept;
}

QList<PosTable> orderFloor(const QList<PosTable>& tables, FloorFilter filter, const QString& query) {
    const QString wanted = query.trimmed();
    QList<PosTable> shown;
    if (!wanted.isEmpty()) {
        for (const PosTable& table : tables)
            if (tableMatches(table, wanted))
                shown.append(table);
        // Collapsing after the match lets a group be found through any of its tables; the tile
        // shown is the first one that matched.
        shown = collapseMergedGroups(shown);
        std::stable_sort(shown.begin(), shown.end(), [](const PosTable& a, const PosTable& b) {
            if (a.busy != b.busy)
                return a.busy;
            return compareTableNames(a.tableName, b.tableName) < 0;
        });
        return shown;
    }
    for (const PosTable& table : tables) {
        // Unless the filter is all, the two sides must agree: for free the left side is false, so
        // only tables with busy false pass.
        const bool selected = filter == FloorFilter::all || (filter == FloorFilter::busy) == table.busy;
        if (selected)
            shown.append(table);
    }
    shown = collapseMergedGroups(shown);
    std::stable_sort(shown.begin(), shown.end(), [](const PosTable& a, const PosTable& b) {
        if (a.busy != b.busy)
            return a.busy;
        if (a.busy && a.lastUpdated.has_value() != b.lastUpdated.has_value())
            return a.lastUpdated.has_value();
        if (a.busy && a.lastUpdated && *a.lastUpdated != *b.lastUpdated)
            return *a.lastUpdated > *b.lastUpdated;
        return compareTableNames(a.tableName, b.tableName) < 0;
    });
    return shown;
}
