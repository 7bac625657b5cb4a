#include "app/guarded_application.h"
#include "app/pos_app.h"
#include "core/state/provider_container.h"
#include "core/support/async_runner.h"
#include "features/update/model/update_sweep.h"
#include "features/update/model/update_trial.h"

int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    catchEverything();
    // An update left on trial with nobody watching it is put back before anything else runs; when this
    // is the program that was on trial, the one put back starts in its place.
    const TrialAtStart trial = settleUpdateTrialAtStart();
    if (trial == TrialAtStart::putBack && startPutBackTill(appRoot()))
        return 0;
    // What an earlier update left behind is cleared in the background; start-up never waits for it.
    runDetached(sweepUpdateLeftovers(), QStringLiteral("update sweep"));
    std::optional<TrialWatch> watch;
    int code = 0;
    {
        PosApp posApp;
        posApp.showBootShape();
        posApp.build();
        followUpdateTrial(posApp.container(), trial);
        code = app.exec();
        watch = posApp.container().read(updateTrialWatchProvider);
    }
    // This till is gone, window, services and all; it stays only to see the new version through its
    // trial, and to put itself back if that fails.
    return watch ? superviseUpdateTrial(*watch) : code;
}
