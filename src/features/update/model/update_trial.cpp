/*
 * Carries a swapped-in version through its trial with two files in the program folder: a record of
 * the swap, and a mark that the new program started well. A record without a mark means on trial.
 * The earlier till enters itself in the record as watcher and waits; the new program writes the
 * mark after its first paint and a healthy time, then removes both files. If no mark comes, the
 * watcher ends the new program, puts the earlier files back and starts the till again. A start
 * that finds a trial with no living watcher does the putting back itself.
 */
#include "features/update/model/update_trial.h"

#include "core/file_log/file_log.h"
#include "core/state/container_handle.h"
#include "core/state/provider_container.h"
#include "core/state/timer_wait.h"
#include "core/support/async_runner.h"
#include "core/support/build_info.h"
#include "features/update/model/update_sweep.h"
#include "platform/checked_file.h"
#include "platform/platform.h"
#include "platform/preference_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

const QString kTrialTag = QStringLiteral("update");
const QString kFailedKey = QStringLiteral("pos.failedUpdate.v1");
// How often the watcher looks, and how long a program it ended may take to go.
constexpr auto kWatchStep = 100ms;
constexpr auto kEndWait = 5s;
// A watcher past its bound by this much is gone, whatever runs under its process id now.
constexpr qint64 kWatcherGraceMs = 10000;
// How long a proven program waits for its watcher to end before it finishes without it.
constexpr auto kWatcherLeaves = 15s;
// What a record may ask of the healthy wait.
constexpr auto kHealthyAtLeast = 100ms;
constexpr auto kHealthyAtMost = 60s;

// Wall time, as two processes read it alike.
qint64 wallMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Paths are stored relative to the program folder: "bin/a.dll" for a file in its "bin". insideAll
// turns them into full paths again when the record is read.
QJsonArray relativeAll(const QDir& folder, const QStringList& paths) {
    QJsonArray list;
    for (const QString& path : paths)
        list.append(folder.relativeFilePath(path));
    return list;
}

// Full paths inside the folder; none when any entry would lead out of it.
std::optional<QStringList> insideAll(const QString& root, const QJsonValue& value) {
    // A value that is missing or no array gives an empty list, not none, so a record without
    // "placed" reads as one that placed nothing.
    QStringList paths;
    for (const QJsonValue& entry : value.toArray()) {
        const std::optional<QString> path = pathInside(root, entry.toString());
        // toString() turns a number or null into an empty string, so the type is tested as well as
        // the path. One bad entry refuses the whole list.
        if (!entry.isString() || !path)
            return std::nullopt;
        paths << *path;
    }
    return paths;
}

// Whole or not at all: a short record or mark would be read as none, or as another trial's.
bool writeWhole(const QString& path, const QByteArray& bytes) {
    const FileStepResult fault = replaceWholeFile(path, bytes);
    if (fault)
        FileLog::write(kTrialTag, fault->describe(QDir::toNativeSeparators(path)));
    return !fault;
}

// Build 42 with version "1.4.0" reads "1.4.0 (build 42)"; without a version, "build 42".
QString buildName(int build, const QString& version) {
    return version.isEmpty() ? QStringLiteral("build %1").arg(build)
                             : QStringLiteral("%1 (build %2)").arg(version).arg(build);
}

// A missing record counts as proven too, because finishTrial may have removed both files between
// two looks of the watcher. This is the exact opposite of updateOnTrial.
bool proven(const QString& root) {
    return pathPresent(healthyMarkOf(root)) || !pathPresent(trialRecordOf(root));
}

// The update is done: its record goes before the mark, so a kill in between still reads as done.
void finishTrial(const QString& root) {
    removeFile(trialRecordOf(root));
    removeFile(healthyMarkOf(root));
    forgetFailedUpdate();
}

} // namespace

QString trialRecordOf(const QString& root) {
    return QDir(root).filePath(QStringLiteral(".update-trial"));
}

QString healthyMarkOf(const QString& root) {
    return QDir(root).filePath(QStringLiteral(".update-healthy"));
}

