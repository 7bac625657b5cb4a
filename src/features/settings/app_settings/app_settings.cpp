/*
 * Maps theme modes to and from their stored text, and builds changed settings by copying the
 * current value and overwriting just the fields the change holds.
 */
#include "features/settings/app_settings/app_settings.h"

QString themeModeText(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::system:
        return QStringLiteral("system");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::light:
        break;
    }
    return QStringLiteral("light");
}

ThemeMode themeModeFromText(const std::optional<QString>& text) {
    if (text == u"dark")
        return ThemeMode::dark;
    if (text == u"system")
        return ThemeMode::system;
    return ThemeMode::light;
}

AppSettings AppSettings::copyWith(const AppSettingsChange& change) const {
    AppSettings next = *this;
    // What counts is whether the optional is filled, not what it holds: {.hubEnabled = false}
    // switches the hub off, while a field left out keeps its old value.
    if (change.themeMode)
        next.themeMode = *change.themeMode;
    if (change.schemeId)
        next.schemeId = *change.schemeId;
    if (change.hubEnabled)
        next.hubEnabled = *change.hubEnabled;
    if (change.hubLabel)
        next.hubLabel = *change.hubLabel;
    if (change.hubFingerprint)
        next.hubFingerprint = *change.hubFingerprint;
    if (change.lockAfterMinutes)
        next.lockAfterMinutes = *change.lockAfterMinutes;
    return next;
}
