// ctest-label: widget
#include "core/reusable_widget/painted_button.h"
#include "core/reusable_widget/plain_label.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"

#include "support/test_main.h"
#include <QHBoxLayout>
#include <QImage>
#include <QSet>
#include <QTest>

namespace {

// Draws labels into images and looks for the exact colour they should have, besides checking that
// text stays plain and that a glyph is centred. A theme is set on the scope in the window, the
// label gets a pointer to one colour member, and the pixels are compared with that same member of
// the theme, made legible first for the glyph. The empty button here serves as a parent that adds
// no drawing of its own. Fonts are loaded once before the first test, because the labels need them
// when they are built.
class Face : public PaintedButton {
public:
    using PaintedButton::PaintedButton;

protected:
    void paintEvent(QPaintEvent*) override {}
};

// Gathers the distinct fully opaque colours of a widget. The background can be among them, so
// callers ask whether a colour is contained and do not compare whole sets.
QSet<QRgb> opaqueInks(QWidget* widget) {
    QSet<QRgb> found;
    const QImage shot = widget->grab().toImage();
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (qAlpha(shot.pixel(x, y)) == 255)
                found.insert(shot.pixel(x, y));
    return found;
}

} // namespace

class TestPlainLabel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppFonts::load(); }

    void drawsItsRoleWhereverItSits_data();
    void drawsItsRoleWhereverItSits();
    void neverReadsRichText();
    void glyphSitsInTheMiddle();
};

void TestPlainLabel::drawsItsRoleWhereverItSits_data() {
    QTest::addColumn<bool>("inButton");
    QTest::newRow("on a panel") << false;
    QTest::newRow("inside a button") << true; // where Qt draws a label in ButtonText
}

// The role of the theme around it, also after a change of theme, whatever the palette says.
void TestPlainLabel::drawsItsRoleWhereverItSits() {
    QFETCH(bool, inButton);
    QWidget window;
    auto* scope = new AppThemeScope(&window);
    const AppThemeData& light =
        AppTheme::fromScheme(resolvedScheme("teal", Brightness::light), Brightness::light);
    const AppThemeData& dark =
        AppTheme::fromScheme(resolvedScheme("teal", Brightness::dark), Brightness::dark);
    scope->setTheme(light, AppThemeScope::Change::immediate);
    // The label sits directly on the window or inside the button, and everything after this is the
    // same for both rows.
    QWidget* holder = &window;
    if (inButton) {
        holder = new Face(&window);
        holder->setGeometry(0, 0, 220, 70);
    }
    // Large, heavy upright strokes have pixels that are covered completely. Thin text could
    // consist of blended edges alone, and the exact role colour would then not be found.
    auto* label = new PlainLabel(QStringLiteral("tableName"), QStringLiteral("IIII"),
                                 AppFonts::text(48, QFont::Black), &AppColorsTheme::error, holder);
    label->setGeometry(0, 0, 220, 70);
    window.resize(220, 70);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QVERIFY(opaqueInks(label).contains(light.colors.error.rgb()));
    // The same label is grabbed again without being rebuilt or given new text, so it has to pick
    // up the new theme by itself.
    scope->setTheme(dark, AppThemeScope::Change::immediate);
    QVERIFY(opaqueInks(label).contains(dark.colors.error.rgb()));
    // The role changes while the dark theme is in force, so the expected colour comes from dark.
    label->setRole(&AppColorsTheme::success);
    QVERIFY(opaqueInks(label).contains(dark.colors.success.rgb()));
}

void TestPlainLabel::neverReadsRichText() {
    PlainLabel label(QStringLiteral("name"), QStringLiteral("<b>Dal</b>"), AppFonts::text(14));
    // A QLabel left on its automatic format would read these tags as bold. text() returns the
    // source string in either case, so the format is what decides here.
    QCOMPARE(label.textFormat(), Qt::PlainText);
    QCOMPARE(label.text(), QStringLiteral("<b>Dal</b>"));
}

// An icon glyph in a box larger than itself is drawn in the middle of it, in the icon font and its role
// (made legible).
void TestPlainLabel::glyphSitsInTheMiddle() {
    QWidget window;
    auto* scope = new AppThemeScope(&window);
    const AppThemeData& light =
        AppTheme::fromScheme(resolvedScheme("teal", Brightness::light), Brightness::light);
    scope->setTheme(light, AppThemeScope::Change::immediate);
    PlainLabel* glyph = PlainLabel::glyph(QStringLiteral("doneIcon"), QStringLiteral("check_circle"), 24,
                                          &AppColorsTheme::success, &window);
    glyph->setGeometry(0, 0, 120, 60);
    window.resize(120, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(glyph->objectName(), QStringLiteral("doneIcon"));
    QCOMPARE(glyph->font().family(), AppFonts::icons(24).family());
    QCOMPARE(glyph->font().pixelSize(), 24);
    QCOMPARE(glyph->textFormat(), Qt::PlainText);
    const QImage shot = glyph->grab().toImage();
    // The role as it reads at 24 px on the plain surfaces.
    const QRgb ink = legibleInk(light.colors.success, light.colors, kLargeTextContrast).rgb();
    // The bounds start inside out, so if no pixel matches, right stays at -1 and the check after
    // the loop fails.
    int left = shot.width();
    int right = -1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) == ink) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    QVERIFY(right >= 0);
    // Compares the free columns on both sides. In a 120 px wide image, ink from 50 to 69 leaves 50
    // on the left and 120 - 1 - 69 = 50 on the right. The 2 px of slack allow for blended edge
    // columns, which do not match the ink exactly.
    QVERIFY(std::abs(left - (shot.width() - 1 - right)) <= 2);
}

KELVANE_TEST_MAIN(TestPlainLabel)
#include "test_plain_label.moc"
