#include "features/printing/model/spool_store.h"

#include "core/json_read/json_write.h"
#include "core/support/app_clock.h"
#include "platform/platform.h"
#include "platform/preference_store.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Compacted once the superseded lines outweigh the live ones twice over (and a little more, so that
// a near-empty queue is not rewritten at every change).
constexpr qsizetype kSlack = 64 * 1024;

enum class LineKind { job, change, removal, sending, connecting, unreadable };

struct Classified {
    LineKind kind = LineKind::unreadable;
    QString id;
    QString why;
    QByteArray boot; // of a connecting line, or of a change that carries that mark
    bool sending = false; // a change that carries the mark that bytes leave
    bool connecting = false; // a change that carries the mark of a connect
};

// A change line's own mark: a change while an attempt stays under way says so itself, so that a
// power cut cannot keep the change and lose a mark written after it.
Classified changeOf(QString id, const QJsonObject& change) {
    Classified line{LineKind::change, std::move(id), {}, {}};
    line.sending = change.value(QStringLiteral("sending")).toBool();
    if (const QJsonValue boot = change.value(QStringLiteral("connecting")); boot.isString()) {
        line.connecting = true;
        line.boot = boot.toString().toUtf8();
    }
    return line;
}

// The id of a line as the till writes it, without parsing the whole ticket: {"id":"...",...
// Anything else (escapes in the id, other key orders) goes through the full parse.
std::optional<QString> quickId(QByteArrayView line, QByteArrayView prefix) {
    if (!line.startsWith(prefix))
        return std::nullopt;
    const qsizetype start = prefix.size();
    const qsizetype end = line.indexOf('"', start);
    if (end < 0)
        return std::nullopt;
    const QByteArrayView id = line.sliced(start, end - start);
    if (id.contains('\\'))
        return std::nullopt;
    return QString::fromUtf8(id);
}

// Parsed in place: the journal's bytes outlive the parse.
QJsonDocument parseLine(QByteArrayView line, QJsonParseError* error) {
    return QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), line.size()), error);
}

Classified classify(QByteArrayView line) {
    if (auto id = quickId(line, "{\"id\":\""))
        return {LineKind::job, *id, {}, {}};
    if (auto id = quickId(line, "{\"changed\":\""); id && !line.contains("\"sending\":") && !line.contains("\"connecting\":"))
        return {LineKind::change, *id, {}, {}};
    if (auto id = quickId(line, "{\"removed\":\""))
        return {LineKind::removal, *id, {}, {}};
    if (auto id = quickId(line, "{\"sending\":\""))
        return {LineKind::sending, *id, {}, {}};
    QJsonParseError error{};
    const QJsonDocument document = parseLine(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {LineKind::unreadable, {}, QStringLiteral("not a JSON object"), {}};
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("id")).isString())
        return {LineKind::job, object.value(QStringLiteral("id")).toString(), {}, {}};
    if (object.value(QStringLiteral("changed")).isString())
        return changeOf(object.value(QStringLiteral("changed")).toString(), object);
    if (object.size() == 1 && object.value(QStringLiteral("removed")).isString())
        return {LineKind::removal, object.value(QStringLiteral("removed")).toString(), {}, {}};
    if (object.size() == 1 && object.value(QStringLiteral("sending")).isString())
        return {LineKind::sending, object.value(QStringLiteral("sending")).toString(), {}, {}};
    if (object.value(QStringLiteral("connecting")).isString())
        return {LineKind::connecting, object.value(QStringLiteral("connecting")).toString(), {},
                object.value(QStringLiteral("boot")).toString().toUtf8()};
    return {LineKind::unreadable, {}, QStringLiteral("no id"), {}};
}

