// ctest-label: unit
#include "core/file_log/file_log.h"
#include "core/json_read/json_read.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>
#include "support/test_main.h"

namespace {

// Values go through the real parser so that what the server sends is what is read.
QJsonValue parsed(const QByteArray& json) {
    // A field missing from its object is not the same as JSON null, so it becomes an Undefined
    // value. Without this return the text would be "[]" and first() would be called on an empty
    // array.
    if (json.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    // fromJson takes an object or a list at the top level, not a bare value. The brackets turn 42
    // into [42], and first() takes the 42 out again.
    const QJsonDocument document = QJsonDocument::fromJson("[" + json + "]");
    // Malformed JSON gives a null document, so a mistyped row stops here in builds where Q_ASSERT
    // is active.
    Q_ASSERT(document.isArray());
    return document.array().first();
}

// An empty optional becomes an invalid QVariant, so one QCOMPARE can tell "no value" from a value
// such as "" or 0.
QVariant orNone(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant();
}
QVariant orNone(const std::optional<qint64>& value) {
    return value ? QVariant(*value) : QVariant();
}
QVariant orNone(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant();
}

// Equals what orNone returns for an empty optional; rows use it where an OrNull reader must give
// nothing.
const QVariant none;

// A record whose parser can fail in two ways, so that parseEach can be tested with a
// std::exception and with something else thrown.
struct Dish {
    QString name;
    double price = 0;

    static Dish fromJson(const QJsonObject& json) {
        // This looks for the key, not for a usable value: {"name": null} passes and reads as an
        // empty name.
        if (!json.contains(u"name"))
            throw std::runtime_error("no name");
        // An int does not derive from std::exception, so a handler for that type alone would let
        // it through.
        if (json.value(u"name").toString() == u"odd")
            throw 42;
        // The price may be missing: the value is then Undefined and asDouble gives 0, so {"name":
        // "Tea"} is a good record.
        return {asStr(json.value(u"name")), asDouble(json.value(u"price"))};
    }
};

} // namespace

// Qt Test runs a slot once for each row made by the slot of the same name ending in _data. QFETCH
// finds a column by its name, so the variable name and type there must match the addColumn call.
class TestJsonRead : public QObject {
    Q_OBJECT

private slots:
    void readers_data();
    void readers();
    void plainText_data();
    void plainText();
    void containers_data();
    void containers();
    void localTime_data();
    void localTime();
    void parseEach_data();
    void parseEach();
};

// A row holds one JSON value and what the text, whole number and floating point readers must make
// of it. A reader without a fallback gives "" or 0 when it finds nothing; the OrNull columns show
// whether there was a value at all.
void TestJsonRead::readers_data() {
    QTest::addColumn<QByteArray>("json"); // empty: the field is absent
    QTest::addColumn<QString>("str");
    QTest::addColumn<QVariant>("strOrNull");
    QTest::addColumn<qint64>("integer");
    QTest::addColumn<qint64>("integerOrFallback"); // asInt with the fallback -1
    QTest::addColumn<QVariant>("integerOrNull");
    QTest::addColumn<double>("number");
    QTest::addColumn<QVariant>("numberOrNull");

    // Row data must have exactly the type of its column. A plain -1 or 0 is an int and does not
    // fit a qint64 column, hence this typed constant and the LL endings below.
    const qint64 fb = -1;
    QTest::newRow("absent") << QByteArray() << "" << none << 0LL << fb << none << 0.0 << none;
    QTest::newRow("null") << QByteArray("null") << "" << none << 0LL << fb << none << 0.0 << none;
    QTest::newRow("text") << QByteArray("\"hello\"") << "hello" << QVariant("hello") << 0LL << fb << none
                          << 0.0 << none;
    // Empty text is a value for the text readers, so no fallback is used there, but it holds no
    // number and asInt falls back to -1.
    QTest::newRow("empty text") << QByteArray("\"\"") << "" << QVariant("") << 0LL << fb << none << 0.0
                                << none;
    // The blanks stay in the text but do not stop the number readers.
    QTest::newRow("text with blanks") << QByteArray("\" 12 \"") << " 12 " << QVariant(" 12 ") << 12LL << 12LL
                                      << QVariant(12LL) << 12.0 << QVariant(12.0);
    QTest::newRow("text with sign") << QByteArray("\"+12\"") << "+12" << QVariant("+12") << 12LL << 12LL
                                    << QVariant(12LL) << 12.0 << QVariant(12.0);
    // The fraction is cut off, not rounded: 12.9 gives 12. The next row shows that the cut goes
    // toward zero, as rounding down would turn -12.9 into -13.
    QTest::newRow("decimal text") << QByteArray("\"12.9\"") << "12.9" << QVariant("12.9") << 12LL << 12LL
                                  << QVariant(12LL) << 12.9 << QVariant(12.9);
    QTest::newRow("negative decimal text") << QByteArray("\"-12.9\"") << "-12.9" << QVariant("-12.9") << -12LL
                                           << -12LL << QVariant(-12LL) << -12.9 << QVariant(-12.9);
    QTest::newRow("half text") << QByteArray("\"7.5\"") << "7.5" << QVariant("7.5") << 7LL << 7LL
                               << QVariant(7LL) << 7.5 << QVariant(7.5);
    // The whole part is 0, and that counts as a number read: asInt with the fallback -1 gives 0
    // here, not -1.
    QTest::newRow("point first") << QByteArray("\".5\"") << ".5" << QVariant(".5") << 0LL << 0LL
                                 << QVariant(0LL) << 0.5 << QVariant(0.5);
    QTest::newRow("exponent text") << QByteArray("\"2e3\"") << "2e3" << QVariant("2e3") << 2000LL << 2000LL
                                   << QVariant(2000LL) << 2000.0 << QVariant(2000.0);
    // A comma is not taken as a decimal point, and the text is refused as a whole instead of being
    // read as 1.
    QTest::newRow("comma decimal") << QByteArray("\"1,5\"") << "1,5" << QVariant("1,5") << 0LL << fb << none
                                   << 0.0 << none;
    // The number must fill the whole text; the leading 12 is not picked out.
    QTest::newRow("trailing letters")
        << QByteArray("\"12abc\"") << "12abc" << QVariant("12abc") << 0LL << fb << none << 0.0 << none;
    QTest::newRow("hex text") << QByteArray("\"0x10\"") << "0x10" << QVariant("0x10") << 0LL << fb << none
                              << 0.0 << none;
    // Results that are not finite count as no number, so these words give the fallback in the
    // floating point readers as well.
    QTest::newRow("NaN text") << QByteArray("\"NaN\"") << "NaN" << QVariant("NaN") << 0LL << fb << none << 0.0
                              << none;
    QTest::newRow("infinity text") << QByteArray("\"-Infinity\"") << "-Infinity" << QVariant("-Infinity")
                                   << 0LL << fb << none << 0.0 << none;
    // The largest double is about 1.8e308, so 1e400 does not fit and is refused. The next row goes
    // the other way: 1e-400 is too small for a double, becomes 0, and still counts as a number
    // read.
    QTest::newRow("overflowing text")
        << QByteArray("\"1e400\"") << "1e400" << QVariant("1e400") << 0LL << fb << none << 0.0 << none;
    QTest::newRow("underflowing text") << QByteArray("\"1e-400\"") << "1e-400" << QVariant("1e-400") << 0LL
                                       << 0LL << QVariant(0LL) << 0.0 << QVariant(0.0);
    QTest::newRow("integer") << QByteArray("42") << "42" << QVariant("42") << 42LL << 42LL << QVariant(42LL)
                             << 42.0 << QVariant(42.0);
    QTest::newRow("fraction") << QByteArray("12.9") << "12.9" << QVariant("12.9") << 12LL << 12LL
                              << QVariant(12LL) << 12.9 << QVariant(12.9);
    QTest::newRow("negative fraction") << QByteArray("-12.9") << "-12.9" << QVariant("-12.9") << -12LL
                                       << -12LL << QVariant(-12LL) << -12.9 << QVariant(-12.9);
    // The text must be the short form 0.1, not the longer digits of the nearest double.
    QTest::newRow("small fraction") << QByteArray("0.1") << "0.1" << QVariant("0.1") << 0LL << 0LL
                                    << QVariant(0LL) << 0.1 << QVariant(0.1);
    // A boolean has a text form but is not a number: true does not become 1.
    QTest::newRow("true") << QByteArray("true") << "true" << QVariant("true") << 0LL << fb << none << 0.0
                          << none;
    QTest::newRow("false") << QByteArray("false") << "false" << QVariant("false") << 0LL << fb << none << 0.0
                           << none;
    // Objects and lists read as text come out as compact JSON, so the blank after the colon is
    // gone.
    QTest::newRow("object") << QByteArray("{\"a\": 1}") << "{\"a\":1}" << QVariant("{\"a\":1}") << 0LL << fb
                            << none << 0.0 << none;
    QTest::newRow("list") << QByteArray("[1, 2]") << "[1,2]" << QVariant("[1,2]") << 0LL << fb << none << 0.0
                          << none;
    // Above 2^53, which is 9007199254740992, a double cannot hold all whole numbers. The text and
    // integer readers must keep the final 3, so they cannot go through a double; asDouble gives
    // the neighbour ending in 2.
    QTest::newRow("id above 2^53") << QByteArray("9007199254740993") << "9007199254740993"
                                   << QVariant("9007199254740993") << 9007199254740993LL << 9007199254740993LL
                                   << QVariant(9007199254740993LL) << 9007199254740992.0
                                   << QVariant(9007199254740992.0);
    QTest::newRow("id text above 2^53")
        << QByteArray("\"9007199254740993\"") << "9007199254740993" << QVariant("9007199254740993")
        << 9007199254740993LL << 9007199254740993LL << QVariant(9007199254740993LL) << 9007199254740992.0
        << QVariant(9007199254740992.0);
    // This is 2^63 - 1, the top of the qint64 range. As a double it rounds to 2^63, and the
    // expected literal rounds the same way.
    QTest::newRow("largest 64-bit") << QByteArray("9223372036854775807") << "9223372036854775807"
                                    << QVariant("9223372036854775807") << 9223372036854775807LL
                                    << 9223372036854775807LL << QVariant(9223372036854775807LL)
                                    << 9223372036854775807.0 << QVariant(9223372036854775807.0);
    // 2^64 does not fit a qint64, so the integer readers find nothing; they neither wrap around
    // nor stop at the largest value. The text form of such a number ends in ".0".
    QTest::newRow("beyond 64 bits") << QByteArray("18446744073709551616") << "18446744073709551616.0"
                                    << QVariant("18446744073709551616.0") << 0LL << fb << none
                                    << 18446744073709551616.0 << QVariant(18446744073709551616.0);
    // Sent as text, the digits stay as they are, with no ".0" added. The nearest double is 1e20.
    QTest::newRow("text beyond 64 bits")
        << QByteArray("\"99999999999999999999\"") << "99999999999999999999"
        << QVariant("99999999999999999999") << 0LL << fb << none << 1e20 << QVariant(1e20);
}

void TestJsonRead::readers() {
    QFETCH(QByteArray, json);
    QFETCH(QString, str);
    QFETCH(QVariant, strOrNull);
    QFETCH(qint64, integer);
    QFETCH(qint64, integerOrFallback);
    QFETCH(QVariant, integerOrNull);
    QFETCH(double, number);
    QFETCH(QVariant, numberOrNull);

    const QJsonValue value = parsed(json);
    QCOMPARE(asStr(value), str);
    // The text fallback has no column of its own. It is expected exactly where strOrNull is none,
    // so "absent" gives "fallback" while "empty text" still gives "".
    QCOMPARE(asStr(value, u"fallback"_qs), strOrNull.isValid() ? str : u"fallback"_qs);
    QCOMPARE(orNone(asStrOrNull(value)), strOrNull);
    QCOMPARE(asInt(value), integer);
    QCOMPARE(asInt(value, -1), integerOrFallback);
    QCOMPARE(orNone(asIntOrNull(value)), integerOrNull);
    // QCOMPARE allows doubles a tiny relative difference, so this is not a check of the last bit.
    QCOMPARE(asDouble(value), number);
    QCOMPARE(orNone(asDoubleOrNull(value)), numberOrNull);
}

// Stricter than asStr: text and numbers pass, while booleans, objects and lists give the fallback
// instead of "true" or JSON text.
void TestJsonRead::plainText_data() {
    QTest::addColumn<QByteArray>("json"); // empty: the field is absent
    QTest::addColumn<QVariant>("text");   // none: the fallback

    QTest::newRow("absent") << QByteArray() << none;
    QTest::newRow("null") << QByteArray("null") << none;
    QTest::newRow("text") << QByteArray("\"Momo\"") << QVariant("Momo");
    QTest::newRow("empty text") << QByteArray("\"\"") << QVariant("");
    QTest::newRow("integer") << QByteArray("42") << QVariant("42");
    QTest::newRow("fraction") << QByteArray("12.9") << QVariant("12.9");
    QTest::newRow("true") << QByteArray("true") << none;
    QTest::newRow("object") << QByteArray("{\"n\": 1}") << none;
    // A list holding a single text is not unwrapped.
    QTest::newRow("list") << QByteArray("[\"Momo\"]") << none;
}

void TestJsonRead::plainText() {
    QFETCH(QByteArray, json);
    QFETCH(QVariant, text);

    const QJsonValue value = parsed(json);
    QCOMPARE(orNone(asPlainTextOrNull(value)), text);
    QCOMPARE(asPlainText(value), text.isValid() ? text.toString() : QString());
    QCOMPARE(asPlainText(value, u"fallback"_qs), text.isValid() ? text.toString() : u"fallback"_qs);
}

// A value of the wrong kind gives an empty container, so a caller can loop over the result without
// checking the kind first.
void TestJsonRead::containers_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QJsonObject>("map");
    QTest::addColumn<QJsonArray>("list");

