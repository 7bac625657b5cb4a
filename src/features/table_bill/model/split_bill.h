#pragma once

// The split of a table's served dishes over 2 to 5 bills while the split panel is open: unit counts
// per line and bill, the taps that move them, the totals and the slips that print. It holds the
// lines it was given and never follows later reloads of the session.

#include "features/printing/model/print_line.h"
#include "features/tables/model/table_session.h"

#include <QList>
#include <QString>

#include <array>

class SplitBill {
public:
    static constexpr int kMinBills = 2;
    static constexpr int kMaxBills = 5;

    // Every unit starts on bill 1, over 2 bills.
    explicit SplitBill(QList<SessionLine> lines);

    const QList<SessionLine>& lines() const { return m_lines; }
    int billCount() const { return m_bills; }
    // Units of line `line` (from 0) on bill `bill` (from 1); 0 outside the bills in use.
    int units(int line, int bill) const;

    // Folds the bills after `count` onto bill 1, or adds empty ones; a count outside 2 to 5 is ignored.
    void setBillCount(int count);
    // One unit of the line onto `bill`, from the other bill holding most of it (the lowest on a tie).
    // False, and nothing changes, when no other bill holds any.
    bool move(int line, int bill);

    // What the bill's slip charges: its shares of the lines, complimentary lines free, no tax.
    double billTotal(int bill) const;
    // The line's price in whole cents over the bills in use (index 0 is bill 1), by units: each bill's
    // exact share rounded down, then the cents left over one at a time to the largest remainders
    // (the lowest bill on a tie), so the shares add up to the line's price to the cent.
    QList<qint64> shareCents(int line) const;
    bool holdsAny(int bill) const;
    // The bills that hold something, in order.
    QList<int> filledBills() const;
    // The slip of one bill: a line per line with units on it, in the lines' order, at its share.
    QList<PrintLine> slipLines(int bill) const;

    // "Print 3 bills?"
    QString confirmTitle() const;
    // "Bill 1: Rs 200.00  ·  Bill 3: Rs 100.00. 1 empty bill is not printed. Each prints ..."
    QString confirmMessage(const QString& currency) const;
    // "BILL 3 OF 3"
    static QString slipLabel(int bill, int count);
    // "Printed 2 bills."
    static QString printedText(int count);

private:
    QList<SessionLine> m_lines;
    QList<std::array<int, 6>> m_units; // a position per bill; the sixth is never in use
    int m_bills = kMinBills;
};
