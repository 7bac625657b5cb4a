/*
 * Lets a link through to the platform bundle's openUrl only when its scheme is on a short list,
 * and shows a file in the file manager without that check, since the list would refuse the file:
 * URL it builds outside Windows.
 */
#include "platform/outside_links.h"

#include "platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcLinks, "kelvane.platform.links")

} // namespace

bool isAllowedExternalLink(const QUrl& link) {
    if (!link.isValid())
        return false;
    const QString scheme = link.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
        return !link.host().isEmpty();
    return scheme == QLatin1String("mailto") || scheme == QLatin1String("tel");
}

bool openExternal(const QUrl& link) {
    if (!isAllowedExternalLink(link)) {
        // Only the scheme is logged, which keeps the address or number out of the log.
        qCWarning(lcLinks).noquote() << "refused to open a link with the scheme" << link.scheme();
        return false;
    }
    return platform().openUrl(link);
}

bool revealFile(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
#ifdef _WIN32
    // Two arguments: explorer reads "/select," and the path that follows as one request.
    return startDetached(QStringLiteral("explorer.exe"),
                         {QStringLiteral("/select,"), QDir::toNativeSeparators(absolute)});
#else
    return platform().openUrl(QUrl::fromLocalFile(QFileInfo(absolute).absolutePath()));
#endif
}
