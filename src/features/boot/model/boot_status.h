#pragma once

#include "core/state/provider.h"

#include <QString>

#include <qcoro/qcorotask.h>

// The start-up steps, passed in this order.
enum class BootStep { starting, signingIn, loadingMenu, ready };

// What the boot window shows: the step reached, the fill of its bar (0 to 1) and the line under it.
struct BootStatus {
    BootStep step = BootStep::starting;
    double progress = 0.05;
    QString label = QStringLiteral("Starting up");

    // The one value each step is shown with.
    static BootStatus of(BootStep step);

    bool operator==(const BootStatus&) const = default;
};

// Runs the start-up: the stored session, then the first menu load when there is a session.
class BootNotifier : public Notifier<BootStatus> {
public:
    // Started once; a second call returns at once. Ends with the status ready, whatever failed.
    QCoro::Task<> run();

protected:
    BootStatus build() override { return BootStatus::of(BootStep::starting); }

private:
    bool m_started = false;
};

extern const NotifierProvider<BootNotifier> bootProvider;