// A job line as the till writes it, its ticket's base64 ("bytes":"...", a quote ends it since nothing
// in it is escaped) decoded in place and the rest parsed without it: the parser would copy the
// ticket twice over. None when the line has another shape; the full parse then reads it.
std::optional<PrintJob> readJobQuickly(QByteArrayView line, const QDateTime& now) {
    static constexpr QByteArrayView kBytesKey(",\"bytes\":\"");
    const qsizetype key = line.indexOf(kBytesKey);
    if (key < 0)
        return std::nullopt;
    const qsizetype start = key + kBytesKey.size();
    const qsizetype end = line.indexOf('"', start);
    if (end < 0 || line.indexOf(kBytesKey, end) >= 0)
        return std::nullopt;
    const QByteArrayView encoded = line.sliced(start, end - start);
    if (encoded.contains('\\'))
        return std::nullopt;
    const QByteArray raw = QByteArray::fromRawData(encoded.data(), encoded.size());
    auto decoded = QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QByteArray rest;
    rest.reserve(line.size() - encoded.size());
    rest.append(line.first(start)).append(line.sliced(end));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(rest, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    std::optional<PrintJob> job = PrintJob::fromJson(document.object(), nullptr, now);
    if (job)
        job->bytes = std::move(*decoded);
    return job;
}

std::optional<PrintJob> readJob(QByteArrayView line, QString* why, const QDateTime& now) {
    if (std::optional<PrintJob> job = readJobQuickly(line, now))
        return job;
    QJsonParseError error{};
    const QJsonDocument document = parseLine(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        *why = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    return PrintJob::fromJson(document.object(), why, now);
}

// The end of the JSON text that opens at `quote`: its closing quote, or -1 when the line ends first.
qsizetype endOfText(QByteArrayView line, qsizetype quote) {
    for (qsizetype i = quote + 1; i < line.size(); ++i) {
        if (line[i] == '\\')
            ++i;
        else if (line[i] == '"')
            return i;
    }
    return -1;
}

// The fields of a job's line that a stop of the till cut short, each one that arrived whole (a key,
// its value and the comma or brace after it), in a JSON object; none unless the line is a job's and
// its id arrived whole.
std::optional<QJsonObject> readableFieldsOf(QByteArrayView line) {
    if (!quickId(line, "{\"id\":\""))
        return std::nullopt;
    QJsonObject fields;
    for (qsizetype at = 1; at < line.size() && line[at] == '"';) {
        const qsizetype keyEnd = endOfText(line, at);
        if (keyEnd < 0 || keyEnd + 1 >= line.size() || line[keyEnd + 1] != ':')
            break;
        const qsizetype valueStart = keyEnd + 2;
        // Where the value ends: a text at its closing quote; anything else at the comma or brace
        // after it, as a number cut short reads as another number.
        qsizetype valueEnd = -1;
        if (valueStart < line.size() && line[valueStart] == '"') {
            const qsizetype close = endOfText(line, valueStart);
            valueEnd = close < 0 ? -1 : close + 1;
        } else {
            for (qsizetype i = valueStart; i < line.size() && valueEnd < 0; ++i)
                valueEnd = line[i] == ',' || line[i] == '}' ? i : -1;
        }
        if (valueEnd < 0)
            break;
        QByteArray pair("{");
        pair.append(line.sliced(at, valueEnd - at)).append('}');
        const QJsonObject one = QJsonDocument::fromJson(pair).object();
        for (auto it = one.begin(); it != one.end(); ++it)
            fields.insert(it.key(), it.value());
        if (valueEnd >= line.size() || line[valueEnd] != ',')
            break;
        at = valueEnd + 1;
    }
    return fields;
}

// The job of a line cut short, from its fields that arrived whole: held, and unreadable unless its
// ticket's bytes are among them. None when even those cannot be read.
std::optional<PrintJob> cutShortJob(QJsonObject fields, const QDateTime& now) {
    std::optional<PrintJob> job = PrintJob::fromJson(fields, nullptr, now);
    if (!job) {
        fields.insert(QStringLiteral("bytes"), QString());
        job = PrintJob::fromJson(fields, nullptr, now);
        if (!job)
            return std::nullopt;
        job->unreadable = true;
    }
    job->held = true;
    return job;
}

// A change line's fields put on the job read from its newest line; false when one of them cannot be
// read (the job then keeps what its line says).
bool applyChange(QByteArrayView line, PrintJob& job) {
    QJsonParseError error{};
    const QJsonObject change = parseLine(line, &error).object();
    if (error.error != QJsonParseError::NoError)
        return false;
    const QJsonValue attempts = change.value(QStringLiteral("attempts"));
    const QJsonValue lastError = change.value(QStringLiteral("lastError"));
    const QJsonValue relayable = change.value(QStringLiteral("relayable"));
    const QJsonValue held = change.value(QStringLiteral("held"));
    const QJsonValue ledgerKey = change.value(QStringLiteral("ledgerKey"));
    const auto textOrNull = [](const QJsonValue& value) { return value.isString() || value.isNull(); };
    if (!attempts.isDouble() || !std::isfinite(attempts.toDouble()) || !textOrNull(lastError) ||
        !relayable.isBool() || !held.isBool() || !(textOrNull(ledgerKey) || ledgerKey.isUndefined()))
        return false;
    job.attempts = int(std::clamp(std::trunc(attempts.toDouble()), -2147483648.0, 2147483647.0));
    job.lastError = lastError.isString() ? std::optional<QString>(lastError.toString()) : std::nullopt;
    job.relayable = relayable.toBool();
    job.held = held.toBool();
    job.ledgerKey = ledgerKey.isString() ? std::optional<QString>(ledgerKey.toString()) : std::nullopt;
    return true;
}

} // namespace

SpoolStore::SpoolStore(std::shared_ptr<PreferenceStore> store, QString key)
    : SpoolStore(std::move(store), std::move(key), bootId()) {}

SpoolStore::SpoolStore(std::shared_ptr<PreferenceStore> store, QString key, QByteArray boot)
    : m_store(std::move(store)), m_key(std::move(key)), m_boot(std::move(boot)) {}

QByteArray SpoolStore::removalLine(const QString& id) {
    return OrderedJson::object().add(u"removed", id).toJson();
}

QByteArray SpoolStore::sendingLine(const QString& id) {
    return OrderedJson::object().add(u"sending", id).toJson();
}

QByteArray SpoolStore::connectingLine(const QString& id, const QByteArray& boot) {
    return OrderedJson::object().add(u"connecting", id).add(u"boot", QString::fromUtf8(boot)).toJson();
}

QByteArray SpoolStore::changeLine(const PrintJob& job, const QByteArray& boot) {
    OrderedJson json = OrderedJson::object();
    json.add(u"changed", job.id)
        .add(u"attempts", job.attempts)
        .add(u"lastError", job.lastError ? QJsonValue(*job.lastError) : QJsonValue(QJsonValue::Null))
        .add(u"relayable", job.relayable)
        .add(u"held", job.held);
    if (job.ledgerKey)
        json.add(u"ledgerKey", *job.ledgerKey);
    if (job.sending)
        json.add(u"sending", true);
    else if (job.connecting)
        json.add(u"connecting", QString::fromUtf8(boot));
    return json.toJson();
}

SpoolStore::Stored SpoolStore::storedFields(const PrintJob& job) {
    return Stored{job.attempts,  job.lastError, job.relayable,
                  job.held,      job.ledgerKey, job.sending,
                  job.connecting && !job.sending};
}

void SpoolStore::appendLinesOf(const PrintJob& job, QByteArrayList& lines) const {
    lines.append(job.toStoredText());
    appendMarkOf(job, lines);
}

void SpoolStore::appendMarkOf(const PrintJob& job, QByteArrayList& lines) const {
    if (job.sending)
        lines.append(sendingLine(job.id));
    else if (job.connecting)
        lines.append(connectingLine(job.id, m_boot));
}

SpoolStore::Entry SpoolStore::entryFor(const std::shared_ptr<PrintJob>& job, qsizetype size) {
    return Entry{job, storedFields(*job), size};
}

std::unique_ptr<SpoolStore::Loading> SpoolStore::startLoad() {
    auto loading = std::make_unique<Loading>();
    JournalOpened journal = m_store->openJournal(m_key);
    if (journal.failed) {
        m_appendOnly = true;
        return nullptr;
    }
    if (journal.exists) {
        loading->fromJournal = true;
        loading->reader = std::move(journal.reader);
        loading->bytes.reserve(loading->reader->size());
    } else if (m_store->contains(m_key)) {
        for (const QString& text : m_store->textList(m_key).value_or(QStringList()))
            loading->texts.append(text.toUtf8());
    } else {
        loading->sorted = true; // nothing stored
    }
    return loading;
}

bool SpoolStore::loadSome(Loading& loading, qsizetype readBytes, qsizetype ticketBytes) {
    if (loading.failed)
        return true;
    if (loading.reader) {
        if (!loading.reader->readSome(loading.bytes, readBytes)) {
            // Nothing of it is trusted; the journal is then only added to.
            loading.failed = true;
            loading.reader.reset();
            m_appendOnly = true;
            return true;
        }
        if (loading.reader->atEnd())
            loading.reader.reset();
        return false;
    }
    if (!loading.sorted) {
        sortOut(loading);
        return loading.places.isEmpty();
    }
    return readSlots(loading, ticketBytes);
}

std::optional<SpoolStore::Loaded> SpoolStore::finishLoad(Loading& loading) {
    if (loading.failed)
        return std::nullopt;
    Loaded loaded = std::move(loading.loaded);
    loaded.cutShort = loading.cutShort;
    if (loading.cutShortFields) {
        if (std::optional<PrintJob> job = cutShortJob(*loading.cutShortFields, loading.now)) {
            loaded.cutShortJob = job->id;
            loaded.jobs.append(std::make_shared<PrintJob>(std::move(*job)));
        }
    }
    if (loading.fromJournal) {
        m_journalSize = loading.bytes.size();
        // A list an older till left beside a journal was moved already: the journal is newer.
        m_oldListLeft = m_store->contains(m_key);
        m_rewrite = m_rewrite || loading.cutShort || m_oldListLeft || loading.entries.size() != m_stored.size();
    } else if (!loading.texts.isEmpty() || m_store->contains(m_key)) {
        m_oldListLeft = true;
        m_rewrite = true;
    }
    return loaded;
}

std::optional<SpoolStore::Loaded> SpoolStore::load() {
    std::unique_ptr<Loading> loading = startLoad();
    if (!loading)
        return std::nullopt;
    constexpr qsizetype all = std::numeric_limits<qsizetype>::max();
    while (!loadSome(*loading, all, all)) {
    }
    return finishLoad(*loading);
}

void SpoolStore::sortOut(Loading& loading) {
    loading.sorted = true;
    if (loading.fromJournal) {
        const QByteArrayView bytes(loading.bytes);
        qsizetype from = 0;
        for (qsizetype end = bytes.indexOf('\n'); end >= 0; end = bytes.indexOf('\n', from)) {
            loading.entries.append(bytes.sliced(from, end - from));
            from = end + 1;
        }
        // The part after the last line break is empty, or a line a kill cut short.
        loading.cutShort = from < bytes.size();
        if (loading.cutShort)
            loading.tail = bytes.sliced(from);
    } else {
        loading.entries = QList<QByteArrayView>(loading.texts.cbegin(), loading.texts.cend());
    }
    const QList<QByteArrayView>& entries = loading.entries;
    QList<SpoolStore::Loading::Slot>& places = loading.places;
    QHash<QString, qsizetype> slotOf;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Classified line = classify(entries[i]);
        if (line.kind == LineKind::unreadable) {
            loading.loaded.skipped.append(line.why);
            m_rewrite = true;
        } else if (line.kind == LineKind::removal) {
            if (const auto found = slotOf.constFind(line.id); found != slotOf.constEnd()) {
                places[*found].live = false;
                slotOf.erase(found);
            }
        } else if (line.kind == LineKind::sending) {
            // A mark for a job the journal does not hold says nothing.
            if (const auto found = slotOf.constFind(line.id); found != slotOf.constEnd())
                places[*found].sending = true;
        } else if (line.kind == LineKind::connecting) {
            // In this boot of the machine a kill lost no later line: no byte had left. After a
            // restart of the machine the mark that bytes were leaving may be what was lost.
            if (const auto found = slotOf.constFind(line.id); found != slotOf.constEnd())
                places[*found].sending = m_boot.isEmpty() || line.boot != m_boot;
        } else if (line.kind == LineKind::change) {
            // So does a change; a change also ends what a mark said, as a new line does, unless it
            // carries the mark itself.
            if (const auto found = slotOf.constFind(line.id); found != slotOf.constEnd()) {
                places[*found].changes.append(i);
                places[*found].sending =
                    line.sending || (line.connecting && (m_boot.isEmpty() || line.boot != m_boot));
            }
        } else if (const auto found = slotOf.constFind(line.id); found != slotOf.constEnd()) {
            places[*found].lines.append(i);
            places[*found].changes.clear();
            places[*found].sending = false;
        } else {
            slotOf.insert(line.id, places.size());
            places.append(SpoolStore::Loading::Slot{line.id, {i}, {}, true});
        }
    }
    // A job's line cut short when the till stopped (a power cut while it was written): unless an
    // earlier line holds the job, what can be read of it is all there is of that ticket.
    if (loading.cutShort) {
        std::optional<QJsonObject> fields = readableFieldsOf(loading.tail);
        if (fields && !slotOf.contains(fields->value(QStringLiteral("id")).toString()))
            loading.cutShortFields = std::move(fields);
    }
    m_stored.clear();
    loading.now = AppClock::now();
}

