/*
 * Measures how far this computer's clock is from the server's and puts the result into words. A
 * "date" header is parsed to UTC and subtracted from AppClock's time; the header may come from an
 * ordinary reply or from the probe, which asks for one over plain HTTP. The probe only returns its
 * skew: storing it in clockSkewProvider is left to the caller, with replacesStoredSkew() as the
 * test for whether a new value counts. Text that does not parse and requests that fail end as an
 * empty optional, not as a skew of zero.
 */
#include "core/api/clock_check.h"

#include "core/api/server_config.h"
#include "core/support/app_clock.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>

#include <cmath>

namespace {

using namespace std::chrono_literals;

constexpr qint64 kMsPerMinute = 60'000;
constexpr qint64 kMsPerHour = 60 * kMsPerMinute;
constexpr qint64 kMsPerDay = 24 * kMsPerHour;
// The two limits treat their edge differently: a difference of exactly 30 s keeps the stored skew,
// while a skew of exactly 5 minutes already warns.
constexpr ClockSkew kReplaceAbove = 30s;
constexpr ClockSkew kWarnFrom = 5min;

int monthNumber(QStringView name) {
    static const QStringList months = {QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"),
                                       QStringLiteral("apr"), QStringLiteral("may"), QStringLiteral("jun"),
                                       QStringLiteral("jul"), QStringLiteral("aug"), QStringLiteral("sep"),
                                       QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    // Lower-cased because the date patterns ignore case, so "NOV" and "Nov" both give 11.
    return int(months.indexOf(name.toString().toLower())) + 1; // 0 when unknown
}

std::optional<QDateTime> utcDateTime(int year, int month, int day, int hour, int minute, int second) {
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // Out-of-range parts make an invalid QDate or QTime instead of failing, so they can be built
    // first and checked here. 31 February, hour 24 and second 60 all give none.
    if (month < 1 || !date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

// A two-digit year more than 50 years ahead is the latest past year with those digits.
int fullYear(int twoDigits) {
    const int now = AppClock::nowUtc().date().year();
    // With 2025 as the current year, "94" becomes 2094, which is past 2075, and so 1994; "75"
    // becomes 2075 and stays.
    int year = now - now % 100 + twoDigits;
    if (year > now + 50)
        year -= 100;
    return year;
}

} // namespace

std::optional<QDateTime> parseHttpDate(QStringView text) {
    // The three patterns exclude each other, by the comma, the hyphens and the length of the day
    // name, so the order they are tried in does not matter. The weekday must be a real name but is
    // not compared with the date.
    static const QRegularExpression imfFixdate(
        QStringLiteral(
            R"(^(?:mon|tue|wed|thu|fri|sat|sun), (\d{2}) ([a-z]{3}) (\d{4}) (\d{2}):(\d{2}):(\d{2}) gmt$)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression rfc850(
        QStringLiteral(
            R"(^(?:monday|tuesday|wednesday|thursday|friday|saturday|sunday), (\d{2})-([a-z]{3})-(\d{2}) (\d{2}):(\d{2}):(\d{2}) gmt$)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression asctime(
        QStringLiteral(
            R"(^(?:mon|tue|wed|thu|fri|sat|sun) ([a-z]{3}) ( \d|\d{2}) (\d{2}):(\d{2}):(\d{2}) (\d{4})$)"),
        QRegularExpression::CaseInsensitiveOption);

    const QString trimmed = text.trimmed().toString();
    // The groups read through this hold digits only, apart from the day of the asctime form, which
    // may be padded with a space ("Nov  6").
    auto number = [](const QRegularExpressionMatch& match, int group) {
        return match.captured(group).trimmed().toInt();
    };
    if (const auto match = imfFixdate.match(trimmed); match.hasMatch()) {
        return utcDateTime(number(match, 3), monthNumber(match.capturedView(2)), number(match, 1),
                           number(match, 4), number(match, 5), number(match, 6));
    }
    if (const auto match = rfc850.match(trimmed); match.hasMatch()) {
        return utcDateTime(fullYear(number(match, 3)), monthNumber(match.capturedView(2)), number(match, 1),
                           number(match, 4), number(match, 5), number(match, 6));
    }
    if (const auto match = asctime.match(trimmed); match.hasMatch()) {
        return utcDateTime(number(match, 6), monthNumber(match.capturedView(1)), number(match, 2),
                           number(match, 3), number(match, 4), number(match, 5));
    }
    return std::nullopt;
}

std::optional<ClockSkew> skewFromDateHeader(QStringView text) {
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<QDateTime> serverTime = parseHttpDate(text);
    if (!serverTime)
        return std::nullopt;
    // 10:05:00 here against 10:00:00 in the header gives +300000 ms. The header counts whole
    // seconds and was written before the reply travelled, so small differences between
    // measurements are normal.
    return ClockSkew(AppClock::nowMs() - serverTime->toMSecsSinceEpoch());
}

bool replacesStoredSkew(const std::optional<ClockSkew>& stored, ClockSkew measured) {
    if (!stored)
        return true;
    // With 10 s stored, a measured 40 s changes nothing and 41 s replaces it; the same holds
    // downwards, at -20 s and -21 s.
    const ClockSkew difference = measured - *stored;
    return difference > kReplaceAbove || difference < -kReplaceAbove;
}

QCoro::Task<std::optional<ClockSkew>> probeClockSkew() {
    return probeClockSkew(ClockProbeOptions{ServerConfig::clockProbeHost()});
}

// The options are taken by value so that they live in the coroutine's frame while it waits.
QCoro::Task<std::optional<ClockSkew>> probeClockSkew(ClockProbeOptions options) {
    if (options.host.isEmpty())
        co_return std::nullopt;
    const QUrl url(QStringLiteral("http://") + options.host + u'/', QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        co_return std::nullopt;

    // A client of its own: plain HTTP, no redirects followed, nothing decompressed, nothing kept.
    QPointer<QNetworkAccessManager> manager = new QNetworkAccessManager();
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("KelvanePOS"));
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply* reply = manager->head(request);

    // Connecting and answering each get their own limit: a slow connection does not eat the reply's time.
    QTimer deadline;
    deadline.setSingleShot(true);
    // An abort also finishes the reply, so a time-out resumes the wait below just as an answer
    // does.
    QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    // Once the request is out, the same timer starts over with the reply's limit, which drops what
    // was left of the connect limit. With the defaults the probe takes at most about 12 s.
    QObject::connect(reply, &QNetworkReply::requestSent, &deadline,
                     [&deadline, limit = options.replyTimeout] { deadline.start(limit); });
    deadline.start(options.connectTimeout);

    co_await reply;
    deadline.stop();

    std::optional<ClockSkew> skew;
    // Any status will do, a redirect or a 404 too, since only the date matters. No status means no
    // answer came, and the skew stays empty.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        skew = skewFromDateHeader(QString::fromLatin1(reply->rawHeader("Date")));
    reply->readAll();
    // Resumed inside the reply's finished signal: the manager (and with it the reply and its
    // connection) goes once the signal is done.
    manager->deleteLater();
    co_return skew;
}

QString describeSkew(ClockSkew skew) {
    // The sign is dropped here; clockMessage() adds "behind" or "ahead".
    const qint64 size = std::abs(skew.count());
    const qint64 days = size / kMsPerDay;
    auto words = [](qint64 count, const char* one, const char* many) {
        return QString::number(count) + u' ' + QString::fromLatin1(count == 1 ? one : many);
    };
    if (days >= 365) {
        // Years are rounded while the smaller units are cut off: 547 days is "1 year" and 548 is
        // "2 years", but 47 hours is "1 day".
        const auto years = qint64(std::round(double(days) / 365.0)); // halves away from zero
        return words(years, "year", "years");
    }
    if (days >= 1)
        return words(days, "day", "days");
    const qint64 hours = size / kMsPerHour;
    if (hours >= 1)
        return words(hours, "hour", "hours");
    return words(size / kMsPerMinute, "minute", "minutes");
}

std::optional<QString> clockMessage(const std::optional<ClockSkew>& skew) {
    // One millisecond under 5 minutes, on either side, gives no message.
    if (!skew || (*skew<kWarnFrom&& * skew> - kWarnFrom))
        return std::nullopt;
    // A skew of -7200000 ms reads "2 hours behind". Zero never gets this far, so the sign always
    // names a real direction.
    return QStringLiteral("This computer's clock is ") + describeSkew(*skew) + u' ' +
           (skew->count() < 0 ? QStringLiteral("behind") : QStringLiteral("ahead")) +
           QStringLiteral(". Secure connections fail until it is right - set the date and time in Windows, "
                          "then try again.");
}

// Starts empty, meaning not measured yet, for which clockMessage() gives no warning.
const StateProvider<std::optional<ClockSkew>> clockSkewProvider =
    StateProvider<std::optional<ClockSkew>>([](Ref&) {
        return std::optional<ClockSkew>();
    }).named("clockSkewProvider");
