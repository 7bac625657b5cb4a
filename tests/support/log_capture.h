#pragma once

#include "core/file_log/file_log.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// Sends the file log to a temporary folder for one test and reads back the messages of one tag.
class LogCapture {
public:
    LogCapture() {
        FileLog::setFolderResolver([this] { return m_folder.path(); });
        FileLog::setClock([] { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)); });
        FileLog::restartRun();
    }
    ~LogCapture() {
        FileLog::flush();
        FileLog::setFolderResolver({});
        FileLog::setClock({});
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Messages logged under `tag`, oldest first.
    QStringList messages(const QString& tag) {
        FileLog::flush();
        QStringList found;
        const std::optional<QString> path = FileLog::path();
        if (!path)
            return found;
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            return found;
        const QString prefix = QStringLiteral("2024-05-06 07:08:09  ") + tag.leftJustified(7) + u' ';
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            if (line.startsWith(prefix))
                found.append(line.mid(prefix.size()));
        }
        return found;
    }

private:
    QTemporaryDir m_folder;
};
