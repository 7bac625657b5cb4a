// ctest-label: unit
#include "core/theme/app_colors_theme.h"
#include "core/theme/color_schemes.h"
#include "core/theme/hsl.h"

#include <QTest>

#include <set>
#include "support/test_main.h"


namespace {

// Checks the colour arithmetic with no widget involved: the conversion to and from hue, saturation
// and lightness, the lookup of schemes, their light and dark sets, and the blending of two sets.
// Much of it walks AppColorsTheme::roles(), where an entry joins a role's name, its member pointer
// and its flags, so that sets are compared role by role and a failure can name the role. The tests
// of the light and dark sets draw their rows from kColorSchemes(), so a new scheme is covered at
// once, while the written-out lists and counts have to be updated by hand. Colours are given as
// 0xAARRGGBB, alpha included.
QColor argb(QRgb value) {
    return QColor::fromRgba(value);
}

// Compares colours as 8-bit channels, written "#AARRGGBB". QColor itself keeps 16 bits a channel,
// so two colours can be unequal to it and still give the same text here.
QString hex(const QColor& color) {
    return color.name(QColor::HexArgb).toUpper();
}

// The names of the roles in which two sets differ.
QStringList differingRoles(const AppColorsTheme& a, const AppColorsTheme& b) {
    QStringList names;
    // The names come out in the table's order, and copyWithReplacesOnlyWhatIsGiven compares the
    // whole list, order included.
    for (const AppColorsTheme::Role& role : AppColorsTheme::roles()) {
        if (a.*role.member != b.*role.member)
            names << QString::fromLatin1(role.name);
    }
    return names;
}

// The roles a scheme must leave alone: roleTable checks that their flags forbid tinting and
// replacing, darkSets that their colours stay those of the default dark set.
const QStringList kStatusAndErrorInputRoles = {
    "inputBorderError",
    "inputBorderErrorFocused",
    "error",
    "errorLight",
    "errorDark",
    "success",
    "successLight",
    "successDark",
    "warning",
    "warningDark",
    "info",
};

} // namespace

class TestColorSchemes : public QObject {
    Q_OBJECT

private slots:
    void hslConversion_data();
    void hslConversion();
    void brandPrimaryDarkIsTheLiftedAccent();
    void roleTable();

    void unknownIdsFallBackToTeal_data();
    void unknownIdsFallBackToTeal();
    void plainShowsAsGraphiteInLight();
    void offeredSchemes();

    void lightSetsDifferOnlyInTheAccent_data();
    void lightSetsDifferOnlyInTheAccent();
    void darkSets_data();
    void darkSets();
    void greySeedTakesTheColourOut();
    void plainDarkOverrides();

    void lerpEnds();
    void lerpInterpolatesEveryChannel();
    void copyWithReplacesOnlyWhatIsGiven();
};

void TestColorSchemes::hslConversion_data() {
    QTest::addColumn<QColor>("color");
    QTest::addColumn<double>("hue");
    QTest::addColumn<double>("saturation");
    QTest::addColumn<double>("lightness");

    // A grey has no hue of its own, and 0 is the value agreed on for it, so that no division by a
    // zero spread takes place.
    QTest::newRow("grey has hue 0") << argb(0xFF808080) << 0.0 << 0.0 << 128 / 255.0;
    QTest::newRow("white has no saturation") << argb(0xFFFFFFFF) << 0.0 << 0.0 << 1.0;
    QTest::newRow("black") << argb(0xFF000000) << 0.0 << 0.0 << 0.0;
    QTest::newRow("pure red") << argb(0xFFFF0000) << 0.0 << 1.0 << 0.5;
    // Red is the largest channel and blue exceeds green, so the hue first comes out negative: 60 *
    // (0 - 128) / 255 is about -30.12, and adding 360 gives 329.88.
    QTest::newRow("magenta side of red wraps") << argb(0xFFFF0080) << 329.88235294117646 << 1.0 << 0.5;
    // Channels 20, 116 and 111: the spread is 96 and the sum of largest and smallest 136. Hue is
    // 60 * (2 + 91 / 96) = 176.875, saturation 96 / 136, lightness 136 / 510.
    QTest::newRow("brand accent") << argb(0xFF14746F) << 176.875 << 0.70588235294117652
                                  << 0.26666666666666666;
}

