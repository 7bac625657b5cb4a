#pragma once

#include "core/api/http_client.h"
#include "core/state/providers.h"
#include "core/state/timer_source.h"
#include "features/update/model/update_apply.h"
#include "features/update/model/update_state.h"
#include "features/update/model/update_trial.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QTemporaryDir;

// A client of the update host (ServerConfig::updateHost: the restaurant server's own unless another
// is set): no sign-in, no send time-out, and on every request only the given headers.
std::shared_ptr<HttpClient> makeUpdateHostClient(std::chrono::milliseconds connect,
                                                 std::chrono::milliseconds receive,
                                                 QList<QPair<QByteArray, QByteArray>> headers);
// The update service's own: "x-app-version" and "x-app-build" on every request, connect 12 s,
// receive 60 s.
std::shared_ptr<HttpClient> makeUpdateClient();
// "https://" and the update host, "/updates/pos/manifest.json": outside the API's "/api/v1/".
QString updateManifestUrl();
// The folder downloads are kept in: "kelvanetill-updates" in the temporary folder.
QString updateDownloadFolder();

// Keeps the till current: asks the update server for the manifest at start, every 30 minutes, when
// the restaurant's server is reachable again and after failed automatic checks; downloads and
// verifies an offered release on request. Every step publishes a whole new UpdateState. A release
// that could not be started on this till is not offered again until a newer one comes.
class UpdateNotifier : public Notifier<UpdateState> {
public:
    static constexpr std::chrono::seconds kCheckEvery{1800};
    static constexpr std::array<std::chrono::seconds, 3> kRetryDelays{
        std::chrono::seconds(15), std::chrono::seconds(45), std::chrono::seconds(120)};

    ~UpdateNotifier() override;

    // The installer's silent switches, in this order, and how long it may run.
    static const QStringList kInstallerArguments;
    static constexpr std::chrono::seconds kInstallerLimit{300};
    static constexpr int kCountdownFrom = 5;

    QCoro::Task<> check(bool manual = false);
    QCoro::Task<> download();
    void cancelDownload();

    // Puts the verified download in place (the zip swapped in, or the installer run silently, elevated
    // when Windows asks for it) and starts the restart countdown; failures go back to "ready" with
    // their error, so the same file can be tried again. The file is hashed again as it is copied where
    // only this user can write, and that copy is what is unpacked or run; one that changed on disk is
    // deleted and the release offered again. An installer still running after kInstallerLimit is left
    // to finish and the cashier told so.
    QCoro::Task<> install();
    // Starts the new version at once and ends this one. A swapped-in version starts on trial: this till
    // hands it to updateTrialWatchProvider, and once its own window and services are gone it watches
    // the new one until that proves itself (update_trial.h). A start that fails keeps the till
    // running, puts the files the swap replaced back first, and goes back to "ready" with the error,
    // so Update tries again.
    QCoro::Task<> restartNow();

protected:
    UpdateState build() override;

private:
    void scheduleRetry();
    void schedulePeriodic();
    void startAutomaticCheck();
    void offer(UpdateState fresh);
    void stopDownload();
    UpdateMethod pickMethod(const UpdateManifest& manifest) const;
    std::shared_ptr<HttpClient> client();
    void forgetChangedFile(const QString& file);
    QCoro::Task<> runInstaller();
    void installFailed(const QString& error);
    void startCountdown(std::optional<QString> target);
    void tick();
    bool barred(const UpdateManifest& manifest) const;
    bool installerStillRunning();

    TimerSource* m_timers = nullptr;
    std::shared_ptr<HttpClient> m_client;
    CancelToken m_lifetime; // cancels every check when the service goes
    std::unique_ptr<PendingTimer> m_first;
    std::unique_ptr<PendingTimer> m_periodic;
    std::unique_ptr<PendingTimer> m_retry;
    int m_retryCount = 0;
    std::optional<CancelToken> m_downloadCancel;
    quint64 m_downloadId = 0;
    bool m_downloadStarting = false;
    quint64 m_offer = 0; // grows with every fresh state, so a step can tell its offer was replaced
    std::unique_ptr<PendingTimer> m_countdown;
    // The program to start once the countdown ends (none: the running program's own path).
    std::optional<std::optional<QString>> m_pendingRestart;
    // What the swap of this run changed, until the new version has started.
    std::optional<AppliedUpdate> m_applied;
    // The release that could not be started here, as it was when the service began.
    std::optional<FailedUpdate> m_failed;
    // Installers left running at their time limit, with the private copies they run from: a copy
    // stays until its installer has ended, and no second installer starts beside one.
    struct InstallerRun {
        std::shared_ptr<QTemporaryDir> copy;
        qint64 processId = 0; // 0: not known, so it may run still
    };
    std::vector<InstallerRun> m_installerRuns;
};

extern const NotifierProvider<UpdateNotifier> updateProvider;
