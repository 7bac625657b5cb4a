// ctest-label: widget
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/theme_color.h"

#include "support/test_main.h"
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

// Checks the themes on real widgets: the cached theme data, the search for the scope that governs
// a widget, the style sheet as it reaches the screen, and the move from one theme to the next. The
// usual path is to take a theme from AppTheme, hand it to an AppThemeScope on a host widget, and
// then read the colours back from the scope, from a palette or from pixels grabbed out of a
// widget. The animated tests find the scope's own animation and set its time by hand, so they do
// not depend on the clock. The declaration here lets a ButtonVariant travel through a test data
// column.
Q_DECLARE_METATYPE(ButtonVariant)

namespace {

// Goes through resolvedScheme first, so "plain" in light comes back as graphite's theme. The
// reference is to the cached data itself: asking twice gives the same address, which the caching
// tests compare.
const AppThemeData& themeOf(const char* id, Brightness brightness) {
    return AppTheme::fromScheme(resolvedScheme(QString::fromLatin1(id), brightness), brightness);
}

// Counts its paints, standing in for any custom-painted part of a screen.
class PaintCounter : public QWidget {
public:
    using QWidget::QWidget;
    // Starts at 0 and only grows, so a test notes the count before a change and waits for a larger
    // one.
    int paints = 0;
    // The surface role as the latest paint saw it, which can lag behind what the scope holds until
    // the next repaint.
    QColor lastSurface;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        // Asked for anew in each paint rather than kept, so a repaint is all it takes to show the
        // roles in the middle of a change.
        lastSurface = AppColorsContext::colors(this).surface;
    }
};

// Renders the widget with its children into an image and reads one pixel. The point counts image
// pixels, which are the widget's own coordinates only at a scale factor of 1.
QColor pixel(QWidget* widget, QPoint at) {
    return widget->grab().toImage().pixelColor(at);
}

} // namespace

class TestAppTheme : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so the fonts are registered before a widget measures or
    // draws any text.
    void initTestCase() { AppFonts::load(); }

    void themeDataIsBuiltOncePerSchemeAndBrightness();
    void plainInLightIsCachedAsGraphite();
    void colorsFallBackToTheLightDefault();
    void nearestScopeWins();
    void styleSheetPaintsTheRoles_data();
    void styleSheetPaintsTheRoles();
    void fixedButtonHeightsHoldUnderTheSheet_data();
    void fixedButtonHeightsHoldUnderTheSheet();
    void fieldsHaveAnOutlineAndAFocusRing_data();
    void fieldsHaveAnOutlineAndAFocusRing();
    void variantsPaintTheirRoles_data();
    void variantsPaintTheirRoles();
    void changeMovesTheRolesOver200ms();
    void changeDuringAChangeStartsWhereTheRolesStand();
    void immediateChangeSnaps();
};

void TestAppTheme::themeDataIsBuiltOncePerSchemeAndBrightness() {
    const AppColorScheme& violet = colorSchemeById("violet");
    const AppThemeData& first = AppTheme::fromScheme(violet, Brightness::dark);
    const AppThemeData& second = AppTheme::fromScheme(violet, Brightness::dark);
    // Compares addresses, not contents: an equal theme built a second time would fail here.
    QCOMPARE(&first, &second);
    QCOMPARE(first.key, QStringLiteral("violet.dark"));
    QCOMPARE(first.colors, violet.dark);

    const AppThemeData& light = AppTheme::fromScheme(violet, Brightness::light);
    QVERIFY(&light != &first);
    QCOMPARE(light.key, QStringLiteral("violet.light"));
    QCOMPARE(light.colors, violet.light);
    QCOMPARE(light.palette.color(QPalette::Highlight), violet.light.primary);
    QCOMPARE(AppTheme::fromScheme(colorSchemeById("teal"), Brightness::light).key,
             QStringLiteral("teal.light"));
}