// Replaces the whole record, so a caller that changes one field reads the record first and writes
// all of it back. False means the write failed, which has been logged.
bool writeTrialRecord(const QString& root, const TrialRecord& record) {
    const QDir folder(root);
    // Each entry is a pair, the parked file first and the place it belongs second, such as
    // ["till.exe.old-170", "till.exe"]. readTrialRecord depends on that order.
    QJsonArray parked;
    for (const auto& [file, target] : record.swap.parked)
        parked.append(QJsonArray{folder.relativeFilePath(file), folder.relativeFilePath(target)});
    const QJsonObject json{
        {"program", record.program},
        {"build", record.build},
        {"version", record.version},
        {"started", record.started},
        {"watcher", record.watcherId},
        {"boot", QString::fromLatin1(record.bootId.toHex())},
        {"watchUntil", record.watchUntilMs},
        {"healthyAfter", qint64(record.healthyAfter.count())},
        {"placed", relativeAll(folder, record.swap.placed)},
        {"parked", parked},
        {"folders", relativeAll(folder, record.swap.madeFolders)},
    };
    return writeWhole(trialRecordOf(root), QJsonDocument(json).toJson(QJsonDocument::Compact));
}

// None covers a record that is absent, unreadable or refused by a check below. Callers that must
// tell absent from damaged ask pathPresent as well.
std::optional<TrialRecord> readTrialRecord(const QString& root) {
    QFile file(trialRecordOf(root));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject json = document.object();
    TrialRecord record;
    record.program = json.value("program").toString();
    record.build = json.value("build").toInt();
    record.version = json.value("version").toString();
    record.started = json.value("started").toBool();
    // JSON numbers are read as doubles, which hold whole numbers exactly up to 2^53, far above any
    // process id or present time in milliseconds.
    record.watcherId = qint64(json.value("watcher").toDouble());
    record.bootId = QByteArray::fromHex(json.value("boot").toString().toLatin1());
    record.watchUntilMs = qint64(json.value("watchUntil").toDouble());
    // A missing value reads as 0 and becomes 100 ms; one of 300000 becomes 60 s. So a damaged
    // record can neither skip the healthy wait nor stretch it without end.
    record.healthyAfter = std::clamp(std::chrono::milliseconds(qint64(json.value("healthyAfter").toDouble())),
                                     std::chrono::milliseconds(kHealthyAtLeast),
                                     std::chrono::milliseconds(kHealthyAtMost));
    // The program sits at the top of the folder, and nothing the record names leads out of it.
    if (record.program.isEmpty() || record.program.contains(u'/') || record.program.contains(u'\\') ||
        !pathInside(root, record.program))
        return std::nullopt;
    // The root comes from the caller and is not stored; every path below is resolved against it.
    record.swap.root = root;
    const std::optional<QStringList> placed = insideAll(root, json.value("placed"));
    const std::optional<QStringList> folders = insideAll(root, json.value("folders"));
    if (!placed || !folders)
        return std::nullopt;
    record.swap.placed = *placed;
    record.swap.madeFolders = *folders;
    for (const QJsonValue& pair : json.value("parked").toArray()) {
        // A pair must have two paths inside the folder, and the first must bear a parked name, so
        // a record cannot pass off an ordinary program file as an earlier one to put back.
        const std::optional<QStringList> both = insideAll(root, pair);
        if (!both || both->size() != 2 || !isParkedUpdateFile(both->at(0)))
            return std::nullopt;
        record.swap.parked.append({both->at(0), both->at(1)});
    }
    return record;
}

// Only the presence of the files is tested, so a record that cannot be read still counts as a
// trial, and the sweep leaves the parked files alone.
bool updateOnTrial(const QString& root) {
    return pathPresent(trialRecordOf(root)) && !pathPresent(healthyMarkOf(root));
}

// Enters this process as the watcher in a record that must already be there, since the swap it
// describes is kept as read. False when there is no readable record or it could not be written.
bool startWatchingTrial(const QString& root, std::chrono::milliseconds bound,
                        std::chrono::milliseconds healthyAfter) {
    std::optional<TrialRecord> record = readTrialRecord(root);
    if (!record)
        return false;
    // From here on, putting the files back also notes the build as failed; see putBackTrial.
    record->started = true;
    record->watcherId = QCoreApplication::applicationPid();
    record->bootId = bootId();
    // With a bound of 90 s this is now + 90000 ms, and with the grace trialWatcherAlive believes
    // in the watcher until now + 100000 ms.
    record->watchUntilMs = wallMs() + bound.count();
    record->healthyAfter = healthyAfter;
    return writeTrialRecord(root, *record);
}

