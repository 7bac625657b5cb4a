/*
 * Builds print job records, turns each into stored JSON and back, and works out the ids that tell
 * jobs apart. Times pass through one zone in both directions, because the stored text carries no
 * offset. Reading is strict about the id, the bytes, the texts and the numbers, and one of a wrong
 * type refuses the job; times and flags fall back to defaults instead. The id functions share one
 * scheme, parts joined by colons, in which an id covers the longer ones that continue it after a
 * colon.
 */
#include "features/printing/model/print_job.h"

#include "core/json_read/json_write.h"
#include "core/support/app_clock.h"

#include <QHash>
#include <QJsonValue>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

// The zone stored times are written and read in, looked up once: a time in the process's local
// zone asks the system for its offset (and the system may read its zone file again) every time.
const QTimeZone& storedZone() {
    // Set on the first call and kept for the run, so a change of the system's zone shows only
    // after a restart.
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    return zone;
}

// The text carries no offset, so the time is moved to the stored zone first: 10:00 UTC in a zone
// two hours ahead is written as 12:00, and reading must use the same zone.
QString storedTime(const QDateTime& at) {
    return at.toTimeZone(storedZone()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// "yyyy-MM-ddTHH:mm:ss.zzz" as the till writes it, read without the general parser; any other form
// goes through the parser.
std::optional<QDateTime> readStoredForm(QStringView text) {
    // The size is tested first, which keeps the fixed positions after it in range.
    if (text.size() != 23 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' ||
        text[16] != u':' || text[19] != u'.')
        return std::nullopt;
    // Reads exactly count ASCII digits and resets into first, so "045" gives 0, 4, 45. A sign, a
    // space or a digit of another script refuses the form.
    const auto number = [text](qsizetype from, qsizetype count, int& into) {
        into = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            into = into * 10 + (c - u'0');
        }
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day) || !number(11, 2, hour) ||
        !number(14, 2, minute) || !number(17, 2, second) || !number(20, 3, ms))
        return std::nullopt;
    // Digits alone do not make a date: month 13 or 30 February fails here and is left to the
    // parser.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, storedZone());
}

// None stands for a missing value as well as for one that cannot be parsed, so the caller picks
// the fallback. A text with its own offset is accepted and moved to the stored zone.
std::optional<QDateTime> readTime(const QJsonValue& value) {
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    const QString text = value.isString() ? value.toString() : value.toVariant().toString();
    const QString trimmed = text.trimmed();
    if (std::optional<QDateTime> stored = readStoredForm(trimmed))
        return stored;
    QDateTime at = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!at.isValid())
        return std::nullopt;
    return at.toTimeZone(storedZone());
}

// A null counts as missing because toStoredText() writes null for an unset area, error or queue
// time.
bool absent(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

} // namespace

PrintJob PrintJob::make(QString id, QString kind, QString label, QString printerName, QString ip, int port,
                        std::optional<QString> areaName, QByteArray bytes, QDateTime createdAt,
                        bool relayable, int attempts, std::optional<QString> lastError, bool held,
                        std::optional<QDateTime> queuedAt) {
    PrintJob job;
    job.id = std::move(id);
    job.kind = std::move(kind);
    job.label = std::move(label);
    job.printerName = std::move(printerName);
    job.ip = std::move(ip);
    job.port = port;
    job.areaName = std::move(areaName);
    job.bytes = std::move(bytes);
    job.createdAt = std::move(createdAt);
    job.relayable = relayable;
    job.attempts = attempts;
    job.lastError = std::move(lastError);
    job.held = held;
    job.queuedAt = std::move(queuedAt);
    job.nextAttemptAt = AppClock::now();
    return job;
}

QString PrintJob::where() const {
    return printerName + QStringLiteral(" (") + ip + QLatin1Char(':') + QString::number(port) +
           QLatin1Char(')');
}

QByteArray PrintJob::toStoredText() const {
    OrderedJson json = OrderedJson::object();
    json.add(u"id", id)
        .add(u"kind", kind)
        .add(u"label", label)
        .add(u"printerName", printerName)
        .add(u"ip", ip)
        .add(u"port", port)
        .add(u"areaName", areaName ? QJsonValue(*areaName) : QJsonValue(QJsonValue::Null))
        .add(u"createdAt", storedTime(createdAt))
        .add(u"attempts", attempts)
        .add(u"lastError", lastError ? QJsonValue(*lastError) : QJsonValue(QJsonValue::Null))
        .add(u"relayable", relayable)
        .add(u"held", held)
        .add(u"queuedAt", queuedAt ? QJsonValue(storedTime(*queuedAt)) : QJsonValue(QJsonValue::Null));
    // Left out rather than written as null when unset; fromJson() reads a missing key as none, or
    // as false for unreadable.
    if (ledgerKey)
        json.add(u"ledgerKey", *ledgerKey);
    if (unreadable)
        json.add(u"unreadable", true);
    json.addLatin1(u"bytes", bytes.toBase64());
    return json.toJson();
}

