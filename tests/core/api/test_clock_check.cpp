// ctest-label: unit
#include "core/api/clock_check.h"
#include "core/support/app_clock.h"

#include <QTest>

#include <chrono>
#include <optional>
#include "support/test_main.h"

using namespace std::chrono_literals;

// Lets the expected message be a column that can also hold "no message".
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The time the tests take as the local clock; it is a Monday, which is why the headers built
// around it begin with "Mon".
const QDateTime kNow(QDate(2024, 5, 6), QTime(12, 0, 0), Qt::UTC);

// A test column accepts only its exact type, so a bare 1h could not be streamed into a column of
// optional skews.
std::optional<ClockSkew> skew(std::chrono::milliseconds value) {
    return value;
}

} // namespace

class TestClockCheck : public QObject {
    Q_OBJECT

private slots:
    void httpDates_data();
    void httpDates();
    void skewFromDateHeader_data();
    void skewFromDateHeader();
    void storedSkewIsReplaced_data();
    void storedSkewIsReplaced();
    void describeSkew_data();
    void describeSkew();
    void clockMessage_data();
    void clockMessage();
};

// An invalid QDateTime in the expected column stands for text that must be refused.
void TestClockCheck::httpDates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");

    const QDateTime sample(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
    QTest::newRow("preferred form") << "Sun, 06 Nov 1994 08:49:37 GMT" << sample;
    QTest::newRow("RFC 850 form") << "Sunday, 06-Nov-94 08:49:37 GMT" << sample;
    // The asctime form pads a one-digit day with a space, hence the two spaces before the 6; the
    // next row covers a day that fills both places.
    QTest::newRow("asctime form") << "Sun Nov  6 08:49:37 1994" << sample;
    QTest::newRow("asctime, two-digit day")
        << "Thu Nov 16 08:49:37 1994" << QDateTime(QDate(1994, 11, 16), QTime(8, 49, 37), Qt::UTC);
    QTest::newRow("surrounding space") << "  Mon, 06 May 2024 12:00:00 GMT " << kNow;
    // With the clock fixed in 2024, the year 24 is read as 2024, while 94 in the RFC 850 row above
    // is read as 1994.
    QTest::newRow("two-digit year of this century") << "Monday, 06-May-24 12:00:00 GMT" << kNow;
    QTest::newRow("not a date") << "yesterday" << QDateTime();
    // Another zone is refused, not converted to UTC.
    QTest::newRow("not GMT") << "Mon, 06 May 2024 12:00:00 CET" << QDateTime();
    QTest::newRow("no such month") << "Mon, 06 Foo 2024 12:00:00 GMT" << QDateTime();
    // The text has the right shape but names no real day; it must not roll over into March.
    QTest::newRow("no such day") << "Fri, 31 Feb 2024 12:00:00 GMT" << QDateTime();
    QTest::newRow("no such hour") << "Mon, 06 May 2024 25:00:00 GMT" << QDateTime();
    QTest::newRow("ISO form is not HTTP") << "2024-05-06T12:00:00Z" << QDateTime();
}

void TestClockCheck::httpDates() {
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);

    AppClock::TestOverride clock(kNow);
    const std::optional<QDateTime> parsed = parseHttpDate(text);
    // The validity of the expected date doubles as the answer to whether the text should parse at
    // all, so no extra column is needed.
    QCOMPARE(parsed.has_value(), expected.isValid());
    if (parsed)
        QCOMPARE(*parsed, expected);
}

void TestClockCheck::skewFromDateHeader_data() {
    QTest::addColumn<QString>("header");
    QTest::addColumn<std::optional<ClockSkew>>("expected");

    QTest::newRow("equal to the local time") << "Mon, 06 May 2024 12:00:00 GMT" << skew(0ms);
    // The skew is the local time minus the server's: 12:00 less 11:00 gives plus one hour. In the
    // next row 12:00:00 less 12:00:31 gives minus 31 seconds.
    QTest::newRow("server behind: this computer is ahead") << "Mon, 06 May 2024 11:00:00 GMT" << skew(1h);
    QTest::newRow("server ahead: this computer is behind") << "Mon, 06 May 2024 12:00:31 GMT" << skew(-31s);
    // A null and an empty header both give no skew, which is not the same as a skew of zero.
    QTest::newRow("no header") << QString() << std::optional<ClockSkew>();
    QTest::newRow("empty header") << "" << std::optional<ClockSkew>();
    QTest::newRow("unreadable header") << "soon" << std::optional<ClockSkew>();
}

void TestClockCheck::skewFromDateHeader() {
    QFETCH(QString, header);
    QFETCH(std::optional<ClockSkew>, expected);

    AppClock::TestOverride clock(kNow);
    // The leading colons are needed: inside this method the plain name means the test method
    // itself.
    QCOMPARE(::skewFromDateHeader(header), expected);
}

