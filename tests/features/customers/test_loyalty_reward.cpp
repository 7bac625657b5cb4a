// ctest-label: unit
#include "core/json_read/json_read.h"
#include "features/customers/model/loyalty_reward.h"

#include <QJsonDocument>
#include <QtTest>
#include "support/test_main.h"

// Checks how a loyalty reward is read from JSON and how its value is worded for display. Nearly
// every case is a table row holding JSON text, which read() turns into a reward before the test
// compares it. Reading is lenient, with unusable values falling back to defaults, except that a
// menuItem which is neither an object nor null throws RecordFormatError; parseEach turns that
// error into a skipped list entry. Registering the type here lets whole rewards stand in a table
// column.
Q_DECLARE_METATYPE(LoyaltyReward)

namespace {

// Text that does not parse, or is not an object, becomes an empty object and so reads like "{}". A
// typing slip in a row's JSON therefore shows up as a default reward, not as a parse error.
LoyaltyReward read(const QByteArray& json) {
    return LoyaltyReward::fromJson(QJsonDocument::fromJson(json).object());
}

} // namespace

class TestLoyaltyReward : public QObject {
    Q_OBJECT

private slots:
    void readsFields_data();
    void readsFields();
    void readsType_data();
    void readsType();
    void refusesMenuItemThatIsNoObject_data();
    void refusesMenuItemThatIsNoObject();
    void listSkipsUnreadableRewards();
    void valueLabel_data();
    void valueLabel();
};

// Expected rewards name only the fields that differ from a default LoyaltyReward; the rest are
// expected to keep their defaults.
void TestLoyaltyReward::readsFields_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<LoyaltyReward>("expected");

    // The name and price inside menuItem land in freeItemName and freeItemPrice, apart from the
    // reward's own name. isActive is left out of the expected value because active is the default.
    QTest::newRow("free item") << QByteArray(
                                      R"({"id":"r-1","name":"Free tea","pointCost":150,"type":"FREE_ITEM",
                         "freeMenuItemId":"m-tea","menuItem":{"name":"Masala tea","price":40},"isActive":true})")
                               << LoyaltyReward{.id = QStringLiteral("r-1"),
                                                .name = QStringLiteral("Free tea"),
                                                .pointCost = 150,
                                                .type = LoyaltyRewardType::FREE_ITEM,
                                                .freeMenuItemId = QStringLiteral("m-tea"),
                                                .freeItemName = QStringLiteral("Masala tea"),
                                                .freeItemPrice = 40};
    QTest::newRow("empty object: an active fixed discount of nothing") << QByteArray("{}") << LoyaltyReward{};
    // The number 7 becomes the id "7", and the texts "25" and "50" become numbers. "x" is no
    // number, so discountPercent keeps its default and nothing is thrown.
    QTest::newRow("loosely typed numbers and ids")
        << QByteArray(R"({"id":7,"pointCost":"25","discountAmount":"50","discountPercent":"x"})")
        << LoyaltyReward{.id = QStringLiteral("7"), .pointCost = 25, .discountAmount = 50};
    // One unreadable number costs only that field, not the whole reward.
    QTest::newRow("unreadable point cost") << QByteArray(R"({"pointCost":"lots"})") << LoyaltyReward{};
    // Null counts as missing, unlike the text, list and number that refusesMenuItemThatIsNoObject
    // expects to be refused.
    QTest::newRow("null menu item") << QByteArray(R"({"menuItem":null})") << LoyaltyReward{};
    QTest::newRow("inactive only for the JSON value false")
        << QByteArray(R"({"isActive":false})") << LoyaltyReward{.isActive = false};
    // The text "false" is not the JSON value false, so it does not switch the reward off.
    QTest::newRow("isActive as text stays active")
        << QByteArray(R"({"isActive":"false"})") << LoyaltyReward{};
    QTest::newRow("isActive null stays active") << QByteArray(R"({"isActive":null})") << LoyaltyReward{};
}

void TestLoyaltyReward::readsFields() {
    QFETCH(QByteArray, json);
    QFETCH(LoyaltyReward, expected);

    QCOMPARE(read(json), expected);
}

// Only the exact words select a type. Everything else ends as FIXED_DISCOUNT, so a reward with an
// unfamiliar type is still read and is not refused.
void TestLoyaltyReward::readsType_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<LoyaltyRewardType>("type");

    QTest::newRow("free item") << QByteArray(R"({"type":"FREE_ITEM"})") << LoyaltyRewardType::FREE_ITEM;
    QTest::newRow("percentage") << QByteArray(R"({"type":"PERCENTAGE_DISCOUNT"})")
                                << LoyaltyRewardType::PERCENTAGE_DISCOUNT;
    QTest::newRow("fixed") << QByteArray(R"({"type":"FIXED_DISCOUNT"})") << LoyaltyRewardType::FIXED_DISCOUNT;
    // Matching is case sensitive, and the next row shows that blanks are not trimmed either.
    QTest::newRow("lower case is unknown")
        << QByteArray(R"({"type":"free_item"})") << LoyaltyRewardType::FIXED_DISCOUNT;
    QTest::newRow("blanks around are unknown")
        << QByteArray(R"({"type":" FREE_ITEM"})") << LoyaltyRewardType::FIXED_DISCOUNT;
    QTest::newRow("unknown word") << QByteArray(R"({"type":"CASHBACK"})")
                                  << LoyaltyRewardType::FIXED_DISCOUNT;
    QTest::newRow("missing") << QByteArray("{}") << LoyaltyRewardType::FIXED_DISCOUNT;
    // A type that is not even text falls back too; it does not throw.
    QTest::newRow("number") << QByteArray(R"({"type":1})") << LoyaltyRewardType::FIXED_DISCOUNT;
}