std::optional<PrintJob> PrintJob::fromJson(const QJsonObject& json, QString* why,
                                           const std::optional<QDateTime>& now) {
    const auto refuse = [why](const char* reason) -> std::optional<PrintJob> {
        if (why)
            *why = QString::fromLatin1(reason);
        return std::nullopt;
    };
    PrintJob job;
    const QJsonValue id = json.value(QStringLiteral("id"));
    if (!id.isString())
        return refuse("no id");
    job.id = id.toString();

    const QJsonValue bytes = json.value(QStringLiteral("bytes"));
    if (!bytes.isString())
        return refuse("no ticket bytes");
    // A character outside Latin-1 narrows to "?", which the strict decoding refuses like any other
    // character outside base64.
    auto decoded =
        QByteArray::fromBase64Encoding(bytes.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return refuse("ticket bytes are not base64");
    job.bytes = std::move(*decoded);

    const auto readText = [&json](const char* key, QString fallback, QString& into) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (absent(value)) {
            into = std::move(fallback);
            return true;
        }
        if (!value.isString())
            return false;
        into = value.toString();
        return true;
    };
    if (!readText("kind", QStringLiteral("Ticket"), job.kind) || !readText("label", {}, job.label) ||
        !readText("printerName", {}, job.printerName) || !readText("ip", {}, job.ip))
        return refuse("a text field holds something else");

    const auto readNumber = [&json](const char* key, int fallback, int& into) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (absent(value)) {
            into = fallback;
            return true;
        }
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            return false;
        // Clamping before the cast keeps it defined for any finite value: 9100.7 gives 9100 and
        // 1e12 gives 2147483647.
        into = int(std::clamp(std::trunc(value.toDouble()), -2147483648.0, 2147483647.0));
        return true;
    };
    if (!readNumber("port", 9100, job.port) || !readNumber("attempts", 0, job.attempts))
        return refuse("a number field holds something else");

    const auto readOptionalText = [&json](const char* key, std::optional<QString>& into) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (absent(value))
            return true;
        if (!value.isString())
            return false;
        into = value.toString();
        return true;
    };
    if (!readOptionalText("areaName", job.areaName) || !readOptionalText("lastError", job.lastError) ||
        !readOptionalText("ledgerKey", job.ledgerKey))
        return refuse("a text field holds something else");

    const QDateTime readAt = now ? *now : AppClock::now();
    // A job without a readable creation time counts as made at the moment of reading, while a
    // missing queue time stays none.
    job.createdAt = readTime(json.value(QStringLiteral("createdAt"))).value_or(readAt);
    job.queuedAt = readTime(json.value(QStringLiteral("queuedAt")));
    const QJsonValue relayable = json.value(QStringLiteral("relayable"));
    // Only a stored false turns relaying off; a missing or odd value leaves it on. The flags held
    // and unreadable work the other way and need a stored true.
    job.relayable = !(relayable.isBool() && !relayable.toBool());
    const QJsonValue held = json.value(QStringLiteral("held"));
    job.held = held.isBool() && held.toBool();
    const QJsonValue unreadable = json.value(QStringLiteral("unreadable"));
    job.unreadable = unreadable.isBool() && unreadable.toBool();
    // Nothing of it can print: it waits for a person, whatever was stored.
    job.held = job.held || job.unreadable;
    job.nextAttemptAt = readAt;
    return job;
}

QString PrintJob::defaultId(const QString& ip, int port) {
    static qint64 last = 0;
    // Taking at least last + 1 keeps ids rising when calls share a millisecond or the clock steps
    // back: at 1700 ms the first gives 1700000 and the next 1700001. The counter has no lock, so
    // calls belong on one thread.
    last = std::max(AppClock::nowMs() * 1000, last + 1);
    return QString::number(last) + QLatin1Char('-') + ip + QLatin1Char(':') + QString::number(port);
}

void PrintJob::numberRepeats(QList<PrintJob>& jobs) {
    QSet<QString> taken;
    QHash<QString, int> next;
    // The first holder keeps its id and later ones are numbered: "a", "a", "a" become "a", "a:2",
    // "a:3".
    for (PrintJob& job : jobs) {
        if (!taken.contains(job.id)) {
            taken.insert(job.id);
            continue;
        }
        const QString base = job.id;
        int number = next.value(base, 2);
        // A number may already be in use by another job's id: after "a" and "a:2", one more "a"
        // becomes "a:3".
        while (taken.contains(base + QLatin1Char(':') + QString::number(number)))
            ++number;
        job.id = base + QLatin1Char(':') + QString::number(number);
        next[base] = number + 1;
        taken.insert(job.id);
    }
}

QString PrintJob::serverIdOf(const QString& id) {
    if (!id.startsWith(QLatin1String("order:")))
        return id;
    // Keeps the first two parts, so "order:12:p7:2" becomes "order:12"; an id such as "hub:9:p2"
    // was returned whole above.
    return id.section(QLatin1Char(':'), 0, 1);
}

bool jobIdCovers(const QString& key, const QString& jobId) {
    if (!jobId.startsWith(key))
        return false;
    // Equal sizes are tested first, since at() must not be asked for a character past the end.
    return jobId.size() == key.size() || jobId.at(key.size()) == QLatin1Char(':');
}
