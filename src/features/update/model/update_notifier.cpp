/*
 * Asks the update host for the manifest, offers a newer build, downloads and verifies its file,
 * installs it and restarts the till. The phase in UpdateState carries the work from step to step:
 * download leaves a ready file, install turns it into a countdown, and the countdown ends in
 * restartNow. A zip is swapped in over the program, while an installer runs as a process of its
 * own. The methods are coroutines that may wake to a changed world, so after a wait they ask a
 * LiveGuard and mounted() whether the notifier is still there, and m_offer whether the offer they
 * began with still stands.
 */
#include "features/update/model/update_notifier.h"

#include "core/api/server_config.h"
#include "core/reusable_widget/close_guard.h"
#include "core/support/app_clock.h"
#include "core/support/async_runner.h"
#include "core/support/build_info.h"
#include "core/support/live_guard.h"
#include "core/window/window_control_provider.h"
#include "features/update/model/update_apply.h"
#include "features/update/model/update_hash.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

const QString kCheckFailed = QStringLiteral("Could not check for updates. Is this machine online?");
const QString kNoFile =
    QStringLiteral("This release was published without a file this machine can use. Tell the owner.");
const QString kMismatch =
    QStringLiteral("The download did not match what the server published, so it was thrown away. Try again.");
const QString kStopped = QStringLiteral("The download stopped. Check the connection and try again.");
const QString kNotSaved = QStringLiteral("The download could not be saved on this machine.");
const QString kGone = QStringLiteral("The downloaded update is gone. Download it again.");
const QString kNotPutInPlace = QStringLiteral(
    "The update could not be put in place, so nothing was changed. Close the app fully and try again.");
const QString kNotStarted = QStringLiteral("The installer could not be started. Try again.");
const QString kRefused = QStringLiteral(
    "Windows did not let the installer run. Press Update again and choose Yes when Windows asks.");
const QString kRelaunchFailed =
    QStringLiteral("The new version could not be started. Press Update to try again.");
const QString kStillInstalling =
    QStringLiteral("The installer is still running. Let it finish, then close the till and open it again.");

QString stoppedWithCode(int code) {
    return QStringLiteral("The installer stopped before it finished (code ") + QString::number(code) +
           QStringLiteral("). Nothing on this till was changed. Try again.");
}

// Hides the window and ends the process, as closing the till does.
void endThisTill(const ContainerHandle& container) {
    const QPointer<WindowControl> window =
        container ? container->read(windowControlProvider) : QPointer<WindowControl>();
    // Without a container or a window there is nothing to hide, so the event loop is ended
    // directly.
    if (window)
        quitApp(*window);
    else
        QCoreApplication::exit(0);
}

// True while an offer is on show or being worked on. A check that brings no usable answer then
// leaves the phase alone; otherwise the caller sets a phase of its own.
bool keepsOfferOnFailedCheck(const UpdateState& state) {
    return state.manifest && state.phase != UpdatePhase::idle && state.phase != UpdatePhase::checking &&
           state.phase != UpdatePhase::upToDate;
}

} // namespace

std::shared_ptr<HttpClient> makeUpdateHostClient(std::chrono::milliseconds connect,
                                                 std::chrono::milliseconds receive,
                                                 QList<QPair<QByteArray, QByteArray>> headers) {
    HttpClientOptions options;
    options.baseUrl = QStringLiteral("https://") + ServerConfig::updateHost() + u'/';
    options.connectTimeout = connect;
    options.sendTimeout = std::chrono::milliseconds(0);
    options.receiveTimeout = receive;
    options.signIn = false;
    options.headers = std::move(headers);
    return std::make_shared<HttpClient>(nullptr, HttpClientCallbacks{}, std::move(options));
}

std::shared_ptr<HttpClient> makeUpdateClient() {
    return makeUpdateHostClient(
        std::chrono::seconds(12), std::chrono::seconds(60),
        {{"x-app-version", kAppVersion}, {"x-app-build", QByteArray::number(kAppBuild)}});
}

QString updateManifestUrl() {
    return QStringLiteral("https://") + ServerConfig::updateHost() +
           QStringLiteral("/updates/pos/manifest.json");
}

// The name is fixed, so a later run finds the file that an earlier one verified.
QString updateDownloadFolder() {
    return QDir(tempFolder()).filePath(QStringLiteral("kelvanetill-updates"));
}

