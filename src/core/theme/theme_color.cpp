#include "core/theme/theme_color.h"

#include "core/theme/hsl.h"

namespace {

bool onDarkSurfaces(const AppColorsTheme& colors) {
    return colors.background.lightnessF() < 0.5f;
}

QColor errorTone(const AppColorsTheme& colors, double saturationScale, double lightness) {
    const Hsl error = toHsl(colors.error);
    return fromHsl({error.hue, error.saturation * saturationScale, lightness, 255});
}

} // namespace

QColor errorContainer(const AppColorsTheme& colors) {
    return onDarkSurfaces(colors) ? errorTone(colors, 0.6, 0.22) : errorTone(colors, 0.8, 0.92);
}

QColor onErrorContainer(const AppColorsTheme& colors) {
    return onDarkSurfaces(colors) ? errorTone(colors, 1.0, 0.88) : errorTone(colors, 1.0, 0.22);
}
