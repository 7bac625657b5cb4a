#pragma once

#include "core/state/provider.h"
#include "features/settings/app_settings/app_settings.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>

class PreferenceStore;

// This machine's settings over the preference store. The state starts at the defaults and is loaded
// right after, again whenever the restaurant changes. Setters publish first and write after; a failed
// write is logged and the new value stays for the run.
class AppSettingsNotifier : public Notifier<AppSettings> {
public:
    static inline const QString kThemeMode = QStringLiteral("pos.themeMode");
    static inline const QString kColorScheme = QStringLiteral("pos.colorScheme");
    static inline const QString kLockAfterMinutes = QStringLiteral("pos.lockAfterMinutes");
    static inline const QString kHubLabel = QStringLiteral("pos.hubLabel");
    static inline const QString kHubFingerprint = QStringLiteral("pos.hubFingerprint");
    static inline const QString kHubEnabledPrefix = QStringLiteral("pos.hubEnabled.");

    QCoro::Task<void> setThemeMode(ThemeMode mode);
    QCoro::Task<void> setScheme(QString id);
    QCoro::Task<void> setLockAfter(int minutes);
    QCoro::Task<void> setHubLabel(QString label);
    QCoro::Task<void> setHubEnabled(bool on);

    static QString _hubKey(const QString& restaurantId) { return kHubEnabledPrefix + restaurantId; }

protected:
    AppSettings build() override;

private:
    void _load(const QString& restaurantId);
    // The preference store writes at once; a failure is logged and goes no further.
    void _save(const QString& word, const std::function<bool(PreferenceStore&)>& write);
    // The store, obtained once and kept; none (with the reason) when the platform has none to give.
    PreferenceStore* obtainStore(QString* error);

    std::shared_ptr<PreferenceStore> m_store;
    std::uint64_t m_builds = 0;
};

extern const NotifierProvider<AppSettingsNotifier> appSettingsProvider;