// The first four are Inno Setup switches: no windows, no message boxes, no restart of Windows, and
// no closing of programs that use the files. The till is still running while it waits for the
// installer, and being closed by it would cut runInstaller off before it reads the exit code.
const QStringList UpdateNotifier::kInstallerArguments{
    QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/NORESTART"),
    QStringLiteral("/NOCLOSEAPPLICATIONS"), QStringLiteral("/launch=0")};

UpdateNotifier::~UpdateNotifier() {
    m_lifetime.cancel();
    stopDownload();
    // An installer may run on past this till: its copy is left where it runs from.
    for (InstallerRun& run : m_installerRuns)
        run.copy->setAutoRemove(false);
}

UpdateState UpdateNotifier::build() {
    m_timers = &ref().timers();
    // Acts only on a change from offline to online; a first value, or one that was online before,
    // starts nothing.
    ref().listen(serverOnlineProvider, [this](const bool* previous, const bool& online) {
        if (previous && !*previous && online)
            startAutomaticCheck();
    });
    // The timers go first, so no check or tick starts during the teardown. restartNow clears
    // m_applied once the new program has started, so a till that closes after that puts no old
    // files back.
    ref().onDispose([this] {
        m_first.reset();
        m_retry.reset();
        m_periodic.reset();
        m_countdown.reset();
        m_lifetime.cancel();
        stopDownload();
        // Swapped in but never started (the till closed during the countdown): the old files go back,
        // so the next start runs the program known to start.
        if (const std::optional<AppliedUpdate> applied = std::exchange(m_applied, std::nullopt))
            undoAppliedUpdate(*applied);
    });
    schedulePeriodic();
    // The first check runs once the build has returned.
    m_first = m_timers->start(std::chrono::milliseconds(0), [this] { startAutomaticCheck(); });
    // The first check waits for the timer, so it already knows which build is barred, and the
    // cashier sees the reason before the server has answered.
    m_failed = failedUpdate();
    UpdateState start;
    if (m_failed)
        start.error = failedUpdateText(*m_failed);
    return start;
}

// Bars the build that failed here and those before it: when 120 failed, 119 and 120 are refused
// and 121 is offered.
bool UpdateNotifier::barred(const UpdateManifest& manifest) const {
    return m_failed && manifest.build <= m_failed->build;
}

// Made at the first request and then reused. The callers hold their own shared_ptr during a
// transfer, so the client outlives a notifier that goes in the middle of one.
std::shared_ptr<HttpClient> UpdateNotifier::client() {
    if (!m_client)
        m_client = makeUpdateClient();
    return m_client;
}

// Nobody waits for this check, and it is not a manual one: the checking phase is not shown, and a
// failure leads to a retry instead of a message.
void UpdateNotifier::startAutomaticCheck() {
    if (!mounted())
        return;
    runDetached(check(false), QStringLiteral("update check"));
}

void UpdateNotifier::schedulePeriodic() {
    if (!m_timers)
        return;
    // Re-arming replaces the handle that is calling, so it comes last.
    m_periodic = m_timers->start(kCheckEvery, [this] {
        // A local copy of the pointer, because the captures may go with the handle that
        // schedulePeriodic replaces.
        UpdateNotifier* self = this;
        self->startAutomaticCheck();
        self->schedulePeriodic();
    });
}

// Takes the next delay from kRetryDelays after a failed automatic check and arms nothing once they
// are used up. A reply from the server sets the count back to 0 in check, so a later outage starts
// again from the first delay.
void UpdateNotifier::scheduleRetry() {
    if (m_retryCount >= int(kRetryDelays.size()) || !m_timers)
        return;
    m_retry.reset();
    const auto delay = kRetryDelays[size_t(m_retryCount)];
    ++m_retryCount;
    m_retry = m_timers->start(delay, [this] { startAutomaticCheck(); });
}

// The token is taken out before it is cancelled, so a second call, or one made while cancel()
// runs, finds nothing to do. The state is left alone: the waiting download wakes and sets the
// phase itself.
void UpdateNotifier::stopDownload() {
    if (m_downloadCancel)
        std::exchange(m_downloadCancel, std::nullopt)->cancel();
}

