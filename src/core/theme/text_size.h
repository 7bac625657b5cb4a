#pragma once

#include <QFont>

class QPaintDevice;

// The font at a pixel size that may have a fraction (12.5): QFont::setPixelSize takes whole pixels, so
// a fraction goes through the point size at the device's logical resolution.
QFont fontAtPixels(QFont font, qreal pixels, const QPaintDevice* device);
