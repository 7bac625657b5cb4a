#pragma once

#include "features/customers/model/record_format_error.h"

#include <QJsonObject>
#include <QString>

// The customer who pays a bill.
struct PosCustomer {
    QString id{};
    QString name{};
    QString phone{};
    double loyaltyPoints = 0;
    bool creditEnabled = false;
    double creditLimit = 0;
    // Credit already used.
    double creditBalance = 0;

    // Strict on purpose: a customer with a mistyped field is not guessed at, it throws
    // RecordFormatError (a list read through parseEach then leaves it out).
    static PosCustomer fromJson(const QJsonObject& json);

    bool operator==(const PosCustomer&) const = default;
};

// Points as the cashier sees them: a whole number, halves away from zero (12.5 shows as 13).
qint64 wholePoints(double points);
