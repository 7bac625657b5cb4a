#pragma once

#include "core/state/providers.h"
#include "features/update/model/update_apply.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class ProviderContainer;

// An update on trial. The swap leaves the old program files parked beside the new ones; the new
// program is then started and must prove itself (its first window painted and its event loop running
// for a while) before the old files may go. Until then the old till, its window and services gone,
// watches it: a new program that ends, or that does not report in time, is ended, the parked files
// are put back and the old till starts again and says so. What a crash of either must find again
// lies in the program folder beside the parked files: the trial record ".update-trial" (what the
// swap changed, and who watches) and the mark ".update-healthy" (the new program proved itself). The
// build that failed is kept in the preference store under "pos.failedUpdate.v1".

// How long the new program must run after its first paint, and how long its watcher waits for that.
inline constexpr std::chrono::milliseconds kTrialHealthyAfter{5000};
inline constexpr std::chrono::milliseconds kTrialBound{60000};

struct TrialRecord {
    QString program;      // the program's file name in the folder
    int build = 0;        // of the new program
    QString version;      // of the new program
    bool started = false; // the new program was started: a failure now bars its build
    qint64 watcherId = 0; // the process that watches it
    QByteArray bootId;    // of the machine when the watch began
    qint64 watchUntilMs = 0;
    std::chrono::milliseconds healthyAfter = kTrialHealthyAfter;
    AppliedUpdate swap; // what the swap changes in the folder
};

QString trialRecordOf(const QString& root);
QString healthyMarkOf(const QString& root);
// None when there is no record, or it cannot be read (then nothing of it may be trusted).
std::optional<TrialRecord> readTrialRecord(const QString& root);
// Written whole or not at all.
bool writeTrialRecord(const QString& root, const TrialRecord& record);

// Whether an update of the folder is on trial: its record there, and not yet the mark.
bool updateOnTrial(const QString& root);

// Notes in the record that the new program starts now under this process's watch, for `bound`
// from now, and how long it must run to count as healthy. False when it could not be written; the
// program must then not be started.
bool startWatchingTrial(const QString& root, std::chrono::milliseconds bound,
                        std::chrono::milliseconds healthyAfter = kTrialHealthyAfter);

// Notes that nobody watches the trial any more and that its program did not start (its start
// failed), so that nothing takes it for a trial and no build is barred for it.
bool stopWatchingTrial(const QString& root);

// Whether the record's watcher still watches: on this boot of the machine, within its bound (and a
// little), its process alive.
bool trialWatcherAlive(const TrialRecord& record);

// The release that could not be started on this till; it is not offered again until a newer one.
struct FailedUpdate {
    int build = 0;
    QString version;
    bool told = false; // the cashier has been told
};
std::optional<FailedUpdate> failedUpdate();
bool noteFailedUpdate(const FailedUpdate& failed);
void forgetFailedUpdate();
// "The new version could not be started." and which build it was.
QString failedUpdateText(const FailedUpdate& failed);

// Puts back what the trial's swap changed, from wherever it got to; when its new program had been
// started, its build is noted as failed. Answers whether every file went back (the record then goes
// with the mark).
bool putBackTrial(const QString& root);

// The first step of every start, before any window: an update left on trial is settled.
enum class TrialAtStart {
    none,    // nothing on trial, or nothing this run must do about it
    onTrial, // this is the new program, watched: it reports once it has proven itself
    putBack, // nobody watched it: the earlier files are back, and that program must run instead
};
TrialAtStart settleUpdateTrialAtStart();
TrialAtStart settleUpdateTrialIn(const QString& root, int thisBuild);
// Starts the program of the folder that was put back; its process id, or none.
std::optional<qint64> startPutBackTill(const QString& root);

// What the cashier is told of an update once the till is on screen.
struct UpdateNotice {
    bool failed = false;
    QString text;
    bool operator==(const UpdateNotice&) const = default;
};
extern const StateProvider<std::optional<UpdateNotice>> updateNoticeProvider;

// In the run: the new program on trial writes the mark once proven, waits for its watcher to go,
// finishes the update and says "Updated to ... successfully"; a till back from a failed trial says
// so, once.
void followUpdateTrial(ProviderContainer& container, TrialAtStart atStart);
// The same over a given folder, build and version.
void followUpdateTrialIn(ProviderContainer& container, TrialAtStart atStart, const QString& root);

// The new program this till started and must watch once its own window and services are gone;
// set by the update service just before the till ends.
struct TrialWatch {
    QString root;
    qint64 programId = 0;
    std::chrono::milliseconds bound = kTrialBound;
    bool operator==(const TrialWatch&) const = default;
};
extern const StateProvider<std::optional<TrialWatch>> updateTrialWatchProvider;

struct TrialOutcome {
    bool proven = false;
    QString why;           // why it failed
    qint64 restartedId = 0; // the till started again after a failure
};
// Watches until the mark comes, the program ends or the bound runs out; on a failure the program is
// ended, the folder put back and the old till started again. Never throws.
QCoro::Task<TrialOutcome> watchUpdateTrial(TrialWatch watch);
// Runs the watch on the event loop to its end and gives the process's exit code.
int superviseUpdateTrial(const TrialWatch& watch);