    QTest::newRow("object") << QByteArray("{\"a\": 1}") << QJsonObject{{"a", 1}} << QJsonArray();
    QTest::newRow("list") << QByteArray("[1, \"b\"]") << QJsonObject() << QJsonArray{1, "b"};
    // Text that happens to hold JSON stays text; it is not parsed a second time.
    QTest::newRow("text") << QByteArray("\"{}\"") << QJsonObject() << QJsonArray();
    QTest::newRow("number") << QByteArray("3") << QJsonObject() << QJsonArray();
    QTest::newRow("null") << QByteArray("null") << QJsonObject() << QJsonArray();
    QTest::newRow("absent") << QByteArray() << QJsonObject() << QJsonArray();
}

void TestJsonRead::containers() {
    QFETCH(QByteArray, json);
    QFETCH(QJsonObject, map);
    QFETCH(QJsonArray, list);
    const QJsonValue value = parsed(json);
    QCOMPARE(asMap(value), map);
    QCOMPARE(asList(value), list);
}

void TestJsonRead::localTime_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QDateTime>("at"); // invalid: none

    // The expected times are in UTC, although the reader returns local time. QDateTime compares
    // moments, so the rows hold in whatever time zone the test runs.
    const QDateTime noon(QDate(2024, 5, 6), QTime(12, 0), Qt::UTC);
    QTest::newRow("with milliseconds") << QByteArray("\"2024-05-06T12:00:00.250Z\"") << noon.addMSecs(250);
    QTest::newRow("without milliseconds") << QByteArray("\"2024-05-06T12:00:00Z\"") << noon;
    // 17:45 at five hours and 45 minutes ahead of UTC is 12:00 UTC, the same moment as noon.
    QTest::newRow("with an offset") << QByteArray("\"2024-05-06T17:45:00+05:45\"") << noon;
    QTest::newRow("padded") << QByteArray("\" 2024-05-06T12:00:00Z \"") << noon;
    QTest::newRow("blank") << QByteArray("\"  \"") << QDateTime();
    QTest::newRow("not a time") << QByteArray("\"soon\"") << QDateTime();
    // A time is read from text; a number is refused and not taken as a count of seconds.
    QTest::newRow("a number") << QByteArray("1714996800") << QDateTime();
    QTest::newRow("null") << QByteArray("null") << QDateTime();
    QTest::newRow("absent") << QByteArray() << QDateTime();
}

