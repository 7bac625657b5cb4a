#pragma once

#include "features/printing/model/print_job.h"
#include "platform/preference_store.h"

#include <QByteArrayList>
#include <QByteArrayView>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The stored print queue: a journal under the queue's key, one line per change: a job's stored JSON
// object when it was added, {"changed": id, ...} with its delivery fields (attempts, lastError,
// relayable, held, ledgerKey; and `"sending": true` or `"connecting": boot` while an attempt
// stays under way, so that no part of a power cut's loss can end the mark) when only those
// changed, {"removed": id} when it left, and
// {"connecting": id, "boot": ...} when an attempt is about to connect, {"sending": id} when its
// bytes are about to leave (until its next line, the job's outcome is unknown: it comes back with
// `sending` set, to be held rather than sent again; so does one left connecting in an earlier boot
// of the machine, as a power cut may have lost a "sending" line after it). A change
// writes only its own lines, so its cost does not grow with the queue; the journal is rewritten
// whole (compacted) when it has grown well beyond the live jobs, after a failed write, and once after
// it was read back. An older till kept the queue as a list of texts under the same key in the
// preference file; that list is read once, moved into the journal and then removed.
// A write that a power cut may lose only in a way that holds a job waits for no disk: the lines
// after a mark that reached the disk (the mark that bytes leave, a removal, a change).
class SpoolStore {
public:
    // `boot` names this start of the machine (the platform's boot id when not given).
    SpoolStore(std::shared_ptr<PreferenceStore> store, QString key);
    SpoolStore(std::shared_ptr<PreferenceStore> store, QString key, QByteArray boot);

    struct Loaded {
        QList<std::shared_ptr<PrintJob>> jobs; // in stored order
        QStringList skipped;                   // why, one per unreadable entry
        bool cutShort = false;                 // the last line was cut short by a kill
        // The job whose line that was, as far as it can be read: among `jobs`, held (and unreadable
        // when its ticket's bytes did not arrive whole).
        std::optional<QString> cutShortJob;
    };
    // The stored jobs; none when the store cannot be read (the journal is then only added to, so that
    // what could not be read is not overwritten).
    std::optional<Loaded> load();
    // The same load in steps, so that a long queue does not hold the event loop in one block: the
    // journal is read a slice per step, its lines sorted out at the step after and its jobs read a
    // slice at a time after that. None when the store cannot be opened. The store takes no other call
    // until it is finished.
    class Loading;
    std::unique_ptr<Loading> startLoad();
    // One step: up to `readBytes` more of the journal, or jobs until about `ticketBytes` of their lines
    // were read (one at least); true once every job is read or the read failed.
    bool loadSome(Loading& loading, qsizetype readBytes, qsizetype ticketBytes);
    // None when the journal could not be read to its end.
    std::optional<Loaded> finishLoad(Loading& loading);
    // Makes the stored queue hold `jobs` (those not relayed, in order), on disk before it answers.
    // False when the write failed; the next call writes everything again.
    bool store(const QList<std::shared_ptr<PrintJob>>& jobs);
    // Whether the stored form still needs a rewrite (after loading it, or after a failed write).
    bool needsRewrite() const { return m_rewrite; }

    // Lines of the journal that the queue reads back as written.
    static QByteArray removalLine(const QString& id);
    static QByteArray sendingLine(const QString& id);
    static QByteArray connectingLine(const QString& id, const QByteArray& boot);
    // With the job's mark (its connect's in `boot`) when it has one.
    static QByteArray changeLine(const PrintJob& job, const QByteArray& boot = {});

private:
    struct Stored {
        bool operator==(const Stored&) const = default;
        int attempts = 0;
        std::optional<QString> lastError;
        bool relayable = true;
        bool held = false;
        std::optional<QString> ledgerKey;
        bool sending = false;    // written as a line of its own
        bool connecting = false; // so is this
        bool marked() const { return sending || connecting; }
    };
    struct Entry {
        std::shared_ptr<PrintJob> job;
        Stored fields;
        qsizetype size = 0; // of its line
    };
    static Stored storedFields(const PrintJob& job);
    static Entry entryFor(const std::shared_ptr<PrintJob>& job, qsizetype size);
    // The lines that make the journal hold the job as it is now: its object, then its mark.
    void appendLinesOf(const PrintJob& job, QByteArrayList& lines) const;
    void appendMarkOf(const PrintJob& job, QByteArrayList& lines) const;
    void sortOut(Loading& loading);
    bool readSlots(Loading& loading, qsizetype bytes);
    bool rewrite(const QList<std::shared_ptr<PrintJob>>& jobs);

    std::shared_ptr<PreferenceStore> m_store;
    QString m_key;
    QByteArray m_boot;
    QList<Entry> m_stored;       // what the journal holds, in its order
    qsizetype m_journalSize = 0; // bytes of the journal, superseded lines included
    bool m_rewrite = false;
    bool m_appendOnly = false;  // the journal could not be read: never replace it
    bool m_oldListLeft = false; // the older list under the key is still in the preference file
};

// A load under way: what was read and how far its jobs are.
class SpoolStore::Loading {
public:
    // One slot per job, where it was first added since it was last removed; its lines, newest last.
    struct Slot {
        QString id;
        QList<qsizetype> lines;
        QList<qsizetype> changes; // after its newest line
        bool live = true;
        bool sending = false; // a mark after its newest line or change
    };

    std::unique_ptr<JournalReader> reader; // until the journal is read to its end
    QByteArray bytes;     // the journal read
    QByteArrayList texts; // or the older list's entries
    bool fromJournal = false;
    bool failed = false;           // a read failed midway
    QList<QByteArrayView> entries; // views into the above: no line is copied
    bool sorted = false;
    bool cutShort = false;
    QByteArrayView tail;                       // the line cut short
    std::optional<QJsonObject> cutShortFields; // of a job that no whole line holds
    QList<Slot> places;
    qsizetype next = 0; // the next slot to read
    QDateTime now;
    Loaded loaded;
};
