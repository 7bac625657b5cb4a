#pragma once

#include <QColor>

#include <array>
#include <optional>

// The 37 colour roles every screen paints with: one immutable set per scheme and brightness.
// Screens read the current set through AppColorsContext::colors (app_theme_scope.h).
struct AppColorsTheme {
    // The 26 roles that copyWith can replace; the status and error-input roles stay as they are.
    struct Overrides {
        std::optional<QColor> primary{}, onPrimary{};
        std::optional<QColor> background{}, surface{}, surfaceAlt{}, surfaceMuted{}, hover{};
        std::optional<QColor> textPrimary{}, textSecondary{}, textTertiary{}, textHint{}, textDisabled{};
        std::optional<QColor> border{}, borderLight{}, borderFocused{}, divider{};
        std::optional<QColor> inputBorder{}, inputBorderFocused{}, inputBorderDisabled{}, inputHint{},
            inputLabel{}, inputLabelFocused{}, inputFill{};
        std::optional<QColor> iconDefault{}, iconSecondary{}, chipBackground{};
    };

    // One role, for code that walks them all (interpolation, tinting, tests).
    struct Role {
        const char* name;
        QColor AppColorsTheme::*member;
        bool tinted;      // a neutral role that darkTintedBy re-hues
        bool replaceable; // copyWith can replace it
    };

    // Accent
    QColor primary;
    QColor onPrimary;
    // Surfaces
    QColor background;
    QColor surface;
    QColor surfaceAlt;
    QColor surfaceMuted;
    QColor hover;
    // Text
    QColor textPrimary;
    QColor textSecondary;
    QColor textTertiary;
    QColor textHint;
    QColor textDisabled;
    // Lines
    QColor border;
    QColor borderLight;
    QColor borderFocused;
    QColor divider;
    // Input fields
    QColor inputBorder;
    QColor inputBorderFocused;
    QColor inputBorderError;
    QColor inputBorderErrorFocused;
    QColor inputBorderDisabled;
    QColor inputHint;
    QColor inputLabel;
    QColor inputLabelFocused;
    QColor inputFill;
    // Status: the same in every scheme of one brightness
    QColor error;
    QColor errorLight;
    QColor errorDark;
    QColor success;
    QColor successLight;
    QColor successDark;
    QColor warning;
    QColor warningDark;
    QColor info;
    // Icons and chips
    QColor iconDefault;
    QColor iconSecondary;
    QColor chipBackground;

    static constexpr int kRoleCount = 37;
    static const std::array<Role, kRoleCount>& roles(); // in declaration order

    static const AppColorsTheme& light(); // the light default
    static const AppColorsTheme& dark();  // the dark default, accents kBrandPrimaryDark()

    // Replaces the given roles, copies every other one.
    AppColorsTheme copyWith(const Overrides& overrides) const;

    // Channel-wise (alpha, red, green, blue) at t: 0 gives this set, 1 the other. Against none it
    // gives this set unchanged.
    AppColorsTheme lerp(const AppColorsTheme* other, double t) const;
    AppColorsTheme lerp(const AppColorsTheme& other, double t) const { return lerp(&other, t); }

    bool operator==(const AppColorsTheme&) const = default;
};

// The brand accent 0xFF14746F lifted for dark surfaces: 0.12 lighter, 0.05 less saturated.
QColor liftForDark();
// liftForDark(), computed once.
const QColor& kBrandPrimaryDark();

// The dark default with its neutral roles given the seed's hue (a grey seed, below 0.08 saturation,
// takes the colour out of them instead); accents, error-input and status roles stay the dark default's.
AppColorsTheme darkTintedBy(const QColor& seed);
