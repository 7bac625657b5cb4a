#pragma once

#include <QString>

#include <optional>

enum class ThemeMode { system, light, dark };

// "system", "light" or "dark", as stored under "pos.themeMode".
QString themeModeText(ThemeMode mode);
// Only the exact texts "dark" and "system" select those modes; anything else, or none, is light.
ThemeMode themeModeFromText(const std::optional<QString>& text);

struct AppSettingsChange;

// This machine's own preferences. Immutable: every change is a new value through copyWith.
struct AppSettings {
    ThemeMode themeMode = ThemeMode::light;
    QString schemeId = QStringLiteral("teal");
    bool hubEnabled = false; // stored per restaurant
    QString hubLabel = QStringLiteral("Counter computer");
    QString hubFingerprint; // 4 characters once loaded
    int lockAfterMinutes = 5;

    AppSettings copyWith(const AppSettingsChange& change) const;

    bool operator==(const AppSettings&) const = default;
};

// The fields copyWith replaces; e.g. settings.copyWith({.schemeId = id}).
struct AppSettingsChange {
    std::optional<ThemeMode> themeMode = std::nullopt;
    std::optional<QString> schemeId = std::nullopt;
    std::optional<bool> hubEnabled = std::nullopt;
    std::optional<QString> hubLabel = std::nullopt;
    std::optional<QString> hubFingerprint = std::nullopt;
    std::optional<int> lockAfterMinutes = std::nullopt;
};
