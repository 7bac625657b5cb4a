#pragma once

#include "core/state/providers.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// Release notes that cannot be read: a "build" that is not a number, "notes" that are not a list, or a
// document that is not a list.
class ChangelogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One release in the release notes.
struct ChangelogEntry {
    QString version; // never empty
    qint64 build = 0;
    QString date; // as published, never parsed
    QStringList notes;

    // None without a version. Throws ChangelogError when "build" is not a number or "notes" not a list.
    static std::optional<ChangelogEntry> fromJson(const QJsonObject& json);

    bool operator==(const ChangelogEntry&) const = default;
};

// The entries of a release-notes document, in its order; elements that are not objects and objects
// without a version are left out. An absent value is an empty list; anything but a list, and any
// entry that throws, throws ChangelogError.
QList<ChangelogEntry> parseChangelog(const QJsonValue& document);

// Where the last good document is kept, for a till that is offline.
inline constexpr const char* kChangelogKey = "pos.changelog.v1";

// "https://" and the update host, "/updates/pos/changelog.json".
QString changelogUrl();

// Asks the update server for the notes and keeps a good answer; any failure gives the stored copy,
// or an empty list without one. Throws only when there is no preference store at all.
QCoro::Task<QList<ChangelogEntry>> loadChangelog();

// The notes, loaded when the about box first watches them and dropped when it closes.
extern const FutureProvider<QList<ChangelogEntry>> changelogProvider;
