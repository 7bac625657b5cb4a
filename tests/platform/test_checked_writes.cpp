// ctest-label: unit
// Every store of the till on a disk that refuses: at each step of a write (open, write, flush,
// rename), and on a real one that lets no file grow. What a store held stays on disk, the refused
// change stays in memory for the run, StoreHealth says so, and the change lands once the disk takes
// it again.
#include "platform/memory_preference_store.h"
#include "platform/memory_secure_store.h"
#include "platform/platform.h"
#include "platform/secure_file_store.h"
#include "platform/settings_preference_store.h"
#include "platform/store_health.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

#include "support/failing_disk.h"
#include "support/test_main.h"

using kelvane_test::FileSizeLimit;
using kelvane_test::noRoomAt;
using kelvane_test::stepsFailingAt;

namespace {

// The stores, each over files in a folder: its contents before, the change the disk refuses.
enum class Store { secure, preferences, progress, journalAppend, journalReplace };

const QString kJournal = QStringLiteral("pos.printQueue.v1");

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file names in a folder, to see that nothing half-written is left beside a store.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QString secureValue(SecureStore& store, const QString& key) {
    return QCoro::waitFor(store.read(key)).value_or(QStringLiteral("(none)"));
}

// One store under test: the same calls whatever kind it is.
class Kept {
public:
    Kept(Store kind, QString folder) : m_kind(kind), m_folder(std::move(folder)) { open(); }

    // A new store over the same files, as the next run makes it.
    void open() {
        m_secure.reset();
        m_preferences.reset();
        if (m_kind == Store::secure)
            m_secure = std::make_unique<SecureFileStore>(m_folder + "/secure", SecureFileStore::plainCodec());
        else
            m_preferences = std::make_unique<SettingsPreferenceStore>(m_folder + "/preferences.ini");
    }

    // The one file the change goes to.
    QString file() const {
        switch (m_kind) {
        case Store::secure:
            return m_secure->filePath();
        case Store::preferences:
        case Store::progress:
            return m_preferences->filePath();
        case Store::journalAppend:
        case Store::journalReplace:
            break;
        }
        return m_preferences->journalPath(kJournal);
    }

    // True when the store says the change reached the disk. The secure store never fails its caller
    // for the disk: it keeps the change and says so to StoreHealth.
    bool write(const QString& value) {
        switch (m_kind) {
        case Store::secure:
            QCoro::waitFor(m_secure->write(QStringLiteral("pos.accessToken"), value));
            return !m_secure->hasUnsaved();
        case Store::preferences:
            return m_preferences->setText(QStringLiteral("pos.colorScheme"), value);
        case Store::progress: // the ticket executor's progress: a list of texts
            return m_preferences->setTextList(QStringLiteral("pos.ledgerProgress.v1"),
                                              {value, QStringLiteral(R"({"id":"t-2","printed":[]})")});
        case Store::journalAppend:
            return m_preferences->appendJournal(kJournal, {value.toUtf8()}, Durability::onDisk);
        case Store::journalReplace:
            break;
        }
        return m_preferences->replaceJournal(kJournal, {value.toUtf8()});
    }

    // What the store gives now.
    QString read() const {
        switch (m_kind) {
        case Store::secure:
            return secureValue(*m_secure, QStringLiteral("pos.accessToken"));
        case Store::preferences:
            return m_preferences->text(QStringLiteral("pos.colorScheme")).value_or(QStringLiteral("(none)"));
        case Store::progress:
            return m_preferences->textList(QStringLiteral("pos.ledgerProgress.v1"))
                .value_or(QStringList{QStringLiteral("(none)")})
                .first();
        case Store::journalAppend:
        case Store::journalReplace:
            break;
        }
        // The newest line.
        const QList<QByteArray> lines = m_preferences->journal(kJournal).bytes.split('\n');
        return lines.size() >= 2 ? QString::fromUtf8(lines[lines.size() - 2]) : QStringLiteral("(none)");
    }

    // Whether the store keeps a refused change for itself (a journal's writer keeps it instead).
    bool keepsWhatWasRefused() const {
        return m_kind != Store::journalAppend && m_kind != Store::journalReplace;
    }

private:
    Store m_kind;
    QString m_folder;
    std::unique_ptr<SecureFileStore> m_secure;
    std::unique_ptr<SettingsPreferenceStore> m_preferences;
};

void addStoreRows(const QByteArray& what, const std::function<void(const QByteArray&, Store)>& row) {
    for (const auto& [name, kind] :
         {std::pair{"secure store", Store::secure}, std::pair{"preferences", Store::preferences},
          std::pair{"ticket executor's progress", Store::progress},
          std::pair{"print queue journal, appended", Store::journalAppend},
          std::pair{"print queue journal, replaced", Store::journalReplace}})
        row(QByteArray(name) + what, kind);
}

} // namespace

