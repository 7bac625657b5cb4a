/*
 * Turns amounts held as doubles into figures or words and rounds them to cents. formatMoney splits
 * off the cents, has wholeDigits write the whole part exactly at any size, and groups it with
 * commas. amountInWords first makes one run of digits whose last two are the cents, then words the
 * rest. Both send NaN and infinity to notFiniteText first, because casting those to an integer is
 * undefined.
 */
#include "core/utils/money.h"

#include <QStringList>

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace {

QString digitsOf(quint64 number) {
    // Twenty characters hold the largest quint64. Digits are filled in from the end, and the
    // do-while still writes one for zero.
    std::array<char, 20> buffer;
    qsizetype at = buffer.size();
    do {
        buffer[--at] = char('0' + number % 10);
        number /= 10;
    } while (number != 0);
    return QString::fromLatin1(buffer.data() + at, buffer.size() - at);
}

// The exact decimal digits of a finite, whole, non-negative double, however large.
QString wholeDigits(double whole) {
    constexpr double kTwoTo64 = 18446744073709551616.0;
    // The cast is exact below 2^64 and undefined from there on.
    if (whole < kTwoTo64)
        return digitsOf(static_cast<quint64>(whole));

    int exponent = 0;
    const double fraction = std::frexp(whole, &exponent);
    // frexp gives a fraction from 0.5 up to 1, so scaling by 2^53 makes it a whole number without
    // loss, and whole equals mantissa * 2^shift.
    quint64 mantissa = static_cast<quint64>(std::ldexp(fraction, 53));
    int shift = exponent - 53;

    constexpr quint64 kBase = 1000000000; // nine digits per limb, lowest limb first
    std::vector<quint64> limbs;
    for (; mantissa != 0; mantissa /= kBase)
        limbs.push_back(mantissa % kBase);
    while (shift > 0) {
        // A limb is below 2^30, so shifting it by at most 32 bits stays below 2^62 and leaves room
        // for the carry.
        const int step = std::min(shift, 32);
        quint64 carry = 0;
        for (quint64& limb : limbs) {
            const quint64 value = (limb << step) + carry;
            limb = value % kBase;
            carry = value / kBase;
        }
        for (; carry != 0; carry /= kBase)
            limbs.push_back(carry % kBase);
        shift -= step;
    }

    // Only the top limb goes unpadded; the lower ones need their leading zeros. Limbs 5 and 12,
    // lowest first, read 12000000005.
    QString text = digitsOf(limbs.back());
    for (auto limb = limbs.rbegin() + 1; limb != limbs.rend(); ++limb)
        text += digitsOf(*limb).rightJustified(9, u'0');
    return text;
}

QString groupThousands(const QString& digits) {
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: 1234567 becomes
        // 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += u',';
        grouped += digits[i];
    }
    return grouped;
}

// Takes 0 to 99 only; callers carry a cents value of 100 into the whole part first.
QString twoDigits(int number) {
    const QChar digits[] = {QChar(u'0' + number / 10), QChar(u'0' + number % 10)};
    return QString(digits, 2);
}

QString notFiniteText(double amount) {
    if (std::isnan(amount))
        return QStringLiteral("NaN");
    return amount < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
}

constexpr std::array<const char*, 20> kSmall = {"zero",    "one",     "two",       "three",    "four",
                                                "five",    "six",     "seven",     "eight",    "nine",
                                                "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                                "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// The first two entries are blank because numbers below 20 come from kSmall.
constexpr std::array<const char*, 10> kTens = {"",      "",      "twenty",  "thirty", "forty",
                                               "fifty", "sixty", "seventy", "eighty", "ninety"};
constexpr std::array<const char*, 5> kScales = {"", "thousand", "million", "billion", "trillion"};

// Takes 0 to 999; 342 gives "three hundred forty-two". The part under a hundred is worded by one
// recursive call.
QString groupInWords(int group) {
    if (group < 20)
        return QString::fromLatin1(kSmall[group]);
    if (group >= 100) {
        QString words = QString::fromLatin1(kSmall[group / 100]) + QStringLiteral(" hundred");
        if (group % 100 != 0)
            words += u' ' + groupInWords(group % 100);
        return words;
    }
    QString words = QString::fromLatin1(kTens[group / 10]);
    if (group % 10 != 0)
        words += u'-' + QString::fromLatin1(kSmall[group % 10]);
    return words;
}

// Below 10^15 only; there is no "and" inside a number.
QString wholeInWords(quint64 number) {
    if (number == 0)
        return QStringLiteral("zero");
    std::array<int, kScales.size()> groups{};
    // Splits off three digits at a time, lowest first: 1000005 gives 5, 0, 1. The zero group is
    // skipped below, leaving "one million five".
    for (int& group : groups) {
        group = static_cast<int>(number % 1000);
        number /= 1000;
    }
    QStringList parts;
    for (int scale = int(groups.size()) - 1; scale >= 0; --scale) {
        if (groups[scale] == 0)
            continue;
        QString part = groupInWords(groups[scale]);
        if (*kScales[scale] != '\0')
            part += u' ' + QString::fromLatin1(kScales[scale]);
        parts += part;
    }
    return parts.join(u' ');
}

} // namespace

