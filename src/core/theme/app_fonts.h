#pragma once

#include <QFont>
#include <QString>

// The bundled fonts: Inter for text, Material Icons for glyphs by name (the font's ligatures turn
// an icon's name into its glyph).
namespace AppFonts {

// Registers the bundled fonts with the application once; safe to call again. Waits for a load
// started ahead.
void load();

// Starts registering them on another thread, for the time the UI thread waits on other things (the
// first window's show). Until load() returns, nothing may lay out or draw text: a font looked up
// before its family is registered would be another font for the rest of the run.
void loadAhead();

// Inter at a pixel size (sizes in the design are device-independent pixels).
QFont text(int pixelSize, QFont::Weight weight = QFont::Normal);

// The icon font at a pixel size; draw the icon's name (e.g. "print") in it.
QFont icons(int pixelSize);

inline const QString kTextFamily = QStringLiteral("Inter");
inline const QString kIconFamily = QStringLiteral("Material Icons");

} // namespace AppFonts
