/*
 * Works out text and background colours by measuring WCAG contrast and stepping lightness until a
 * ratio is met. inkOn moves the ink and groundUnder the ground, both through movedUntil;
 * legibleInk picks the hardest plain surface first and then relies on inkOn. The error pair
 * instead uses the error role's hue at fixed lightnesses.
 */
#include "core/theme/theme_color.h"

#include "core/theme/hsl.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

bool onDarkSurfaces(const AppColorsTheme& colors) {
    return colors.background.lightnessF() < 0.5f;
}

QColor errorTone(const AppColorsTheme& colors, double saturationScale, double lightness) {
    const Hsl error = toHsl(colors.error);
    return fromHsl({error.hue, error.saturation * saturationScale, lightness, 255});
}

// Undoes the sRGB curve, because the weights in luminance apply to linear light.
double channelLuminance(int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    return 0.2126 * channelLuminance(c.red()) + 0.7152 * channelLuminance(c.green()) +
           0.0722 * channelLuminance(c.blue());
}

// Symmetric in its arguments. The 0.05 keeps black from dividing by zero: white on black is 1.05 /
// 0.05 = 21.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A see-through ink as it comes out on the ground.
QColor over(const QColor& ink, const QColor& ground) {
    // Black at alpha 128 on white gives 127. The ground's own alpha is ignored and the result is
    // opaque.
    const double a = ink.alphaF();
    const auto mix = [a](int i, int g) { return int(std::lround(g + (i - g) * a)); };
    return QColor(mix(ink.red(), ground.red()), mix(ink.green(), ground.green()),
                  mix(ink.blue(), ground.blue()));
}

// `moving` taken darker or lighter in steps, keeping its hue, until `readAt` of it reaches `ratio`.
QColor movedUntil(QColor moving, bool darker, double ratio,
                  const std::function<double(const QColor&)>& readAt) {
    Hsl hsl = toHsl(moving);
    // Fifty steps of 0.02 cross the whole lightness range, so the loop ends at black or white at
    // the latest, even if the ratio is out of reach.
    for (int step = 0; step < 50 && readAt(moving) < ratio; ++step) {
        hsl.lightness = std::clamp(hsl.lightness + (darker ? -0.02 : 0.02), 0.0, 1.0);
        moving = fromHsl(hsl);
    }
    return moving;
}

} // namespace

QColor seenOn(const QColor& top, const QColor& base) {
    return over(top, base);
}

double contrastRatio(const QColor& ink, const QColor& ground) {
    return contrast(over(ink, ground), ground);
}

QColor inkOn(const QColor& ink, const QColor& ground, double ratio) {
    const QColor seen = over(ink, ground);
    if (contrast(seen, ground) >= ratio)
        return ink;
    // The ink moves away from the ground's luminance; on a tie it goes darker.
    return movedUntil(seen, luminance(seen) <= luminance(ground), ratio,
                      [&ground](const QColor& c) { return contrast(c, ground); });
}

QColor groundUnder(const QColor& ground, const QColor& ink, double ratio) {
    if (contrastRatio(ink, ground) >= ratio)
        return ground;
    const bool lightInk = luminance(over(ink, ground)) > luminance(ground);
    QColor opaque = ground;
    opaque.setAlpha(255);
    return movedUntil(opaque, lightInk, ratio, [&ink](const QColor& c) { return contrastRatio(ink, c); });
}

QColor legibleInk(const QColor& ink, const AppColorsTheme& colors, double ratio) {
    const bool dark = onDarkSurfaces(colors);
    QColor ground = colors.surface;
    // Finds the surface closest to the ink: the lightest in dark mode, the darkest in light mode.
    // Ink that reads there reads on the others too.
    for (const QColor& plain : {colors.background, colors.surfaceAlt, colors.hover, colors.chipBackground})
        if (dark ? luminance(plain) > luminance(ground) : luminance(plain) < luminance(ground))
            ground = plain;
    const QColor seen = over(ink, ground);
    // Ink on the far side of the surfaces (white on an accent) is not this function's business.
    if (dark ? luminance(seen) < luminance(ground) : luminance(seen) > luminance(ground))
        return ink;
    return inkOn(ink, ground, ratio);
}

QColor fieldHint(const AppColorsTheme& colors) {
    return legibleInk(colors.inputHint, colors, kTextContrast);
}

QColor errorContainer(const AppColorsTheme& colors) {
    // These lightnesses pair with those in onErrorContainer, 0.22 under 0.88 and 0.92 under 0.22;
    // nothing here measures the contrast, so change them together.
    return onDarkSurfaces(colors) ? errorTone(colors, 0.6, 0.22) : errorTone(colors, 0.8, 0.92);
}

QColor onErrorContainer(const AppColorsTheme& colors) {
    return onDarkSurfaces(colors) ? errorTone(colors, 1.0, 0.88) : errorTone(colors, 1.0, 0.22);
}
