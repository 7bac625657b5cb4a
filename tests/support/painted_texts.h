#pragma once
// Every text a widget tree shows, read from its painting rather than from the widgets' properties: a
// label's or a button's text, and what painted parts draw themselves (a bill line, a pill, a chip, a
// tile). The tree is painted once more into a device that keeps each text aside with its pen, its
// font and its place, and paints everything else as the screen does, so what lies behind a text is
// what the screen shows there.
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

namespace painted {

struct PaintedText {
    QPointer<QWidget> widget; // the widget that drew it; none for a painter of its own
    QString text;
    QFont font;
    qreal pixels = 0;  // the size the text comes out at, in device-independent pixels
    QColor ink;        // the pen, with the painter's opacity in its alpha
    QRect box;         // where its glyphs stand, in the root's pixels
    bool icon = false; // a Material Icons glyph, drawn by its name
    // What lies behind the glyphs (the pixels a glyph covers at least half of) where nothing was
    // painted over them later: colour and number of pixels. Empty for a text clipped away or covered.
    QHash<QRgb, int> behind;
    int glyphPixels = 0;   // pixels a glyph covers at least half of
    int coveredPixels = 0; // of those, pixels that something painted later hid
    // An item of a view that shows `text` but whose painting gave no text to read (a picture of it,
    // kept from before, drawn in its place).
    bool unread = false;
};

// The texts of `root` and everything on top of it, in the order they were painted. Graphic effects
// at rest (full opacity) are set aside while it paints, so the texts under them are seen; a part
// faded out entirely shows nothing. An item of a view drawn as a kept picture is painted once more
// through its delegate, so its texts are read too.
// With `picture`, also the screen as the device saw it: what it painted, the texts drawn back in.
QList<PaintedText> paintedTexts(QWidget* root, QImage* picture = nullptr);

// The name a reader knows a widget by: its object name, else its class and the nearest named parent.
QString nameOf(const QWidget* widget);

} // namespace painted