void UpdateNotifier::offer(UpdateState fresh) {
    // A download of the offer that goes must never land in the next one.
    ++m_offer;
    // The stopped download wakes to a number that no longer matches its own, so it returns without
    // touching the fresh state.
    stopDownload();
    setState(std::move(fresh));
}

// Fetches the manifest and ends in an up-to-date state, a new offer, or the present offer with a
// new time. A status other than 200 or a body that is not an object counts as an answer without an
// offer. No reply, or a manifest that throws, is a failure: a manual check shows it, an automatic
// one retries quietly.
QCoro::Task<> UpdateNotifier::check(bool manual) {
    if (isBusy(state().phase))
        co_return;
    if (manual)
        setState(state().copyWith({.phase = UpdatePhase::checking}));

    // Made before the first wait: afterwards this object may be gone, and the guard can be asked
    // without touching a member.
    LiveGuard<UpdateNotifier> self(this);
    std::shared_ptr<HttpClient> updates = client();
    HttpRequest request;
    request.path = updateManifestUrl();
    request.headers = {{"Cache-Control", "no-cache"}};
    request.cancel = m_lifetime;

    std::optional<HttpReply> reply;
    try {
        QCoro::Task<HttpReply> asking = updates->send(std::move(request));
        reply = co_await std::move(asking);
    } catch (...) {
    }
    // alive() comes first, since mounted() is a call on the notifier itself.
    if (!self.alive() || !mounted())
        co_return;

    const QDateTime now = AppClock::now();
    bool unreadable = !reply;
    if (reply) {
        m_retryCount = 0;
        const UpdateState& current = state();
        if (reply->status == 200 && reply->body.isObject()) {
            std::optional<UpdateManifest> manifest;
            try {
                manifest = UpdateManifest::fromJson(reply->body.toObject());
            } catch (const UpdateManifestError&) {
                unreadable = true;
            }
            if (!unreadable) {
                // When this program is build 50, a manifest of build 49 or 50 ends here and 51
                // goes on, unless it is barred. Going through offer also stops a download of a
                // release that has been withdrawn.
                if (!manifest || manifest->build <= kAppBuild || barred(*manifest)) {
                    UpdateState fresh;
                    fresh.phase = UpdatePhase::upToDate;
                    fresh.lastChecked = now;
                    // Still the build that could not start here: the cashier keeps seeing why.
                    if (manifest && manifest->build > kAppBuild && barred(*manifest))
                        fresh.error = failedUpdateText(*m_failed);
                    offer(std::move(fresh));
                } else if (!current.manifest || current.manifest->build != manifest->build ||
                           (current.phase != UpdatePhase::ready && !isBusy(current.phase))) {
                    // Reached for a first manifest, for another build, and for the same build when
                    // its file is neither ready nor being worked on. A failed offer thus starts
                    // over as available, while a ready file or a running download of the same
                    // build is kept.
                    UpdateState fresh;
                    fresh.phase = UpdatePhase::available;
                    fresh.manifest = std::move(manifest);
                    fresh.lastChecked = now;
                    offer(std::move(fresh));
                } else {
                    setState(current.copyWith({.lastChecked = now}));
                }
                co_return;
            }
        } else {
            // An empty phase leaves the present one as it is, so an offer in hand outlives this
            // answer.
            const bool drop = !keepsOfferOnFailedCheck(current);
            setState(current.copyWith({.phase = drop ? std::optional(UpdatePhase::upToDate) : std::nullopt,
                                       .lastChecked = now,
                                       .clearError = true}));
            co_return;
        }
    }

    if (unreadable) {
        if (!manual) {
            scheduleRetry();
            co_return;
        }
        const UpdateState& current = state();
        // Falls back to idle and not to upToDate, because nothing was learnt about the newest
        // build.
        const bool drop = !keepsOfferOnFailedCheck(current);
        setState(current.copyWith({.phase = drop ? std::optional(UpdatePhase::idle) : std::nullopt,
                                   .error = kCheckFailed,
                                   .lastChecked = now}));
    }
}

// The order decides: a run from a build folder comes first, writable or not, and a file swap needs
// both a zip and a writable program folder. The installer is the answer for the rest even when the
// manifest has none; download then reports the missing file.
UpdateMethod UpdateNotifier::pickMethod(const UpdateManifest& manifest) const {
    if (runningFromBuildFolder())
        return UpdateMethod::devBuild;
    if (manifest.zip && appRootIsWritable())
        return UpdateMethod::copy;
    return UpdateMethod::installer;
}

