#pragma once

// How a key of the on-screen keypads (or the keyboard, through KeyCapture) changes a typed amount.
// Keys are "0" to "9", "." for the decimal point, "<" for backspace and "C" for clear.

#include <QString>

namespace AmountEntry {

// An amount: at most two decimals, one point; "." on an empty text gives "0.".
QString amountKey(const QString& typed, const QString& key);
// A discount: the same, without a limit on decimals (10.125 is kept).
QString discountKey(const QString& typed, const QString& key);
// The typed text read as a number; 0 when it is empty or cannot be read.
double valueOf(const QString& typed);
// The amount dialog's first text: two decimals without a final ".00" (12, 12.50, 0.05), or empty
// when the amount is not above 0.
QString startingText(double amount);
// The quick button's text: exactly two decimals (7.00).
QString fixedText(double amount);
// A whole number without decimals (10), any other in its shortest decimal form (12.5, 0.125).
QString trimNumber(double value);
// Two decimals with trailing zeros and point dropped: 10, 12.5, 33.33, 0.
QString trimPercent(double value);

} // namespace AmountEntry