void TestAppTheme::plainInLightIsCachedAsGraphite() {
    const AppThemeData& light = themeOf("plain", Brightness::light);
    QCOMPARE(light.key, QStringLiteral("graphite.light"));
    QCOMPARE(light.colors, colorSchemeById("graphite").light);
    // The scheme is resolved before the cache is asked, so both ids lead to one entry and not to
    // two equal ones. In dark, plain has an entry of its own.
    QCOMPARE(&light, &themeOf("graphite", Brightness::light));

    const AppThemeData& dark = themeOf("plain", Brightness::dark);
    QCOMPARE(dark.key, QStringLiteral("plain.dark"));
    QCOMPARE(dark.colors, colorSchemeById("plain").dark);
}

void TestAppTheme::colorsFallBackToTheLightDefault() {
    QWidget loose;
    QCOMPARE(AppColorsContext::colors(&loose), AppColorsTheme::light());
    QCOMPARE(AppColorsContext::colors(nullptr), AppColorsTheme::light());

    // A scope without a theme answers for what it holds, and does not look further out.
    QWidget outer;
    // On the stack and declared after its widget, so the scope is destroyed first, while the
    // widget still stands. The other tests keep the same order of host and scope.
    AppThemeScope outerScope(&outer);
    outerScope.setTheme(themeOf("violet", Brightness::dark));
    auto* inner = new QWidget(&outer);
    auto* innerScope = new AppThemeScope(inner);
    auto* leaf = new QWidget(inner);
    QCOMPARE(AppColorsContext::colors(leaf), AppColorsTheme::light());
    // Null is how a scope says that it has had no theme yet. The lookup above turns that into the
    // light default instead of going on to outer's violet.
    QVERIFY(innerScope->colors() == nullptr);
}

void TestAppTheme::nearestScopeWins() {
    QWidget outer;
    auto* outerScope = new AppThemeScope(&outer);
    outerScope->setTheme(themeOf("teal", Brightness::light));
    auto* middle = new QWidget(&outer);
    // A widget without a scope stands between leaf and middle, so the lookup has to climb more
    // than one parent.
    auto* leaf = new QWidget(new QWidget(middle));
    QCOMPARE(AppColorsContext::colors(leaf), colorSchemeById("teal").light);

    // Added after leaf has already been looked up once, so an answer remembered from then would
    // still say teal.
    auto* middleScope = new AppThemeScope(middle);
    middleScope->setTheme(themeOf("rose", Brightness::dark));
    QCOMPARE(AppColorsContext::colors(leaf), colorSchemeById("rose").dark);
    QCOMPARE(AppColorsContext::colors(&outer), colorSchemeById("teal").light);

    delete middleScope; // gone with its registration
    QCOMPARE(AppColorsContext::colors(leaf), colorSchemeById("teal").light);
}

void TestAppTheme::styleSheetPaintsTheRoles_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<Brightness>("brightness");
    QTest::newRow("teal light") << "teal" << Brightness::light;
    QTest::newRow("violet dark") << "violet" << Brightness::dark;
    QTest::newRow("rose dark") << "rose" << Brightness::dark;
}

void TestAppTheme::styleSheetPaintsTheRoles() {
    QFETCH(QString, id);
    QFETCH(Brightness, brightness);
    const AppThemeData& theme = AppTheme::fromScheme(resolvedScheme(id, brightness), brightness);

    QWidget host;
    host.resize(300, 200);
    AppThemeScope scope(&host);
    scope.setTheme(theme);
    auto* filled = new QPushButton(QStringLiteral("Save"), &host);
    setButtonVariant(filled, ButtonVariant::filled);
    filled->setGeometry(10, 10, 120, 40);
    auto* field = new QLineEdit(&host);
    field->setGeometry(10, 80, 200, 48);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    // Sampled away from the label and from the rounded corners.
    QCOMPARE(pixel(filled, QPoint(6, 20)), theme.colors.primary);
    // The middle of the top edge, as the field is 200 wide. Row 0 is the outline itself, so this
    // also fails if the border is drawn further in.
    QCOMPARE(pixel(field, QPoint(100, 0)), theme.colors.inputBorder);
    QCOMPARE(host.palette().color(QPalette::Window), theme.colors.background);
    // Under the style sheet too, the parts inside read the theme's palette.
    auto* inner = new QWidget(new QWidget(&host));
    QCOMPARE(inner->palette().color(QPalette::Base), theme.colors.surface);
    // The hint is not painted in the raw role but in what legibleInk makes of it for the text
    // contrast, so the expected colour has to go through the same call.
    QCOMPARE(field->palette().color(QPalette::PlaceholderText),
             legibleInk(theme.colors.inputHint, theme.colors, kTextContrast));
}

