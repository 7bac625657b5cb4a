// ctest-label: widget
#include "core/reusable_widget/dialog_button.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"

#include "support/test_main.h"
#include <QTest>

// Paints a DialogButton in each listed style under the light and the dark theme and compares
// single pixels with the colour roles of that theme, then checks how its size follows the label.
// The expected colour is stored in the data rows as a pointer to a member of AppColorsTheme. One
// row format therefore serves both themes: the test picks the actual colour from the theme it has
// built.
Q_DECLARE_METATYPE(DialogButtonStyle)

using Role = QColor AppColorsTheme::*;
// QtTest can hold a type in a data column only if it is known to the meta-type system, and that
// goes for a pointer to a member too.
Q_DECLARE_METATYPE(Role)

class TestDialogButton : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppFonts::load(); }

    void paintsItsStyleInTheThemesRoles_data();
    void paintsItsStyleInTheThemesRoles();
    void sizeFollowsTheLabel();
};

// Five rows for each brightness, ten in all. The text and outlined styles expect the surface role,
// the colour the test gives the window behind them, because they have no fill of their own.
void TestDialogButton::paintsItsStyleInTheThemesRoles_data() {
    QTest::addColumn<Brightness>("brightness");
    QTest::addColumn<DialogButtonStyle>("style");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<Role>("fill"); // what lies inside the corners, near the top
    for (Brightness brightness : {Brightness::light, Brightness::dark}) {
        const char* b = brightness == Brightness::light ? "light" : "dark";
        QTest::newRow(qPrintable(QStringLiteral("filled, %1").arg(b)))
            << brightness << DialogButtonStyle::filled << true << &AppColorsTheme::primary;
        QTest::newRow(qPrintable(QStringLiteral("danger, %1").arg(b)))
            << brightness << DialogButtonStyle::danger << true << &AppColorsTheme::error;
        QTest::newRow(qPrintable(QStringLiteral("disabled filled, %1").arg(b)))
            << brightness << DialogButtonStyle::filled << false << &AppColorsTheme::surfaceAlt;
        QTest::newRow(qPrintable(QStringLiteral("text, %1").arg(b)))
            << brightness << DialogButtonStyle::text << true << &AppColorsTheme::surface;
        QTest::newRow(qPrintable(QStringLiteral("outlined, %1").arg(b)))
            << brightness << DialogButtonStyle::outlined << true << &AppColorsTheme::surface;
    }
}

void TestDialogButton::paintsItsStyleInTheThemesRoles() {
    QFETCH(Brightness, brightness);
    QFETCH(DialogButtonStyle, style);
    QFETCH(bool, enabled);
    QFETCH(Role, fill);
    const AppThemeData& theme = AppTheme::fromScheme(resolvedScheme("teal", brightness), brightness);
    QWidget window;
    window.setAutoFillBackground(true);
    auto* scope = new AppThemeScope(&window);
    scope->setTheme(theme, AppThemeScope::Change::immediate);
    QPalette surface = window.palette();
    // Gives the window the surface colour as its background, so a button without a fill shows a
    // known colour at the sampled point.
    surface.setColor(QPalette::Window, theme.colors.surface);
    window.setPalette(surface);
    auto* button = new DialogButton(QStringLiteral("Close"), {}, style, std::nullopt, &window);
    button->setEnabled(enabled);
    button->setGeometry(10, 10, 150, 48);
    window.resize(170, 70);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QImage shot = window.grab().toImage();
    // The button starts at (10, 10) and is 150 wide, so this samples (85, 16): halfway across and
    // 6 below the top edge, inside any outline and above the label. It counts on one image pixel
    // for each widget pixel.
    QCOMPARE(QColor(shot.pixel(10 + 75, 10 + 6)), theme.colors.*fill);
    // For the outlined style the pixel on the top edge itself, at (85, 10), must differ from the
    // surface: that is the outline.
    if (style == DialogButtonStyle::outlined)
        QCOMPARE(QColor(shot.pixel(10 + 75, 10)).rgb() == theme.colors.surface.rgb(), false);
}

void TestDialogButton::sizeFollowsTheLabel() {
    DialogButton shortLabel(QStringLiteral("OK"), {});
    // "OK" needs less than the minimum width, so the hint falls back on the minimum; the long
    // label below has to go beyond it.
    QCOMPARE(shortLabel.sizeHint(), QSize(DialogButton::kMinimumWidth, DialogButton::kHeight));
    DialogButton longLabel(QStringLiteral("Remove this note from every unit"), {});
    QVERIFY(longLabel.sizeHint().width() > DialogButton::kMinimumWidth);
    // A height set by the caller replaces kHeight in the size hint.
    longLabel.setButtonHeight(50);
    QCOMPARE(longLabel.sizeHint().height(), 50);
}

KELVANE_TEST_MAIN(TestDialogButton)
#include "test_dialog_button.moc"
