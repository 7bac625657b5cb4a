#pragma once

#include "core/theme/color_schemes.h"

#include <QFont>
#include <QPalette>
#include <QString>

#include <map>
#include <memory>

class QAbstractButton;
class QWidget;

// Colours generated from the accent for the places the 37 roles leave open (tonal buttons, selected
// rows, outlines of plain controls).
struct AppSeededColors {
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor outline;
};

// Everything the toolkit needs for one scheme and brightness: the roles, the palette and the style sheet
// of the standard widgets. AppThemeScope (app_theme_scope.h) puts one on a window.
struct AppThemeData {
    QString key; // scheme id, ".", "light" or "dark"
    Brightness brightness = Brightness::light;
    AppColorsTheme colors;
    AppSeededColors seeded;
    QPalette palette;
    QString styleSheet;
    QFont font; // Inter
};

// How a QPushButton looks under the theme's style sheet; a button without one is a text button.
//   danger, dangerOutlined: a text or outlined button in the error colour, for a step that loses something
//   quiet: a text button in the tertiary text colour, beside the step that matters more
//   prominent: filled, with card corners, that stays in colour only fainter while off (the sign-in's)
//   key: a key of an on-screen keypad, a surface with a light border that darkens while pressed
enum class ButtonVariant { text, filled, outlined, tonal, danger, dangerOutlined, quiet, prominent, key };
void setButtonVariant(QAbstractButton* button, ButtonVariant variant);

// How a QLabel's text looks under the theme's style sheet: "secondary", "tertiary", "hint", "disabled",
// "error" (the text under a field), "fieldLabel" (the label above a field), "title" (an app bar title).
// A QLineEdit or QPlainTextEdit shows its error border while its "error" property is true.
inline constexpr char kTextRoleProperty[] = "textRole";
inline constexpr char kErrorProperty[] = "error";
// Re-applies the style sheet to a widget after one of the properties above changed.
void repolish(QWidget* widget);

class AppTheme {
public:
    // Built once per scheme and brightness and kept for the run: the same object on every call.
    static const AppThemeData& fromScheme(const AppColorScheme& scheme, Brightness brightness);

    static QString cacheKey(const AppColorScheme& scheme, Brightness brightness);

private:
    static AppThemeData _build(const AppColorsTheme& colors, Brightness brightness);
    static QString _inputTheme(const AppColorsTheme& colors);
    static std::map<QString, std::unique_ptr<const AppThemeData>>& _cache();
};
