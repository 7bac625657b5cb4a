/*
 * Converts between 8-bit colour channels and hue, saturation and lightness held as doubles. toHsl
 * derives all three from the largest and smallest channel; fromHsl rebuilds the channels from a
 * chroma placed in one of six 60-degree sectors. Rounding to integers happens only on the way out,
 * so a caller can adjust an Hsl repeatedly without piling up rounding errors.
 */
#include "core/theme/hsl.h"

#include <algorithm>
#include <cmath>

namespace {

int channel(double unit) {
    return std::clamp(int(std::round(unit * 255.0)), 0, 255); // std::round: halves away from zero
}

} // namespace

Hsl toHsl(const QColor& color) {
    const QRgb argb = color.rgba();
    const double red = qRed(argb) / 255.0;
    const double green = qGreen(argb) / 255.0;
    const double blue = qBlue(argb) / 255.0;
    const double high = std::max({red, green, blue});
    const double low = std::min({red, green, blue});
    const double delta = high - low;

    Hsl hsl;
    hsl.alpha = qAlpha(argb);
    hsl.lightness = (high + low) / 2.0;
    // A grey has no hue, and the divisions below would be by zero.
    if (delta == 0.0)
        return hsl;

    double hue;
    if (high == red)
        hue = 60.0 * std::fmod((green - blue) / delta, 6.0);
    else if (high == green)
        hue = 60.0 * ((blue - red) / delta + 2.0);
    else
        hue = 60.0 * ((red - green) / delta + 4.0);
    // fmod keeps the sign: 255, 0, 51 gives -12 degrees, which becomes 348.
    if (hue < 0)
        hue += 360.0;
    hsl.hue = hue >= 360.0 ? 0.0 : hue;

    const double spread = 1.0 - std::abs(2.0 * hsl.lightness - 1.0);
    hsl.saturation = hsl.lightness >= 1.0 || spread <= 0.0 ? 0.0 : std::clamp(delta / spread, 0.0, 1.0);
    return hsl;
}

QColor fromHsl(const Hsl& hsl) {
    const double saturation = std::clamp(hsl.saturation, 0.0, 1.0);
    const double lightness = std::clamp(hsl.lightness, 0.0, 1.0);
    double hue = std::fmod(hsl.hue, 360.0);
    if (hue < 0)
        hue += 360.0;

    // Hue 210, saturation 1, lightness 0.5: chroma 1, sector 3.5, second 0.5, base 0, so case 3
    // gives 0, 128, 255.
    const double chroma = (1.0 - std::abs(2.0 * lightness - 1.0)) * saturation;
    const double sector = hue / 60.0;
    const double second = chroma * (1.0 - std::abs(std::fmod(sector, 2.0) - 1.0));
    const double base = lightness - chroma / 2.0;

    double red = 0, green = 0, blue = 0;
    switch (int(sector)) {
    case 0:
        red = chroma, green = second;
        break;
    case 1:
        red = second, green = chroma;
        break;
    case 2:
        green = chroma, blue = second;
        break;
    case 3:
        green = second, blue = chroma;
        break;
    case 4:
        red = second, blue = chroma;
        break;
    default:
        red = chroma, blue = second;
        break;
    }
    return QColor::fromRgb(channel(red + base), channel(green + base), channel(blue + base),
                           std::clamp(hsl.alpha, 0, 255));
}
