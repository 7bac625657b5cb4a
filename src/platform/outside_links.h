#pragma once

#include <QString>
#include <QUrl>

// Opens a web, mail or phone link with the system's default handler. Any other scheme (file:,
// javascript:, a program's own scheme ...) is refused. No shell is involved, so characters such as
// & | ^ % reach the handler unchanged. Answers whether the handler was started.
bool openExternal(const QUrl& link);
bool isAllowedExternalLink(const QUrl& link);

// Shows a file in the file manager: on Windows the explorer opens its folder with the file
// selected, elsewhere the file's folder opens. Answers whether that was started.
bool revealFile(const QString& path);