void TestLoyaltyReward::readsType() {
    QFETCH(QByteArray, json);
    QFETCH(LoyaltyRewardType, type);

    QCOMPARE(read(json).type, type);
}

void TestLoyaltyReward::refusesMenuItemThatIsNoObject_data() {
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("text") << QByteArray(R"({"type":"FREE_ITEM","menuItem":"Masala tea"})");
    // A list is refused even when it holds a proper menu item; it is not unwrapped.
    QTest::newRow("list") << QByteArray(R"({"type":"FREE_ITEM","menuItem":[{"name":"Masala tea"}]})");
    // No type is given here, so the check on menuItem applies to other rewards than free items
    // too.
    QTest::newRow("number") << QByteArray(R"({"menuItem":3})");
}

void TestLoyaltyReward::refusesMenuItemThatIsNoObject() {
    QFETCH(QByteArray, json);

    // Passes only if a RecordFormatError, or a type derived from it, is thrown; a default reward
    // returned quietly fails the test.
    QVERIFY_THROWS_EXCEPTION(RecordFormatError, read(json));
}

// The middle entry has a text as its menuItem, so reading it throws. parseEach has to drop that
// entry alone, go on to r-3 and keep the order.
void TestLoyaltyReward::listSkipsUnreadableRewards() {
    const QJsonValue list =
        QJsonDocument::fromJson(R"([{"id":"r-1"},{"id":"r-2","menuItem":"tea"},{"id":"r-3"}])").array();

    const QList<LoyaltyReward> rewards =
        parseEach<LoyaltyReward>(list, &LoyaltyReward::fromJson, u"LoyaltyReward");

    QCOMPARE(rewards.size(), 2);
    QCOMPARE(rewards[0].id, QStringLiteral("r-1"));
    QCOMPARE(rewards[1].id, QStringLiteral("r-3"));
}

// Covers the three wordings: an amount with two decimals and an optional currency in front, a
// whole percentage, and the name of the free item. The currency appears only with amounts; the
// percentage and free item rows pass "USD" and expect it to be left out.
void TestLoyaltyReward::valueLabel_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<QString>("label");

    QTest::newRow("fixed with currency")
        << QByteArray(R"({"discountAmount":50})") << QStringLiteral("USD") << QStringLiteral("USD 50.00 off");
    // Without a currency there is no leading blank either.
    QTest::newRow("fixed without currency")
        << QByteArray(R"({"discountAmount":50})") << QString() << QStringLiteral("50.00 off");
    // "free_item" in lower case is read as a fixed discount, so the label is a zero amount and not
    // "Free item".
    QTest::newRow("lower-case type without amount")
        << QByteArray(R"({"type":"free_item"})") << QStringLiteral("Rs") << QStringLiteral("Rs 0.00 off");
    QTest::newRow("thousands without separator")
        << QByteArray(R"({"discountAmount":12345.5})") << QString() << QStringLiteral("12345.50 off");
    // The double nearest 2.675 lies below it; the label follows the stored value.
    QTest::newRow("fixed 2.675") << QByteArray(R"({"discountAmount":2.675})") << QString()
                                 << QStringLiteral("2.67 off");
    // Stored just below 0.015: fixing gives 0.01 where rounding the fraction times 100 would give 0.02.
    QTest::newRow("fixed 0.015") << QByteArray(R"({"discountAmount":0.015})") << QString()
                                 << QStringLiteral("0.01 off");
    // 0.125 is stored exactly, so this is a true tie; rounding to the even digit would give 0.12.
    QTest::newRow("fixed 0.125 tie goes up")
        << QByteArray(R"({"discountAmount":0.125})") << QString() << QStringLiteral("0.13 off");
    QTest::newRow("percent drops decimals")
        << QByteArray(R"({"type":"PERCENTAGE_DISCOUNT","discountPercent":12.4})") << QStringLiteral("USD")
        << QStringLiteral("12% off");
    // Also an exact tie: 12.5 goes up to 13, where rounding to even would give 12.
    QTest::newRow("percent tie goes up")
        << QByteArray(R"({"type":"PERCENTAGE_DISCOUNT","discountPercent":12.5})") << QString()
        << QStringLiteral("13% off");
    QTest::newRow("percent missing") << QByteArray(R"({"type":"PERCENTAGE_DISCOUNT"})") << QString()
                                     << QStringLiteral("0% off");
    QTest::newRow("free item named") << QByteArray(R"({"type":"FREE_ITEM","menuItem":{"name":"Lemonade"}})")
                                     << QStringLiteral("USD") << QStringLiteral("Free Lemonade");
    // Without a menu item there is no name to show, so a general wording takes its place.
    QTest::newRow("free item unnamed")
        << QByteArray(R"({"type":"FREE_ITEM"})") << QString() << QStringLiteral("Free item");
}

void TestLoyaltyReward::valueLabel() {
    QFETCH(QByteArray, json);
    QFETCH(QString, currency);
    QFETCH(QString, label);

    // The label is taken from a reward that went through read(), so the fallbacks for type and
    // numbers are part of what is checked.
    QCOMPARE(read(json).valueLabel(currency), label);
}

KELVANE_TEST_GUILESS_MAIN(TestLoyaltyReward)
#include "test_loyalty_reward.moc"
