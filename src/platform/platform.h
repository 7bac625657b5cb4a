#pragma once

#include "platform/checked_file.h"
#include "platform/elevation.h"
#include "platform/files.h"
#include "platform/process_watch.h"
#include "platform/processes.h"
#include "platform/system_info.h"
#include "platform/system_theme.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class PreferenceStore;
class SecureStore;
class StoreHealth;

// Every facility of the system that the till uses, in one swappable bundle. The process-wide bundle
// starts with the real implementations; a test replaces parts of it with ScopedPlatform. The two
// stores are made on first use (createSecureStore, createPreferenceStore) unless a test put its own.
struct Platform {
    std::function<QString()> localAppDataFolder = systemLocalAppDataFolder;
    std::function<QString()> hostName = systemHostName;
    std::function<QByteArray()> bootId = systemBootId;
    std::function<QString()> osVersionText = systemOsVersionText;
    std::function<QList<NetworkInterfaceInfo>(AddressFamilies)> networkInterfaces = systemNetworkInterfaces;
    std::function<QString()> runningProgramPath = systemRunningProgramPath;
    std::function<QString()> tempFolder = systemTempFolder;
    std::function<QString()> perUserInstallPath = systemPerUserInstallPath;
    std::function<bool(const QString& path)> removeFile = systemRemoveFile;
    std::function<bool(const QString& from, const QString& to)> renameFile = systemRenameFile;
    std::function<bool(const QString& from, const QString& to)> replaceFile = systemReplaceFile;
    // The system's light or dark choice; none when nothing answers.
    std::function<std::optional<bool>()> prefersDark = systemPrefersDark;

    // The system's default handler for a link or a local folder; openExternal checks the link first.
    std::function<bool(const QUrl&)> openUrl;
    std::function<bool(const QString& program, const QStringList& arguments, const QString& workingFolder)>
        startDetached = systemStartDetached;
    // The same, giving the started program's process id, so that it can be watched.
    std::function<std::optional<qint64>(const QString& program, const QStringList& arguments,
                                        const QString& workingFolder)>
        startDetachedProcess = systemStartDetachedProcess;
    std::function<bool(qint64 processId)> processIsRunning = systemProcessIsRunning;
    std::function<bool(qint64 processId)> killProcess = systemKillProcess;
    std::function<QCoro::Task<ProcessResult>(QString program, QStringList arguments,
                                             std::chrono::milliseconds timeout)>
        runProcess = systemRunProcess;
    // Windows only: the system's elevation prompt for a program that needs administrator rights.
    std::function<QCoro::Task<ProcessResult>(QString program, QStringList arguments,
                                             std::chrono::milliseconds timeout)>
        runElevated = systemRunElevated;

    // The steps every store writes its files with.
    FileSteps fileSteps;

    std::shared_ptr<SecureStore> secureStore;
    std::shared_ptr<PreferenceStore> preferenceStore;
    // What the stores could not save; a bundle of a test starts with its own.
    std::shared_ptr<StoreHealth> storeHealth;

    Platform();
};

Platform& platform();

// Puts a bundle in place for the life of the object and restores the previous one after.
class ScopedPlatform {
public:
    explicit ScopedPlatform(Platform replacement);
    ~ScopedPlatform();
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
    Platform m_previous;
};

// The facilities, through the current bundle.
inline QString localAppDataFolder() {
    return platform().localAppDataFolder();
}
inline QString hostName() {
    return platform().hostName();
}
inline QByteArray bootId() {
    return platform().bootId();
}
inline QString osVersionText() {
    return platform().osVersionText();
}
inline QList<NetworkInterfaceInfo> networkInterfaces(AddressFamilies families = AddressFamilies::ipv4) {
    return platform().networkInterfaces(families);
}
inline QString runningProgramPath() {
    return platform().runningProgramPath();
}
inline QString tempFolder() {
    return platform().tempFolder();
}
inline QString perUserInstallPath() {
    return platform().perUserInstallPath();
}
inline bool removeFile(const QString& path) {
    return platform().removeFile(path);
}
inline bool renameFile(const QString& from, const QString& to) {
    return platform().renameFile(from, to);
}
inline bool replaceFile(const QString& from, const QString& to) {
    return platform().replaceFile(from, to);
}
inline std::optional<bool> prefersDarkTheme() {
    return platform().prefersDark();
}
inline bool startDetached(const QString& program, const QStringList& arguments,
                          const QString& workingFolder = QString()) {
    return platform().startDetached(program, arguments, workingFolder);
}
inline std::optional<qint64> startDetachedProcess(const QString& program, const QStringList& arguments,
                                                 const QString& workingFolder = QString()) {
    return platform().startDetachedProcess(program, arguments, workingFolder);
}
inline bool processIsRunning(qint64 processId) {
    return platform().processIsRunning(processId);
}
inline bool killProcess(qint64 processId) {
    return platform().killProcess(processId);
}
inline QCoro::Task<ProcessResult> runProcess(QString program, QStringList arguments,
                                             std::chrono::milliseconds timeout) {
    return platform().runProcess(std::move(program), std::move(arguments), timeout);
}

inline QCoro::Task<ProcessResult> runElevated(QString program, QStringList arguments,
                                              std::chrono::milliseconds timeout) {
    return platform().runElevated(std::move(program), std::move(arguments), timeout);
}

// "Kelvane POS" in the local app data folder: where the log, the preferences and the secure file
// live. Empty when there is no data folder; callers then skip their writes.
QString appDataFolder();

// The stores of the current bundle; shared so that an operation in flight keeps its store alive.
std::shared_ptr<SecureStore> secureStore();
std::shared_ptr<PreferenceStore> preferenceStore();
std::shared_ptr<StoreHealth> storeHealth();
