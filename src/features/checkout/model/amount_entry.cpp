/*
 * Edits a typed amount as text, one key at a time, and converts between such text and numbers.
 * Both key functions try commonKey first and then add a digit under their own limit; an unknown
 * key leaves the text as it was. No state is kept here, so the caller holds the text between keys.
 */
#include "features/checkout/model/amount_entry.h"

#include "core/utils/money.h"

#include <QLocale>

#include <cmath>

namespace AmountEntry {

namespace {

// Rules "C", "<" and "." shared by both keypads; true when the key was one of them.
bool commonKey(QString& text, const QString& key) {
    if (key == QLatin1String("C")) {
        text.clear();
        return true;
    }
    if (key == QLatin1String("<")) {
        text.chop(1);
        return true;
    }
    if (key == QLatin1String(".")) {
        if (!text.contains(u'.'))
            text = text.isEmpty() ? QStringLiteral("0.") : text + u'.';
        return true;
    }
    return false;
}

bool isDigit(const QString& key) {
    return key.size() == 1 && key.at(0) >= u'0' && key.at(0) <= u'9';
}

} // namespace

QString amountKey(const QString& typed, const QString& key) {
    QString text = typed;
    if (commonKey(text, key))
        return text;
    if (!isDigit(key))
        return text;
    // For "12.34" this counts 5 - 2 - 1 = 2 decimals and refuses the digit; "12.3" has one and
    // accepts it.
    const qsizetype point = text.indexOf(u'.');
    if (point >= 0 && text.size() - point - 1 >= 2)
        return text;
    return text + key;
}

QString discountKey(const QString& typed, const QString& key) {
    QString text = typed;
    if (commonKey(text, key))
        return text;
    return isDigit(key) ? text + key : text;
}

double valueOf(const QString& typed) {
    bool ok = false;
    const double value = typed.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

QString fixedText(double amount) {
    // Through the one two-decimal fixing, so a tie rounds away from zero as every balance does.
    return QString::number(fixToTwoDecimals(amount), 'f', 2);
}

QString startingText(double amount) {
    // Written as a negation so that NaN gives an empty text too.
    if (!(amount > 0))
        return {};
    QString text = fixedText(amount);
    if (text.endsWith(QLatin1String(".00")))
        text.chop(3);
    return text;
}

QString trimNumber(double value) {
    // Below 1e15 a whole double is exact and fits qint64; larger or infinite values must not reach
    // the cast.
    if (value == std::round(value) && std::abs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString trimPercent(double value) {
    QString text = fixedText(value);
    if (text.contains(u'.')) {
        // The loop stops at the point, so "100.00" becomes "100." and then "100", keeping its
        // whole-number zeros.
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

} // namespace AmountEntry
