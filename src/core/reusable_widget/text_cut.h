#pragma once

#include <QString>

class QFontMetrics;
class QFontMetricsF;

// Names and notes come from the server and from people and may be of any length (an 8 MB name has
// been seen); nothing shows more than a few hundred characters, so only the first ones are measured.
namespace TextCut {

inline constexpr qsizetype kMeasuredChars = 200;

// The first `count` characters of `text`, never splitting a character made of two UTF-16 units.
QString head(const QString& text, qsizetype count = kMeasuredChars);

// A name from the server (a dish, a table, an area) as it is kept, shown and printed: far beyond any
// real one, short enough to lay out and print.
inline constexpr qsizetype kNameChars = 200;
inline QString name(const QString& text) {
    return head(text, kNameChars);
}

// `text` on one line of `width`, ending in an ellipsis when it does not fit or was cut.
QString elidedLine(const QString& text, const QFontMetrics& metrics, int width);
QString elidedLine(const QString& text, const QFontMetricsF& metrics, qreal width);

} // namespace TextCut
