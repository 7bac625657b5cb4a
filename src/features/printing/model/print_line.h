#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class CartLine;

// One line of a bill or kitchen ticket, the one line format every layout reads.
struct PrintLine {
    QString name;
    int quantity = 1;
    double amount = 0; // the whole line, printed in the bill's amount column
    std::optional<QString> variant;
    QStringList modifiers; // add-on texts ready to print
    std::optional<QString> note;
    int priority = 0;    // below 1: none
    QStringList areaIds; // only kitchen routing reads these
    bool complimentary = false;

    // A line of the cart as the kitchen and the bill print it: add-ons taken twice or more read "2x Raita".
    static PrintLine fromCart(const CartLine& line);

    bool operator==(const PrintLine&) const = default;
};
