#pragma once

#include <QColor>

// Our own hue-saturation-lightness model, so that derived colours come out the same on every build:
// Qt's own HSL works in 16-bit steps and would round differently.
struct Hsl {
    double hue = 0;        // degrees, 0 up to but not including 360
    double saturation = 0; // 0 to 1
    double lightness = 0;  // 0 to 1
    int alpha = 255;       // passes through unchanged
};

// Equal red, green and blue give hue 0; lightness 1 gives saturation 0.
Hsl toHsl(const QColor& color);

// Saturation and lightness are clamped to 0..1 and the hue wrapped into 0..360; each channel is
// rounded to the nearest integer with halves away from zero.
QColor fromHsl(const Hsl& hsl);
