// ctest-label: faults
// The print hub killed (SIGKILL) while it holds relayed kitchen tickets, and started again: the hub
// runs in a process of its own on the fake server's live socket, the till in the test on the same
// server, and the server hands the jobs the hub did not finish back to the till when the hub goes.

#include "child_process.h"
#include "fault_till.h"
#include "live_rig.h"

#include "features/printing/model/hub_status.h"
#include "features/printing/model/print_log.h"

#include "support/test_main.h"
#include <QTemporaryDir>
#include <QtTest>

using namespace faults;

namespace {

constexpr int kHubWaitMs = 20000;

QStringList hubArguments(const QString& mode, const QString& token, const std::vector<Ticket>& tickets) {
    QStringList args{mode, token};
    for (const Ticket& t : tickets)
        args.append(QString::number(t.printer->port()) + QLatin1Char('=') + t.area);
    return args;
}

int loggedCount(ProviderContainer& container, const QString& message) {
    const QList<PrintLogEntry>& entries = container.read(printLogProvider);
    return int(std::count_if(entries.begin(), entries.end(),
                             [&](const PrintLogEntry& e) { return e.message == message; }));
}

} // namespace

class TestHubKillFaults : public QObject {
    Q_OBJECT

    Table m_table{QStringLiteral("1-killed-hub")};
    LiveServer m_live;

private slots:
    void initTestCase() { QVERIFY(m_live.start()); }

    void init() {
        // No ledger for these tickets: the till's spool relays them to the hub.
        QVERIFY(m_live.reset(false));
        m_live.server.control("POST", "/printing/hub/fallback", {{"onHubLoss", true}});
    }

    // The hub took the jobs and died: before printing (its printer list still loading), or right
    // after the tickets printed and before it told anyone. Then it starts again over its folder.
    void theHubDiesMidJob_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("note");
        QTest::newRow("before printing") << "stuck"
                                         << "hub dies mid-job, before printing; starts again"
                                         << "once"
                                         << "";
        QTest::newRow("after printing")
            << "mute"
            << "hub dies mid-job, after printing, before its result"
            << "twice"
            << "allowed: the hub printed and died before its result; the server hands the job back (or "
               "the hub's 90 s of silence run out) and the till prints it here, as it must when the hub "
               "may not have printed";
    }
    void theHubDiesMidJob() {
        QFETCH(QString, mode);
        QFETCH(QString, scenario);
        QFETCH(QString, expected);
        QFETCH(QString, note);
        World world;
        std::vector<Ticket> tickets = makeTickets(QStringLiteral("X"), 3);
        QTemporaryDir hubFolder;
        QVERIFY(hubFolder.isValid());
        auto hub = std::make_unique<ChildProcess>(QStringLiteral(KELVANE_FAULT_HUB_CHILD), hubFolder.path(),
                                                  hubArguments(mode, m_live.token(), tickets));
        QTRY_VERIFY2_WITH_TIMEOUT(hub->said(QStringLiteral("ready")), qPrintable(hub->lines().join(u'|')),
                                  kHubWaitMs);
        const std::shared_ptr<PosSocket> socket = m_live.socket();
        QVERIFY(socket);
        Till till(world, recordsOf(tickets), nullptr, {}, socket);
        // The till learns of the hub as a till does, from the server's hub status.
        QTRY_VERIFY_WITH_TIMEOUT(till.container->read(hubStatusProvider).online, kHubWaitMs);

        till.hand(jobsOf(tickets));
        for (int i = 1; i <= int(tickets.size()); ++i) {
            QTRY_VERIFY_WITH_TIMEOUT(hub->countStarting(QStringLiteral("job ")) >= i, kHubWaitMs);
            // A hub that says nothing keeps the till waiting for its answer; the wait ends.
            if (mode == QLatin1String("stuck"))
                world.pass(3500ms);
        }
        QTRY_COMPARE_WITH_TIMEOUT(till.answers().size(), 1, kHubWaitMs);
        QCOMPARE(till.answers().first(), (PrintOutcome{0, 3, false}));
        if (mode == QLatin1String("mute")) {
            for (const Ticket& t : tickets)
                QVERIFY(t.printer->waitForClosed(1, kHubWaitMs));
        } else {
            for (const Ticket& t : tickets)
                QCOMPARE(t.printer->connectionCount(), 0);
        }

        hub->kill();
        // The server hands every job back at once: the till prints them here, long before the hub's
        // silence would have let it.
        QTRY_COMPARE_WITH_TIMEOUT(loggedCount(*till.container, QStringLiteral("handed back; printing here")),
                                  3, kHubWaitMs);
        // The spool's wake for the jobs made due meanwhile runs on the till's clock.
        world.pass(5s);
        QTRY_VERIFY_WITH_TIMEOUT(till.spooled().isEmpty(), kHubWaitMs);
        QCOMPARE(loggedCount(*till.container, QStringLiteral("hub went quiet 90s; printing here")), 0);

        // Started again, the hub finds nothing of these tickets to print.
        hub = std::make_unique<ChildProcess>(QStringLiteral(KELVANE_FAULT_HUB_CHILD), hubFolder.path(),
                                             hubArguments(QStringLiteral("normal"), m_live.token(), tickets));
        QTRY_VERIFY_WITH_TIMEOUT(hub->said(QStringLiteral("ready")), kHubWaitMs);
        world.pass(60s);
        QTest::qWait(200);
        QCOMPARE(hub->countStarting(QStringLiteral("job ")), 0);
        const Tally tally = countAll(tickets);
        FAULTS_CHECK(m_table, "hub, killed", scenario, tally, (Allowance{!note.isEmpty(), false, note}));
        compareAll(tally, expected);
        hub->kill();
        QCoro::waitFor(socket->disconnect());
    }
};

KELVANE_TEST_GUILESS_MAIN(TestHubKillFaults)
#include "test_hub_kill_faults.moc"
