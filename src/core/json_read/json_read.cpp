/*
 * Reads loosely typed JSON values as text, integers, doubles, times, objects and lists, giving a
 * fallback, an empty value or none where a value does not fit. The text readers share one text
 * form. The integer readers take JSON numbers directly and run texts through a strict whole-number
 * scan first, then a decimal one, cutting the result toward zero. The scanners check the whole
 * text themselves before the library converts it, so a number followed by other characters is
 * refused. No state is kept between calls.
 */
#include "core/json_read/json_read.h"

#include "core/file_log/file_log.h"

#include <QJsonDocument>
#include <QVariant>

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// The parser keeps integers that fit 64 bits as integers; only toVariant tells them from doubles.
bool holdsInteger(const QJsonValue& value) {
    // isDouble() is true for both kinds of number, so the variant's type has to decide.
    return value.isDouble() && value.toVariant().typeId() == QMetaType::LongLong;
}

// Without a precision, to_chars writes the shortest text that reads back as the same double,
// whatever the locale; 32 bytes hold the longest one. A double 5.0 comes out as "5" and gets ".0"
// added, while 1e+30 keeps its exponent form.
QString doubleText(double number) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // A fractional number always shows its point, even when it holds a whole value.
    if (std::isfinite(number) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

QString textForm(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        // Integers must not pass through a double here: 9007199254740993 would come out as
        // 9007199254740992.
        return holdsInteger(value) ? QString::number(value.toInteger()) : doubleText(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    // A null string; the callers that tell null and absent apart do so before they come here.
    return {};
}

// ASCII digits only. QChar::isDigit also accepts the digits of other scripts, which the conversion
// through Latin-1 below would lose.
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Optional sign, then digits only.
std::optional<qint64> readWholeNumber(const QString& text) {
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    // Refuses an empty text and a lone sign.
    if (i == text.size())
        return std::nullopt;
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i]))
            return std::nullopt;
    }
    bool ok = false;
    // The scan leaves overflow as the reason to fail. "9223372036854775808" gives none here; the
    // integer readers then try it as a decimal, where truncated() refuses it as well.
    const qint64 number = text.toLongLong(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

// Optional sign, digits with an optional point and decimals, an optional exponent. NaN and the
// infinities are not numbers; a value too large for a double is none, one too small reads as zero.
std::optional<double> readDecimalNumber(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    // The sign is kept apart and put back at the end, so the conversion below sees only the
    // magnitude.
    const qsizetype mantissaStart = i;
    qsizetype intDigits = 0;
    qsizetype leadingZeros = 0; // zeros in front of the first significant digit
    bool significant = false;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        // Counts from the first digit that is not zero: "0012.5" has two integer digits, not four.
        // The count matters only when the conversion reports a number out of range.
        significant = significant || text[i] != u'0';
        if (significant)
            ++intDigits;
    }
    qsizetype digits = i - mantissaStart;
    if (i < text.size() && text[i] == u'.') {
        ++i;
        const qsizetype fractionStart = i;
        for (; i < text.size() && isDigit(text[i]); ++i) {
            // Only zeros before the first significant digit count, so "0.003" gives 2 and "1.003"
            // gives 0.
            if (!significant && text[i] == u'0')
                ++leadingZeros;
            significant = significant || text[i] != u'0';
        }
        digits += i - fractionStart;
    }
    // At least one digit must stand on either side of the point: "5." and ".5" pass, "." and "e5"
    // do not.
    if (digits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        const qsizetype exponentStart = i;
        for (; i < text.size() && isDigit(text[i]); ++i) {
        }
        // An exponent mark needs digits after it; "2e" and "2e+" are no numbers.
        if (i == exponentStart)
            return std::nullopt;
    }
    // Whatever the scan could not use refuses the whole text: "1,5" stops at the comma.
    if (i != text.size())
        return std::nullopt;

    // from_chars is locale-free but takes no "+".
    const QByteArray latin = text.mid(mantissaStart).toLatin1();
    double number = 0;
    const auto result = std::from_chars(latin.constData(), latin.constData() + latin.size(), number);
    if (result.ec == std::errc::result_out_of_range) {
        // Zero stays zero whatever its exponent says, as in "0e999".
        if (!significant)
            return negative ? -0.0 : 0.0;
        // Out of range either way; the decimal order of the first significant digit tells which.
        const qsizetype e = latin.indexOf('e') >= 0 ? latin.indexOf('e') : latin.indexOf('E');
        long long exponent = 0;
        if (e >= 0) {
            bool ok = false;
            exponent = latin.mid(e + 1).toLongLong(&ok);
            if (!ok) // beyond any order a double can reach
                exponent = latin.at(e + 1) == '-' ? -(1LL << 40) : (1LL << 40);
        }
        // A positive order means too large, any other too small. "123e-400" gives 3 - 400 = -397
        // and reads as zero; "0.001e400" gives -2 + 400 = 398 and is none.
        const long long order = (intDigits > 0 ? intDigits : -leadingZeros) + exponent;
        if (order > 0)
            return std::nullopt;
        return negative ? -0.0 : 0.0;
    }
    if (result.ec != std::errc() || result.ptr != latin.constData() + latin.size() || !std::isfinite(number))
        return std::nullopt;
    return negative ? -number : number;
}

