/*
 * Holds the process-wide bundle in one function-local static that ScopedPlatform swaps as a whole,
 * so nested replacements must end in reverse order. The store getters fill a gap in whichever
 * bundle is in place, then keep handing out that same store.
 */
#include "platform/platform.h"

#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "platform/store_health.h"

#include <QDesktopServices>

namespace {

Platform& current() {
    static Platform bundle;
    return bundle;
}

} // namespace

Platform::Platform()
    : openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      storeHealth(std::make_shared<StoreHealth>()) {}

Platform& platform() {
    return current();
}

// The old bundle is moved out before the body overwrites it.
ScopedPlatform::ScopedPlatform(Platform replacement) : m_previous(std::move(current())) {
    current() = std::move(replacement);
}

ScopedPlatform::~ScopedPlatform() {
    current() = std::move(m_previous);
}

QString appDataFolder() {
    // An empty base stays empty; with the suffix it would become "/Kelvane POS", a folder at the
    // root.
    const QString base = localAppDataFolder();
    return base.isEmpty() ? QString() : base + QStringLiteral("/Kelvane POS");
}

std::shared_ptr<SecureStore> secureStore() {
    auto& bundle = platform();
    if (!bundle.secureStore)
        bundle.secureStore = createSecureStore();
    return bundle.secureStore;
}

std::shared_ptr<PreferenceStore> preferenceStore() {
    auto& bundle = platform();
    if (!bundle.preferenceStore)
        bundle.preferenceStore = createPreferenceStore();
    return bundle.preferenceStore;
}

std::shared_ptr<StoreHealth> storeHealth() {
    auto& bundle = platform();
    if (!bundle.storeHealth)
        bundle.storeHealth = std::make_shared<StoreHealth>();
    return bundle.storeHealth;
}
