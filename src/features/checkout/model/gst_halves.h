#pragma once

#include <QString>

#include <array>

// One half of a GST line: central (CGST) or state (SGST).
struct GstHalf {
    double amount = 0;
    QString label;

    bool operator==(const GstHalf&) const = default;
};

// True for "GST" in any case, with blanks around it.
bool isGstTax(const QString& taxName);

// The central half first, then the state half; the two add up to the tax to the cent.
std::array<GstHalf, 2> gstHalves(double taxRate, double taxAmount);
