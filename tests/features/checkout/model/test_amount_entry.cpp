// ctest-label: unit
// The keypads' entry rules and the tender rules of the checkout.

#include "features/checkout/model/amount_entry.h"
#include "features/checkout/model/tender_rules.h"

#include <QTest>

#include "support/test_main.h"

namespace {

// Feeds the keys to the rule one character at a time, each result being the text the next key acts
// on. '<' is the back key and 'C' clears: "12.34<5" goes from 12.34 to 12.3 and then to 12.35. A
// key the rule refuses leaves the text as it was, and the loop goes on with the next.
QString typeKeys(QString (*rule)(const QString&, const QString&), QString text, const QString& keys) {
    for (const QChar key : keys)
        text = rule(text, QString(key));
    return text;
}

// Keeps the name exactly as given, blanks and case included, so a case can check how the rules
// match an untidy name.
PaymentMode systemMode(const char* name) {
    PaymentMode mode;
    mode.name = QString::fromLatin1(name);
    mode.isSystem = true;
    return mode;
}

} // namespace

// Checks the two rule sets as plain functions, without widgets or providers. The keypad cases type
// through typeKeys() and compare the text left at the end; the tender cases build a CheckoutState
// by hand and compare the reason given, where an empty optional means that the mode may be used.
class TestAmountEntry : public QObject {
    Q_OBJECT

private slots:
    void amountKeys_data();
    void amountKeys();
    void discountKeepsEveryDecimal();
    void texts_data();
    void texts();
    void creditNeedsMoreThanHalfACent_data();
    void creditNeedsMoreThanHalfACent();
    void reasonsInOrder();
    void grid_data();
    void grid();
};

void TestAmountEntry::amountKeys_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("typed");
    QTest::newRow("point on empty") << ""
                                    << "."
                                    << "0.";
    QTest::newRow("second point ignored") << ""
                                          << "1.2."
                                          << "1.2";
    // The 5 is dropped, not rounded in: the entry stays at 12.34.
    QTest::newRow("third decimal refused") << ""
                                           << "12.345"
                                           << "12.34";
    QTest::newRow("back then five") << ""
                                    << "12.34<5"
                                    << "12.35";
    QTest::newRow("back on empty") << ""
                                   << "<<"
                                   << "";
    QTest::newRow("clear") << "12.5"
                           << "C"
                           << "";
    QTest::newRow("leading zeros stay") << ""
                                        << "007"
                                        << "007";
    // A starting text counts as typed text. 12.50 already has its two decimals, so the 9 is
    // refused instead of starting a new amount.
    QTest::newRow("started at 12.50 takes no digit") << "12.50"
                                                     << "9"
                                                     << "12.50";
    // The point gives "12.", then 2 and 5 fill the two decimals, and the last 5 is refused.
    QTest::newRow("started at 12 takes two decimals") << "12"
                                                      << ".255"
                                                      << "12.25";
}

void TestAmountEntry::amountKeys() {
    QFETCH(QString, start);
    QFETCH(QString, keys);
    QFETCH(QString, typed);
    QCOMPARE(typeKeys(&AmountEntry::amountKey, start, keys), typed);
}

// The discount rule has no two-decimal limit, unlike amountKey, so 10.125 survives both the typing
// and the conversion to a number. An empty text and an unfinished "0." both read as 0.
void TestAmountEntry::discountKeepsEveryDecimal() {
    const QString typed = typeKeys(&AmountEntry::discountKey, QString(), QStringLiteral("10.125"));
    QCOMPARE(typed, QStringLiteral("10.125"));
    QCOMPARE(AmountEntry::valueOf(typed), 10.125);
    QCOMPARE(typeKeys(&AmountEntry::discountKey, typed, QStringLiteral("C")), QString());
    QCOMPARE(AmountEntry::valueOf(QString()), 0.0);
    QCOMPARE(AmountEntry::valueOf(QStringLiteral("0.")), 0.0);
}

void TestAmountEntry::texts_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("start 12") << "start" << 12.0 << "12";
    // A starting amount with a fraction is filled up to two decimals, while a whole one stays bare
    // and can still take a point.
    QTest::newRow("start 12.5") << "start" << 12.5 << "12.50";
    QTest::newRow("start 0.05") << "start" << 0.05 << "0.05";
    // Zero starts as an empty text, so the first digit typed is not put behind a 0.
    QTest::newRow("start 0") << "start" << 0.0 << "";
    QTest::newRow("quick 7") << "fixed" << 7.0 << "7.00";
    // 0.125 is exact in binary and so a true tie: rounding half to even would give 0.12.
    QTest::newRow("quick tie away from zero") << "fixed" << 0.125 << "0.13";
    QTest::newRow("trim 10") << "trim" << 10.0 << "10";
    QTest::newRow("trim 12.5") << "trim" << 12.5 << "12.5";
    QTest::newRow("trim 0.125") << "trim" << 0.125 << "0.125";
    QTest::newRow("percent 10") << "percent" << 10.0 << "10";
    QTest::newRow("percent 12.5") << "percent" << 12.5 << "12.5";
    // Percentages are cut to two decimals before trailing zeros go, unlike trimNumber, which keeps
    // 0.125 whole.
    QTest::newRow("percent 33.333") << "percent" << 33.333 << "33.33";
    // Rounds to 0.00, and the trimming then leaves a bare 0 without its point.
    QTest::newRow("percent 0.001") << "percent" << 0.001 << "0";
}