void TestAppTheme::fieldsHaveAnOutlineAndAFocusRing_data() {
    QTest::addColumn<bool>("lines");
    QTest::addColumn<QString>("id");
    QTest::addColumn<Brightness>("brightness");
    QTest::newRow("one line, light") << false << "teal" << Brightness::light;
    QTest::newRow("one line, dark") << false << "violet" << Brightness::dark;
    QTest::newRow("several lines, light") << true << "teal" << Brightness::light;
    QTest::newRow("several lines, dark") << true << "violet" << Brightness::dark;
}

// A field of one line and one of several (a note, a reason) look alike: outlined at rest, the ring of
// the focused border while they have the keys.
void TestAppTheme::fieldsHaveAnOutlineAndAFocusRing() {
    QFETCH(bool, lines);
    QFETCH(QString, id);
    QFETCH(Brightness, brightness);
    const AppThemeData& theme = AppTheme::fromScheme(resolvedScheme(id, brightness), brightness);
    QWidget host;
    host.resize(300, 260);
    AppThemeScope scope(&host);
    scope.setTheme(theme);
    // The two branches have unrelated pointer types, and the cast gives the conditional one type
    // to settle on.
    QWidget* field = lines ? static_cast<QWidget*>(new QPlainTextEdit(&host)) : new QLineEdit(&host);
    field->setGeometry(10, 10, 240, lines ? 96 : 48);
    auto* other = new QLineEdit(&host);
    other->setGeometry(10, 150, 240, 48);
    host.show();
    // Waits for an active window, not merely an exposed one, because a widget gets the keyboard
    // focus only in the active window.
    QVERIFY(QTest::qWaitForWindowActive(&host));
    // Parks the focus in the second field, so that the first is certain to be at rest for the
    // outline checks.
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());

    // Middles of the edges, clear of the rounded corners: for the one-line field of 240 by 48
    // these are (120, 0) and (0, 24).
    const QPoint top(field->width() / 2, 0);
    const QPoint left(0, field->height() / 2);
    QCOMPARE(pixel(field, top), theme.colors.inputBorder);
    QCOMPARE(pixel(field, left), theme.colors.inputBorder);
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QCOMPARE(pixel(field, top), theme.colors.inputBorderFocused);
    // One pixel further in than the outline: at (120, 1), and at (1, 24) on the left, the colour
    // must still be the focused border's. A ring one pixel wide would pass the check above and
    // fail here.
    QCOMPARE(pixel(field, top + QPoint(0, 1)), theme.colors.inputBorderFocused);
    QCOMPARE(pixel(field, left + QPoint(1, 0)), theme.colors.inputBorderFocused);
}

void TestAppTheme::fixedButtonHeightsHoldUnderTheSheet_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("room"); // the host's height
    QTest::newRow("a key of 60, room enough") << 60 << 400;
    // The fixed 52 and the other button's 36 make 88, more than the host's 80 even before margins
    // and spacing, so the layout starts out short of room.
    QTest::newRow("\"Sign in\" of 52, little room") << 52 << 80;
    // The same 36 that the sheet gives a button without a fixed height.
    QTest::newRow("an icon button of 36") << 36 << 400;
}