bool SpoolStore::readSlots(Loading& loading, qsizetype bytes) {
    const QList<QByteArrayView>& entries = loading.entries;
    Loaded& loaded = loading.loaded;
    qsizetype taken = 0;
    for (; loading.next < loading.places.size() && taken < bytes; ++loading.next) {
        const SpoolStore::Loading::Slot& slot = loading.places[loading.next];
        if (!slot.live)
            continue;
        // The newest readable line of the job; an unreadable one leaves the one before it standing.
        for (auto line = slot.lines.crbegin(); line != slot.lines.crend(); ++line) {
            taken += entries[*line].size();
            QString why;
            std::optional<PrintJob> job = readJob(entries[*line], &why, loading.now);
            if (!job) {
                loaded.skipped.append(why);
                m_rewrite = true;
                continue;
            }
            // The newest readable change; an unreadable one leaves the one before it standing.
            for (auto change = slot.changes.crbegin(); change != slot.changes.crend(); ++change) {
                if (applyChange(entries[*change], *job))
                    break;
                loaded.skipped.append(QStringLiteral("an unreadable change"));
                m_rewrite = true;
            }
            job->sending = slot.sending;
            auto shared = std::make_shared<PrintJob>(std::move(*job));
            m_stored.append(entryFor(shared, entries[*line].size()));
            loaded.jobs.append(std::move(shared));
            break;
        }
    }
    return loading.next >= loading.places.size();
}

