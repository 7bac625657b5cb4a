/*
 * Holds this machine's preferences as state and mirrors them to the preference store. A build
 * returns the defaults at once and queues a load, which later replaces them with the stored
 * values. The setters work the other way round: they change the state first and write afterwards,
 * so a failed write shows up in the log while the new value stays in use. Loading and saving share
 * one store, opened on first need.
 */
#include "features/settings/app_settings/app_settings_notifier.h"

#include "core/file_log/file_log.h"
#include "core/support/live_guard.h"
#include "features/auth/model/session_provider.h"
#include "features/settings/app_settings/hub_identity.h"
#include "platform/platform.h"
#include "platform/preference_store.h"

#include <QTimer>

#include <exception>
#include <limits>

namespace {

const QString kSettingsTag = QStringLiteral("settings");
const QString kHubTag = QStringLiteral("hub");
// The preference store answers a write with yes or no; this is the "no".
const QString kWriteRefused = QStringLiteral("the preference store did not take the value");

QString onOff(bool on) {
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// Clamps instead of letting the cast wrap: a stored 3000000000 becomes 2147483647. Zero and
// negative values pass through unchanged.
int wholeMinutes(qint64 stored) {
    return int(
        qBound(qint64(std::numeric_limits<int>::min()), stored, qint64(std::numeric_limits<int>::max())));
}

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

} // namespace

AppSettings AppSettingsNotifier::build() {
    const QString restaurantId = ref().watch(restaurantIdProvider);
    // Only the newest build's load may land: a restaurant change in between makes the older one moot.
    const std::uint64_t build = ++m_builds;
    LiveGuard self(this);
    // The zero delay lets build return its defaults before _load calls setState. If the restaurant
    // changes before the timer fires, m_builds goes from 1 to 2, and the first callback, still
    // holding 1, does nothing.
    QTimer::singleShot(0, this, [self, build, restaurantId] {
        if (self && self->m_builds == build)
            self->_load(restaurantId);
    });
    return AppSettings{};
}

// A failed attempt leaves m_store null, so the next call tries again. Whenever the result is null,
// *error holds the reason, so callers must pass a real string.
PreferenceStore* AppSettingsNotifier::obtainStore(QString* error) {
    if (m_store)
        return m_store.get();
    try {
        m_store = preferenceStore();
    } catch (const std::exception& e) {
        *error = errorText(e);
        return nullptr;
    }
    if (!m_store)
        *error = QStringLiteral("this computer has no preference store");
    return m_store.get();
}

void AppSettingsNotifier::_load(const QString& restaurantId) {
    QString error;
    PreferenceStore* store = obtainStore(&error);
    if (!store) {
        FileLog::write(kSettingsTag, QStringLiteral("could not read saved settings: ") + error);
        setState(state().copyWith({.hubFingerprint = mintFingerprint()}));
        return;
    }

    const ThemeMode themeMode = themeModeFromText(store->text(kThemeMode));
    // Without a restaurant there is no key to look under, so the hub counts as off.
    const bool hubEnabled = !restaurantId.isEmpty() && store->flag(_hubKey(restaurantId)).value_or(false);
    const QString schemeId = store->text(kColorScheme).value_or(QStringLiteral("teal"));
    const QString hubLabel = store->text(kHubLabel).value_or(defaultHubLabel());
    // A fingerprint minted here is not written by the load; setHubEnabled(true) stores it.
    const QString hubFingerprint = store->text(kHubFingerprint).value_or(mintFingerprint());
    const int lockAfterMinutes = wholeMinutes(store->integer(kLockAfterMinutes).value_or(5));

    // This replaces the whole state, so a setter's change made between build and this load lasts
    // only if its write reached the store.
    setState(AppSettings{themeMode, schemeId, hubEnabled, hubLabel, hubFingerprint, lockAfterMinutes});

    FileLog::write(kSettingsTag,
                   QStringLiteral("loaded: hub ") + onOff(hubEnabled) +
                       (restaurantId.isEmpty() ? QStringLiteral(" (no restaurant yet)") : QString()) +
                       QStringLiteral(", label \"") + hubLabel + QStringLiteral("\", id ") + hubFingerprint);
}

// A missing store, a refused write and a thrown std::exception all end in the same log line, with
// word naming the setting. Callers get no result and leave their new state in place.
void AppSettingsNotifier::_save(const QString& word, const std::function<bool(PreferenceStore&)>& write) {
    QString error;
    try {
        if (PreferenceStore* store = obtainStore(&error)) {
            if (write(*store))
                return;
            error = kWriteRefused;
        }
    } catch (const std::exception& e) {
        error = errorText(e);
    }
    FileLog::write(kSettingsTag, QStringLiteral("could not save ") + word + QStringLiteral(": ") + error);
}

QCoro::Task<void> AppSettingsNotifier::setThemeMode(ThemeMode mode) {
    setState(state().copyWith({.themeMode = mode}));
    _save(QStringLiteral("theme"),
          [text = themeModeText(mode)](PreferenceStore& store) { return store.setText(kThemeMode, text); });
    co_return;
}

QCoro::Task<void> AppSettingsNotifier::setScheme(QString id) {
    if (id == state().schemeId)
        co_return;
    setState(state().copyWith({.schemeId = id}));
    _save(QStringLiteral("colour scheme"),
          [id](PreferenceStore& store) { return store.setText(kColorScheme, id); });
    co_return;
}

QCoro::Task<void> AppSettingsNotifier::setLockAfter(int minutes) {
    setState(state().copyWith({.lockAfterMinutes = minutes}));
    _save(QStringLiteral("lock timer"),
          [minutes](PreferenceStore& store) { return store.setInteger(kLockAfterMinutes, minutes); });
    co_return;
}

QCoro::Task<void> AppSettingsNotifier::setHubLabel(QString label) {
    // "  Bar  " is kept as "Bar", and a label of nothing but blanks falls back to the default one.
    QString value = label.trimmed();
    if (value.isEmpty())
        value = defaultHubLabel();
    setState(state().copyWith({.hubLabel = value}));
    _save(QStringLiteral("hub name"),
          [value](PreferenceStore& store) { return store.setText(kHubLabel, value); });
    co_return;
}

QCoro::Task<void> AppSettingsNotifier::setHubEnabled(bool on) {
    FileLog::write(kHubTag, QStringLiteral("switch tapped: ") + onOff(on));
    QString fingerprint = state().hubFingerprint;
    // The switch can be tapped before the load has filled in the fingerprint. The one minted here
    // is written below, so a load still pending can read it back.
    if (on && fingerprint.isEmpty())
        fingerprint = mintFingerprint();
    setState(state().copyWith({.hubEnabled = on, .hubFingerprint = fingerprint}));

    QString error;
    try {
        PreferenceStore* store = obtainStore(&error);
        if (store) {
            const QString restaurantId = mounted() ? ref().read(restaurantIdProvider) : QString();
            // Stays true when nothing needs writing, as when switching off without a restaurant.
            // When switching on, setText stands left of the && so that a refused flag does not
            // skip the fingerprint; either refusal makes the result false.
            bool stored = true;
            if (!restaurantId.isEmpty())
                stored = store->setFlag(_hubKey(restaurantId), on);
            else
                FileLog::write(kHubTag, "not saved: this session has no restaurant");
            // The fingerprint is kept even without a restaurant: it is this computer's identity.
            if (on)
                stored = store->setText(kHubFingerprint, fingerprint) && stored;
            if (stored)
                co_return;
            error = kWriteRefused;
        }
    } catch (const std::exception& e) {
        error = errorText(e);
    }
    FileLog::write(kHubTag, QStringLiteral("could not save the hub setting: ") + error);
}

const NotifierProvider<AppSettingsNotifier> appSettingsProvider =
    NotifierProvider<AppSettingsNotifier>().named("appSettingsProvider");