// Takes back startWatchingTrial. With started false, a later put-back does not blame the build.
// The boot id and time limit may stay, as a watcher id of 0 is enough to read as unwatched.
bool stopWatchingTrial(const QString& root) {
    std::optional<TrialRecord> record = readTrialRecord(root);
    if (!record)
        return false;
    record->started = false;
    record->watcherId = 0;
    return writeTrialRecord(root, *record);
}

// A process id alone proves little, since the system may give it to another program later. The
// boot id rules out ids from before a restart of the machine, and the time limit bounds how long a
// reused id can mislead.
bool trialWatcherAlive(const TrialRecord& record) {
    return record.watcherId > 0 && record.bootId == bootId() &&
           wallMs() <= record.watchUntilMs + kWatcherGraceMs && processIsRunning(record.watcherId);
}

// ------------------------------------------------------------------------------ The build that failed

std::optional<FailedUpdate> failedUpdate() {
    const std::optional<QString> text = preferenceStore()->text(kFailedKey);
    if (!text)
        return std::nullopt;
    // Text that is no JSON object gives an empty one, so build stays 0 and the check below answers
    // none.
    const QJsonObject json = QJsonDocument::fromJson(text->toUtf8()).object();
    FailedUpdate failed;
    failed.build = json.value("build").toInt();
    failed.version = json.value("version").toString();
    failed.told = json.value("told").toBool();
    if (failed.build <= 0)
        return std::nullopt;
    return failed;
}

// The build and its told flag share one stored text, so marking a failure as told means writing
// the whole note again.
bool noteFailedUpdate(const FailedUpdate& failed) {
    const QJsonObject json{{"build", failed.build}, {"version", failed.version}, {"told", failed.told}};
    return preferenceStore()->setText(kFailedKey,
                                      QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)));
}

// The key is looked for first, so a till without a note logs nothing.
void forgetFailedUpdate() {
    if (preferenceStore()->contains(kFailedKey) && !preferenceStore()->remove(kFailedKey))
        FileLog::write(kTrialTag, "the note of a failed update could not be removed");
}

// kAppVersion is the version of the program now running, so the sentence is true only when the
// program that was put back says it.
QString failedUpdateText(const FailedUpdate& failed) {
    return QStringLiteral("The new version could not be started. This till is back on ") +
           QString::fromUtf8(kAppVersion) + QStringLiteral(", and ") + buildName(failed.build, failed.version) +
           QStringLiteral(" will not be offered again until a newer release comes.");
}

// ------------------------------------------------------------------------------------- Putting back

bool putBackTrial(const QString& root) {
    // With no record file there is nothing to put back, which counts as success; a file that
    // cannot be read counts as failure.
    std::optional<TrialRecord> record = readTrialRecord(root);
    if (!record)
        return !pathPresent(trialRecordOf(root));
    const bool whole = undoAppliedUpdate(record->swap);
    // Noted even when the undo was only partial, but only for a build marked as started. told is
    // false, so the next start that follows the trial tells the cashier.
    if (record->started && !noteFailedUpdate({record->build, record->version, false}))
        FileLog::write(kTrialTag, "the failed build could not be noted; it may be offered again");
    if (whole) {
        // A mark left behind would make the next trial in this folder read as proven at once.
        removeFile(healthyMarkOf(root));
        FileLog::write(kTrialTag, QStringLiteral("the files of ") + buildName(record->build, record->version) +
                                      QStringLiteral(" are out and the earlier ones back"));
        return true;
    }
    // Kept for the next start to finish, but watched by nobody: nothing may take it for a trial.
    record->watcherId = 0;
    // The record is written with its started flag unchanged. With no watcher id,
    // settleUpdateTrialIn finds nobody watching and comes back to this method.
    writeTrialRecord(root, *record);
    FileLog::write(kTrialTag, QStringLiteral("not every earlier file of the program could be put back; the next "
                                             "start tries again"));
    return false;
}

