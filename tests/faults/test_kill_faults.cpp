// ctest-label: faults
// The till killed (SIGKILL) at moments of a send and started again over the same data folder: a
// child process runs the printing stack over the real preference store in a temporary LOCALAPPDATA,
// and the kitchen ticket it was handed is counted at the printer after the second run.

#include "fault_rig.h"

#include "support/test_main.h"
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace faults;

namespace {

constexpr int kWaitMs = 20000;
// Twice what the loopback buffers of this system hold for a connection nobody reads (4 MiB sent,
// 128 KiB received): the send stalls, and the journal of a ticket this size is still quick to
// write and read back.
constexpr qsizetype kKillStall = 8 * 1024 * 1024;

// One run of the child over the folder; its output lines as they come.
class Child {
public:
    Child(const QString& folder, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LOCALAPPDATA"), folder);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
        });
        m_process.start(QStringLiteral(KELVANE_FAULT_CHILD), args);
    }
    ~Child() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool said(const QString& line) const { return m_lines.contains(line); }
    bool saidStarting(const QString& start) const {
        return std::any_of(m_lines.begin(), m_lines.end(),
                           [&](const QString& l) { return l.startsWith(start); });
    }
    // SIGKILL: nothing of the till runs after it.
    void kill() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Waits on the event loop itself, so the printer reads the resent ticket at full speed.
    bool finishedWell() {
        if (m_process.state() != QProcess::NotRunning) {
            QEventLoop loop;
            QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }
    QStringList lines() const { return m_lines; }

private:
    QProcess m_process;
    QStringList m_lines;
};

enum class Moment { afterTheQueueWrite, midFirstSend, midRetryFromTheJournal };

} // namespace

Q_DECLARE_METATYPE(Moment)

class TestKillFaults : public QObject {
    Q_OBJECT

    Table m_table{QStringLiteral("2-killed")};

private slots:
    void theTillKilledMidSendAndStartedAgain_data() {
        QTest::addColumn<Moment>("moment");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("note");
        QTest::newRow("after the queue write")
            << Moment::afterTheQueueWrite << "till killed after the queue write (printer refused)"
            << "once"
            << "";
        QTest::newRow("mid first send")
            << Moment::midFirstSend << "till killed mid-send, bytes left, before any queue write"
            << "unconfirmed"
            << "";
        QTest::newRow("mid retry") << Moment::midRetryFromTheJournal
                                   << "till killed mid-retry, bytes left, before the queue's write"
                                   << "twice"
                                   << "allowed: a kill after the bytes left and before the spool's write "
                                      "sends the stored ticket again";
    }
    void theTillKilledMidSendAndStartedAgain() {
        QFETCH(Moment, moment);
        QFETCH(QString, scenario);
        QFETCH(QString, expected);
        QFETCH(QString, note);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        Ticket t;
        t.id = QStringLiteral("K1");
        t.printer = std::make_unique<FakePrinter>();
        const qsizetype fill = moment == Moment::afterTheQueueWrite ? 64 : kKillStall;
        t.bytes = ticketBytes(t.id, fill);
        if (moment == Moment::midFirstSend)
            t.printer->neverRead();
        else
            t.printer->refuse();
        const QString port = QString::number(t.printer->port());
        {
            Child first(folder.path(), {QStringLiteral("send"), port, t.id, QString::number(fill)});
            if (moment == Moment::midFirstSend) {
                QVERIFY(t.printer->waitForConnections(1, kWaitMs));
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(first.said(QStringLiteral("answered 0 1")), kWaitMs);
                if (moment == Moment::midRetryFromTheJournal) {
                    t.printer->neverRead();
                    QVERIFY(t.printer->waitForConnections(1, kWaitMs));
                }
            }
            // Bytes on their way (or the queue written): the till goes down at once.
            QTest::qWait(50);
            first.kill();
        }
        t.printer->drain();
        t.printer->normal();
        Child second(folder.path(), {QStringLiteral("resume"), port});
        QVERIFY2(second.finishedWell(), qPrintable(second.lines().join(u'|')));
        Tally tally;
        count(t, tally);
        FAULTS_CHECK(m_table, "direct, killed", scenario, tally, (Allowance{!note.isEmpty(), false, note}));
        QCOMPARE(expected == QLatin1String("once")    ? tally.once
                 : expected == QLatin1String("twice") ? tally.twice
                                                      : tally.unconfirmed,
                 1);
    }
};

KELVANE_TEST_GUILESS_MAIN(TestKillFaults)
#include "test_kill_faults.moc"