void TestClockCheck::storedSkewIsReplaced_data() {
    QTest::addColumn<std::optional<ClockSkew>>("stored");
    QTest::addColumn<ClockSkew>("measured");
    QTest::addColumn<bool>("replaces");

    // With nothing stored any measurement is taken, even one of zero.
    QTest::newRow("nothing stored") << std::optional<ClockSkew>() << ClockSkew(0ms) << true;
    QTest::newRow("10 s apart keeps") << skew(5s) << ClockSkew(15s) << false;
    // The limit itself still keeps the old value: 0 and -30 are 30 seconds apart, and only a
    // larger distance replaces it.
    QTest::newRow("exactly 30 s apart keeps") << skew(0s) << ClockSkew(-30s) << false;
    QTest::newRow("31 s apart replaces") << skew(0s) << ClockSkew(31s) << true;
    // The distance is counted across zero: from 10 to -21 is 31 seconds.
    QTest::newRow("31 s the other way replaces") << skew(10s) << ClockSkew(-21s) << true;
}

void TestClockCheck::storedSkewIsReplaced() {
    QFETCH(std::optional<ClockSkew>, stored);
    QFETCH(ClockSkew, measured);
    QFETCH(bool, replaces);

    QCOMPARE(replacesStoredSkew(stored, measured), replaces);
}

void TestClockCheck::describeSkew_data() {
    QTest::addColumn<ClockSkew>("skew");
    QTest::addColumn<QString>("words");

    constexpr auto day = 24h;
    // The sign is dropped, as the words give only the size, and the unit is cut to whole numbers:
    // 26 hours hold one full day.
    QTest::newRow("minus 26 hours") << ClockSkew(-26h) << "1 day";
    QTest::newRow("90 minutes") << ClockSkew(90min) << "1 hour";
    QTest::newRow("1 minute") << ClockSkew(1min) << "1 minute";
    QTest::newRow("under a minute") << ClockSkew(59s) << "0 minutes";
    QTest::newRow("3 hours") << ClockSkew(3h + 59min) << "3 hours";
    // The 23 hours are cut off, which leaves 364 days, one short of the change to years.
    QTest::newRow("364 days") << ClockSkew(364 * day + 23h) << "364 days";
    QTest::newRow("365 days") << ClockSkew(365 * day) << "1 year";
    QTest::newRow("400 days") << ClockSkew(400 * day) << "1 year";
    QTest::newRow("547 days") << ClockSkew(547 * day) << "1 year";
    // Years are rounded to the nearest, unlike the smaller units: 547 / 365 is 1.499 and gives 1,
    // while 548 / 365 is 1.501 and gives 2.
    QTest::newRow("548 days rounds up") << ClockSkew(548 * day) << "2 years";
    QTest::newRow("behind by 3 years") << ClockSkew(-3 * 365 * day) << "3 years";
}

void TestClockCheck::describeSkew() {
    QFETCH(ClockSkew, skew);
    QFETCH(QString, words);

    QCOMPARE(::describeSkew(skew), words);
}

// No message is expected for an unknown skew or for one under five minutes, in either direction.
void TestClockCheck::clockMessage_data() {
    QTest::addColumn<std::optional<ClockSkew>>("skew");
    QTest::addColumn<std::optional<QString>>("message");

    const QString tail = QStringLiteral(
        ". Secure connections fail until it is right - set the date and time in Windows, then try again.");
    // Puts the fixed beginning and end around the part that differs, so each row states only the
    // amount and the direction.
    const auto text = [&](const char* middle) {
        return std::optional<QString>(QStringLiteral("This computer's clock is ") +
                                      QString::fromUtf8(middle) + tail);
    };
    QTest::newRow("none") << std::optional<ClockSkew>() << std::optional<QString>();
    QTest::newRow("zero") << skew(0ms) << std::optional<QString>();
    // One second below the limit stays silent; the rows with exactly five minutes do give a
    // message.
    QTest::newRow("4:59 ahead") << skew(4min + 59s) << std::optional<QString>();
    QTest::newRow("4:59 behind") << skew(-(4min + 59s)) << std::optional<QString>();
    QTest::newRow("5 minutes ahead") << skew(5min) << text("5 minutes ahead");
    QTest::newRow("5 minutes behind") << skew(-5min) << text("5 minutes behind");
    QTest::newRow("26 hours behind") << skew(-26h) << text("1 day behind");
    QTest::newRow("2 years ahead") << skew(548 * 24h) << text("2 years ahead");
}

void TestClockCheck::clockMessage() {
    QFETCH(std::optional<ClockSkew>, skew);
    QFETCH(std::optional<QString>, message);

    QCOMPARE(::clockMessage(skew), message);
}

KELVANE_TEST_GUILESS_MAIN(TestClockCheck)
#include "test_clock_check.moc"