// ------------------------------------------------------------------------------------------ At start

TrialAtStart settleUpdateTrialIn(const QString& root, int thisBuild) {
    // The cases are tried in a fixed order: no record, an unreadable one, a proven trial, a
    // watched one, an abandoned one. Only the last changes program files, so the tests before it
    // must stay ahead of it.
    if (root.isEmpty())
        return TrialAtStart::none;
    if (!pathPresent(trialRecordOf(root))) {
        removeFile(healthyMarkOf(root)); // a mark left by a finish cut short
        return TrialAtStart::none;
    }
    const std::optional<TrialRecord> record = readTrialRecord(root);
    if (!record) {
        // Nothing of it can be undone or trusted; the parked files stay.
        FileLog::write(kTrialTag, "the record of an update on trial cannot be read; its files are left alone");
        return TrialAtStart::none;
    }
    // Tested before the watcher, because a proven trial is finished whether or not its watcher
    // still runs.
    if (pathPresent(healthyMarkOf(root))) {
        // Proven before its finish was cut short; the sweep removes the parked files.
        finishTrial(root);
        return TrialAtStart::none;
    }
    // While the watcher lives, the files are its business. A program of another build started
    // meanwhile gets none and must not undo the swap under it.
    if (trialWatcherAlive(*record))
        return record->build == thisBuild ? TrialAtStart::onTrial : TrialAtStart::none;
    FileLog::write(kTrialTag, buildName(record->build, record->version) +
                                  QStringLiteral(" was left on trial with nobody watching it; putting the "
                                                 "earlier files back"));
    const bool whole = putBackTrial(root);
    // putBack means that the build running now is the one just taken out. With 42 on record, build
    // 42 gets putBack, while build 41 is already the earlier program and gets none. An incomplete
    // put-back gives none too.
    return whole && record->build == thisBuild ? TrialAtStart::putBack : TrialAtStart::none;
}

TrialAtStart settleUpdateTrialAtStart() {
    try {
        // Whatever throws in here, the start goes on as if there were no trial.
        return settleUpdateTrialIn(appRoot(), kAppBuild);
    } catch (...) {
        return TrialAtStart::none;
    }
}

// Answers the new process id, or none when the start failed. The log is flushed first, so that the
// lines of this run are written before the new process adds its own.
std::optional<qint64> startPutBackTill(const QString& root) {
    const QString program = runningProgramPath();
    FileLog::flush();
    const std::optional<qint64> started = startDetachedProcess(program, {}, root);
    FileLog::write(kTrialTag, started ? QStringLiteral("started the program put back")
                                      : QStringLiteral("the program put back could not be started"));
    return started;
}

// ------------------------------------------------------------------------------------------- The run

const StateProvider<std::optional<UpdateNotice>> updateNoticeProvider =
    StateProvider<std::optional<UpdateNotice>>([](Ref&) { return std::optional<UpdateNotice>(); })
        .named("updateNoticeProvider");

const StateProvider<std::optional<TrialWatch>> updateTrialWatchProvider =
    StateProvider<std::optional<TrialWatch>>([](Ref&) { return std::optional<TrialWatch>(); })
        .named("updateTrialWatchProvider");

