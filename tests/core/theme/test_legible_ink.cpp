// The colours that keep text readable: a text role made legible on the plain surfaces, and the error
// container with its text, in every scheme and brightness.
#include "core/theme/color_schemes.h"
#include "core/theme/theme_color.h"

#include <QTest>

#include <cmath>

#include "support/test_main.h"

namespace {

double inkLuminance(const QColor& c) {
    auto channel = [](int value) {
        const double v = value / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double inkContrast(const QColor& a, const QColor& b) {
    const double la = inkLuminance(a);
    const double lb = inkLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class TestLegibleInk : public QObject {
    Q_OBJECT

private slots:
    void everyTextRoleReadsOnEveryPlainSurface_data() {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<Brightness>("brightness");
        for (Brightness brightness : {Brightness::light, Brightness::dark})
            for (const AppColorScheme* scheme : colorSchemesFor(brightness))
                QTest::newRow(qPrintable(scheme->id + u'.' + brightnessName(brightness)))
                    << scheme->id << brightness;
    }
    void everyTextRoleReadsOnEveryPlainSurface() {
        QFETCH(QString, scheme);
        QFETCH(Brightness, brightness);
        const AppColorsTheme& c = resolvedScheme(scheme, brightness).colorsFor(brightness);
        const QList<QColor> roles{c.textSecondary, c.textTertiary, c.textHint, c.textDisabled,
                                  c.error,         c.errorDark,    c.success,  c.successDark,
                                  c.warning,       c.warningDark,  c.info,     c.primary};
        for (const QColor& role : roles) {
            const QColor ink = legibleInk(role, c, kTextContrast);
            for (const QColor& ground : {c.surface, c.surfaceAlt, c.background, c.hover})
                QVERIFY2(inkContrast(ink, ground) >= 4.5,
                         qPrintable(role.name() + QStringLiteral(" on ") + ground.name()));
        }
    }

    // A text that already reads, and text on the far side of the surfaces, keep their colour.
    void readableInkStaysAsItIs() {
        const AppColorsTheme& light = AppColorsTheme::light();
        QCOMPARE(legibleInk(light.textSecondary, light, kTextContrast), light.textSecondary);
        QCOMPARE(legibleInk(light.onPrimary, light, kTextContrast), light.onPrimary);
        const AppColorsTheme& dark = AppColorsTheme::dark();
        QCOMPARE(legibleInk(dark.textPrimary, dark, kTextContrast), dark.textPrimary);
        QCOMPARE(legibleInk(QColor(0xFF16161A), dark, kTextContrast), QColor(0xFF16161A));
    }

    // "Change due" once read 1.06:1 (error on errorLight); its box and text now read in every scheme.
    void theErrorContainerReads() {
        for (Brightness brightness : {Brightness::light, Brightness::dark})
            for (const AppColorScheme* scheme : colorSchemesFor(brightness)) {
                const AppColorsTheme& c = scheme->colorsFor(brightness);
                QVERIFY2(inkContrast(onErrorContainer(c), errorContainer(c)) >= 4.5, qPrintable(scheme->id));
            }
    }
};

KELVANE_TEST_MAIN(TestLegibleInk)
#include "test_legible_ink.moc"