// Brings the artifact of the offer to disk and the state to ready. The bytes gather under a
// ".part" name and take the final name only after their digest matches. A failure on the way sets
// a phase and a message, unless the offer has changed meanwhile.
QCoro::Task<> UpdateNotifier::download() {
    if (!state().manifest || isBusy(state().phase) || m_downloadStarting)
        co_return;
    // The number and the manifest are copied here, because a check can replace both during the
    // waits below.
    const quint64 offer = m_offer;
    const UpdateManifest manifest = *state().manifest;

    // A method already in the state wins, so a second try stays with the way the first one took. A
    // build folder has no way of its own to update and uses the installer.
    UpdateMethod method = state().method ? *state().method : pickMethod(manifest);
    if (method == UpdateMethod::devBuild)
        method = UpdateMethod::installer;
    const std::optional<UpdateArtifact> artifact =
        method == UpdateMethod::copy ? manifest.zip : manifest.installer;
    if (!artifact) {
        setState(state().copyWith({.phase = UpdatePhase::failed, .method = method, .error = kNoFile}));
        co_return;
    }

    const QString folder = updateDownloadFolder();
    if (!QDir().mkpath(folder)) {
        setState(state().copyWith({.phase = UpdatePhase::failed, .method = method, .error = kNotSaved}));
        co_return;
    }
    const QString target = QDir(folder).filePath(artifact->fileName());
    const QString partial = target + QStringLiteral(".part");

    LiveGuard<UpdateNotifier> self(this);
    // A file verified in an earlier run is used again without a download.
    if (QFileInfo(target).isFile()) {
        // The phase does not change while the old file is hashed, so this flag is what keeps a
        // second call out in that time.
        m_downloadStarting = true;
        QCoro::Task<bool> hashing = fileHashMatches(target, artifact->sha256);
        const bool matches = co_await std::move(hashing);
        if (!self.alive() || !mounted())
            co_return;
        m_downloadStarting = false;
        if (m_offer != offer || isBusy(state().phase))
            co_return;
        // A file with another digest stays where it is until the new download replaces it.
        if (matches) {
            setState(state().copyWith({.phase = UpdatePhase::ready,
                                       .method = method,
                                       .progress = 1.0,
                                       .file = target,
                                       .clearError = true}));
            co_return;
        }
    }

    stopDownload();
    // The local token goes with the request and is asked after a failure; the member lets
    // cancelDownload and offer reach the same transfer.
    CancelToken cancel;
    m_downloadCancel = cancel;
    // m_offer numbers the offers and m_downloadId the transfers, as one offer can see several. The
    // id tells whether this transfer still owns m_downloadCancel and the partial file.
    const quint64 downloadId = ++m_downloadId;
    setState(state().copyWith({.phase = UpdatePhase::downloading,
                               .method = method,
                               .progress = 0.0,
                               .received = 0,
                               .clearFile = true,
                               .clearError = true}));

    const qint64 announcedSize = artifact->size;
    // Holds the guard instead of `this`, as a report can arrive after the notifier has gone.
    // Reports for a past offer, or after the downloading phase, are dropped.
    HttpClient::DownloadProgress progress = [self, offer, announcedSize](qint64 received, qint64 total) {
        if (!self.alive() || !self->mounted() || self->m_offer != offer ||
            self->state().phase != UpdatePhase::downloading)
            return;
        // The total of the transfer wins, and below 1 the size from the manifest stands in. 5 MiB
        // received of 20 MiB gives 0.25; with neither size known the share stays 0, and more bytes
        // than announced still give 1.
        const qint64 whole = total < 1 ? announcedSize : total;
        const double share = whole >= 1 ? std::clamp(double(received) / double(whole), 0.0, 1.0) : 0.0;
        self->setState(self->state().copyWith({.progress = share, .received = received}));
    };

    std::optional<QString> failure;
    bool cancelled = false;
    bool finished = false;
    try {
        std::shared_ptr<HttpClient> updates = client();
        QCoro::Task<HttpReply> fetching = updates->download(artifact->url.toString(QUrl::FullyEncoded),
                                                            partial, std::move(progress), cancel);
        co_await std::move(fetching);
        finished = true;
    } catch (const HttpFailure& error) {
        // Either sign is enough, as a cancelled transfer may surface as an error of another kind.
        cancelled = error.kind() == HttpFailureKind::cancelled || cancel.isCancelled();
        failure = error.isLocalWrite() ? kNotSaved : kStopped;
    } catch (...) {
        failure = kStopped;
    }
    if (!self.alive() || !mounted())
        co_return;
    // The handle goes with its transfer, unless a newer download holds it by now.
    if (m_downloadId == downloadId)
        m_downloadCancel.reset();

    // A download started since for the next offer may use the same partial name: leave it alone.
    const bool latest = m_downloadId == downloadId;
    // The partial file goes before the offer is compared, so a transfer stopped by a new offer
    // also tidies up after itself. Only the present offer gets a new phase: available without a
    // message after a cancel, failed otherwise.
    if (!finished) {
        if (latest)
            removeFile(partial);
        if (m_offer != offer)
            co_return;
        if (cancelled)
            setState(
                state().copyWith({.phase = UpdatePhase::available, .progress = 0.0, .clearError = true}));
        else
            setState(state().copyWith({.phase = UpdatePhase::failed, .error = failure}));
        co_return;
    }
    // The transfer finished for an offer that is gone, so its bytes are dropped without being
    // hashed.
    if (m_offer != offer) {
        if (latest)
            removeFile(partial);
        co_return;
    }

    setState(state().copyWith({.phase = UpdatePhase::verifying, .progress = 1.0}));
    QCoro::Task<bool> verifying = fileHashMatches(partial, artifact->sha256);
    const bool matches = co_await std::move(verifying);
    if (!self.alive() || !mounted())
        co_return;
    if (m_offer != offer) {
        // Compared afresh instead of using `latest`, which was read before the wait: a newer
        // download may be writing to the same name by now.
        if (m_downloadId == downloadId)
            removeFile(partial);
        co_return;
    }
    if (!matches) {
        const bool removed = removeFile(partial);
        // The mismatch text says that the download was thrown away, so it is shown only when the
        // file could be removed.
        setState(state().copyWith({.phase = UpdatePhase::failed, .error = removed ? kMismatch : kNotSaved}));
        co_return;
    }
    if (!replaceFile(partial, target)) {
        removeFile(partial);
        setState(state().copyWith({.phase = UpdatePhase::failed, .error = kNotSaved}));
        co_return;
    }
    setState(state().copyWith({.phase = UpdatePhase::ready, .file = target}));
}

