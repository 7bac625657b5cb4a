#pragma once

#include "core/theme/app_colors_theme.h"

#include <QColor>

// A colour a widget paints with: a role of the current theme, read at paint time so that it follows a
// change of theme, or a fixed colour.
//   ThemeColor(&AppColorsTheme::error)   ThemeColor(QColor(0xFF, 0x98, 0x00))
class ThemeColor {
public:
    using Role = QColor AppColorsTheme::*;

    ThemeColor(Role role) : m_role(role) {}
    ThemeColor(const QColor& color) : m_fixed(color) {}

    QColor resolve(const AppColorsTheme& colors) const { return m_role ? colors.*m_role : m_fixed; }
    bool isRole() const { return m_role != nullptr; }

    bool operator==(const ThemeColor& other) const = default;

private:
    Role m_role = nullptr;
    QColor m_fixed;
};
