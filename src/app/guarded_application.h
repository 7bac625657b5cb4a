#pragma once

#include <QApplication>

// The application object of the till. A handler that throws while an event is delivered (a paint, a
// layout, a click) is logged under "error" instead of ending the process; a failure inside a guarded
// screen part replaces that part with its failure text.
class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// The error hooks of the run: failed event handlers (above), uncaught errors of detached tasks and
// failed rebuilds of the state container go to the log under "error"; none ends the process.
void catchEverything();