// Cancels the transfer and no more: download wakes, removes the partial file and goes back to
// available. Once verifying has begun the token is gone and this does nothing.
void UpdateNotifier::cancelDownload() {
    stopDownload();
}

// For a file that matched when it was downloaded and no longer does. The phase becomes available,
// not ready, so the next try downloads it again instead of failing on the same bytes.
void UpdateNotifier::forgetChangedFile(const QString& file) {
    removeFile(file);
    setState(state().copyWith({.phase = UpdatePhase::available,
                               .progress = 0.0,
                               .received = 0,
                               .error = kMismatch,
                               .clearFile = true}));
}

// Installs the ready file, by swapping in the zip when the method is copy and through runInstaller
// otherwise. Success starts the countdown, a changed file is dropped, and other trouble returns to
// ready with the file kept.
QCoro::Task<> UpdateNotifier::install() {
    if (!state().file || isBusy(state().phase))
        co_return;
    const QString file = *state().file;
    const std::optional<UpdateArtifact> artifact = state().artifact();
    // The file lies in the temporary folder and may have been cleared away since it was
    // downloaded.
    if (!QFileInfo(file).isFile() || !artifact) {
        setState(state().copyWith({.phase = UpdatePhase::available, .error = kGone, .clearFile = true}));
        co_return;
    }
    setState(state().copyWith({.phase = UpdatePhase::installing, .clearError = true}));
    if (state().method != UpdateMethod::copy) {
        QCoro::Task<> running = runInstaller();
        co_await std::move(running);
        co_return;
    }

    const quint64 offer = m_offer;
    const int build = state().manifest ? state().manifest->build : 0;
    const QString version = state().manifest ? state().manifest->version : QString();
    LiveGuard<UpdateNotifier> self(this);
    std::optional<AppliedUpdate> applied;
    bool changed = false;
    try {
        // Hashes the zip again, and unpacks only the copy it hashed.
        QCoro::Task<AppliedUpdate> applying = applyZipUpdate(file, artifact->sha256, build, version);
        applied = co_await std::move(applying);
    } catch (const UpdateFileChanged&) {
        changed = true;
    } catch (...) {
    }
    if (!self.alive() || !mounted())
        co_return;
    if (applied) {
        // The new files are in place whatever was offered meanwhile: only a restart finishes it.
        m_applied = std::move(applied);
        startCountdown(std::nullopt);
        co_return;
    }
    if (m_offer != offer)
        co_return;
    if (changed)
        forgetChangedFile(file);
    else
        installFailed(kNotPutInPlace);
}