void TestColorSchemes::hslConversion() {
    QFETCH(QColor, color);
    QFETCH(double, hue);
    QFETCH(double, saturation);
    QFETCH(double, lightness);

    const Hsl hsl = toHsl(color);
    // A fixed margin, because the relative one QCOMPARE uses for doubles is of no help where the
    // expected value is 0.
    QVERIFY2(qAbs(hsl.hue - hue) < 1e-9, qPrintable(QString::number(hsl.hue, 'g', 17)));
    QVERIFY(qAbs(hsl.saturation - saturation) < 1e-9);
    QVERIFY(qAbs(hsl.lightness - lightness) < 1e-9);
    QCOMPARE(hex(fromHsl(hsl)), hex(color)); // and back without drift
}

void TestColorSchemes::brandPrimaryDarkIsTheLiftedAccent() {
    // 0xFF14746F is hue 176.875, saturation 0.706, lightness 0.267; lifted to 0.656 / 0.387 it lands on
    // 33.93, 163.27 and 156.53, which round (not truncate) to 34, 163, 157.
    QCOMPARE(hex(kBrandPrimaryDark()), QStringLiteral("#FF22A39D"));
    // The constant, the default dark set and the teal scheme must agree on one accent. Changing it
    // in one place alone fails here.
    QCOMPARE(hex(AppColorsTheme::dark().primary), QStringLiteral("#FF22A39D"));
    QCOMPARE(hex(colorSchemeById("teal").darkSwatch), QStringLiteral("#FF22A39D"));

    // Alpha passes through the conversion.
    Hsl seeThrough = toHsl(argb(0x8014746F));
    QCOMPARE(fromHsl(seeThrough).alpha(), 0x80);
}

void TestColorSchemes::roleTable() {
    const auto& roles = AppColorsTheme::roles();
    std::set<QString> names;
    int tinted = 0;
    int replaceable = 0;
    for (const AppColorsTheme::Role& role : roles) {
        names.insert(QString::fromLatin1(role.name));
        // The flags are bools and add up as 0 or 1, so the sums count the roles that have them.
        tinted += role.tinted;
        replaceable += role.replaceable;
    }
    // The names are counted in a set, so a name used twice would come up short. The 26 replaceable
    // roles and the 11 in the list above make up the 37.
    QCOMPARE(int(names.size()), 37);
    QCOMPARE(tinted, 22);
    QCOMPARE(replaceable, 26);
    for (const QString& name : kStatusAndErrorInputRoles) {
        const auto found = std::find_if(roles.begin(), roles.end(),
                                        [&](const AppColorsTheme::Role& r) { return name == r.name; });
        QVERIFY(found != roles.end());
        QVERIFY(!found->tinted && !found->replaceable);
    }
}

void TestColorSchemes::unknownIdsFallBackToTeal_data() {
    QTest::addColumn<QString>("id");
    QTest::newRow("empty") << QString();
    QTest::newRow("no such scheme") << QStringLiteral("tangerine");
    QTest::newRow("differently cased") << QStringLiteral("Teal");
    QTest::newRow("upper case of another") << QStringLiteral("VIOLET");
    QTest::newRow("padded") << QStringLiteral(" rose");
}

// Ids are matched exactly, without trimming or folding case: "Teal" reaches teal only through the
// fallback, and "VIOLET" and " rose" end at teal, not at violet or rose.
void TestColorSchemes::unknownIdsFallBackToTeal() {
    QFETCH(QString, id);
    QCOMPARE(colorSchemeById(id).id, QStringLiteral("teal"));
    QCOMPARE(resolvedScheme(id, Brightness::light).id, QStringLiteral("teal"));
    QCOMPARE(resolvedScheme(id, Brightness::dark).id, QStringLiteral("teal"));
}

void TestColorSchemes::plainShowsAsGraphiteInLight() {
    const AppColorScheme& light = resolvedScheme("plain", Brightness::light);
    QCOMPARE(light.id, QStringLiteral("graphite"));
    QCOMPARE(hex(light.light.primary), QStringLiteral("#FF1E293B"));

    const AppColorScheme& dark = resolvedScheme("plain", Brightness::dark);
    QCOMPARE(dark.id, QStringLiteral("plain"));
    QVERIFY(dark.darkOnly);
    QCOMPARE(hex(dark.dark.primary), QStringLiteral("#FFD4D4D4"));

    // The swap to graphite is not a rule for light as such: violet, which is offered there, stays
    // itself.
    QCOMPARE(resolvedScheme("violet", Brightness::light).id, QStringLiteral("violet"));
}

