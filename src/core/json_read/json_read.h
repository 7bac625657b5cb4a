#pragma once

// Defensive readers for the server's JSON. A field of the wrong type never stops a screen: it reads
// as an empty or zero value. Integers are 64-bit and read exactly (ids beyond 2^53 survive).

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>

#include <exception>
#include <optional>
#include <type_traits>

// Text: a text as it is; numbers, true/false, objects and lists in their text form; null or absent
// gives the fallback (asStr) or none (asStrOrNull).
QString asStr(const QJsonValue& value, const QString& fallback = {});
std::optional<QString> asStrOrNull(const QJsonValue& value);

// A text as it is and a number in its text form, for a name, a label or a number shown or printed:
// true/false, objects and lists are no such text and give the fallback or none.
QString asPlainText(const QJsonValue& value, const QString& fallback = {});
std::optional<QString> asPlainTextOrNull(const QJsonValue& value);

// Whole numbers: numbers cut toward zero, texts read leniently (trimmed, whole or decimal). Anything
// else, and a number outside the 64-bit range, gives the fallback or none.
qint64 asInt(const QJsonValue& value, qint64 fallback = 0);
std::optional<qint64> asIntOrNull(const QJsonValue& value);

// Decimal numbers: numbers as they are, trimmed texts in the usual notation ("2e3", not "1,5" nor
// "NaN"). Anything else gives 0 or none.
double asDouble(const QJsonValue& value);
std::optional<double> asDoubleOrNull(const QJsonValue& value);

// An ISO-8601 moment (with or without milliseconds) in local time; none when absent, blank or unreadable.
std::optional<QDateTime> asLocalTimeOrNull(const QJsonValue& value);

// An object or a list as it is; anything else empty.
QJsonObject asMap(const QJsonValue& value);
QJsonArray asList(const QJsonValue& value);

namespace json_read_detail {
void logSkipped(QStringView typeName, const QString& errorText);
} // namespace json_read_detail

// Reads a list of records, in order. Elements that are not objects are skipped without a word; a
// record whose reader throws is left out and logged under "parse" with `typeName`.
//   QList<MenuItem> items = parseEach<MenuItem>(json["items"], &MenuItem::fromJson, u"MenuItem");
template <typename T, typename Reader>
QList<T> parseEach(const QJsonValue& value, Reader&& reader, QStringView typeName) {
    static_assert(std::is_invocable_r_v<T, Reader&, const QJsonObject&>,
                  "the reader takes a QJsonObject and gives the record");
    QList<T> records;
    if (!value.isArray())
        return records;
    const QJsonArray list = value.toArray();
    records.reserve(list.size());
    for (const QJsonValue element : list) {
        if (!element.isObject())
            continue;
        try {
            records.append(reader(element.toObject()));
        } catch (const std::exception& error) {
            json_read_detail::logSkipped(typeName, QString::fromUtf8(error.what()));
        } catch (...) {
            json_read_detail::logSkipped(typeName, QStringLiteral("unknown error"));
        }
    }
    return records;
}
