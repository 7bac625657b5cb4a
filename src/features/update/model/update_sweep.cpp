#include "features/update/model/update_sweep.h"

#include "features/update/model/update_apply.h"
#include "features/update/model/update_trial.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace {

// Files looked at between two breaths of the event loop, so a large program folder never stalls it.
constexpr int kFilesPerStep = 200;

const QRegularExpression& parked() {
    // [0-9], not \d: only ASCII digits are the time stamp of a parked name.
    static const QRegularExpression pattern(QStringLiteral("\\.old(-[0-9]+)?$"));
    return pattern;
}

} // namespace

bool isParkedUpdateFile(const QString& path) {
    return parked().match(path).hasMatch();
}

QCoro::Task<> sweepUpdateLeftovers() {
    QString root;
    try {
        const QString program = runningProgramPath();
        if (!program.isEmpty())
            root = QFileInfo(program).absolutePath();
    } catch (...) {
        co_return;
    }
    if (root.isEmpty())
        co_return;
    co_await sweepUpdateLeftoversIn(root);
}

QCoro::Task<> sweepUpdateLeftoversIn(QString appRoot, std::function<bool(const QString& path)> removeFile) {
    if (!removeFile)
        removeFile = [](const QString& path) { return QFile::remove(path); };
    try {
        QDir staging(QDir(appRoot).filePath(QStringLiteral(".update-staging")));
        if (staging.exists())
            staging.removeRecursively(); // what stays is tried again next start

        // The parked files are the way back while a new program is on trial: they go only once it
        // has proven itself.
        if (updateOnTrial(appRoot))
            co_return;
        // Only what an update parked and noted: a file of someone else's that happens to end in
        // ".old" stays.
        const QString realRoot = QFileInfo(appRoot).canonicalFilePath() + u'/';
        const QStringList leftovers = recordedParkedFiles(appRoot);
        for (qsizetype i = 0; i < leftovers.size(); ++i) {
            try {
                // Never through a link, to a file or a folder, out of the program folder.
                const QFileInfo file(leftovers[i]);
                if (file.isFile() && !file.isSymLink() && file.canonicalFilePath().startsWith(realRoot))
                    removeFile(leftovers[i]); // one that stays locked is skipped
            } catch (...) {
            }
            if ((i + 1) % kFilesPerStep == 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
        // The record keeps what could not be deleted, for the next start.
        pruneParkedRecord(appRoot);
    } catch (...) {
        // Start-up goes on whatever happens here.
    }
}
