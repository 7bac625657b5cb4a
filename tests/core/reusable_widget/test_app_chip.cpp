// ctest-label: widget
#include "core/reusable_widget/app_chip.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"

#include <QTest>
#include "support/test_main.h"


namespace {

// Chips on a plain window of the theme's background, so the unselected chip's see-through shows.
struct Fixture {
    QWidget window;
    // A reference, so the theme data that fromScheme returns must outlive the fixture.
    const AppThemeData& theme;

    explicit Fixture(Brightness brightness)
        : theme(AppTheme::fromScheme(colorSchemeById("violet"), brightness)) {
        // The window is the scope's parent and deletes it.
        auto* scope = new AppThemeScope(&window);
        scope->setTheme(theme);
        window.setAutoFillBackground(true);
        window.resize(400, 200);
    }
};

} // namespace

// The colours are read from pixels of a grabbed window, the taps are sent as real mouse events,
// and the sizes come from sizeHint without showing anything.
class TestAppChip : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppFonts::load(); }

    void chipsPaintTheirSelection_data();
    void chipsPaintTheirSelection();
    void tapCallsTheAction();
    void iconTakesRoomBeforeTheLabel();
    void qtyChipHasItsMinimumSize();
};

void TestAppChip::chipsPaintTheirSelection_data() {
    QTest::addColumn<Brightness>("brightness");
    QTest::addColumn<bool>("qty");
    QTest::newRow("app chip, light") << Brightness::light << false;
    QTest::newRow("app chip, dark") << Brightness::dark << false;
    QTest::newRow("qty chip, light") << Brightness::light << true;
    QTest::newRow("qty chip, dark") << Brightness::dark << true;
}

void TestAppChip::chipsPaintTheirSelection() {
    QFETCH(Brightness, brightness);
    QFETCH(bool, qty);
    Fixture fixture(brightness);
    const AppColorsTheme& colors = fixture.theme.colors;

    // The common base class lets both kinds of chip go through the same placing and colour checks.
    QAbstractButton* selected;
    QAbstractButton* plain;
    if (qty) {
        selected = new QtyChip(QStringLiteral("3"), {}, true, &fixture.window);
        plain = new QtyChip(QStringLiteral("4"), {}, false, &fixture.window);
    } else {
        selected = new AppChip(QStringLiteral("All areas"), {}, true,
                               {.fontSize = 12.5, .padding = {14, 9, 14, 9}}, &fixture.window);
        plain = new AppChip(QStringLiteral("Terrace"), {}, false,
                            {.fontSize = 12.5, .padding = {14, 9, 14, 9}}, &fixture.window);
    }
    // There is no layout, so the chips are given their size by hand, far enough apart not to
    // overlap.
    selected->setGeometry(QRect(QPoint(10, 10), selected->sizeHint()));
    plain->setGeometry(QRect(QPoint(10, 100), plain->sizeHint()));
    fixture.window.show();

    // Above the label, inside the 1 px outline; an unselected chip lets the window show through.
    const QImage shot = fixture.window.grab().toImage();
    // Takes the pixel in the middle of the chip's width, y rows below its top edge: 0 is the
    // outline, 3 is just inside it. Window positions are used as image positions, which holds at a
    // device pixel ratio of 1.
    const auto at = [&shot](QWidget* chip, int y) {
        return shot.pixelColor(chip->pos() + QPoint(chip->width() / 2, y));
    };
    QCOMPARE(at(selected, 3), colors.surfaceAlt);
    QCOMPARE(at(selected, 0), colors.border);
    // The window's own colour inside the outline shows that an unselected chip paints no fill
    // there.
    QCOMPARE(at(plain, 3), colors.background);
    QCOMPARE(at(plain, 0), colors.borderLight);
}

void TestAppChip::tapCallsTheAction() {
    Fixture fixture(Brightness::light);
    int chipTaps = 0;
    int qtyTaps = 0;
    auto* chip = new AppChip(
        QStringLiteral("Busy 3"), [&] { ++chipTaps; }, false, {}, &fixture.window);
    auto* qty = new QtyChip(
        QStringLiteral("All 4"), [&] { ++qtyTaps; }, false, &fixture.window);
    // The click goes to the middle of the widget, so the chips get their proper size first.
    chip->setGeometry(QRect(QPoint(0, 0), chip->sizeHint()));
    qty->setGeometry(QRect(QPoint(0, 60), qty->sizeHint()));
    fixture.window.show();
    QTest::mouseClick(chip, Qt::LeftButton);
    QTest::mouseClick(qty, Qt::LeftButton);
    QTest::mouseClick(qty, Qt::LeftButton);
    // The counts differ on purpose: one tap and two taps would show up if the actions were
    // swapped.
    QCOMPARE(chipTaps, 1);
    QCOMPARE(qtyTaps, 2);
    QVERIFY(!chip->isSelected()); // selection stays the caller's to set
    // A tap on the chip leaves the keyboard focus where it was.
    QCOMPARE(chip->focusPolicy(), Qt::NoFocus);
}

void TestAppChip::iconTakesRoomBeforeTheLabel() {
    AppChip chip(QStringLiteral("Free 5"), {}, false, {.fontSize = 12, .padding = {10, 6, 10, 6}});
    const QSize bare = chip.sizeHint();
    chip.setIconName(QStringLiteral("circle"), &AppColorsTheme::success);
    // The icon is the font size plus 1.5, with 7 between it and the label: 20.5 more, rounded up with
    // the label's own fraction.
    const int growth = chip.sizeHint().width() - bare.width();
    // Both results are right, depending on the label's fraction. A bare width of 40.3 rounds up to
    // 41, and with the icon 60.8 gives 61, so 20 more; 40.6 gives 41 and 61.1 gives 62, so 21
    // more.
    QVERIFY2(growth == 20 || growth == 21, qPrintable(QString::number(growth)));
    // The icon may be taller than the line of text, so the height may grow but not shrink.
    QVERIFY(chip.sizeHint().height() >= bare.height());
}

// A short label is held at 56 by 52. A long one makes the chip wider, while its height stays 52.
void TestAppChip::qtyChipHasItsMinimumSize() {
    QtyChip small(QStringLiteral("1"), {});
    QCOMPARE(small.sizeHint(), QSize(56, 52));
    QtyChip wide(QStringLiteral("All 12345678"), {});
    QVERIFY(wide.sizeHint().width() > 56);
    QCOMPARE(wide.sizeHint().height(), 52);
}

KELVANE_TEST_MAIN(TestAppChip)
#include "test_app_chip.moc"
