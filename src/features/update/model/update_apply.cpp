#include "features/update/model/update_apply.h"

#include "core/support/app_clock.h"
#include "features/update/model/update_hash.h"
#include "features/update/model/update_sweep.h"
#include "features/update/model/update_trial.h"
#include "platform/on_demand_library.h"
#include "platform/platform.h"
#include "platform/store_health.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <zip.h>

#include <chrono>
#include <sys/stat.h>

namespace {

const QString kStaging = QStringLiteral(".update-staging");

QString stagingOf(const QString& root) {
    return QDir(root).filePath(kStaging);
}

void removeFolder(const QString& path) {
    QDir folder(path);
    if (folder.exists())
        folder.removeRecursively();
}

// Why an entry's name may not be unpacked, or empty when it is safe.
QString refusalOf(const QString& name, const QString& target) {
    if (name.isEmpty())
        return QStringLiteral("an entry without a name");
    if (name.startsWith(u'/') || name.startsWith(u'\\'))
        return QStringLiteral("an absolute path");
    if (name.contains(u':'))
        return QStringLiteral("a drive letter or a colon");
    if (name.contains(QChar(0)))
        return QStringLiteral("a name with a zero byte");
    const QStringList segments = QString(name).replace(u'\\', u'/').split(u'/');
    for (const QString& segment : segments)
        if (segment == QLatin1String(".."))
            return QStringLiteral("a \"..\" segment");
    const QString root = QDir::cleanPath(target);
    const QString landing = QDir::cleanPath(root + u'/' + QString(name).replace(u'\\', u'/'));
    if (!landing.startsWith(root + u'/'))
        return QStringLiteral("a path outside the folder");
    return {};
}

// libzip is loaded only when an update is unpacked: it brings libcrypto and libbz2 with it, which
// start-up would otherwise map and bind for nothing.
struct ZipFunctions {
    decltype(&::zip_open) open = nullptr;
    decltype(&::zip_get_num_entries) entryCount = nullptr;
    decltype(&::zip_get_name) name = nullptr;
    decltype(&::zip_file_get_external_attributes) attributes = nullptr;
    decltype(&::zip_fopen_index) openEntry = nullptr;
    decltype(&::zip_fread) read = nullptr;
    decltype(&::zip_fclose) closeEntry = nullptr;
    decltype(&::zip_discard) discard = nullptr;
};

ZipFunctions zipApi;

OnDemandLibrary& zipLibraryLoader() {
    static OnDemandLibrary library(OnDemand::zip, [](QLibrary& loaded) {
        using L = OnDemandLibrary;
        return L::take(loaded, "zip_open", zipApi.open) &&
               L::take(loaded, "zip_get_num_entries", zipApi.entryCount) &&
               L::take(loaded, "zip_get_name", zipApi.name) &&
               L::take(loaded, "zip_file_get_external_attributes", zipApi.attributes) &&
               L::take(loaded, "zip_fopen_index", zipApi.openEntry) &&
               L::take(loaded, "zip_fread", zipApi.read) &&
               L::take(loaded, "zip_fclose", zipApi.closeEntry) &&
               L::take(loaded, "zip_discard", zipApi.discard);
    });
    return library;
}

bool isSymbolicLink(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zipApi.attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// The permission bits to create an entry's file with: those the entry carries from a Unix system,
// else the usual ones; set-uid, set-gid and sticky bits never pass.
int permissionsOf(zip_t* archive, zip_uint64_t index) {
    constexpr int kUsual = 0666;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zipApi.attributes(archive, index, 0, &system, &attributes) != 0 || system != ZIP_OPSYS_UNIX)
        return kUsual;
    const zip_uint32_t mode = attributes >> 16;
    const zip_uint32_t type = mode & S_IFMT;
    if (mode == 0 || (type != 0 && type != S_IFREG))
        return kUsual;
    return int(mode & 0777);
}

struct ZipCloser {
    void operator()(zip_t* archive) const { zipApi.discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zipApi.closeEntry(file); }
};

} // namespace

QString appRoot() {
    const QString program = runningProgramPath();
    return program.isEmpty() ? QString() : QFileInfo(program).absolutePath();
}

bool folderIsWritable(const QString& folder) {
    try {
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        const QString probe =
            QDir(folder).filePath(QStringLiteral(".write-probe-") + QString::number(micros));
        QFile file(probe);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
        const bool written = file.write("ok") == 2 && file.flush();
        file.close();
        const bool removed = removeFile(probe);
        return written && removed;
    } catch (...) {
        return false;
    }
}

