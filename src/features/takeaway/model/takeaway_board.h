#pragma once

// What the takeaway board and its dishes dialog show and decide, as plain values over the records, so
// the rules are checked without a screen: the grid's columns, a card's dish rows, money row and pay
// button, and the texts and the void rule of a dish change.

#include "features/customers/model/pos_customer.h"
#include "features/printing/model/print_line.h"
#include "features/takeaway/model/takeaway_lists.h"
#include "features/takeaway/model/takeaway_order.h"

#include <QList>
#include <QString>

#include <optional>

namespace TakeawayLayout {

inline constexpr int kColumnWidth = 320;
inline constexpr int kMinColumns = 1;
inline constexpr int kMaxColumns = 6;
inline constexpr int kCardHeight = 300;
inline constexpr int kGap = 10;     // between cards
inline constexpr int kPadding = 14; // around the grid
inline constexpr int kDishRowHeight = 20;
inline constexpr int kMaxDishRows = 4;
inline constexpr int kButtonHeight = 46;

// Whole columns of 320 px in the available width, within 1 to 6.
int columnsFor(int width);
// Rows a dishes block of this height holds: height / 20, within 1 to 4 (4 when unbounded).
int dishRowsFor(std::optional<int> height);

} // namespace TakeawayLayout

// "3 orders waiting", "1 order waiting", "Nothing waiting".
QString waitingText(int count);
// "1 item", "3 items".
QString itemsText(int count);

// The dishes at hand for one order, none when the list has not loaded or has no entry for it.
std::optional<QList<TakeawayLine>> dishesOf(const TakeawayLines* lines, const QString& orderId);

// The dishes block of a card.
struct DishRows {
    std::optional<QString> message; // the item count, or "Nothing left on this order."
    QList<TakeawayLine> shown;      // quantity and name, one row each
    std::optional<QString> more;    // "+2 more"
};
DishRows dishRowsOf(const TakeawayOrder& order, const std::optional<QList<TakeawayLine>>& dishes, int rows);

// A card's figures.
struct CardMoney {
    bool due = false;
    int notReady = 0;
    QString label;     // "2 not ready", "Due" or "Paid"
    double amount = 0; // remaining when due, else the total
};
CardMoney cardMoneyOf(const TakeawayOrder& order, const std::optional<QList<TakeawayLine>>& dishes);
// "Take payment" when due, else "Paid".
QString payLabel(const CardMoney& money);
// Due, everything ready and no settlement running anywhere on the till.
bool payEnabled(const CardMoney& money, bool settleBusy);

// "#17 cancelled." for a cancel, else "#17 ready.".
QString orderStatusToast(const TakeawayOrder& order, const QString& status);

// The bill of a settle: the dishes that were not cancelled, the variant in the name.
QList<PrintLine> takeawayBillLines(const std::optional<QList<TakeawayLine>>& dishes);
// The paying customer of an order that has one: credit off.
std::optional<PosCustomer> takeawayCustomer(const TakeawayOrder& order);

// The dishes dialog.
// "3 items · each one has to be ready or cancelled before this order can be paid."
QString dishesHeaderText(const QList<TakeawayLine>& dishes);
// What one dish change decided.
struct DishChange {
    QString status;
    int quantity = 1;
    bool partial = false;
    bool voidsOrder = false;
};
DishChange dishChangeOf(const TakeawayLine& line, const QList<TakeawayLine>& dishes, const QString& status,
                        int quantity);
// "How many are ready?"
QString quantityQuestion(const QString& status);
// The toast after an accepted dish change that did not void the order.
QString dishChangeToast(const TakeawayLine& line, const DishChange& change);