// The sheet's least height for buttons does not undo a height the code fixed, neither when the button
// is first shown nor after a change of theme.
void TestAppTheme::fixedButtonHeightsHoldUnderTheSheet() {
    QFETCH(int, height);
    QFETCH(int, room);
    QWidget host;
    host.resize(300, room);
    AppThemeScope scope(&host);
    scope.setTheme(themeOf("teal", Brightness::light), AppThemeScope::Change::immediate);
    auto* column = new QVBoxLayout(&host);
    auto* above = new QPushButton(QStringLiteral("Above"));
    column->addWidget(above);
    auto* fixed = new QPushButton(QStringLiteral("Sign in"));
    fixed->setFixedHeight(height);
    column->addWidget(fixed);
    column->addStretch(1);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(fixed->height(), height);
    scope.setTheme(themeOf("violet", Brightness::dark), AppThemeScope::Change::immediate);
    // Lets posted events through, such as a layout request that follows the new sheet, so the
    // height is read after the layout has had its turn.
    QTest::qWait(0);
    QCOMPARE(fixed->height(), height);
    // A button without a height of its own keeps the sheet's.
    QCOMPARE(above->height(), 36);
}

void TestAppTheme::variantsPaintTheirRoles_data() {
    QTest::addColumn<ButtonVariant>("variant");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("role");
    // The button is 120 by 40, so (60, 0) is the middle of its top border. The fills are sampled
    // at (12, 20), halfway down and left of the centred label.
    QTest::newRow("outlined border") << ButtonVariant::outlined << QPoint(60, 0) << "border";
    QTest::newRow("danger outlined border") << ButtonVariant::dangerOutlined << QPoint(60, 0) << "error";
    QTest::newRow("prominent fill") << ButtonVariant::prominent << QPoint(12, 20) << "primary";
    QTest::newRow("key fill") << ButtonVariant::key << QPoint(12, 20) << "surfaceAlt";
    QTest::newRow("key border") << ButtonVariant::key << QPoint(60, 0) << "borderLight";
}

// The look of a variant comes from the one style sheet of the scope, so it follows a change of theme
// with no sheet of its own.
void TestAppTheme::variantsPaintTheirRoles() {
    QFETCH(ButtonVariant, variant);
    QFETCH(QPoint, at);
    QFETCH(QString, role);
    // Picks the role by name from whichever theme it is given, so one row serves both teal and
    // violet. A name not listed ends at borderLight, so a row with a new role needs a branch here
    // too.
    const auto expected = [&role](const AppThemeData& theme) {
        const AppColorsTheme& c = theme.colors;
        return role == u"border"       ? c.border
               : role == u"error"      ? c.error
               : role == u"primary"    ? c.primary
               : role == u"surfaceAlt" ? c.surfaceAlt
                                       : c.borderLight;
    };

    QWidget host;
    host.resize(300, 200);
    AppThemeScope scope(&host);
    scope.setTheme(themeOf("teal", Brightness::light));
    auto* button = new QPushButton(QStringLiteral("Reject"), &host);
    setButtonVariant(button, variant);
    button->setGeometry(10, 10, 120, 40);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(pixel(button, at), expected(themeOf("teal", Brightness::light)));

    scope.setTheme(themeOf("violet", Brightness::dark), AppThemeScope::Change::immediate);
    QCOMPARE(pixel(button, at), expected(themeOf("violet", Brightness::dark)));
    QVERIFY(button->styleSheet().isEmpty());
}