void TestJsonRead::localTime() {
    QFETCH(QByteArray, json);
    QFETCH(QDateTime, at);
    const std::optional<QDateTime> read = asLocalTimeOrNull(parsed(json));
    QCOMPARE(read.has_value(), at.isValid());
    if (read) {
        QCOMPARE(*read, at);
        // The comparison above ignores the time spec, so a UTC result would pass it. This check
        // makes sure the time was converted to local.
        QCOMPARE(read->timeSpec(), Qt::LocalTime);
    }
}

// names lists the records that must come back, in order; logged lists the messages without the
// time and tag that parseEach puts in front of them.
void TestJsonRead::parseEach_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("logged");

    QTest::newRow("good records in order")
        << QByteArray(R"([{"name": "Soup", "price": 4.5}, {"name": "Tea"}])") << QStringList{"Soup", "Tea"}
        << QStringList();
    // Entries that are not objects, null and the empty list among them, leave no line in the log.
    QTest::newRow("non-objects skipped silently")
        << QByteArray(R"(["Soup", 3, null, [], {"name": "Tea"}])") << QStringList{"Tea"} << QStringList();
    QTest::newRow("refused record logged and left out")
        << QByteArray(R"([{"name": "Soup"}, "text", {"price": 2}])") << QStringList{"Soup"}
        << QStringList{"skipped a bad Dish: no name"};
    // The thrown int costs just its own record: Tea, which comes after it, is still read.
    QTest::newRow("failure of unknown kind")
        << QByteArray(R"([{"name": "odd"}, {"name": "Tea"}])") << QStringList{"Tea"}
        << QStringList{"skipped a bad Dish: unknown error"};
    // Two equal messages are expected, so repeated failures are not merged into one line.
    QTest::newRow("every record refused")
        << QByteArray(R"([{}, {"price": 1}])") << QStringList()
        << QStringList{"skipped a bad Dish: no name", "skipped a bad Dish: no name"};
    // A single object is not treated as a list of one.
    QTest::newRow("not a list") << QByteArray(R"({"name": "Soup"})") << QStringList() << QStringList();
    QTest::newRow("absent") << QByteArray() << QStringList() << QStringList();
}

