/*
 * Asks the system for its light or dark choice anew at each call, with one body for Windows and
 * one for the rest. Windows reads a per-user registry value; elsewhere a blocking D-Bus call goes
 * to the desktop portal. Both give nullopt when the answer is missing or is not a number.
 */
#include "platform/system_theme.h"

#ifdef _WIN32
#include <QSettings>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>
#endif

#ifdef _WIN32

std::optional<bool> systemPrefersDark() {
    const QSettings personalize(
        QStringLiteral(
            "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant light = personalize.value(QStringLiteral("AppsUseLightTheme"));
    bool ok = false;
    const int value = light.toInt(&ok);
    if (!light.isValid() || !ok)
        return std::nullopt;
    // The value states the light choice, so the sense turns round: 0 gives true for dark, 1 gives
    // false.
    return value == 0;
}

#else

namespace {

// A portal that hangs must not hold the window's activation for long.
constexpr int kPortalTimeoutMs = 400;

// The portal wraps the value in one or two variants depending on its version.
QVariant unwrapped(QVariant value) {
    // A loop, because the depth varies: a uint inside two variants takes two turns, a bare one
    // none.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

std::optional<bool> systemPrefersDark() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage read = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    read << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // Blocks the calling thread for up to 400 ms. A timeout comes back as an error message, not a
    // ReplyMessage, and so ends as no preference.
    const QDBusMessage reply = bus.call(read, QDBus::Block, kPortalTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    const uint scheme = unwrapped(reply.arguments().first()).toUInt(&ok);
    // 1: prefers dark, 2: prefers light, 0 or anything else: no preference.
    if (!ok)
        return std::nullopt;
    if (scheme == 1)
        return true;
    if (scheme == 2)
        return false;
    return std::nullopt;
}

#endif