// Cut toward zero; none outside the 64-bit range.
std::optional<qint64> truncated(double number) {
    if (!std::isfinite(number))
        return std::nullopt;
    const double whole = std::trunc(number);
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    // The upper bound is excluded because 2^63 - 1 has no exact double and the nearest one is 2^63
    // itself; -2^63 is a valid qint64 and stays in. The check has to come before the cast, which
    // is undefined for a value out of range.
    if (whole < -kLimit || whole >= kLimit)
        return std::nullopt;
    return static_cast<qint64>(whole);
}

// Integers skip the double so that all 64 bits survive; only true doubles are cut. Call it for
// numbers only.
std::optional<qint64> intFromNumber(const QJsonValue& value) {
    if (holdsInteger(value))
        return value.toInteger();
    return truncated(value.toDouble());
}

} // namespace

// Only null and absent give the fallback. An empty text is a value and comes back empty.
QString asStr(const QJsonValue& value, const QString& fallback) {
    if (value.isNull() || value.isUndefined())
        return fallback;
    return textForm(value);
}

std::optional<QString> asStrOrNull(const QJsonValue& value) {
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    return textForm(value);
}

QString asPlainText(const QJsonValue& value, const QString& fallback) {
    return asPlainTextOrNull(value).value_or(fallback);
}

std::optional<QString> asPlainTextOrNull(const QJsonValue& value) {
    if (!value.isString() && !value.isDouble())
        return std::nullopt;
    return textForm(value);
}

qint64 asInt(const QJsonValue& value, qint64 fallback) {
    if (value.isDouble())
        return intFromNumber(value).value_or(fallback);
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        // "12.7" fails the whole-number scan at its point, reads as the decimal 12.7 and is cut to
        // 12; "1e3" gives 1000 the same way.
        if (const auto whole = readWholeNumber(text))
            return *whole;
        if (const auto decimal = readDecimalNumber(text))
            return truncated(*decimal).value_or(fallback);
    }
    return fallback;
}

std::optional<qint64> asIntOrNull(const QJsonValue& value) {
    if (value.isDouble())
        return intFromNumber(value);
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        // Whole texts first so that ids beyond 2^53 stay exact.
        if (const auto whole = readWholeNumber(text))
            return whole;
        if (const auto decimal = readDecimalNumber(text))
            return truncated(*decimal);
    }
    return std::nullopt;
}

double asDouble(const QJsonValue& value) {
    return asDoubleOrNull(value).value_or(0.0);
}

std::optional<double> asDoubleOrNull(const QJsonValue& value) {
    // An integer beyond 2^53 is rounded to the nearest double here, unlike in the integer readers.
    if (value.isDouble())
        return holdsInteger(value) ? static_cast<double>(value.toInteger()) : value.toDouble();
    if (value.isString())
        return readDecimalNumber(value.toString().trimmed());
    return std::nullopt;
}

std::optional<QDateTime> asLocalTimeOrNull(const QJsonValue& value) {
    // Null and absent become an empty text and leave at the next check, together with blank ones.
    const QString text = asStr(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(text, Qt::ISODate);
    if (!at.isValid())
        return std::nullopt;
    // A text with "Z" or an offset is converted: 10:00Z reads as 12:00 on a till two hours ahead
    // of UTC. One without a zone was already taken as local time and keeps its hour.
    return at.toLocalTime();
}

QJsonObject asMap(const QJsonValue& value) {
    return value.isObject() ? value.toObject() : QJsonObject();
}

QJsonArray asList(const QJsonValue& value) {
    return value.isArray() ? value.toArray() : QJsonArray();
}

namespace json_read_detail {

// Kept out of the header so that the parseEach template does not pull the log into each file that
// uses it.
void logSkipped(QStringView typeName, const QString& errorText) {
    FileLog::write(QStringLiteral("parse"),
                   QStringLiteral("skipped a bad ") + typeName.toString() + QStringLiteral(": ") + errorText);
}

} // namespace json_read_detail