bool appRootIsWritable() {
    const QString root = appRoot();
    return !root.isEmpty() && folderIsWritable(root);
}

bool isBuildFolder(const QString& folder) {
    return QString(folder).toLower().replace(u'/', u'\\').contains(QLatin1String("\\build\\windows\\"));
}

bool runningFromBuildFolder() {
    return isBuildFolder(appRoot());
}

std::optional<QString> perUserInstallExe() {
    const QString path = perUserInstallPath();
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

QCoro::Task<qint64> relaunchApp(std::optional<QString> executable) {
    const QString program = executable ? *executable : runningProgramPath();
    const std::optional<qint64> started =
        program.isEmpty() ? std::nullopt : startDetachedProcess(program, {}, QFileInfo(program).absolutePath());
    if (!started)
        throw UpdateApplyError("the program could not be started");
    co_return *started;
}

std::optional<QString> unpackZipInto(const QString& zipPath, const QString& target) {
    OnDemandLibrary& library = zipLibraryLoader();
    if (!library.ensure()) {
        qWarning("The zip library could not be loaded: %s", qPrintable(library.errorString()));
        return QStringLiteral("the zip library could not be loaded");
    }
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(
        zipApi.open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive)
        return QStringLiteral("the update package cannot be read");
    const zip_int64_t count = zipApi.entryCount(archive.get(), 0);
    if (count < 0)
        return QStringLiteral("the update package cannot be read");

    // Every entry is judged before the first byte is written.
    QList<QPair<zip_uint64_t, QString>> entries;
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        const char* raw = zipApi.name(archive.get(), i, ZIP_FL_ENC_GUESS);
        if (!raw)
            return QStringLiteral("the update package cannot be read");
        const QString name = QString::fromUtf8(raw);
        const QString refusal = refusalOf(name, target);
        if (!refusal.isEmpty())
            return QStringLiteral("the update package holds ") + refusal;
        if (isSymbolicLink(archive.get(), i))
            return QStringLiteral("the update package holds a symbolic link");
        entries.append({i, QString(name).replace(u'\\', u'/')});
    }

    const QDir root(target);
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (const auto& [index, name] : entries) {
        if (name.endsWith(u'/')) {
            if (!root.mkpath(name))
                return QStringLiteral("a folder of the update could not be made");
            continue;
        }
        const QString path = root.filePath(name);
        if (!root.mkpath(QFileInfo(path).absolutePath()))
            return QStringLiteral("a folder of the update could not be made");
        std::unique_ptr<zip_file_t, EntryCloser> entry(zipApi.openEntry(archive.get(), index, 0));
        if (!entry)
            return QStringLiteral("a file of the update package cannot be read");
        QFile out;
        if (!openNewFile(out, path, permissionsOf(archive.get(), index)))
            return QStringLiteral("a file of the update could not be written");
        for (;;) {
            const zip_int64_t got = zipApi.read(entry.get(), buffer.data(), zip_uint64_t(buffer.size()));
            if (got < 0)
                return QStringLiteral("a file of the update package cannot be read");
            if (got == 0)
                break;
            if (out.write(buffer.constData(), got) != got)
                return QStringLiteral("a file of the update could not be written");
        }
        if (!out.flush())
            return QStringLiteral("a file of the update could not be written");
    }
    return std::nullopt;
}

QString parkedRecordOf(const QString& root) {
    return QDir(root).filePath(QStringLiteral(".update-parked"));
}

QStringList recordedParkedFiles(const QString& root) {
    QFile record(parkedRecordOf(root));
    if (!record.open(QIODevice::ReadOnly))
        return {};
    const QString folder = QDir::cleanPath(root);
    QStringList files;
    const QStringList lines = QString::fromUtf8(record.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // Only a parked name inside the folder counts, whatever else the record holds.
        if (!refusalOf(line, folder).isEmpty() || !isParkedUpdateFile(line))
            continue;
        const QString path = QDir::cleanPath(folder + u'/' + line);
        if (!files.contains(path))
            files << path;
    }
    return files;
}

namespace {

// The record is a store of the till's: a write it did not take is said as any other, and pruning
// it again is its retry (it holds only what is still parked, or goes).
const char kParkedRecordRetry = 0;

bool reportParkedRecord(const QString& root, const FileStepResult& fault) {
    const QString record = parkedRecordOf(root);
    const std::shared_ptr<StoreHealth> health = storeHealth();
    if (fault)
        health->setRetry(record, &kParkedRecordRetry, [root] { pruneParkedRecord(root); });
    return health->report(record, fault);
}

} // namespace