class TestCheckedWrites : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aStepThatFailsLeavesWhatWasStored_data();
    void aStepThatFailsLeavesWhatWasStored();
    void aFileThatCannotGrowLeavesWhatWasStored_data();
    void aFileThatCannotGrowLeavesWhatWasStored();
    void troubleIsTheWorstOfTheStoresAndClearsWithTheirWrites();
    void theMemoryStoresFailAsTheFileStoresDo();

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<ScopedPlatform> m_platform;
};

void TestCheckedWrites::init() {
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    Platform fresh; // its own StoreHealth and the system's file steps
    m_platform = std::make_unique<ScopedPlatform>(fresh);
}

void TestCheckedWrites::cleanup() {
    m_platform.reset();
    m_folder.reset();
}

void TestCheckedWrites::aStepThatFailsLeavesWhatWasStored_data() {
    QTest::addColumn<Store>("store");
    QTest::addColumn<FileStep>("step");
    QTest::addColumn<bool>("noRoom");
    for (const FileStep step : {FileStep::open, FileStep::write, FileStep::flush, FileStep::rename}) {
        const QString at = QStringLiteral(", the ") + fileStepName(step) + QStringLiteral(" fails");
        addStoreRows((at + QStringLiteral(" (disk full)")).toUtf8(),
                     [step](const QByteArray& name, Store kind) {
                         if (step == FileStep::rename && kind == Store::journalAppend)
                             return; // an append renames nothing
                         QTest::newRow(name.constData()) << kind << step << true;
                     });
    }
    // Not for want of room: a folder that cannot be written.
    addStoreRows(", the folder is read-only", [](const QByteArray& name, Store kind) {
        QTest::newRow(name.constData()) << kind << FileStep::open << false;
    });
}

void TestCheckedWrites::aStepThatFailsLeavesWhatWasStored() {
    QFETCH(Store, store);
    QFETCH(FileStep, step);
    QFETCH(bool, noRoom);
    const QString before = QStringLiteral(R"({"id":"t-1","printed":["KOT@10.0.0.5:9100"]})");
    const QString after =
        QStringLiteral(R"({"id":"t-1","printed":["KOT@10.0.0.5:9100","BAR@10.0.0.6:9100"]})");
    Kept kept(store, m_folder->path());
    QVERIFY(kept.write(before));
    const QString file = kept.file();
    const QByteArray onDisk = bytesOf(file);
    const QStringList files = filesIn(QFileInfo(file).absolutePath());
    QSignalSpy said(storeHealth().get(), &StoreHealth::changed);

    const FileFault fault =
        noRoom ? noRoomAt(step) : FileFault{FileStep::open, false, QStringLiteral("Read-only file system")};
    platform().fileSteps = stepsFailingAt(step, fault);
    QVERIFY(!kept.write(after));
    QVERIFY(!kept.write(after)); // tried again while the disk is still full: said once
    QCOMPARE(said.count(), 1);
    QCOMPARE(storeHealth()->trouble(), noRoom ? StoreTrouble::diskFull : StoreTrouble::cannotSave);
    QVERIFY(storeHealth()->failing().contains(file));

    // The file as it was, nothing half-written beside it, and the next run reads what it held.
    QCOMPARE(bytesOf(file), onDisk);
    QCOMPARE(filesIn(QFileInfo(file).absolutePath()), files);
    QCOMPARE(kept.read(), kept.keepsWhatWasRefused() ? after : before); // this run goes on with it
    Kept nextRun(store, m_folder->path());
    QCOMPARE(nextRun.read(), before);

    // Room again: the retry the till runs, or the next write, puts the change on disk.
    platform().fileSteps = FileSteps();
    storeHealth()->retryUnsaved();
    if (!kept.keepsWhatWasRefused())
        QVERIFY(kept.write(after));
    QCOMPARE(storeHealth()->trouble(), StoreTrouble::none);
    QCOMPARE(said.count(), 2);
    nextRun.open();
    QCOMPARE(nextRun.read(), after);
}

void TestCheckedWrites::aFileThatCannotGrowLeavesWhatWasStored_data() {
    QTest::addColumn<Store>("store");
    addStoreRows("", [](const QByteArray& name, Store kind) { QTest::newRow(name.constData()) << kind; });
}

