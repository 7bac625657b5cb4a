/*
 * Fetches the release notes from the update host, turns their JSON into entries and falls back on
 * the last stored document when that fails. loadChangelog() passes the reply through
 * parseChangelog() and stores the raw array before it returns; storedCopy() reads that text back
 * through the same parser, so fresh and stored notes follow the same rules. changelogProvider runs
 * the load for whoever watches it.
 */
#include "features/about/model/changelog.h"

#include "core/api/http_client.h"
#include "core/api/server_config.h"
#include "core/json_read/json_read.h"
#include "features/update/model/update_notifier.h"
#include "platform/platform.h"
#include "platform/preference_store.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// A missing key reads as undefined and an explicit null as null. Both count as not given, so
// neither reaches the type checks that throw.
bool absent(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

// No stored text, broken JSON and a document the parser rejects all end as an empty list, so the
// fallback adds no error of its own.
QList<ChangelogEntry> storedCopy(const PreferenceStore& store) {
    const std::optional<QString> text = store.text(QLatin1String(kChangelogKey));
    if (!text)
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    try {
        // A top-level object is passed on as an object, so that parseChangelog() rejects it
        // instead of reading it as an empty list.
        return parseChangelog(document.isArray() ? QJsonValue(document.array())
                                                 : QJsonValue(document.object()));
    } catch (const ChangelogError&) {
        return {};
    }
}

} // namespace

std::optional<ChangelogEntry> ChangelogEntry::fromJson(const QJsonObject& json) {
    const QJsonValue version = json.value(QLatin1String("version"));
    ChangelogEntry entry;
    entry.version = absent(version) ? QString() : asStr(version);
    if (entry.version.isEmpty())
        return std::nullopt;
    const QJsonValue build = json.value(QLatin1String("build"));
    if (!absent(build)) {
        // Whole and fractional JSON numbers both pass isDouble(); a quoted "23" does not, and
        // throws.
        if (!build.isDouble())
            throw ChangelogError("a release's \"build\" is not a number");
        entry.build = asInt(build);
    }
    const QJsonValue date = json.value(QLatin1String("date"));
    entry.date = absent(date) ? QString() : asStr(date);
    const QJsonValue notes = json.value(QLatin1String("notes"));
    if (!absent(notes)) {
        if (!notes.isArray())
            throw ChangelogError("a release's \"notes\" are not a list");
        for (const QJsonValue& note : notes.toArray()) {
            // Notes are trimmed first, so "  Faster printing " is kept as "Faster printing" and
            // one made of spaces is dropped.
            const QString line = asStr(note).trimmed();
            if (!line.isEmpty())
                entry.notes << line;
        }
    }
    return entry;
}

QList<ChangelogEntry> parseChangelog(const QJsonValue& document) {
    if (absent(document))
        return {};
    if (!document.isArray())
        throw ChangelogError("the release notes are not a list");
    QList<ChangelogEntry> entries;
    for (const QJsonValue& element : document.toArray()) {
        if (!element.isObject())
            continue;
        // An entry without a version is skipped, but one that throws ends the whole parse: the
        // entries read before it are lost too.
        if (std::optional<ChangelogEntry> entry = ChangelogEntry::fromJson(element.toObject()))
            entries << *entry;
    }
    return entries;
}

QString changelogUrl() {
    return QStringLiteral("https://") + ServerConfig::updateHost() +
           QStringLiteral("/updates/pos/changelog.json");
}

QCoro::Task<QList<ChangelogEntry>> loadChangelog() {
    const std::shared_ptr<PreferenceStore> store = preferenceStore();
    if (!store)
        throw std::runtime_error("the preference store cannot be opened");

    // Declared outside the try block, so a request that throws leaves it empty and control goes on
    // to the stored copy.
    std::optional<HttpReply> reply;
    try {
        // Its own client for this load: connect 8 s, receive 15 s, no default headers.
        const std::shared_ptr<HttpClient> client =
            makeUpdateHostClient(std::chrono::seconds(8), std::chrono::seconds(15), {});
        HttpRequest request;
        request.path = changelogUrl();
        request.headers = {{"Cache-Control", "no-cache"}};
        QCoro::Task<HttpReply> asking = client->send(std::move(request));
        reply = co_await std::move(asking);
    } catch (...) {
    }

    if (reply && reply->status == 200 && reply->body.isArray()) {
        QList<ChangelogEntry> fresh;
        try {
            fresh = parseChangelog(reply->body);
        } catch (const ChangelogError&) {
        }
        // An empty or rejected list is not stored, so it cannot replace good notes; the stored
        // copy is returned instead.
        if (!fresh.isEmpty()) {
            const QString text =
                QString::fromUtf8(QJsonDocument(reply->body.toArray()).toJson(QJsonDocument::Compact));
            // A store that refuses the copy costs the offline notes, not these.
            (void)store->setText(QLatin1String(kChangelogKey), text);
            co_return fresh;
        }
    }
    co_return storedCopy(*store);
}

const FutureProvider<QList<ChangelogEntry>> changelogProvider =
    FutureProvider<QList<ChangelogEntry>>([](Ref&) { return loadChangelog(); })
        .autoDispose()
        .named("changelogProvider");
