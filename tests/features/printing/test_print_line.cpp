// ctest-label: unit
#include "features/printing/model/print_line.h"

#include "features/pos/order/model/cart.h"

#include <QTest>
#include "support/test_main.h"

namespace {

// A dish priced at 350 that prints in two areas. Both expected lines carry these two ids, so
// losing one or changing their order fails.
MenuItem biryani() {
    MenuItem::Fields fields;
    fields.id = QStringLiteral("itm-biryani");
    fields.name = QStringLiteral("Chicken Biryani");
    fields.price = 350;
    fields.printingAreaIds = {QStringLiteral("pa-kitchen"), QStringLiteral("pa-tandoor")};
    return MenuItem(fields);
}

MenuModifier modifier(const QString& name, double price) {
    return MenuModifier{QStringLiteral("mod-") + name.toLower(), name, price};
}

} // namespace

Q_DECLARE_METATYPE(PrintLine)

class TestPrintLine : public QObject {
    Q_OBJECT

private slots:
    void fromCart_data();
    void fromCart();
};

void TestPrintLine::fromCart_data() {
    QTest::addColumn<PrintLine>("expected");
    QTest::addColumn<bool>("chosen"); // a variant, add-ons, a note and a priority

    // Fields not set here keep their defaults, which are then what a plain cart line must give for
    // variant, modifiers, note and priority.
    PrintLine plain;
    plain.name = QStringLiteral("Chicken Biryani");
    plain.quantity = 2;
    // Two at 350 each.
    plain.amount = 700;
    plain.areaIds = {QStringLiteral("pa-kitchen"), QStringLiteral("pa-tandoor")};
    QTest::newRow("plain item") << plain << false;

    PrintLine chosen = plain;
    // One dish comes to 420 + 60 + 45 = 525, and two make 1050. Adding the variant's price to the
    // item's 350 would give 1750 instead.
    chosen.amount = 2 * (420 + 2 * 30 + 45); // the variant's price replaces the item's
    chosen.variant = QStringLiteral("Family");
    // The count in front is the add-on's own for one dish and is left out when it is 1. The line's
    // quantity of 2 does not enter into it, or the egg would read "2x" as well.
    chosen.modifiers = {QStringLiteral("2x Raita"), QStringLiteral("Boiled egg")};
    chosen.note = QStringLiteral("extra spicy");
    chosen.priority = 2;
    QTest::newRow("variant, add-ons, note and priority") << chosen << true;
}

void TestPrintLine::fromCart() {
    QFETCH(PrintLine, expected);
    QFETCH(bool, chosen);
    // The plain line leaves out note and priority, so the constructor's defaults are tested too.
    const CartLine line =
        chosen ? CartLine(1, biryani(),
                          MenuVariant{QStringLiteral("var-family"), QStringLiteral("Family"), 420, {}},
                          {CartModifier{modifier(QStringLiteral("Raita"), 30), 2},
                           CartModifier{modifier(QStringLiteral("Boiled egg"), 45), 1}},
                          2, QStringLiteral("extra spicy"), 2)
               : CartLine(1, biryani(), std::nullopt, {}, 2);
    const PrintLine printed = PrintLine::fromCart(line);
    // Compared field by field, so a failure names the field that differs.
    QCOMPARE(printed.name, expected.name);
    QCOMPARE(printed.quantity, expected.quantity);
    QCOMPARE(printed.amount, expected.amount);
    QCOMPARE(printed.variant, expected.variant);
    QCOMPARE(printed.modifiers, expected.modifiers);
    QCOMPARE(printed.note, expected.note);
    QCOMPARE(printed.priority, expected.priority);
    QCOMPARE(printed.areaIds, expected.areaIds);
    QVERIFY(!printed.complimentary);
}

KELVANE_TEST_GUILESS_MAIN(TestPrintLine)
#include "test_print_line.moc"
