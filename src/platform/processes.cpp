#include "platform/processes.h"

#include <QCoreApplication>
#include <QProcess>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>

#include <memory>

namespace {

#ifdef _WIN32
// ERROR_ELEVATION_REQUIRED of the Windows headers, which this file does without.
constexpr int kElevationRequired = 740;
#endif

// Relays QProcess::stateChanged through a signal of our own: awaiting a private signal directly hands
// its QPrivateSignal tag on as a reference bound to null.
class StateWatch : public QObject {
    Q_OBJECT
public:
    explicit StateWatch(QProcess& process) {
        connect(&process, &QProcess::stateChanged, this, [this](QProcess::ProcessState) { emit changed(); });
    }
signals:
    void changed();
};

// Lets a program run to its end without anyone waiting: what it writes is read and dropped (a full
// pipe would stall it), and the QProcess goes once it has ended. Should the till end first, the
// program goes on alone.
void leaveRunning(QProcess* process) {
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [process] { process->readAllStandardOutput(); });
    QObject::connect(process, &QProcess::readyReadStandardError, process,
                     [process] { process->readAllStandardError(); });
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->readAllStandardOutput();
    process->readAllStandardError();
}

} // namespace

bool systemStartDetached(const QString& program, const QStringList& arguments, const QString& workingFolder) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    return process.startDetached();
}

QCoro::Task<ProcessResult> systemRunProcess(QString program, QStringList arguments,
                                            std::chrono::milliseconds timeout) {
    ProcessResult result;
    // On the heap: a program still running at the time-out outlives this call with its QProcess.
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    // Nothing is ever typed into a program we run; an open stdin could keep it waiting forever.
    process->setStandardInputFile(QProcess::nullDevice());

    const auto started = std::chrono::steady_clock::now();
    const auto remaining = [&] {
        return std::max(std::chrono::milliseconds(0),
                        timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - started));
    };
    // Not QCoro's start(): it misses a failure to start and waits out the whole time-out.
    StateWatch watch(*process);
    process->start(QIODevice::ReadOnly);
    while (process->state() == QProcess::Starting) {
        if (!co_await qCoro(&watch, &StateWatch::changed, remaining()))
            break;
    }
    result.started = process->state() != QProcess::Starting && process->error() != QProcess::FailedToStart;
    if (!result.started) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            co_await qCoro(*process).waitForFinished(std::chrono::milliseconds(5000));
        }
        result.errorText = process->errorString();
#ifdef _WIN32
        // QProcess keeps only the system's message for a failed start, worded by qt_error_string;
        // the same wording of error 740 tells an installer that wants administrator rights.
        result.needsElevation = result.errorText.endsWith(qt_error_string(kElevationRequired));
#endif
        co_return result;
    }
    result.processId = process->processId();

    const bool finished = co_await qCoro(*process).waitForFinished(remaining());
    if (!finished && process->state() != QProcess::NotRunning) {
        result.timedOut = true;
        result.errorText = QStringLiteral("still running at the time-out; left running");
        leaveRunning(process.release());
        co_return result;
    }
    result.standardOutput = process->readAllStandardOutput();
    result.standardError = process->readAllStandardError();
    result.crashed = process->exitStatus() == QProcess::CrashExit;
    if (result.crashed)
        result.errorText = process->errorString();
    else
        result.exitCode = process->exitCode();
    co_return result;
}

QString systemRunningProgramPath() {
    return QCoreApplication::applicationFilePath();
}

#include "processes.moc"