void pruneParkedRecord(const QString& root) {
    const QDir folder(root);
    QByteArray kept;
    for (const QString& path : recordedParkedFiles(root))
        if (pathPresent(path))
            kept += folder.relativeFilePath(path).toUtf8() + '\n';
    const QString record = parkedRecordOf(root);
    if (kept.isEmpty()) {
        if (removeFile(record))
            reportParkedRecord(root, std::nullopt);
        return;
    }
    // A short record would forget parked files; whole or not at all.
    reportParkedRecord(root, replaceWholeFile(record, kept));
}

namespace {

// Adds the names about to be parked to the record, before any of them exists.
bool recordParked(const QString& root, const QStringList& parkedNames) {
    QByteArray lines;
    for (const QString& name : parkedNames)
        lines += QDir(root).relativeFilePath(name).toUtf8() + '\n';
    return reportParkedRecord(root, appendToFile(parkedRecordOf(root), lines, Durability::withTheSystem));
}

// A name to park `target` under that nothing holds yet: ".old", else ".old-" and the time in
// milliseconds (counting on while that is taken too).
QString freeParkedName(const QString& target, const QStringList& taken) {
    const auto free = [&taken](const QString& name) {
        return !pathPresent(name) && !taken.contains(name);
    };
    const QString plain = target + QStringLiteral(".old");
    if (free(plain))
        return plain;
    for (qint64 ms = AppClock::nowMs();; ++ms) {
        const QString timed = target + QStringLiteral(".old-") + QString::number(ms);
        if (free(timed))
            return timed;
    }
}

} // namespace

std::optional<QString> pathInside(const QString& root, const QString& relative) {
    const QString folder = QDir::cleanPath(root);
    if (!refusalOf(relative, folder).isEmpty())
        return std::nullopt;
    return QDir::cleanPath(folder + u'/' + QString(relative).replace(u'\\', u'/'));
}

