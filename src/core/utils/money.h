#pragma once

// Money is a double. These are the only places that turn it into text or round it, so every screen,
// ticket and bill figure agrees to the cent.

#include <QString>

// "#,##0.00" with a leading "-" for any negative amount (even one that shows as 0.00), and the
// currency text and one space in front when given: formatMoney(1234.5, "USD") == "USD 1,234.50".
// The cents come from the fraction of the stored double, halves away from zero: 1.005 (stored just
// below) gives "1.00", 999.995 (stored just above) "1,000.00".
QString formatMoney(double amount, const QString& currency = {});

// The amount in words for the printed bill: "One thousand two hundred thirty-four and 50/100 only".
// Whole parts of 10^15 and more are written in digits.
QString amountInWords(double amount);

// Cent rounding, for computed bill figures: x * 100 in double arithmetic, rounded half away from
// zero, divided by 100. 2.675 gives 2.68 (the product is exactly 267.5); 1.005 gives 1.00.
double roundToCents(double amount);

// Two-decimal fixing, for balances and tenders: the exact value the double holds, rounded to two
// decimals with ties away from zero, read back as a double. 2.675 gives 2.67 (the stored value lies
// below 2.675); 0.125 gives 0.13.
double fixToTwoDecimals(double amount);

// Anything within half a cent of zero is zero: due only above it, change only below its negative.
inline constexpr double kMoneyZeroTolerance = 0.005;

inline bool isMoneyAboveZero(double amount) {
    return amount > kMoneyZeroTolerance;
}
inline bool isMoneyBelowZero(double amount) {
    return amount < -kMoneyZeroTolerance;
}
inline bool isZeroMoney(double amount) {
    return !isMoneyAboveZero(amount) && !isMoneyBelowZero(amount);
}
