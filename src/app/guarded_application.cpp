/*
 * Keeps the till running when an event handler throws: notify logs the exception and tells
 * GuardedPart, while catchEverything sends errors reported through the uncaught-error hook to the
 * same log.
 */
#include "app/guarded_application.h"

#include "core/file_log/file_log.h"
#include "core/support/async_runner.h"
#include "core/window/guarded_part.h"
#include "platform/platform.h"

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const QString where = receiver ? QString::fromLatin1(receiver->metaObject()->className()) : QString();
        // A paint that throws in the boot window is logged as "BootWindow failed on event 12", the
        // number of QEvent::Paint.
        FileLog::write(QStringLiteral("error"), QStringLiteral("%1 failed on event %2\n%3")
                                                    .arg(where)
                                                    .arg(int(event->type()))
                                                    .arg(describeCurrentException()));
        GuardedPart::failedInside(receiver);
        // The event counts as handled, and the exception does not travel on into Qt's event loop.
        return true;
    }
}

void catchEverything() {
    FileLog::setFolderResolver([] { return localAppDataFolder(); });
    setUncaughtErrorHook([](const QString& what, const QString& message) {
        FileLog::write(QStringLiteral("error"), what + QStringLiteral("\n") + message);
    });
}
