/*
 * Divides a table's lines over several bills by moving single units between them. Each line has a
 * row of unit counts, one slot per bill, whose sum stays the line's quantity; shares, totals,
 * slips and texts are all worked out from these rows on demand. Bills are numbered from 1 while
 * slots count from 0, hence the "bill - 1" throughout. Money is divided in whole cents, so the
 * shares of a line add up to its price.
 */
#include "features/table_bill/model/split_bill.h"

#include "core/utils/money.h"
#include "features/table_bill/model/table_bill.h"

#include <cmath>

SplitBill::SplitBill(QList<SessionLine> lines) : m_lines(std::move(lines)) {
    for (const SessionLine& line : m_lines) {
        std::array<int, 6> row{};
        // Everything starts on bill 1; the other slots are zero.
        row[0] = line.quantity();
        m_units.append(row);
    }
}

int SplitBill::units(int line, int bill) const {
    if (line < 0 || line >= m_units.size() || bill < 1 || bill > m_bills)
        return 0;
    return m_units[line][bill - 1];
}

void SplitBill::setBillCount(int count) {
    // A count out of range is ignored and the present split stays.
    if (count < kMinBills || count > kMaxBills)
        return;
    for (std::array<int, 6>& row : m_units) {
        // Units on bills that disappear return to bill 1: going from three bills to two turns 1,
        // 2, 1 into 2, 2, 0. Raising the count moves nothing.
        for (int position = count; position < int(row.size()); ++position) {
            row[0] += row[position];
            row[position] = 0;
        }
    }
    m_bills = count;
}

bool SplitBill::move(int line, int bill) {
    if (line < 0 || line >= m_units.size() || bill < 1 || bill > m_bills)
        return false;
    std::array<int, 6>& row = m_units[line];
    int from = -1;
    for (int other = 1; other <= m_bills; ++other) {
        if (other == bill || row[other - 1] < 1)
            continue;
        // The unit comes from the bill holding the most, and a tie goes to the lowest number: with
        // 3, 1, 0 a move to bill 3 gives 2, 1, 1.
        if (from < 0 || row[other - 1] > row[from - 1])
            from = other;
    }
    // No other bill has a unit of this line to give.
    if (from < 0)
        return false;
    row[from - 1] -= 1;
    row[bill - 1] += 1;
    return true;
}

QList<qint64> SplitBill::shareCents(int line) const {
    QList<qint64> shares(m_bills, 0);
    if (line < 0 || line >= m_lines.size())
        return shares;
    const qint64 price = std::llround(roundToCents(m_lines[line].price()) * 100);
    int total = 0;
    for (int bill = 1; bill <= m_bills; ++bill)
        total += units(line, bill);
    // Also keeps the divisions below from dividing by zero.
    if (total <= 0)
        return shares;
    // Whole-number arithmetic: price x units / total, with the remainder kept for the leftover cents.
    QList<qint64> remainders(m_bills, 0);
    qint64 given = 0;
    for (int bill = 1; bill <= m_bills; ++bill) {
        // For 1000 cents with 2 units on bill 1 and 1 on bill 2, the shares are 666 and 333 with
        // remainders 2 and 1. The one cent left goes to bill 1, making 667.
        const qint64 exact = price * units(line, bill);
        shares[bill - 1] = exact / total;
        remainders[bill - 1] = exact % total;
        given += shares[bill - 1];
    }
    for (qint64 left = price - given; left > 0; --left) {
        int most = 0;
        // The strict comparison gives equal remainders to the lowest bill: 1000 cents over three
        // equal bills become 334, 333 and 333.
        for (int at = 1; at < m_bills; ++at)
            if (remainders[at] > remainders[most])
                most = at;
        shares[most] += 1;
        remainders[most] = -1; // one leftover cent per bill at most
    }
    return shares;
}

double SplitBill::billTotal(int bill) const {
    if (bill < 1 || bill > m_bills)
        return 0;
    // Complimentary lines are free here as on the printed slip, so the guest's slip says what the
    // cashier saw.
    qint64 cents = 0;
    for (int line = 0; line < m_lines.size(); ++line)
        if (!m_lines[line].first().isComplimentary)
            cents += shareCents(line)[bill - 1];
    // Cents are summed as integers and divided once, so no rounding error builds up over the
    // lines.
    return double(cents) / 100;
}

bool SplitBill::holdsAny(int bill) const {
    for (int line = 0; line < m_lines.size(); ++line)
        if (units(line, bill) > 0)
            return true;
    return false;
}

QList<int> SplitBill::filledBills() const {
    QList<int> filled;
    for (int bill = 1; bill <= m_bills; ++bill)
        if (holdsAny(bill))
            filled.append(bill);
    return filled;
}

QList<PrintLine> SplitBill::slipLines(int bill) const {
    QList<PrintLine> slip;
    // A line without units on this bill is left out; the others carry this bill's unit count and
    // its share of the price.
    for (int line = 0; line < m_lines.size(); ++line)
        if (const int count = units(line, bill); count > 0)
            slip.append(_toPrintLine(m_lines[line], count, double(shareCents(line)[bill - 1]) / 100));
    return slip;
}

QString SplitBill::confirmTitle() const {
    return QStringLiteral("Print ") + QString::number(m_bills) + QStringLiteral(" bills?");
}

QString SplitBill::confirmMessage(const QString& currency) const {
    QStringList parts;
    const QList<int> filled = filledBills();
    for (int bill : filled)
        parts.append(QStringLiteral("Bill ") + QString::number(bill) + QStringLiteral(": ") +
                     formatMoney(billTotal(bill), currency));
    QString message = parts.join(QStringLiteral("  ·  ")) + u'.';
    // Bills without units are counted here, so three bills with one unused add "1 empty bill is
    // not printed."
    const int empty = m_bills - int(filled.size());
    if (empty >= 1)
        message += u' ' + QString::number(empty) + QStringLiteral(" empty ") +
                   (empty == 1 ? QStringLiteral("bill is") : QStringLiteral("bills are")) +
                   QStringLiteral(" not printed.");
    return message +
           QStringLiteral(" Each prints as an estimate. Nothing is charged and the table stays open.");
}

QString SplitBill::slipLabel(int bill, int count) {
    return QStringLiteral("BILL ") + QString::number(bill) + QStringLiteral(" OF ") + QString::number(count);
}

QString SplitBill::printedText(int count) {
    return QStringLiteral("Printed ") + QString::number(count) +
           (count == 1 ? QStringLiteral(" bill.") : QStringLiteral(" bills."));
}