// Runs a private copy of the installer and goes by how the process ended. Exit code 0 starts the
// countdown; another code, a refused start or a run past its limit becomes a message through
// installFailed.
QCoro::Task<> UpdateNotifier::runInstaller() {
    if (!state().file || !state().artifact())
        co_return;
    setState(state().copyWith({.phase = UpdatePhase::installing, .clearError = true}));
    const QString file = *state().file;
    const QString sha256 = state().artifact()->sha256;
    const quint64 offer = m_offer;
    LiveGuard<UpdateNotifier> self(this);
    // An installer from an earlier try may have outlasted its limit; a second one would put two at
    // work on the same program.
    if (installerStillRunning()) {
        installFailed(kStillInstalling);
        co_return;
    }

    // What runs is a private copy, hashed as it was made: a file swapped in after the check never runs.
    QCoro::Task<PrivateCopy> copying = privateCopyOf(file);
    const PrivateCopy copy = co_await std::move(copying);
    if (!self.alive() || !mounted() || m_offer != offer)
        co_return;
    // Without a digest no copy was made. When the original is gone it must be downloaded again;
    // when it is still there the next try can use it.
    if (!copy.sha256 && !QFileInfo(file).isFile()) {
        setState(state().copyWith({.phase = UpdatePhase::available, .error = kGone, .clearFile = true}));
        co_return;
    }
    if (!copy.sha256) {
        installFailed(kNotStarted);
        co_return;
    }
    if (*copy.sha256 != sha256.toLower()) {
        forgetChangedFile(file);
        co_return;
    }

    // No shell: the program and its switches as a list, never a command line.
    QCoro::Task<ProcessResult> running = runProcess(copy.path, kInstallerArguments, kInstallerLimit);
    const ProcessResult run = co_await std::move(running);
    if (!self.alive() || !mounted())
        co_return;

    std::optional<int> exitCode;
    QString failure;
    // One still running at its limit keeps its copy, and Update waits for it.
    const auto leftRunning = [this, &copy](const ProcessResult& result) {
        m_installerRuns.push_back({copy.folder, result.processId});
    };
    if (!run.started && run.needsElevation) {
        // The plain start comes first, so Windows asks the user only when the installer needs more
        // rights. A start that fails here is taken as a refusal.
        QCoro::Task<ProcessResult> elevating = runElevated(copy.path, kInstallerArguments, kInstallerLimit);
        const ProcessResult elevated = co_await std::move(elevating);
        if (!self.alive() || !mounted())
            co_return;
        if (elevated.timedOut) {
            leftRunning(elevated);
            failure = kStillInstalling;
        }
        else if (!elevated.started || elevated.crashed)
            failure = kRefused;
        else
            exitCode = elevated.exitCode;
    } else if (run.timedOut) {
        // Left running: stopping an installer half-way could break the install.
        leftRunning(run);
        failure = kStillInstalling;
    } else if (!run.started || run.crashed) {
        failure = kNotStarted;
    } else {
        exitCode = run.exitCode;
    }

    // An empty exit code does not equal 0, so the cases that set a failure text go on below.
    // Exactly one of the two is set, which is why the code can be read there when the text is
    // empty.
    if (exitCode == 0) {
        // Installed, whatever was offered meanwhile: only the restart finishes it. The installer puts
        // the program in the user's folder; without it there, the program restarts from where it runs.
        const std::optional<QString> installed = perUserInstallExe();
        startCountdown(installed && QFileInfo(*installed).isFile() ? installed : std::nullopt);
        co_return;
    }
    if (m_offer != offer)
        co_return;
    installFailed(failure.isEmpty() ? stoppedWithCode(*exitCode) : failure);
}