bool SpoolStore::rewrite(const QList<std::shared_ptr<PrintJob>>& jobs) {
    QByteArrayList lines;
    lines.reserve(jobs.size());
    QList<Entry> stored;
    stored.reserve(jobs.size());
    qsizetype size = 0;
    for (const auto& job : jobs) {
        const qsizetype first = lines.size();
        appendLinesOf(*job, lines);
        stored.append(entryFor(job, lines[first].size()));
        for (qsizetype i = first; i < lines.size(); ++i)
            size += lines[i].size() + 1;
    }
    if (!m_store->replaceJournal(m_key, lines)) {
        m_rewrite = true;
        return false;
    }
    m_stored = std::move(stored);
    m_journalSize = size;
    m_rewrite = false;
    // Only once the journal holds the jobs may the older list go.
    if (m_oldListLeft && m_store->remove(m_key))
        m_oldListLeft = false;
    return true;
}

bool SpoolStore::store(const QList<std::shared_ptr<PrintJob>>& all) {
    QList<std::shared_ptr<PrintJob>> jobs;
    jobs.reserve(all.size());
    for (const auto& job : all) {
        if (!job->relayed)
            jobs.append(job);
    }
    if (m_rewrite && !m_appendOnly)
        return rewrite(jobs);

    QHash<QString, const std::shared_ptr<PrintJob>*> wanted;
    wanted.reserve(jobs.size());
    for (const auto& job : jobs)
        wanted.insert(job->id, &job);

    // What the journal will hold: the jobs it holds that stay, in its order, then the new ones.
    QByteArrayList lines;
    QList<Entry> next;
    next.reserve(jobs.size());
    QSet<QString> known;
    known.reserve(m_stored.size());
    bool synced = false;
    // A marked job's removal goes last: a tail cut short that keeps it keeps the job held, and the
    // jobs that went with its relay are already removed before it.
    QByteArrayList markedRemovals;
    for (const Entry& entry : m_stored) {
        known.insert(entry.job->id);
        const auto found = wanted.constFind(entry.job->id);
        if (found == wanted.constEnd()) {
            (entry.fields.marked() ? markedRemovals : lines).append(removalLine(entry.job->id));
            synced = synced || !entry.fields.marked();
            continue;
        }
        const std::shared_ptr<PrintJob>& job = **found;
        const Stored fields = storedFields(*job);
        if (job == entry.job && fields == entry.fields) {
            next.append(entry);
            continue;
        }
        if (job == entry.job) {
            // The same ticket: short lines, whatever its size. New delivery fields, or a mark that
            // ends, take a change line; a new mark its own line after it.
            Stored unmarked = fields;
            unmarked.sending = unmarked.connecting = false;
            Stored before = entry.fields;
            before.sending = before.connecting = false;
            if (unmarked != before || !fields.marked())
                lines.append(changeLine(*job, m_boot));
            else
                appendMarkOf(*job, lines);
            // What follows a mark on disk can be lost to a power cut only in a way that holds the
            // job; a mark that bytes leave after one that they are about to connect, too.
            if (!entry.fields.marked() || (fields.sending && !entry.fields.connecting))
                synced = true;
            next.append(Entry{job, fields, entry.size});
            continue;
        }
        synced = true;
        const qsizetype first = lines.size();
        appendLinesOf(*job, lines);
        next.append(entryFor(job, lines[first].size()));
    }
    for (const auto& job : jobs) {
        if (known.contains(job->id))
            continue;
        synced = true;
        const qsizetype first = lines.size();
        appendLinesOf(*job, lines);
        next.append(entryFor(job, lines[first].size()));
    }
    lines += markedRemovals;
    if (lines.isEmpty())
        return true;

    bool sameOrder = next.size() == jobs.size();
    for (qsizetype i = 0; sameOrder && i < jobs.size(); ++i)
        sameOrder = next[i].job == jobs[i];
    qsizetype added = 0;
    for (const QByteArray& line : lines)
        added += line.size() + 1;
    qsizetype live = 0;
    for (const Entry& entry : next)
        live += entry.size + 1;
    // A job that came back to the journal before others that were there first (a hand-back) can
    // only keep its place in a rewrite; so can a journal grown well beyond its jobs.
    if (!m_appendOnly && (!sameOrder || m_journalSize + added > 2 * live + kSlack))
        return rewrite(jobs);

    if (!m_store->appendJournal(m_key, lines, synced ? Durability::onDisk : Durability::withTheSystem)) {
        // What reached the journal is unknown: rewrite it whole next time (added to again when it
        // could not be read, as replaying the same lines again is harmless).
        m_rewrite = true;
        return false;
    }
    m_stored = std::move(next);
    m_journalSize += added;
    return true;
}
