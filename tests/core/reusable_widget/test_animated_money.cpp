// ctest-label: widget
#include "core/reusable_widget/animated_money.h"
#include "core/theme/app_fonts.h"
#include "core/utils/money.h"

#include <QTest>
#include <QVariantAnimation>

#include <cmath>
#include "support/test_main.h"

using namespace std::chrono_literals;

namespace {

// Finds the animation among the widget's child objects, and gives null if there is none.
QVariantAnimation* rollOf(AnimatedMoney& money) {
    return money.findChild<QVariantAnimation*>();
}

// Holds the roll at a point of its duration.
void holdAt(AnimatedMoney& money, int ms) {
    QVariantAnimation* roll = rollOf(money);
    // Paused first, so that the running clock cannot move the figure between setting the time and
    // checking it.
    roll->pause();
    roll->setCurrentTime(ms);
}

} // namespace

// A shown widget rolls to a new value, while the first value and a change made while hidden appear
// at once. The roll tests set the animation's time by hand through holdAt, so the figures they
// compare do not depend on the speed of the machine.
class TestAnimatedMoney : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppFonts::load(); }

    void showsWhatFormatMoneyPrints_data();
    void showsWhatFormatMoneyPrints();
    void rollsFromTheOldFigureToTheNew_data();
    void rollsFromTheOldFigureToTheNew();
    void newValueMidRollRollsOnFromWhereItStands();
    void sizesItselfToTheFigure();
};

void TestAnimatedMoney::showsWhatFormatMoneyPrints_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bare figure") << 1234.5 << QString() << "1,234.50";
    QTest::newRow("currency and one space") << 1234.5 << "USD"
                                            << "USD 1,234.50";
    QTest::newRow("zero") << 0.0 << QString() << "0.00";
    QTest::newRow("millions") << 1234567.891 << QString() << "1,234,567.89";
    QTest::newRow("negative") << -5.0 << "Rs"
                              << "Rs -5.00";
    // A double cannot hold 2.675 exactly. The expected text comes from formatMoney itself, so the
    // widget must agree with it, here and for the NaN below.
    QTest::newRow("half a cent rounds up") << 2.675 << QString() << formatMoney(2.675);
    QTest::newRow("not a number") << std::nan("") << QString() << formatMoney(std::nan(""));
}

void TestAnimatedMoney::showsWhatFormatMoneyPrints() {
    QFETCH(double, value);
    QFETCH(QString, currency);
    QFETCH(QString, expected);
    AnimatedMoney money(value, currency, 700ms);
    money.show();
    // text() is the figure being rolled to and shownText() the one on show now; without a roll
    // they are equal.
    QCOMPARE(money.text(), expected);
    QCOMPARE(money.shownText(), expected);
    QVERIFY(!money.isRolling()); // the first value does not roll
    QVERIFY(!money.grab().isNull());
}

// The pairs change the length or the sign of the figure: 999.00 to 1,000.00 gains a digit and a
// comma, and 5.00 to -12.50 gains a minus.
void TestAnimatedMoney::rollsFromTheOldFigureToTheNew_data() {
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::newRow("up, a digit more") << 999.0 << 1000.0;
    QTest::newRow("down, a digit less") << 1000.0 << 999.99;
    QTest::newRow("up through the nines") << 19.99 << 20.05;
    QTest::newRow("to zero") << 1234.5 << 0.0;
    QTest::newRow("below zero") << 5.0 << -12.5;
}

void TestAnimatedMoney::rollsFromTheOldFigureToTheNew() {
    QFETCH(double, from);
    QFETCH(double, to);
    AnimatedMoney money(from, QStringLiteral("USD"), 400ms);
    money.resize(money.sizeHint());
    money.show();
    money.setValue(to);
    QVERIFY(money.isRolling());
    // text() gives the new figure as soon as it is set, while the roll still starts from the old
    // one.
    QCOMPARE(money.text(), formatMoney(to, "USD"));

    holdAt(money, 0);
    QCOMPARE(money.shownText(), formatMoney(from, "USD"));
    // Halfway through the 400 ms. The figure in between is not compared, just painted.
    holdAt(money, 200);
    QVERIFY(!money.grab().isNull()); // paints mid-roll
    holdAt(money, 400);
    QCOMPARE(money.shownText(), formatMoney(to, "USD"));

    rollOf(money)->resume();
    QTRY_VERIFY(!money.isRolling());
    QCOMPARE(money.shownText(), formatMoney(to, "USD"));
}

void TestAnimatedMoney::newValueMidRollRollsOnFromWhereItStands() {
    AnimatedMoney money(0, QString(), 700ms);
    money.show();
    money.setValue(100);
    holdAt(money, 700); // eased to the end: the figure stands at 100.00
    money.setValue(50);
    // The start of the second roll must show 100.00, where the first one stood; a roll from the
    // first value would show 0.00.
    holdAt(money, 0);
    QCOMPARE(money.shownText(), QStringLiteral("100.00"));
    rollOf(money)->resume();
    QTRY_COMPARE(money.shownText(), QStringLiteral("50.00"));
}

void TestAnimatedMoney::sizesItselfToTheFigure() {
    AnimatedMoney money(9.5, QString(), 700ms);
    // Set before measuring, because the size hint depends on the font.
    money.setFont(AppFonts::text(22, QFont::ExtraBold));
    const int small = money.sizeHint().width();
    money.setValue(98765.43); // hidden: shows at once
    QVERIFY(!money.isRolling());
    QVERIFY(money.sizeHint().width() > small);
    // Changing the currency alone keeps the value and puts the code and one space in front.
    money.setCurrency(QStringLiteral("EUR"));
    QCOMPARE(money.shownText(), QStringLiteral("EUR 98,765.43"));
}

KELVANE_TEST_MAIN(TestAnimatedMoney)
#include "test_animated_money.moc"