// The system itself refuses, mid-write: no file of this process may grow past a few bytes, as a full
// disk lets a write go only as far as its last free block.
void TestCheckedWrites::aFileThatCannotGrowLeavesWhatWasStored() {
    QFETCH(Store, store);
    Kept kept(store, m_folder->path());
    QVERIFY(kept.write(QStringLiteral("teal")));
    const QString file = kept.file();
    const QByteArray onDisk = bytesOf(file);
    const QString large(4096, u'x');
    {
        FileSizeLimit limit(64);
        QVERIFY(limit.isSet());
        QVERIFY(!kept.write(large));
    }
    QCOMPARE(storeHealth()->trouble(), StoreTrouble::diskFull);
    QCOMPARE(bytesOf(file), onDisk);
    Kept nextRun(store, m_folder->path());
    QCOMPARE(nextRun.read(), QStringLiteral("teal"));

    storeHealth()->retryUnsaved();
    if (!kept.keepsWhatWasRefused())
        QVERIFY(kept.write(large));
    nextRun.open();
    QCOMPARE(nextRun.read(), large);
    QCOMPARE(storeHealth()->trouble(), StoreTrouble::none);
}

void TestCheckedWrites::troubleIsTheWorstOfTheStoresAndClearsWithTheirWrites() {
    StoreHealth health;
    QCOMPARE(health.trouble(), StoreTrouble::none);
    health.failed("log", StoreHealth::Kind::log, FileFault{FileStep::open, false, "Permission denied"});
    QCOMPARE(health.trouble(), StoreTrouble::logUnwritable);
    health.failed("prefs", StoreHealth::Kind::store, FileFault{FileStep::rename, false, "Permission denied"});
    QCOMPARE(health.trouble(), StoreTrouble::cannotSave);
    // A log that finds the disk full says the disk is full, as any store does.
    health.failed("log", StoreHealth::Kind::log, noRoomAt(FileStep::write));
    QCOMPARE(health.trouble(), StoreTrouble::diskFull);
    health.saved("log");
    QCOMPARE(health.trouble(), StoreTrouble::cannotSave);
    health.saved("prefs");
    QCOMPARE(health.trouble(), StoreTrouble::none);

    // A retry runs until its store saves or its owner is forgotten; forgetting another owner leaves it.
    int runs = 0;
    const int owner = 0;
    const int other = 0;
    health.setRetry("prefs", &owner, [&runs] { ++runs; });
    health.retryUnsaved();
    health.saved("prefs");
    health.retryUnsaved();
    QCOMPARE(runs, 1);
    health.failed("prefs", StoreHealth::Kind::store, noRoomAt(FileStep::write));
    health.setRetry("prefs", &owner, [&runs] { ++runs; });
    health.forget("prefs", &other);
    health.retryUnsaved();
    QCOMPARE(runs, 2);
    QCOMPARE(health.trouble(), StoreTrouble::diskFull);
    health.forget("prefs", &owner);
    health.retryUnsaved();
    QCOMPARE(runs, 2);
    QCOMPARE(health.trouble(), StoreTrouble::none);
}

void TestCheckedWrites::theMemoryStoresFailAsTheFileStoresDo() {
    MemorySecureStore secure;
    MemoryPreferenceStore preferences;
    QCoro::waitFor(secure.write("pos.deviceId", "before"));
    QVERIFY(preferences.setText("pos.colorScheme", "teal"));
    QVERIFY(preferences.appendJournal(kJournal, {"one"}, Durability::onDisk));

    secure.failSavesWith(noRoomAt(FileStep::write));
    preferences.failSavesWith(noRoomAt(FileStep::flush));
    QCoro::waitFor(secure.write("pos.deviceId", "after"));
    QVERIFY(!preferences.setText("pos.colorScheme", "violet"));
    QVERIFY(!preferences.appendJournal(kJournal, {"two"}, Durability::onDisk));
    QCOMPARE(storeHealth()->trouble(), StoreTrouble::diskFull);
    QCOMPARE(secureValue(secure, "pos.deviceId"), QString("after"));
    QCOMPARE(secure.saved().value("pos.deviceId"), QString("before"));
    QCOMPARE(preferences.text("pos.colorScheme"), QString("violet"));
    QCOMPARE(preferences.afterRestart()->text("pos.colorScheme"), QString("teal"));
    QCOMPARE(preferences.journal(kJournal).bytes, QByteArray("one\n"));

    secure.failSavesWith(std::nullopt);
    preferences.failSavesWith(std::nullopt);
    storeHealth()->retryUnsaved();
    QVERIFY(preferences.appendJournal(kJournal, {"two"}, Durability::onDisk));
    QCOMPARE(storeHealth()->trouble(), StoreTrouble::none);
    QCOMPARE(secure.saved().value("pos.deviceId"), QString("after"));
    QCOMPARE(preferences.afterRestart()->text("pos.colorScheme"), QString("violet"));
}

KELVANE_TEST_GUILESS_MAIN(TestCheckedWrites)
#include "test_checked_writes.moc"