namespace {

// The parameters are taken by value because the coroutine runs on after the TrialReport that
// started it is deleted.
QCoro::Task<> reportProven(ContainerHandle container, QString root, TrialRecord record) {
    // Without the mark nothing is finished: the record stays, so the watcher still sees an
    // unproven program and ends it at its bound. The build number is only content; the checks here
    // ask whether the mark exists.
    if (!writeWhole(healthyMarkOf(root), QByteArray::number(record.build))) {
        FileLog::write(kTrialTag, "the mark of a healthy start could not be written");
        co_return;
    }
    FileLog::write(kTrialTag, buildName(record.build, record.version) +
                                  QStringLiteral(" has run well since its first window; it takes over"));
    // The watcher ends on the mark, or on the record gone, whichever it sees first.
    finishTrial(root);
    // Must come after finishTrial, since the sweep leaves parked files alone while the folder is
    // on trial.
    QCoro::Task<> sweeping = sweepUpdateLeftoversIn(root);
    co_await std::move(sweeping);
    const QString done = QStringLiteral("Updated to ") + QString::fromUtf8(kAppVersion) +
                         QStringLiteral(" successfully");
    FileLog::write(kTrialTag, done);
    if (container)
        container->set(updateNoticeProvider, std::optional<UpdateNotice>(UpdateNotice{false, done}));
    // Windows keeps a running program's files: the watcher's own go once it has ended.
    if (recordedParkedFiles(root).isEmpty())
        co_return;
    // At most 150 pauses of 100 ms. The count adds up the steps, not the time really passed. The
    // container is tested before each pause, as the till may close meanwhile.
    for (auto waited = 0ms; waited < kWatcherLeaves && processIsRunning(record.watcherId); waited += kWatchStep) {
        if (!container)
            co_return;
        QCoro::Task<bool> waiting = pauseOn(container->timers(), kWatchStep);
        if (!co_await std::move(waiting))
            co_return;
    }
    // Runs also when the watcher outlasted the wait; what still cannot be deleted stays in the
    // record of parked files for a later start.
    QCoro::Task<> sweepingAgain = sweepUpdateLeftoversIn(root);
    co_await std::move(sweepingAgain);
}

// Waits for the first paint of any window, then for the healthy time of a running event loop.
class TrialReport : public QObject {
public:
    TrialReport(ContainerHandle container, QString root, TrialRecord record)
        : QObject(QCoreApplication::instance()), m_container(std::move(container)), m_root(std::move(root)),
          m_record(std::move(record)) {
        // A filter on the application object sees the events of every object in the main thread,
        // so no window has to be known here.
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            // One paint is enough; without the filter, later events no longer pass through this
            // object.
            QCoreApplication::instance()->removeEventFilter(this);
            // The timer fires only from a running event loop, so a program that hangs after its
            // first paint writes no mark. It is bound to this object and dies with it.
            QTimer::singleShot(m_record.healthyAfter, this, [this] {
                runDetached(reportProven(m_container, m_root, m_record), QStringLiteral("update trial"));
                deleteLater();
            });
        }
        // The event is only observed; it goes on to its receiver.
        return QObject::eventFilter(watched, event);
    }

private:
    ContainerHandle m_container;
    QString m_root;
    TrialRecord m_record;
    bool m_painted = false;
};

} // namespace

// Does two separate things: tells of an earlier failure once, whatever atStart says, and starts
// the report only for a program on trial.
void followUpdateTrialIn(ProviderContainer& container, TrialAtStart atStart, const QString& root) {
    if (std::optional<FailedUpdate> failed = failedUpdate(); failed && !failed->told) {
        const QString text = failedUpdateText(*failed);
        container.set(updateNoticeProvider, std::optional<UpdateNotice>(UpdateNotice{true, text}));
        // Noted after the notice is set: if the note cannot be written, the cashier is told again
        // at the next start rather than not at all.
        failed->told = true;
        if (!noteFailedUpdate(*failed))
            FileLog::write(kTrialTag, "the failed build could not be noted as told");
        FileLog::write(kTrialTag, QStringLiteral("told the cashier: ") + text);
    }
    if (atStart != TrialAtStart::onTrial)
        return;
    std::optional<TrialRecord> record = readTrialRecord(root);
    // The record was there when the start was settled but may have gone since; then there is
    // nothing to report.
    if (!record)
        return;
    FileLog::write(kTrialTag, buildName(record->build, record->version) +
                                  QStringLiteral(" is on trial; it takes over once it has run well"));
    // The application object owns the reporter as its parent, and the reporter deletes itself once
    // the report is under way. The application must therefore exist before this call.
    new TrialReport(container.handle(), root, std::move(*record));
}

void followUpdateTrial(ProviderContainer& container, TrialAtStart atStart) {
    followUpdateTrialIn(container, atStart, appRoot());
}

// --------------------------------------------------------------------------------------- The watch

