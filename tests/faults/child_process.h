#pragma once

// A till or hub of the fault suite in a process of its own over a data folder (its LOCALAPPDATA):
// its output lines as they come, and a SIGKILL.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace faults {

class ChildProcess {
public:
    ChildProcess(const QString& program, const QString& folder, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LOCALAPPDATA"), folder);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
        });
        m_process.start(program, args);
    }
    ~ChildProcess() {
        if (m_process.state() != QProcess::NotRunning)
            kill();
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool said(const QString& line) const { return m_lines.contains(line); }
    int countStarting(const QString& start) const {
        return int(std::count_if(m_lines.begin(), m_lines.end(),
                                 [&](const QString& l) { return l.startsWith(start); }));
    }
    QStringList lines() const { return m_lines; }

    // Waits on the event loop itself, so a printer in the same process keeps reading at full speed.
    bool finishedWell(int waitMs) {
        if (m_process.state() != QProcess::NotRunning) {
            QEventLoop loop;
            QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // A line on its standard input.
    void send(const QByteArray& line) { m_process.write(line + '\n'); }
    // Waits on the event loop for its next line that starts with `start`, after the ones it told so
    // far; none when it ended or the wait ran out first. Without `serving`, nothing else of this
    // process runs meanwhile (its printers read only once the child answered).
    std::optional<QString> next(const QString& start, int waitMs, bool serving = true) {
        for (QElapsedTimer waited; !waited.isValid() || waited.elapsed() < waitMs;) {
            if (!waited.isValid())
                waited.start();
            while (m_read < m_lines.size()) {
                const QString& line = m_lines.at(m_read++);
                if (line.startsWith(start))
                    return line;
            }
            if (!running())
                return std::nullopt;
            m_process.waitForReadyRead(serving ? 1 : 50);
            if (serving)
                QCoreApplication::processEvents();
        }
        return std::nullopt;
    }

    // SIGKILL: nothing of it runs after this.
    void kill() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    QStringList m_lines;
    qsizetype m_read = 0; // lines next() went through
};

} // namespace faults
