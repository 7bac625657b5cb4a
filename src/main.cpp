#include "app/guarded_application.h"
#include "app/pos_app.h"
#include "core/support/async_runner.h"
#include "features/update/model/update_sweep.h"

int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    catchEverything();
    // What an earlier update left behind is cleared in the background; start-up never waits for it.
    runDetached(sweepUpdateLeftovers(), QStringLiteral("update sweep"));
    PosApp posApp;
    posApp.showBootShape();
    posApp.build();
    return app.exec();
}