bool pathPresent(const QString& path) {
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

namespace {

// Takes a new file out of the way: deleted, or, when the system keeps it (a program still running on
// Windows), renamed to a parked name and noted, so that a later sweep deletes it.
bool discardFile(const QString& root, const QString& path) {
    if (removeFile(path))
        return true;
    const QString aside = freeParkedName(path, {});
    return recordParked(root, {aside}) && renameFile(path, aside);
}

// The old file takes its name back from the new one in one step where the system allows it, so that
// a crash never finds the name empty. Windows refuses while the new program is on its way out: the
// new file then steps aside under a parked name first, and back again should the old one not follow.
bool putParkedBack(const QString& root, const QString& parked, const QString& target) {
    if (!pathPresent(target))
        return renameFile(parked, target);
    if (replaceFile(parked, target))
        return true;
    const QString aside = freeParkedName(target, {});
    if (!recordParked(root, {aside}) || !renameFile(target, aside))
        return false;
    if (!renameFile(parked, target)) {
        renameFile(aside, target);
        return false;
    }
    removeFile(aside); // else noted, for a later sweep
    return true;
}

} // namespace

bool undoAppliedUpdate(const AppliedUpdate& applied) {
    // Failures are passed over so that as much as possible goes back.
    bool whole = true;
    QSet<QString> parkedTargets;
    for (const auto& pair : applied.parked)
        parkedTargets.insert(pair.second);
    for (qsizetype i = applied.placed.size() - 1; i >= 0; --i) {
        const QString& target = applied.placed[i];
        if (!parkedTargets.contains(target) && pathPresent(target))
            whole = discardFile(applied.root, target) && whole;
    }
    for (qsizetype i = applied.parked.size() - 1; i >= 0; --i) {
        const auto& [parked, target] = applied.parked[i];
        // Gone from its parked name: back in place already.
        if (pathPresent(parked))
            whole = putParkedBack(applied.root, parked, target) && whole;
    }
    for (qsizetype i = applied.madeFolders.size() - 1; i >= 0; --i)
        QDir().rmdir(applied.madeFolders[i]);
    if (!applied.root.isEmpty()) {
        pruneParkedRecord(applied.root);
        if (whole)
            removeFile(trialRecordOf(applied.root));
    }
    return whole;
}

QCoro::Task<AppliedUpdate> applyZipUpdate(QString zipPath, QString expectedSha256, int build,
                                          QString version) {
    const QString program = runningProgramPath();
    if (program.isEmpty())
        throw UpdateApplyError("the program's own path is not known");
    QCoro::Task<AppliedUpdate> applying =
        applyZipUpdateIn(QFileInfo(program).absolutePath(), QFileInfo(program).fileName(), std::move(zipPath),
                         std::move(expectedSha256), build, std::move(version));
    co_return co_await std::move(applying);
}

QCoro::Task<AppliedUpdate> applyZipUpdateIn(QString root, QString programName, QString zipPath,
                                            QString expectedSha256, int build, QString version) {
    // Over an update that is neither finished nor put back, a second one would lose the way back to
    // the program known to start.
    if (pathPresent(trialRecordOf(root)))
        throw UpdateApplyError("an earlier update of this folder is not finished");

    // What is unpacked is the private copy whose bytes were hashed, never the download again.
    QCoro::Task<PrivateCopy> copying = privateCopyOf(zipPath);
    const PrivateCopy copy = co_await std::move(copying);
    if (!copy.sha256) {
        if (!QFileInfo(zipPath).isFile())
            throw UpdateFileChanged("the downloaded update is gone");
        throw UpdateApplyError("the downloaded update could not be copied");
    }
    if (*copy.sha256 != expectedSha256.toLower())
        throw UpdateFileChanged("the downloaded update changed after it was verified");

    // 1-2: a fresh staging folder with the archive inside.
    const QString staging = stagingOf(root);
    removeFolder(staging);
    if (!QDir().mkpath(staging))
        throw UpdateApplyError("the staging folder could not be made");
    const QString unpacked = copy.path;
    QFuture<std::optional<QString>> unpacking =
        QtConcurrent::run([unpacked, staging] { return unpackZipInto(unpacked, staging); });
    const std::optional<QString> unpackError = co_await unpacking;
    if (unpackError) {
        removeFolder(staging);
        throw UpdateApplyError(unpackError->toStdString());
    }

    // 3: the package, in listing order; links are neither followed nor taken.
    QStringList package;
    QDirIterator files(staging, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (!QFileInfo(path).isSymLink())
            package << path;
    }

    // 4-5: checks before any program file is touched.
    if (package.isEmpty()) {
        removeFolder(staging);
        throw UpdateApplyError("The update package was empty.");
    }
    // The executable belongs at the root of the package: that is where it lands in the program folder.
    if (!QFileInfo(QDir(staging).filePath(programName)).isFile() ||
        !QDir(staging).entryList(QDir::Files | QDir::Hidden).contains(programName)) {
        removeFolder(staging);
        throw UpdateApplyError(
            (QStringLiteral("The update package does not contain ") + programName + u'.').toStdString());
    }

    // Where each file goes, and each old one, noted before the first one moves.
    const QDir appFolder(root);
    AppliedUpdate applied;
    applied.root = root;
    QStringList parkedNames; // by target, empty when nothing is there to park
    QStringList planned;
    for (const QString& file : package) {
        const QString target = appFolder.filePath(file.mid(staging.size() + 1));
        applied.placed << target;
        QStringList missing; // parents first
        for (QString folder = QFileInfo(target).absolutePath();
             !QFileInfo(folder).isDir() && !applied.madeFolders.contains(folder);
             folder = QFileInfo(folder).absolutePath())
            missing.prepend(folder);
        applied.madeFolders += missing;
        parkedNames << (pathPresent(target) ? freeParkedName(target, planned) : QString());
        if (!parkedNames.last().isEmpty()) {
            planned << parkedNames.last();
            applied.parked.append({parkedNames.last(), target});
        }
    }
    TrialRecord record;
    record.program = programName;
    record.build = build;
    record.version = version;
    record.swap = applied;
    if ((!planned.isEmpty() && !recordParked(root, planned)) || !writeTrialRecord(root, record)) {
        removeFolder(staging);
        pruneParkedRecord(root);
        removeFile(trialRecordOf(root));
        throw UpdateApplyError("the parked files could not be noted");
    }

    // 6: park and place, file by file.
    try {
        for (qsizetype i = 0; i < package.size(); ++i) {
            const QString& target = applied.placed[i];
            if (!QDir().mkpath(QFileInfo(target).absolutePath()))
                throw UpdateApplyError("a folder of the program could not be made");
            if (!parkedNames[i].isEmpty() && !renameFile(target, parkedNames[i]))
                throw UpdateApplyError("a program file could not be parked");
            if (!renameFile(package[i], target))
                throw UpdateApplyError("a new program file could not be put in place");
        }
    } catch (...) {
        // 7: put everything back; failures of the roll-back itself are ignored.
        try {
            undoAppliedUpdate(applied);
        } catch (...) {
        }
        try {
            removeFolder(staging);
            pruneParkedRecord(root);
        } catch (...) {
        }
        throw;
    }

    // 8: the parked files stay until the next start's sweep.
    removeFolder(staging);
    co_return applied;
}
