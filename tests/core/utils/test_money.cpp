// ctest-label: unit
#include "core/utils/money.h"

#include <QTest>

#include <cmath>
#include <limits>
#include "support/test_main.h"

namespace {

// QCOMPARE on doubles is fuzzy; money rules must be exact to the last bit.
QByteArray exactText(double value) {
    // Seventeen significant digits tell any two doubles apart, so a result one bit off gives
    // another text and fails the compare.
    return QByteArray::number(value, 'g', 17);
}

} // namespace

// Each rule is a pair: the _data slot fills a table and Qt Test runs the slot of the same name
// once per row. Two slots share their names with the free functions they test, which is why those
// calls are written with a leading "::".
class TestMoney : public QObject {
    Q_OBJECT

private slots:
    void formatMoney_data();
    void formatMoney();
    void moneyRules_data();
    void moneyRules();
    void zeroTolerance_data();
    void zeroTolerance();
    void amountInWords_data();
    void amountInWords();
};

void TestMoney::formatMoney_data() {
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero") << 0.0 << QString() << "0.00";
    QTest::newRow("one decimal") << 1234.5 << QString() << "1,234.50";
    QTest::newRow("millions, third decimal dropped") << 1234567.891 << QString() << "1,234,567.89";
    QTest::newRow("no separator below a thousand") << 999.0 << QString() << "999.00";
    QTest::newRow("separator at a thousand") << 1000.0 << QString() << "1,000.00";
    QTest::newRow("six digits") << 100000.0 << QString() << "100,000.00";
    // 0.125 is exact in binary, so this is a true tie: 12.5 cents go to 13. The next two rows only
    // look like ties. 1.005 is stored just below and its product with 100 stays below 100.5, while
    // the product of 0.015 comes out as exactly 1.5 and goes up to 2 cents.
    QTest::newRow("exact half rounds away from zero") << 0.125 << QString() << "0.13";
    QTest::newRow("stored just below half") << 1.005 << QString() << "1.00";
    QTest::newRow("stored below, product rounds to half") << 0.015 << QString() << "0.02";
    // Rounding has to come before grouping: the separator belongs to 1,000.00, not to the 999 that
    // the amount starts with.
    QTest::newRow("carry into whole part") << 999.995 << QString() << "1,000.00";
    QTest::newRow("carry across a group") << 999999.999 << QString() << "1,000,000.00";
    QTest::newRow("negative") << -0.5 << QString() << "-0.50";
    QTest::newRow("negative thousands") << -1234567.891 << QString() << "-1,234,567.89";
    // The sign comes from the amount, not from the rounded digits, so -0.001 keeps its minus. -0.0
    // does not compare below zero and has none.
    QTest::newRow("negative that shows as zero") << -0.001 << QString() << "-0.00";
    QTest::newRow("negative zero is not negative") << -0.0 << QString() << "0.00";
    QTest::newRow("currency in front") << 12.0 << "USD"
                                       << "USD 12.00";
    QTest::newRow("currency before the sign") << -1234.5 << "USD"
                                              << "USD -1,234.50";
    QTest::newRow("currency on a tiny negative") << -0.001 << "EUR"
                                                 << "EUR -0.00";
    // The nearest double is about 123456789012.3450012, above the half, so the cents go up to 35.
    QTest::newRow("large with cents") << 123456789012.345 << QString() << "123,456,789,012.35";
    QTest::newRow("10^15") << 1e15 << QString() << "1,000,000,000,000,000.00";
    QTest::newRow("beyond 64 bits") << 1e20 << QString() << "100,000,000,000,000,000,000.00";
    // One more than the largest unsigned 64-bit integer, so the whole part cannot pass through an
    // integer type on its way to text.
    QTest::newRow("2^64 exact") << 18446744073709551616.0 << QString() << "18,446,744,073,709,551,616.00";
    // Multiplying this amount by 100 overflows to infinity, so the row fails for any way of
    // rounding that scales every amount to cents first. All 309 digits are compared.
    QTest::newRow("largest double")
        << std::numeric_limits<double>::max() << QString()
        << "179,769,313,486,231,570,814,527,423,731,704,356,798,070,567,525,844,996,598,917,476,803,157,260,"
           "780,028,538,760,589,558,632,766,878,171,540,458,953,514,382,464,234,321,326,889,464,182,768,467,"
           "546,703,537,516,986,049,910,576,551,282,076,245,490,090,389,328,944,075,868,508,455,133,942,304,"
           "583,236,903,222,948,165,808,559,332,123,348,274,797,826,204,144,723,168,738,177,180,919,299,881,"
           "250,404,026,184,124,858,368.00";
    QTest::newRow("not a number is not shown as an amount")
        << std::numeric_limits<double>::quiet_NaN() << QString() << "NaN";
    QTest::newRow("infinity") << -std::numeric_limits<double>::infinity() << "USD"
                              << "USD -Infinity";
}

void TestMoney::formatMoney() {
    QFETCH(double, amount);
    QFETCH(QString, currency);
    QFETCH(QString, expected);
    // Without the "::" the name would find this slot, which takes no arguments, and the call would
    // not compile.
    QCOMPARE(::formatMoney(amount, currency), expected);
}

