#include "features/checkout/model/gst_halves.h"

#include "core/utils/money.h"

#include <charconv>

namespace {

// The shortest fixed-point text that reads back as the same double: 9, 2.5, 6.25. A whole rate thus has
// no decimals and never an exponent.
QString rateText(double rate) {
    char buf[400];
    const auto end = std::to_chars(buf, buf + sizeof buf, rate, std::chars_format::fixed).ptr;
    return QString::fromLatin1(buf, int(end - buf));
}

} // namespace

bool isGstTax(const QString& taxName) {
    return taxName.trimmed().toUpper() == QLatin1String("GST");
}

std::array<GstHalf, 2> gstHalves(double taxRate, double taxAmount) {
    const QString half = rateText(taxRate / 2);
    const double central = roundToCents(taxAmount / 2);
    const double state = roundToCents(taxAmount - central);
    return {GstHalf{central, QStringLiteral("CGST ") + half + QLatin1Char('%')},
            GstHalf{state, QStringLiteral("SGST ") + half + QLatin1Char('%')}};
}
