// ctest-label: widget
#include "core/reusable_widget/stepper.h"
#include "core/theme/app_fonts.h"

#include "support/test_main.h"
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// Clicks both keys of a Stepper and records each number it asks its owner for. A data row gives
// the value, the glyph for the minimum and the expected outcome. The test sets glyph and value
// first, checks what the keys and label show, then clicks. The stepper only asks: its own value
// stays as it was until setValue() is called.
const Stepper::Look kLook{QSize(44, 44), ButtonVariant::text, AppFonts::icons(22), 42, AppFonts::text(15)};
const Stepper::Names kNames{QStringLiteral("minus"), QStringLiteral("value"), QStringLiteral("plus")};

} // namespace

class TestStepper : public QObject {
    Q_OBJECT

private slots:
    void asksAndShows_data();
    void asksAndShows();
};

void TestStepper::asksAndShows_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("glyphAtMinimum");
    QTest::addColumn<bool>("minusOn");
    QTest::addColumn<QString>("minusGlyph");
    QTest::addColumn<QList<int>>("asked"); // after minus, then plus
    QTest::newRow("above the minimum") << 3 << QString() << true << "remove" << QList<int>{2, 4};
    // A disabled button ignores click(), so at 1 only plus asks, for 2.
    QTest::newRow("at the minimum minus is off") << 1 << QString() << false << "remove" << QList<int>{2};
    // With a glyph set, minus stays enabled at 1 and asks for 0.
    QTest::newRow("at the minimum minus removes") << 1 << "delete" << true << "delete" << QList<int>{0, 2};
    QTest::newRow("removing, above the minimum") << 2 << "delete" << true << "remove" << QList<int>{1, 3};
}

void TestStepper::asksAndShows() {
    QFETCH(int, value);
    QFETCH(QString, glyphAtMinimum);
    QFETCH(bool, minusOn);
    QFETCH(QString, minusGlyph);
    QFETCH(QList<int>, asked);
    QList<int> wanted;
    // Requests collect in click order. From 3, minus asks for 2 and plus then asks for 4, not 3,
    // because the first click changed nothing.
    Stepper stepper(kLook, kNames, [&](int w) { wanted << w; });
    stepper.setGlyphAtMinimum(glyphAtMinimum);
    stepper.setValue(value);
    QCOMPARE(stepper.valueLabel()->text(), QString::number(value));
    QCOMPARE(stepper.valueLabel()->objectName(), QStringLiteral("value"));
    QCOMPARE(stepper.minusKey()->isEnabled(), minusOn);
    QCOMPARE(stepper.minusKey()->text(), minusGlyph);
    QCOMPARE(stepper.minusKey()->size(), kLook.key);
    stepper.minusKey()->click();
    stepper.plusKey()->click();
    QCOMPARE(wanted, asked);
    QCOMPARE(stepper.value(), value); // the owner sets what it keeps
}

KELVANE_TEST_MAIN(TestStepper)
#include "test_stepper.moc"