QCoro::Task<TrialOutcome> watchUpdateTrial(TrialWatch watch) {
    // Ends in one of two ways: proven, with nothing touched, or not proven, with the new program
    // ended, the files put back and the till started again. A missing or unreadable record leads
    // to neither action.
    TrialOutcome outcome;
    try {
        const QString root = watch.root;
        const std::optional<TrialRecord> record = readTrialRecord(root);
        if (!record) {
            // No record file at all means the new program has already finished its trial; one that
            // is there but cannot be read is not taken as proof.
            outcome.proven = !pathPresent(trialRecordOf(root));
            outcome.why = QStringLiteral("no trial to watch");
            co_return outcome;
        }
        const QString name = buildName(record->build, record->version);
        // Rounded up for the log and the reason only: 1500 ms reads as 2 s. The wait itself uses
        // the exact bound.
        const auto bound = std::chrono::ceil<std::chrono::seconds>(watch.bound).count();
        FileLog::write(kTrialTag, QStringLiteral("watching ") + name + QStringLiteral(" for up to ") +
                                      QString::number(bound) + QStringLiteral(" s"));
        // A steady clock, so setting the machine's time neither shortens nor stretches the watch.
        const auto until = std::chrono::steady_clock::now() + watch.bound;
        for (;;) {
            // Looked at before the process and the time, so a mark written in the last step still
            // wins over both.
            if (proven(root))
                break;
            if (!processIsRunning(watch.programId)) {
                // It may have written its mark just before it ended.
                if (!proven(root))
                    outcome.why = QStringLiteral("ended before it reported");
                break;
            }
            if (std::chrono::steady_clock::now() >= until) {
                outcome.why = QStringLiteral("did not report within ") + QString::number(bound) +
                              QStringLiteral(" s");
                break;
            }
            co_await QCoro::sleepFor(kWatchStep);
        }
        // An empty reason is what stands for success, so each failing way out of the loop has to
        // set one.
        if (outcome.why.isEmpty()) {
            outcome.proven = true;
            FileLog::write(kTrialTag, name + QStringLiteral(" reported a healthy start; this till ends"));
            co_return outcome;
        }

        FileLog::write(kTrialTag, name + u' ' + outcome.why + QStringLiteral("; ending it"));
        killProcess(watch.programId);
        // The wait matters because Windows keeps the files of a running program from being
        // replaced. It stops as soon as the process is gone, and after 5 s the put-back is tried
        // anyway.
        for (auto waited = 0ms; waited < kEndWait && processIsRunning(watch.programId); waited += kWatchStep)
            co_await QCoro::sleepFor(kWatchStep);
        // The result is not needed: the till is started again even after a partial put-back, and
        // the record kept by putBackTrial lets that start try once more.
        putBackTrial(root);
        // The till starts again from its own path, which holds the earlier program once all is back;
        // what this one logged goes in before the lines of that run.
        FileLog::flush();
        const std::optional<qint64> restarted =
            startDetachedProcess(QDir(root).filePath(record->program), {}, root);
        // 0 stands for a till that could not be started again.
        outcome.restartedId = restarted.value_or(0);
        FileLog::write(kTrialTag, restarted ? QStringLiteral("started this till again")
                                            : QStringLiteral("this till could not be started again"));
    } catch (...) {
        // A reason already found is kept, so an error during the put-back does not hide why the
        // trial failed.
        if (outcome.why.isEmpty())
            outcome.why = QStringLiteral("the watch failed");
    }
    co_return outcome;
}

namespace {

QCoro::Task<> superviseThenEnd(TrialWatch watch) {
    QCoro::Task<TrialOutcome> watching = watchUpdateTrial(std::move(watch));
    const TrialOutcome outcome = co_await std::move(watching);
    // Ends the loop that superviseUpdateTrial runs; its exit code is 0 for a proven version and 1
    // otherwise, even when the earlier till was started again.
    QCoreApplication::exit(outcome.proven ? 0 : 1);
}

} // namespace

// Blocks in an event loop of its own until the trial is decided and returns the exit code. The
// application object must exist and its earlier loop must have ended.
int superviseUpdateTrial(const TrialWatch& watch) {
    // Started from the loop, so that an end that comes at once still finds the loop to end.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [watch] { runDetached(superviseThenEnd(watch), QStringLiteral("update trial")); });
    return QCoreApplication::exec();
}