void TestMoney::moneyRules_data() {
    QTest::addColumn<double>("amount");
    QTest::addColumn<double>("cents");
    QTest::addColumn<double>("fixed");

    // Cent rounding rounds the double product; fixing rounds the stored value. They part where the
    // product lands on a half that the stored value does not reach.
    QTest::newRow("2.675") << 2.675 << 2.68 << 2.67;
    QTest::newRow("1.005") << 1.005 << 1.00 << 1.00;
    QTest::newRow("1.115") << 1.115 << 1.12 << 1.11;
    QTest::newRow("0.015") << 0.015 << 0.02 << 0.01;
    QTest::newRow("0.285") << 0.285 << 0.28 << 0.28;
    QTest::newRow("8.345 stored above") << 8.345 << 8.35 << 8.35;
    QTest::newRow("exact half 0.125") << 0.125 << 0.13 << 0.13;
    // Halving is exact in binary, so this is half of the stored 10.01, a little under 5.005. The
    // two rules part here as they do for 2.675.
    QTest::newRow("half of 10.01") << 10.01 / 2 << 5.01 << 5.00;
    QTest::newRow("0.005") << 0.005 << 0.01 << 0.01;
    QTest::newRow("0.0049") << 0.0049 << 0.0 << 0.0;
    QTest::newRow("negative 2.675") << -2.675 << -2.68 << -2.67;
    QTest::newRow("negative exact half") << -0.125 << -0.13 << -0.13;
    // The subtraction leaves about -0.010000000000005. Both rules have to return the very double
    // that -0.01 is stored as, without that tail.
    QTest::newRow("change of a cent") << 99.99 - 100 << -0.01 << -0.01;
    QTest::newRow("tiny") << 1e-20 << 0.0 << 0.0;
    QTest::newRow("large exact half") << 123456789.125 << 123456789.13 << 123456789.13;
    QTest::newRow("whole") << 42.0 << 42.0 << 42.0;
    QTest::newRow("zero") << 0.0 << 0.0 << 0.0;
}

void TestMoney::moneyRules() {
    QFETCH(double, amount);
    QFETCH(double, cents);
    QFETCH(double, fixed);
    QCOMPARE(exactText(roundToCents(amount)), exactText(cents));
    QCOMPARE(exactText(fixToTwoDecimals(amount)), exactText(fixed));
}

// Exactly one of the three flags is true in each row. The zero band includes its ends: 0.005 and
// -0.005 count as zero, 0.0051 and -0.0051 do not.
void TestMoney::zeroTolerance_data() {
    QTest::addColumn<double>("amount");
    QTest::addColumn<bool>("zero");
    QTest::addColumn<bool>("above");
    QTest::addColumn<bool>("below");

    QTest::newRow("zero") << 0.0 << true << false << false;
    QTest::newRow("half a cent") << 0.005 << true << false << false;
    QTest::newRow("just over half a cent") << 0.0051 << false << true << false;
    QTest::newRow("minus half a cent") << -0.005 << true << false << false;
    QTest::newRow("just under minus half a cent") << -0.0051 << false << false << true;
    QTest::newRow("a cent due") << 0.01 << false << true << false;
    QTest::newRow("a cent change") << 99.99 - 100 << false << false << true;
}

void TestMoney::zeroTolerance() {
    QFETCH(double, amount);
    QFETCH(bool, zero);
    QFETCH(bool, above);
    QFETCH(bool, below);
    QCOMPARE(isZeroMoney(amount), zero);
    QCOMPARE(isMoneyAboveZero(amount), above);
    QCOMPARE(isMoneyBelowZero(amount), below);
}

void TestMoney::amountInWords_data() {
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("expected");

    QTest::newRow("thousands and cents") << 1234.5 << "One thousand two hundred thirty-four and 50/100 only";
    QTest::newRow("zero") << 0.0 << "Zero only";
    QTest::newRow("cents below ten") << 105.07 << "One hundred five and 07/100 only";
    QTest::newRow("negative") << -20.0 << "Minus twenty only";
    QTest::newRow("cents only") << 0.4 << "Zero and 40/100 only";
    QTest::newRow("one million") << 1000000.0 << "One million only";
    QTest::newRow("hyphenated") << 21.99 << "Twenty-one and 99/100 only";
    // Words follow the rule of roundToCents: 0.005 becomes one cent, and 1.005 stays at 100 cents,
    // so no cents are named.
    QTest::newRow("half a cent rounds up") << 0.005 << "Zero and 01/100 only";
    QTest::newRow("stored just below a half cent") << 1.005 << "One only";
    // 0.995 times 100 comes out as 99.5 and goes up to 100 cents, which must become a whole one
    // and not "100/100".
    QTest::newRow("cents carry into the whole") << 0.995 << "One only";
    QTest::newRow("no and inside a number") << 1000001.0 << "One million one only";
    QTest::newRow("skipped hundreds") << 2050.0 << "Two thousand fifty only";
    QTest::newRow("teens") << 115.0 << "One hundred fifteen only";
    QTest::newRow("round tens") << 90.0 << "Ninety only";
    QTest::newRow("hundred thousand") << 100000.0 << "One hundred thousand only";
    QTest::newRow("billion") << 1e9 << "One billion only";
    // Scaled to cents this would be 99999999999999900, which a double cannot hold; the nearest one
    // ends in 904 and would add 4 cents that are not there.
    QTest::newRow("largest in words, no stray cents")
        << 999999999999999.0
        << "Nine hundred ninety-nine trillion nine hundred ninety-nine billion nine hundred ninety-nine "
           "million nine hundred ninety-nine thousand nine hundred ninety-nine only";
    // From 10^15 on the whole part is written in plain digits, without separators; the amount one
    // below it is still spelled out.
    QTest::newRow("10^15 in digits") << 1e15 << "1000000000000000 only";
    QTest::newRow("negative in digits") << -1e15 << "Minus 1000000000000000 only";
    // As in formatMoney, the minus follows the amount even when it rounds to nothing.
    QTest::newRow("tiny negative") << -0.001 << "Minus zero only";
}

void TestMoney::amountInWords() {
    QFETCH(double, amount);
    QFETCH(QString, expected);
    QCOMPARE(::amountInWords(amount), expected);
}

KELVANE_TEST_GUILESS_MAIN(TestMoney)
#include "test_money.moc"