void TestColorSchemes::offeredSchemes() {
    const QStringList all = {"teal",   "emerald", "lime", "amber", "rose",     "pink", "magenta",
                             "violet", "blue",    "cyan", "slate", "graphite", "plain"};
    // Keeps the order of the schemes, so the comparisons below check the order offered as well as
    // the choice.
    const auto ids = [](const std::vector<const AppColorScheme*>& schemes) {
        QStringList list;
        for (const AppColorScheme* scheme : schemes)
            list << scheme->id;
        return list;
    };
    QCOMPARE(ids(colorSchemesFor(Brightness::dark)), all);
    // The first 12 of the 13, that is, all but plain. This relies on plain standing last in the
    // list.
    QCOMPARE(ids(colorSchemesFor(Brightness::light)), all.mid(0, 12));

    const AppColorScheme& plain = colorSchemeById("plain");
    // The label says "Default", yet the scheme an unknown id falls back to is teal.
    QCOMPARE(plain.label, QStringLiteral("Default"));
    QCOMPARE(plain.tagline, QStringLiteral("No colour, easy on the eyes"));
    QCOMPARE(colorSchemeById("amber").tagline, QStringLiteral("Warm & golden"));
}

void TestColorSchemes::lightSetsDifferOnlyInTheAccent_data() {
    QTest::addColumn<QString>("id");
    for (const AppColorScheme& scheme : kColorSchemes())
        QTest::newRow(qPrintable(scheme.id)) << scheme.id;
}

void TestColorSchemes::lightSetsDifferOnlyInTheAccent() {
    QFETCH(QString, id);
    const AppColorScheme& scheme = colorSchemeById(id);
    const QStringList differing = differingRoles(scheme.light, AppColorsTheme::light());
    // A role on this list may differ but need not: a scheme whose accent is the default one
    // differs in nothing. The checks after the loop tie the three roles to the swatch in either
    // case.
    for (const QString& name : differing)
        QVERIFY2(name == "primary" || name == "inputBorderFocused" || name == "inputLabelFocused",
                 qPrintable(name));
    QCOMPARE(scheme.light.primary, scheme.lightSwatch);
    QCOMPARE(scheme.light.inputBorderFocused, scheme.lightSwatch);
    QCOMPARE(scheme.light.inputLabelFocused, scheme.lightSwatch);
    QCOMPARE(scheme.light.onPrimary, QColor(Qt::white));
}

void TestColorSchemes::darkSets_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QColor>("onPrimary");
    const QColor ink = argb(0xFF16161A);
    for (const AppColorScheme& scheme : kColorSchemes()) {
        // Only these two take white on their dark accent, the others the dark ink. A new scheme is
        // expected to use the ink unless it is named here.
        const bool white = scheme.id == "rose" || scheme.id == "blue";
        QTest::newRow(qPrintable(scheme.id)) << scheme.id << (white ? argb(0xFFFFFFFF) : ink);
    }
}

void TestColorSchemes::darkSets() {
    QFETCH(QString, id);
    QFETCH(QColor, onPrimary);
    const AppColorScheme& scheme = colorSchemeById(id);
    const AppColorsTheme& dark = scheme.dark;

    const QStringList differing = differingRoles(dark, AppColorsTheme::dark());
    for (const QString& name : kStatusAndErrorInputRoles)
        QVERIFY2(!differing.contains(name), qPrintable(name));

    QCOMPARE(hex(dark.onPrimary), hex(onPrimary));
    QCOMPARE(dark.primary, scheme.darkSwatch);
    QCOMPARE(dark.inputBorderFocused, scheme.darkSwatch);
    QCOMPARE(dark.inputLabelFocused, scheme.darkSwatch);

    // A coloured seed re-hues the neutral roles but keeps how light and how strong they are.
    const Hsl seed = toHsl(scheme.darkSwatch);
    // A seed this grey has no hue worth comparing, so the row ends here. Plain's 0xFFD4D4D4, with
    // saturation 0, is such a seed, and greySeedTakesTheColourOut covers that case.
    if (seed.saturation < 0.08)
        return;
    for (const AppColorsTheme::Role& role : AppColorsTheme::roles()) {
        if (!role.tinted)
            continue;
        const Hsl base = toHsl(AppColorsTheme::dark().*role.member);
        const Hsl tinted = toHsl(dark.*role.member);
        // Just over one step of an 8-bit channel, 1 / 255 or about 0.0039, so rounding passes and
        // a real change of lightness does not.
        QVERIFY2(qAbs(tinted.lightness - base.lightness) < 0.004, role.name);
        if (base.saturation < 0.05)
            continue; // too grey for the hue to survive 8-bit rounding
        double hueGap = qAbs(tinted.hue - seed.hue);
        // Hues lie on a circle: 355 and 5 are 350 apart by subtraction but only 10 the short way
        // round.
        hueGap = std::min(hueGap, 360 - hueGap);
        // The margin is for rounding, which weighs heavily in muted colours: where the channels
        // are only 10 steps apart, one step in one of them turns the hue by 60 / 10 = 6 degrees.
        QVERIFY2(hueGap < 12,
                 qPrintable(QString("%1: hue %2, seed %3").arg(role.name).arg(tinted.hue).arg(seed.hue)));
    }
}

