#pragma once

#include <QFont>
#include <QString>

// The bundled fonts: Inter for text, Material Icons for glyphs by name (the font's ligatures turn
// an icon's name into its glyph).
namespace AppFonts {

// Registers the bundled fonts with the application once; safe to call again.
void load();

// Inter at a pixel size (sizes in the design are device-independent pixels).
QFont text(int pixelSize, QFont::Weight weight = QFont::Normal);

// The icon font at a pixel size; draw the icon's name (e.g. "print") in it.
QFont icons(int pixelSize);

inline const QString kTextFamily = QStringLiteral("Inter");
inline const QString kIconFamily = QStringLiteral("Material Icons");

} // namespace AppFonts