// Clears away the runs that have ended before it answers. A run without a process id cannot be
// asked about, so it stays counted as running.
bool UpdateNotifier::installerStillRunning() {
    // The copy of one that has ended goes now.
    std::erase_if(m_installerRuns, [](InstallerRun& run) {
        if (run.processId <= 0 || processIsRunning(run.processId))
            return false;
        run.copy->remove();
        return true;
    });
    return !m_installerRuns.empty();
}

void UpdateNotifier::installFailed(const QString& error) {
    // The verified file stays for another try.
    setState(state().copyWith({.phase = UpdatePhase::ready, .error = error}));
}

void UpdateNotifier::startCountdown(std::optional<QString> target) {
    // An optional within an optional: the outer one says that a restart is due, the inner one
    // names the program to start. Assigning an empty target still fills the outer one, which
    // stands for a restart from where the program runs.
    m_pendingRestart = std::move(target);
    setState(state().copyWith(
        {.phase = UpdatePhase::restarting, .countdown = kCountdownFrom, .clearError = true}));
    m_countdown.reset();
    if (m_timers)
        m_countdown = m_timers->start(std::chrono::seconds(1), [this] { tick(); });
}

// Counts down once a second: from 3 it shows 2, then 1, and the third tick restarts.
void UpdateNotifier::tick() {
    if (!mounted())
        return;
    const int next = state().countdown - 1;
    if (next <= 0) {
        // The handle that is calling goes with restartNow; nothing of this call is used after.
        runDetached(restartNow(), QStringLiteral("update restart"));
        return;
    }
    setState(state().copyWith({.countdown = next}));
    // Re-arming replaces the handle that is calling, so it comes last.
    m_countdown = m_timers->start(std::chrono::seconds(1), [this] { tick(); });
}

// Starts the new program and then ends this one. The pending restart is taken out before the wait,
// so a second call, by the countdown or by hand, finds nothing to do.
QCoro::Task<> UpdateNotifier::restartNow() {
    if (state().phase != UpdatePhase::restarting || !m_pendingRestart)
        co_return;
    m_countdown.reset();
    const std::optional<QString> target = *std::exchange(m_pendingRestart, std::nullopt);
    setState(state().copyWith({.countdown = 0}));
    // Taken before the wait, because the notifier may be gone when the new program has started,
    // and the container is still needed to hand over the trial and to close the till.
    const ContainerHandle container = ref().container().handle();
    LiveGuard<UpdateNotifier> self(this);
    // A swapped-in program starts on trial, watched by this process once the till has gone.
    const std::optional<AppliedUpdate> applied = m_applied;
    std::optional<qint64> started;
    // After a zip swap the watch has to be in place before the new program starts; when it cannot
    // be set up, nothing is started and the old files go back below. After an installer run there
    // is no trial, so the program is started straight away.
    if (!applied || startWatchingTrial(applied->root, kTrialBound)) {
        try {
            QCoro::Task<qint64> relaunching = relaunchApp(target);
            started = co_await std::move(relaunching);
        } catch (...) {
        }
    }
    if (!started) {
        // The till stays open on the old version, with its own files back in place before it says
        // so; Update runs the install and the restart again.
        if (!self.alive() || !mounted())
            co_return;
        // Empty after an installer run, which leaves no swapped files to put back. After a zip
        // swap the watch ends first, then the old files return.
        if (const std::optional<AppliedUpdate> swapped = std::exchange(m_applied, std::nullopt)) {
            stopWatchingTrial(swapped->root);
            undoAppliedUpdate(*swapped);
        }
        setState(state().copyWith({.phase = UpdatePhase::ready, .error = kRelaunchFailed, .countdown = 0}));
        co_return;
    }
    // The new program now runs from the swapped files, so the teardown that follows must find
    // nothing to undo.
    if (self.alive())
        m_applied.reset();
    // Handed to the container because the watch has to outlast this notifier, and before the till
    // is ended below.
    if (applied && container)
        container->set(updateTrialWatchProvider,
                       std::optional<TrialWatch>(TrialWatch{applied->root, *started, kTrialBound}));
    // Reached once the new program has started, even when the notifier has gone meanwhile, so two
    // tills do not stay open side by side.
    endThisTill(container);
}

const NotifierProvider<UpdateNotifier> updateProvider =
    NotifierProvider<UpdateNotifier>().named("updateProvider");