void TestColorSchemes::greySeedTakesTheColourOut() {
    const AppColorsTheme grey = darkTintedBy(argb(0xFFD4D4D4));
    for (const AppColorsTheme::Role& role : AppColorsTheme::roles()) {
        const QColor color = grey.*role.member;
        if (role.tinted) {
            QVERIFY2(color.red() == color.green() && color.green() == color.blue(), role.name);
            QVERIFY2(qAbs(toHsl(color).lightness - toHsl(AppColorsTheme::dark().*role.member).lightness) <
                         0.004,
                     role.name);
        } else {
            // Compared exactly, with no margin: a role that is not tinted must be passed on as it
            // is, not sent through the conversion and back.
            QCOMPARE(color, AppColorsTheme::dark().*role.member);
        }
    }
}

void TestColorSchemes::plainDarkOverrides() {
    const AppColorsTheme& dark = colorSchemeById("plain").dark;
    QCOMPARE(hex(dark.onPrimary), QStringLiteral("#FF16161A"));
    QCOMPARE(hex(dark.textPrimary), QStringLiteral("#FFD8D8D8"));
    QCOMPARE(hex(dark.textSecondary), QStringLiteral("#FFA6A6A6"));
    QCOMPARE(hex(dark.borderFocused), QStringLiteral("#FFA6A6A6"));
    QCOMPARE(hex(dark.textTertiary), QStringLiteral("#FF7E7E7E"));
    // Unlike the roles above, surface is not held to a written value but to what tinting with
    // plain's own grey gives.
    QCOMPARE(hex(dark.surface), hex(darkTintedBy(argb(0xFFD4D4D4)).surface));
}

void TestColorSchemes::lerpEnds() {
    const AppColorsTheme& from = AppColorsTheme::light();
    const AppColorsTheme& to = colorSchemeById("violet").dark;
    // Both ends must be exact, without rounding. The end of an animated change relies on it, as
    // the scope's roles are then expected to equal the new theme's.
    QCOMPARE(from.lerp(to, 0.0), from);
    QCOMPARE(from.lerp(to, 1.0), to);
    // With no set to move towards, the colours stay as they are, however far along the blend is.
    QCOMPARE(from.lerp(nullptr, 0.7), from);
}

void TestColorSchemes::lerpInterpolatesEveryChannel() {
    // textPrimary runs from 0xDD000000 to 0xFFEBF1EF: the alpha moves too.
    const AppColorsTheme half = AppColorsTheme::light().lerp(AppColorsTheme::dark(), 0.5);
    // The + 1 makes the integer division round halves up. Alpha is (221 + 255 + 1) / 2 = 238, and
    // red, halfway between 0 and 235, is 117.5 and becomes 118.
    QCOMPARE(half.textPrimary.alpha(), (0xDD + 0xFF + 1) / 2);
    QCOMPARE(half.textPrimary.red(), (0xEB + 1) / 2);
    QCOMPARE(half.textPrimary.green(), (0xF1 + 1) / 2);
    QCOMPARE(half.textPrimary.blue(), (0xEF + 1) / 2);
    // Every role moves, not only the first few.
    QCOMPARE(hex(half.chipBackground),
             hex(QColor::fromRgb((0xF0 + 0x16) / 2, (0xF0 + 0x22 + 1) / 2, (0xF0 + 0x1F + 1) / 2)));
}

void TestColorSchemes::copyWithReplacesOnlyWhatIsGiven() {
    const QColor red = argb(0xFFFF0000);
    // Fields left out keep the light set's colours. C++ wants designated fields in the order in
    // which they are declared, so a field added here has to go in its proper place.
    const AppColorsTheme changed = AppColorsTheme::light().copyWith({.surface = red, .chipBackground = red});
    QCOMPARE(differingRoles(changed, AppColorsTheme::light()), QStringList({"surface", "chipBackground"}));
    QCOMPARE(changed.surface, red);
}

// Only colours, numbers and strings are used above, and none of these needs a GUI application or a
// screen.
KELVANE_TEST_GUILESS_MAIN(TestColorSchemes)
#include "test_color_schemes.moc"
