#pragma once

#include <QString>

class QAbstractButton;

// Puts a Material Icons glyph before a button's label. The glyph is drawn in the button's own text
// colour each time it paints, so it follows the theme, the button's variant and its disabled state.
void setButtonGlyph(QAbstractButton* button, const QString& iconName, int size = 18);