void TestAmountEntry::texts() {
    QFETCH(QString, kind);
    QFETCH(double, value);
    QFETCH(QString, text);
    // Any kind other than the first three lands in trimPercent, so a new row with a misspelt kind
    // would test that function.
    const QString got = kind == QLatin1String("start")   ? AmountEntry::startingText(value)
                        : kind == QLatin1String("fixed") ? AmountEntry::fixedText(value)
                        : kind == QLatin1String("trim")  ? AmountEntry::trimNumber(value)
                                                         : AmountEntry::trimPercent(value);
    QCOMPARE(got, text);
}

void TestAmountEntry::creditNeedsMoreThanHalfACent_data() {
    QTest::addColumn<double>("available");
    QTest::addColumn<bool>("offered");
    QTest::newRow("0.005 refused") << 0.005 << false;
    QTest::newRow("0.006 offered") << 0.006 << true;
}

void TestAmountEntry::creditNeedsMoreThanHalfACent() {
    QFETCH(double, available);
    QFETCH(bool, offered);
    CheckoutState state{.subtotal = 5000};
    PosCustomer customer;
    customer.name = QStringLiteral("Bikram Thapa");
    customer.creditEnabled = true;
    // The limit lies above the balance by just the row's amount, for example 1000.006 against
    // 1000, which leaves 0.006 to spend.
    customer.creditLimit = 1000 + available;
    customer.creditBalance = 1000;
    state.customer = customer;
    const std::optional<QString> reason = TenderRules::_unavailableReason(systemMode("Credit"), state, {});
    QCOMPARE(!reason.has_value(), offered);
    // The reason may be read only in the refused row; in the other one the optional is empty.
    if (!offered)
        QCOMPARE(*reason, QStringLiteral("Bikram Thapa has no available credit."));
}

// Builds up one state step by step. Each step removes the obstacle named before it and expects the
// next reason, so the order of the checks is tested along with their wording. Moving a step
// changes what the later ones see.
void TestAmountEntry::reasonsInOrder() {
    CheckoutState state{.subtotal = 100};
    QCOMPARE(TenderRules::_unavailableReason(systemMode("Credit"), state, {}),
             std::optional<QString>(QStringLiteral("Add a customer to sell on credit.")));
    // Lower case and blanks around the name must still be recognised as the loyalty mode.
    QCOMPARE(TenderRules::_unavailableReason(systemMode(" loyalty "), state, {}),
             std::optional<QString>(QStringLiteral("Add a customer to redeem loyalty points.")));
    PosCustomer anita;
    anita.name = QStringLiteral("Anita");
    state.customer = anita;
    QCOMPARE(TenderRules::_unavailableReason(systemMode("Credit"), state, {}),
             std::optional<QString>(QStringLiteral(
                 "Anita is not enabled for credit. Turn on \"Allow credit\" on their profile first.")));
    QCOMPARE(TenderRules::_unavailableReason(systemMode("Loyalty"), state, {}),
             std::optional<QString>(QStringLiteral("No active loyalty rewards to redeem yet.")));
    // One default reward is enough to get past the missing rewards, and then the customer's lack
    // of points is the reason.
    QCOMPARE(TenderRules::_unavailableReason(systemMode("Loyalty"), state, {LoyaltyReward{}}),
             std::optional<QString>(QStringLiteral("Anita has no loyalty points to redeem.")));

    // Already added: the mode's own spelling, matched blind to case and blanks.
    state.payments = {PaymentItem{QStringLiteral("1"), QStringLiteral(" cash "), 100, QString()}};
    PaymentMode cash;
    cash.name = QStringLiteral("Cash");
    QCOMPARE(TenderRules::_unavailableReason(cash, state, {}),
             std::optional<QString>(
                 QStringLiteral("Cash is already added to this bill. Edit the amount below to change it.")));
    // Fully paid: every mode but loyalty says so; loyalty keeps its own rules.
    PaymentMode card;
    card.name = QStringLiteral("Card");
    // The payment of 100 set above covers the subtotal of 100. Card is not among the payments, so
    // the reason must come from the paid bill and not from a repeated mode.
    QCOMPARE(TenderRules::reasonFor(card, state, {}), std::optional<QString>(TenderRules::kFullyPaid));
    QCOMPARE(TenderRules::reasonFor(systemMode("Loyalty"), state, {}),
             std::optional<QString>(QStringLiteral("No active loyalty rewards to redeem yet.")));
}

void TestAmountEntry::grid_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("modes");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("height");
    QTest::newRow("379 wide") << 379 << 2 << 2 << 92;
    QTest::newRow("950 wide") << 950 << 5 << 5 << 92;
    // Eleven modes in five columns need three rows, but the height stops at two: 2 × 92 plus a gap
    // of 10 makes 194.
    QTest::newRow("1400 wide, eleven modes") << 1400 << 11 << 5 << 194;
}

void TestAmountEntry::grid() {
    QFETCH(int, width);
    QFETCH(int, modes);
    QFETCH(int, columns);
    QFETCH(int, height);
    QCOMPARE(TenderRules::columnsFor(width), columns);
    QCOMPARE(TenderRules::visibleHeight(modes, columns), height);
}

KELVANE_TEST_GUILESS_MAIN(TestAmountEntry)
#include "test_amount_entry.moc"
