/*
 * Makes fonts whose pixel size may have a fraction: Metrics::font asks AppFonts for a face at the
 * truncated size, then fontAtPixels sets the exact one.
 */
#include "core/theme/text_size.h"

#include "core/theme/app_fonts.h"
#include "core/theme/metrics.h"

#include <QGuiApplication>
#include <QPaintDevice>
#include <QScreen>

#include <cmath>

QFont fontAtPixels(QFont font, qreal pixels, const QPaintDevice* device) {
    if (pixels == std::round(pixels)) {
        // Qt refuses a pixel size of zero or less.
        font.setPixelSize(std::max(1, int(pixels)));
        return font;
    }
    qreal dpi = 96;
    if (device)
        dpi = device->logicalDpiY();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        dpi = screen->logicalDotsPerInchY();
    // 72 points make an inch: 12.5 px at 96 dpi is 9.375 points.
    font.setPointSizeF(pixels * 72.0 / dpi);
    return font;
}

QFont Metrics::font(TextStyle style, const QPaintDevice* device) {
    QFont font = fontAtPixels(AppFonts::text(int(style.px), style.weight), style.px, device);
    if (style.letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    return font;
}