void TestAppTheme::changeMovesTheRolesOver200ms() {
    const AppThemeData& light = themeOf("teal", Brightness::light);
    const AppThemeData& dark = themeOf("violet", Brightness::dark);
    QWidget host;
    host.resize(200, 100);
    AppThemeScope scope(&host);
    scope.setTheme(light);
    auto* painted = new PaintCounter(&host);
    painted->setGeometry(10, 10, 50, 50);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Waits for the first paint, so that the later count cannot be satisfied by the window merely
    // appearing.
    QTRY_VERIFY(painted->paints > 0);

    // Attached after the first theme, so it counts only the signals of the change to dark.
    QSignalSpy moved(&scope, &AppThemeScope::colorsChanged);
    scope.setTheme(dark);
    // The standard widgets switch at once; custom painting still starts from the old roles.
    QCOMPARE(host.styleSheet(), dark.styleSheet);
    QCOMPARE(host.palette().color(QPalette::Window), dark.colors.background);
    QCOMPARE(*scope.colors(), light.colors);
    QVERIFY(scope.isChanging());

    auto* change = scope.findChild<QVariantAnimation*>();
    QVERIFY(change);
    QCOMPARE(change->duration(), 200);
    // Paused, the animation stays where setCurrentTime puts it, even while the waits below run the
    // event loop. Otherwise it could move past the halfway colours before the repaint is checked.
    change->pause();
    const int paintsBefore = painted->paints;
    // 100 of 200 ms is halfway, so the roles must stand at a lerp of 0.5.
    change->setCurrentTime(100);
    QCOMPARE(*scope.colors(), light.colors.lerp(dark.colors, 0.5));
    QVERIFY(moved.count() >= 1);
    // The host repaints, and the parts inside it with it.
    QTRY_VERIFY(painted->paints > paintsBefore);
    QCOMPARE(painted->lastSurface, light.colors.lerp(dark.colors, 0.5).surface);

    change->resume();
    QTRY_VERIFY(!scope.isChanging());
    QCOMPARE(*scope.colors(), dark.colors);
    // The last repaint comes through the event loop and may arrive after the animation has ended,
    // hence another wait.
    QTRY_COMPARE(painted->lastSurface, dark.colors.surface);
}

void TestAppTheme::changeDuringAChangeStartsWhereTheRolesStand() {
    const AppThemeData& light = themeOf("teal", Brightness::light);
    const AppThemeData& dark = themeOf("violet", Brightness::dark);
    const AppThemeData& amber = themeOf("amber", Brightness::light);
    QWidget host;
    AppThemeScope scope(&host);
    scope.setTheme(light);
    scope.setTheme(dark);
    auto* change = scope.findChild<QVariantAnimation*>();
    change->pause();
    // A quarter of the way into the 200 ms, so the roles stand between the two themes.
    change->setCurrentTime(50);
    // A copy, because colors() points at roles that go on moving.
    const AppColorsTheme standing = *scope.colors();
    // Guards the test itself: if the roles stood at either end, the next check could not tell a
    // start from here from a start at a full theme.
    QVERIFY(standing != light.colors && standing != dark.colors);

    scope.setTheme(amber);
    QCOMPARE(*scope.colors(), standing);
    // The third theme set the animation running again, so it is paused once more. The pointer
    // found earlier is still the right one, as the scope keeps using the same animation object.
    change->pause();
    change->setCurrentTime(200);
    QCOMPARE(*scope.colors(), amber.colors);
}

void TestAppTheme::immediateChangeSnaps() {
    QWidget host;
    AppThemeScope scope(&host);
    // Attached before the first theme, so that one is counted as well.
    QSignalSpy moved(&scope, &AppThemeScope::colorsChanged);
    scope.setTheme(themeOf("teal", Brightness::light),
                   AppThemeScope::Change::animated); // the first never animates
    QVERIFY(!scope.isChanging());
    QCOMPARE(*scope.colors(), colorSchemeById("teal").light);
    scope.setTheme(themeOf("blue", Brightness::dark), AppThemeScope::Change::immediate);
    QVERIFY(!scope.isChanging());
    QCOMPARE(*scope.colors(), colorSchemeById("blue").dark);
    // One signal for each setTheme: a snap reports once, with no steps in between, and the first
    // theme counts as a change too.
    QCOMPARE(moved.count(), 2);
}

KELVANE_TEST_MAIN(TestAppTheme)
#include "test_app_theme.moc"
