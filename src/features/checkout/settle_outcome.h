#pragma once

// How every settle (counter sale, table, takeaway) tells the cashier how it ended.

#include <QWidget>

#include <exception>

// Where a settle's outcome shows: the screen that started it, or, once that has gone (its panel
// closed, its card left the board, the counter left), the window's route host, so that a payment
// the server took, or one that failed, is never passed over in silence. None without either.
QWidget* settleOutcomeHost(QWidget* screen);

// A settle's failure: a refusal in the server's words; one that may have been recorded all the same
// (SettleInDoubt) kept up until the cashier closes it or 8 s pass; anything else worded by
// AppToast::problem. Nothing for a signed-out refusal: the root screen takes the till to sign-in.
void showSettleFailure(QWidget* host, const std::exception_ptr& error);