QString formatMoney(double amount, const QString& currency) {
    const QString prefix = currency.isEmpty() ? QString() : currency + u' ';
    if (!std::isfinite(amount))
        return prefix + notFiniteText(amount);

    const double size = std::fabs(amount);
    double whole = std::trunc(size);
    // The subtraction is exact, so the cents see the stored double and not a decimal idea of it.
    double cents = std::round((size - whole) * 100.0);
    // Rounding can reach a full unit: 1.999 gives 100 cents, which must carry to 2.00 because
    // twoDigits has no room for it.
    if (cents >= 100.0) {
        whole += 1.0;
        cents -= 100.0;
    }
    QString text = prefix;
    if (amount < 0)
        text += u'-';
    text += groupThousands(wholeDigits(whole));
    text += u'.';
    text += twoDigits(static_cast<int>(cents));
    return text;
}

QString amountInWords(double amount) {
    if (!std::isfinite(amount))
        return notFiniteText(amount);

    const double size = std::fabs(amount);
    QString digits;
    constexpr double kExactLimit = 9007199254740992.0; // 2^53: beyond it the product loses cents
    if (const double totalCents = std::round(size * 100.0); totalCents < kExactLimit) {
        digits = wholeDigits(totalCents);
    } else {
        double whole = std::trunc(size);
        double cents = std::round((size - whole) * 100.0);
        if (cents >= 100.0) {
            whole += 1.0;
            cents -= 100.0;
        }
        // Two padded digits after the whole part give the same layout as the total in cents above,
        // so the code below serves both.
        digits = wholeDigits(whole) + twoDigits(static_cast<int>(cents));
    }
    // Five cents is "5" here; padded to "005" it splits into whole "0" and cents "05".
    digits = digits.rightJustified(3, u'0');
    const QString cents = digits.right(2);
    QString whole = digits.chopped(2);
    while (whole.size() > 1 && whole.front() == u'0')
        whole.remove(0, 1);

    // Five groups of three digits at most; anything larger is written in digits.
    QString text = whole.size() > 15 ? whole : wholeInWords(whole.toULongLong());
    // 1234.5 ends as "One thousand two hundred thirty-four and 50/100 only"; even cents of 00 are
    // left out.
    if (cents != QStringLiteral("00"))
        text += QStringLiteral(" and ") + cents + QStringLiteral("/100");
    text += QStringLiteral(" only");
    if (amount < 0)
        text.prepend(QStringLiteral("minus "));
    // Done last, so that the capital lands on "minus" when there is one.
    text[0] = text[0].toUpper();
    return text;
}

// Rounds the product, which is itself already rounded: 1.115 is stored slightly low, yet times 100
// it becomes 111.5 and the result is 1.12. fixToTwoDecimals gives 1.11.
double roundToCents(double amount) {
    return std::round(amount * 100.0) / 100.0;
}

// Rounds the stored binary value itself in integer arithmetic, so no intermediate product can tip
// a near-tie the wrong way.
double fixToTwoDecimals(double amount) {
    if (!std::isfinite(amount) || amount == 0.0)
        return amount;

    // |amount| == mantissa * 2^exponent exactly.
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(amount), &exponent);
    const quint64 mantissa = static_cast<quint64>(std::ldexp(fraction, 53));
    exponent -= 53;
    if (exponent >= 0)
        return amount; // a whole number already

    // |amount| * 100 == hundredfold / 2^bits; round that quotient, ties away from zero.
    const int bits = -exponent;
    const quint64 hundredfold = mantissa * 100; // below 2^60
    quint64 hundredths = 0;
    // Shifting a 64-bit value by 64 or more is undefined. There the quotient is below 2^60 / 2^64,
    // a sixteenth, so zero is the rounded answer.
    if (bits < 64) {
        hundredths = hundredfold >> bits;
        const quint64 remainder = hundredfold & ((quint64(1) << bits) - 1);
        if (remainder >= (quint64(1) << (bits - 1)))
            ++hundredths;
    } // else the value is far below half a cent

    // Padding keeps a digit before the point: 7 becomes "007" and then "0.07".
    QString text = digitsOf(hundredths).rightJustified(3, u'0');
    text.insert(text.size() - 2, u'.');
    const QByteArray latin = text.toLatin1();
    double fixed = 0;
    // from_chars expects a point whatever the locale and gives the double nearest to the text.
    std::from_chars(latin.constData(), latin.constData() + latin.size(), fixed);
    return amount < 0 ? -fixed : fixed;
}
