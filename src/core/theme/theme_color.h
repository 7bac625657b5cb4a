#pragma once

#include "core/theme/app_colors_theme.h"

#include <QColor>

// A colour a widget paints with: a role of the current theme, read at paint time so that it follows a
// change of theme, a colour derived from the roles (a status container and its text), or a fixed colour.
//   ThemeColor(&AppColorsTheme::error)   ThemeColor(&errorContainer)   ThemeColor(QColor(0xFF, 0x98, 0x00))
class ThemeColor {
public:
    using Role = QColor AppColorsTheme::*;
    using Derived = QColor (*)(const AppColorsTheme&);

    ThemeColor(Role role) : m_role(role) {}
    ThemeColor(Derived derived) : m_derived(derived) {}
    ThemeColor(const QColor& color) : m_fixed(color) {}

    QColor resolve(const AppColorsTheme& colors) const {
        return m_role ? colors.*m_role : m_derived ? m_derived(colors) : m_fixed;
    }
    bool isRole() const { return m_role != nullptr || m_derived != nullptr; }

    bool operator==(const ThemeColor& other) const = default;

private:
    Role m_role = nullptr;
    Derived m_derived = nullptr;
    QColor m_fixed;
};

// A box highlighted in the error colour, and the text drawn on it: a pale tint of `error` in light
// mode and a deep one in dark mode, so that the text reads at well over 4.5:1 in every scheme.
QColor errorContainer(const AppColorsTheme& colors);
QColor onErrorContainer(const AppColorsTheme& colors);

// What a text needs against what lies behind it, and what large text (24 px and up) needs, each with
// a little room for the surfaces that are a shade darker or lighter than the plain ones.
inline constexpr double kTextContrast = 4.6;
inline constexpr double kLargeTextContrast = 3.1;

// A see-through colour as it comes out on `base` (opaque).
QColor seenOn(const QColor& top, const QColor& base);

// The contrast of two colours by the WCAG formula, from 1 (the same) to 21 (black on white); a
// see-through `ink` counts as it comes out on `ground`.
double contrastRatio(const QColor& ink, const QColor& ground);

// `ink` as a text drawn on `ground`: taken darker on a light ground or lighter on a dark one, keeping
// its hue, until it reads at `ratio`. An ink that already reads is left as it is.
QColor inkOn(const QColor& ink, const QColor& ground, double ratio);

// `ground` behind a text in `ink`: taken darker behind a light ink or lighter behind a dark one,
// keeping its hue, until the ink reads on it at `ratio`. A ground the ink already reads on is left.
QColor groundUnder(const QColor& ground, const QColor& ink, double ratio);

// `ink` as a text drawn on the theme's plain surfaces reads it: a text colour that would fall below
// `ratio` against the darkest (light mode) or lightest (dark mode) of them is taken darker or lighter
// until it reaches it, keeping its hue. Ink on the other side of the surfaces (white on an accent) is
// left as it is.
QColor legibleInk(const QColor& ink, const AppColorsTheme& colors, double ratio);

// A field's hint: read before anything is typed, so it reads like any other text.
QColor fieldHint(const AppColorsTheme& colors);