void TestJsonRead::parseEach() {
    QFETCH(QByteArray, json);
    QFETCH(QStringList, names);
    QFETCH(QStringList, logged);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The lambda refers to the local folder, so it can be used only while this function runs.
    FileLog::setFolderResolver([&folder] { return folder.path(); });
    // With the clock held still, the time at the start of a log line is known and whole lines can
    // be compared.
    FileLog::setClock([] { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)); });
    FileLog::restartRun();

    // The leading :: is needed: inside this class the plain name finds the slot parseEach, which
    // hides the template.
    const QList<Dish> dishes = ::parseEach<Dish>(parsed(json), &Dish::fromJson, u"Dish");
    QStringList read;
    for (const Dish& dish : dishes)
        read += dish.name;
    QCOMPARE(read, names);

    // The messages are read back from disk, so the log is flushed first.
    FileLog::flush();
    QStringList lines;
    QFile file(FileLog::path().value());
    // If the file cannot be opened, lines stays empty, which is what a row without messages
    // expects.
    if (file.open(QIODevice::ReadOnly)) {
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            // The fixed date picks out the stamped lines and drops others, such as the empty piece
            // after the last line break.
            if (line.startsWith(u"2024-05-06"))
                lines += line;
        }
    }
    QStringList expected;
    for (const QString& message : logged)
        expected += "2024-05-06 07:08:09  parse   " + message;
    QCOMPARE(lines, expected);

    FileLog::setFolderResolver({});
    FileLog::setClock({});
}

KELVANE_TEST_GUILESS_MAIN(TestJsonRead)
#include "test_json_read.moc"
