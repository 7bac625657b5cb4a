#pragma once

#include "core/theme/app_colors_theme.h"

#include <QString>

#include <vector>

enum class Brightness { light, dark };

// "light" or "dark".
QString brightnessName(Brightness brightness);

// One selectable colour scheme: an accent for each brightness and the two sets built from it.
struct AppColorScheme {
    QString id; // stored in the "pos.colorScheme" setting
    QString label;
    QString tagline;
    QColor lightSwatch; // the light accent
    QColor darkSwatch;  // the dark accent
    AppColorsTheme light;
    AppColorsTheme dark;
    bool darkOnly = false; // only "plain"

    const AppColorsTheme& colorsFor(Brightness brightness) const {
        return brightness == Brightness::dark ? dark : light;
    }
};

// The 13 schemes in display order, teal first; built together on first use.
const std::vector<AppColorScheme>& kColorSchemes();

// The scheme whose id matches exactly (case counts); teal when none does.
const AppColorScheme& colorSchemeById(const QString& id);

// The scheme to show for a stored id: a dark-only scheme shows as graphite in light mode.
const AppColorScheme& resolvedScheme(const QString& id, Brightness brightness);

// The schemes the accent picker may offer: 12 for light (no dark-only ones), all 13 for dark.
std::vector<const AppColorScheme*> colorSchemesFor(Brightness brightness);
