#include "core/theme/theme_color.h"

#include "core/theme/hsl.h"

#include <algorithm>
#include <cmath>

namespace {

bool onDarkSurfaces(const AppColorsTheme& colors) {
    return colors.background.lightnessF() < 0.5f;
}

QColor errorTone(const AppColorsTheme& colors, double saturationScale, double lightness) {
    const Hsl error = toHsl(colors.error);
    return fromHsl({error.hue, error.saturation * saturationScale, lightness, 255});
}

double channelLuminance(int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    return 0.2126 * channelLuminance(c.red()) + 0.7152 * channelLuminance(c.green()) +
           0.0722 * channelLuminance(c.blue());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A see-through ink as it comes out on the ground.
QColor over(const QColor& ink, const QColor& ground) {
    const double a = ink.alphaF();
    const auto mix = [a](int i, int g) { return int(std::lround(g + (i - g) * a)); };
    return QColor(mix(ink.red(), ground.red()), mix(ink.green(), ground.green()),
                  mix(ink.blue(), ground.blue()));
}

} // namespace

QColor legibleInk(const QColor& ink, const AppColorsTheme& colors, double ratio) {
    const bool dark = onDarkSurfaces(colors);
    QColor ground = colors.surface;
    for (const QColor& plain : {colors.background, colors.surfaceAlt, colors.hover, colors.chipBackground})
        if (dark ? luminance(plain) > luminance(ground) : luminance(plain) < luminance(ground))
            ground = plain;
    QColor seen = over(ink, ground);
    if (contrast(seen, ground) >= ratio)
        return ink;
    if (dark ? luminance(seen) < luminance(ground) : luminance(seen) > luminance(ground))
        return ink;
    Hsl hsl = toHsl(seen);
    for (int step = 0; step < 50 && contrast(seen, ground) < ratio; ++step) {
        hsl.lightness = std::clamp(hsl.lightness + (dark ? 0.02 : -0.02), 0.0, 1.0);
        seen = fromHsl(hsl);
    }
    return seen;
}

QColor errorContainer(const AppColorsTheme& colors) {
    return onDarkSurfaces(colors) ? errorTone(colors, 0.6, 0.22) : errorTone(colors, 0.8, 0.92);
}

QColor onErrorContainer(const AppColorsTheme& colors) {
    return onDarkSurfaces(colors) ? errorTone(colors, 1.0, 0.88) : errorTone(colors, 1.0, 0.22);
}
