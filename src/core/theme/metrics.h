#pragma once

#include <QFont>

class QPaintDevice;

// The sizes the screens share, in device-independent pixels, so that a corner, a gap or a text size
// is chosen by its name and stays the same wherever it stands.
namespace Metrics {

namespace Radius {
inline constexpr int button = 5;     // the theme's push buttons
inline constexpr int small = 8;      // fields, a small cell or glyph box
inline constexpr int control = 10;   // fields, small boxes, pills
inline constexpr int cardInset = 11; // the inside of a card's 1 px selection ring
inline constexpr int card = 12;      // rows, cards, tracks
inline constexpr int panel = 14;     // larger cards and the logo
inline constexpr int dialog = 16;    // dialogs and pickers
inline constexpr int sheet = 20;     // full sheets and the lock card
} // namespace Radius

namespace Space {
inline constexpr int tight = 2;
inline constexpr int xs = 4;
inline constexpr int sm = 8;
inline constexpr int md = 12;
inline constexpr int lg = 16;
inline constexpr int xl = 20;
inline constexpr int xxl = 24;
} // namespace Space

// Pixel sizes of Inter.
namespace TextSize {
inline constexpr int tiny = 11; // badges, the version, small capitals over a group
inline constexpr int caption = 12;
inline constexpr int small = 13;
inline constexpr int body = 14;
inline constexpr int label = 15;
inline constexpr int large = 16;      // large buttons' labels, names on tiles
inline constexpr int subheading = 17; // a card's title, a state's headline
inline constexpr int heading = 18;
inline constexpr int title = 20;    // a dialog's or panel's title, keypad digits
inline constexpr int headline = 22; // a screen's headline, a dialog's total
inline constexpr int display = 24;  // large figures: the lock's keys and date, an order number
inline constexpr int amount = 30;   // the amount on a keypad's display as it is keyed in
inline constexpr int icon = 22;     // Material Icons glyphs beside a row's text
} // namespace TextSize

// Pixel sizes of Material Icons glyphs.
namespace IconSize {
inline constexpr int tiny = 14;   // beside a caption
inline constexpr int small = 16;  // inside a line of text
inline constexpr int medium = 18; // on chips and small buttons
inline constexpr int body = 20;   // beside a button's label, in a bar
inline constexpr int large = 24;  // keypad keys, a tile's glyph
inline constexpr int title = 26;  // beside a side panel's title, on a drawer's tile
inline constexpr int hero = 44;   // the glyph of an empty or failed state
} // namespace IconSize

// A text style: a pixel size of Inter, which may have a half, a weight, and a spacing between letters
// in pixels.
struct TextStyle {
    qreal px;
    QFont::Weight weight = QFont::Normal;
    qreal letterSpacing = 0;
};

// The styles whose size falls between whole pixels, and the looks that stand for one kind of text
// wherever it is used.
namespace Text {
inline constexpr TextStyle chip{12.5, QFont::DemiBold}; // filter and choice chips
inline constexpr TextStyle subtitle{13.5};              // a dialog's line under its title
inline constexpr TextStyle message{14.5};               // the message of a question dialog
// Small spaced capitals over a section.
inline constexpr TextStyle caption{TextSize::tiny, QFont::Bold, 0.8};
// The caption above an input, at a whole 13 px rather than a chip's 12.5.
inline constexpr TextStyle fieldCaption{TextSize::small, QFont::DemiBold};
// The checkout's capitals over its sections, a size up from a caption and wider spaced.
inline constexpr TextStyle sectionCaption{TextSize::caption, QFont::DemiBold, 1.2};
// The about box's widely spaced capitals over its blocks.
inline constexpr TextStyle eyebrow{TextSize::tiny, QFont::Bold, 1.4};
} // namespace Text

// Inter in a style. QFont::setPixelSize takes whole pixels only, so a size with a fraction goes through
// the point size at the logical resolution of `device` (of the primary screen when none is given).
QFont font(TextStyle style, const QPaintDevice* device = nullptr);

} // namespace Metrics
