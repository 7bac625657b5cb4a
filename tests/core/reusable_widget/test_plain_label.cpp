// ctest-label: widget
#include "core/reusable_widget/painted_button.h"
#include "core/reusable_widget/plain_label.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"

#include "support/test_main.h"
#include <QHBoxLayout>
#include <QSet>
#include <QTest>

namespace {

class Face : public PaintedButton {
public:
    using PaintedButton::PaintedButton;

protected:
    void paintEvent(QPaintEvent*) override {}
};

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
    QWidget* holder = &window;
    if (inButton) {
        holder = new Face(&window);
        holder->setGeometry(0, 0, 220, 70);
    }
    auto* label = new PlainLabel(QStringLiteral("tableName"), QStringLiteral("IIII"),
                                 AppFonts::text(48, QFont::Black), &AppColorsTheme::error, holder);
    label->setGeometry(0, 0, 220, 70);
    window.resize(220, 70);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QVERIFY(opaqueInks(label).contains(light.colors.error.rgb()));
    scope->setTheme(dark, AppThemeScope::Change::immediate);
    QVERIFY(opaqueInks(label).contains(dark.colors.error.rgb()));
    label->setRole(&AppColorsTheme::success);
    QVERIFY(opaqueInks(label).contains(dark.colors.success.rgb()));
}

void TestPlainLabel::neverReadsRichText() {
    PlainLabel label(QStringLiteral("name"), QStringLiteral("<b>Dal</b>"), AppFonts::text(14));
    QCOMPARE(label.textFormat(), Qt::PlainText);
    QCOMPARE(label.text(), QStringLiteral("<b>Dal</b>"));
}

KELVANE_TEST_MAIN(TestPlainLabel)
#include "test_plain_label.moc"
