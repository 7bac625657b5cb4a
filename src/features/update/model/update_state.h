#pragma once

#include "features/update/model/update_manifest.h"

#include <QDateTime>
#include <QString>

#include <optional>

enum class UpdatePhase {
    idle,
    checking,
    upToDate,
    available,
    downloading,
    verifying,
    ready,
    installing,
    restarting,
    failed
};

// While busy, checks, downloads and installs are refused.
bool isBusy(UpdatePhase phase);

enum class UpdateMethod { copy, installer, devBuild };

// The self-update as the update service last left it. Every change is a new object.
struct UpdateState {
    UpdatePhase phase = UpdatePhase::idle;
    std::optional<UpdateManifest> manifest; // the newer release on offer
    std::optional<UpdateMethod> method;     // chosen at the first download of this release
    double progress = 0.0;
    qint64 received = 0;
    std::optional<QString> file; // the verified download
    std::optional<QString> error;
    std::optional<QDateTime> lastChecked;
    int countdown = 0;

    // Named values for copyWith; what is left out keeps its field. The offer itself never changes by
    // a copy: a new or dropped release is a fresh state.
    struct Changes {
        std::optional<UpdatePhase> phase = {};
        std::optional<UpdateMethod> method = {};
        std::optional<double> progress = {};
        std::optional<qint64> received = {};
        std::optional<QString> file = {};
        std::optional<QString> error = {};
        std::optional<QDateTime> lastChecked = {};
        std::optional<int> countdown = {};
        bool clearFile = false;  // wins over file
        bool clearError = false; // wins over error
    };
    UpdateState copyWith(const Changes& changes) const;

    // The file that fits the method: the zip for copy, the installer for installer; without a method
    // (or devBuild) the zip when there is one, else the installer.
    std::optional<UpdateArtifact> artifact() const;

    bool operator==(const UpdateState&) const = default;
};
