// ctest-label: unit
// The ledger's counts and ticket rows as the till reads them, and the summary kept current from the
// live socket: pushes, answers on request, and answers that are missing or unreadable.

#include "ledger_rig.h"

#include "support/test_main.h"
#include <QtTest>

// Checks how ledger JSON becomes tickets and counts, then how the counts stay current. The first
// tests hand maps straight to the two fromMap functions, which treat bad input differently: a
// ticket throws, a summary comes back empty. The last test uses the LedgerTill rig, whose link
// holds the answer to give, counts the questions, and feeds in pushes and connection changes. Its
// steps build on each other, so their order matters.
class TestLedger : public QObject {
    Q_OBJECT

private slots:
    void theStatusText_data() {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("status");
        // Ages are cut down to whole minutes: 59,999 / 60,000 gives 0, which reads "just now", and
        // 60,000 gives 1. In the held row, 720,005 ms still reads 12 min.
        QTest::newRow("59,999 ms is just now") << QJsonObject{{"ageMs", 59999}} << "Waiting · just now";
        QTest::newRow("60,000 ms is 1 min") << QJsonObject{{"ageMs", 60000}} << "Waiting · 1 min";
        QTest::newRow("held, 12 min")
            << QJsonObject{{"status", "HELD"}, {"ageMs", 12 * 60000 + 5}} << "Held · waited 12 min";
        QTest::newRow("held never reads retrying")
            << QJsonObject{{"status", "HELD"}, {"attempts", 3}, {"ageMs", 120000}} << "Held · waited 2 min";
        // The status word comes before the attempts: ASSIGNED with two attempts reads "Printing
        // now", not "Retrying". A missing age counts as 0.
        QTest::newRow("assigned") << QJsonObject{{"status", "ASSIGNED"}, {"attempts", 2}}
                                  << "Printing now · just now";
        QTest::newRow("no status, tried before")
            << QJsonObject{{"attempts", 1}, {"ageMs", 180000}} << "Retrying · 3 min";
        // A word with no text of its own falls back to the waiting texts, where the attempts
        // decide: none gives "Waiting", one or more gives "Retrying".
        QTest::newRow("another word, never tried")
            << QJsonObject{{"status", "PENDING"}} << "Waiting · just now";
    }
    void theStatusText() {
        QFETCH(QJsonObject, json);
        QFETCH(QString, status);
        QCOMPARE(LedgerTicket::fromMap(json).status(), status);
    }

    void aTicketsFields() {
        // A numeric id is taken as text, and a missing label or status gets a default.
        const LedgerTicket bare = LedgerTicket::fromMap(QJsonObject{{"id", 7}});
        QCOMPARE(bare.id, QStringLiteral("7"));
        QCOMPARE(bare.label, QStringLiteral("Ticket"));
        QCOMPARE(bare.state, QStringLiteral("QUEUED"));
        QCOMPARE(bare.held(), false);
        QCOMPARE(bare.lastError, std::nullopt);
        QCOMPARE(bare.createdByName, std::nullopt);
        const LedgerTicket full = LedgerTicket::fromMap(QJsonObject{{"id", "t"},
                                                                    {"label", "KOT 4"},
                                                                    {"status", "HELD"},
                                                                    {"late", true},
                                                                    {"lastError", "paper out"},
                                                                    {"createdByName", "Asha"}});
        QCOMPARE(full.held(), true);
        QCOMPARE(full.late, true);
        QCOMPARE(full.lastError, QStringLiteral("paper out"));
        QCOMPARE(full.createdByName, QStringLiteral("Asha"));
        // Missing and mistyped are different cases: the bare ticket above has no attempts and no
        // age and still reads, but a text or a flag in their place throws.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 LedgerTicket::fromMap(QJsonObject{{"attempts", "two"}}));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, LedgerTicket::fromMap(QJsonObject{{"ageMs", true}}));
    }

    void theSummaryReadsItsCounts_data() {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QList<int>>("counts");
        QTest::newRow("all three") << QJsonObject{{"unprinted", 3}, {"held", 1}, {"late", 2}} << true
                                   << QList<int>{3, 1, 2};
        QTest::newRow("late missing is 0")
            << QJsonObject{{"unprinted", 3}, {"held", 1}} << true << QList<int>{3, 1, 0};
        // Fractions are cut off, not rounded: 2.9 becomes 2.
        QTest::newRow("truncated") << QJsonObject{{"unprinted", 2.9}} << true << QList<int>{2, 0, 0};
        // One unreadable count makes the whole summary unreadable, so the expected list stays
        // empty and is not compared.
        QTest::newRow("a count that is not a number")
            << QJsonObject{{"unprinted", "3"}} << false << QList<int>{};
    }
    void theSummaryReadsItsCounts() {
        QFETCH(QJsonObject, json);
        QFETCH(bool, readable);
        QFETCH(QList<int>, counts);
        const std::optional<LedgerSummary> summary = LedgerSummary::fromMap(json);
        QCOMPARE(summary.has_value(), readable);
        if (summary)
            QCOMPARE((QList<int>{summary->unprinted, summary->held, summary->late}), counts);
    }

    void theSummaryFollowsTheSocket() {
        LedgerTill till({});
        // Set before the first read, because that read builds the provider and sends the question.
        till.link->answer = QJsonObject{{"unprinted", 4}, {"held", 2}, {"late", 1}};
        // The answer comes through the event loop, so the first read still shows zeros.
        QCOMPARE(till.container->read(ledgerSummaryProvider), LedgerSummary{});
        // Asked once right after it is built.
        QTRY_COMPARE(till.container->read(ledgerSummaryProvider), (LedgerSummary{4, 2, 1}));
        QCOMPARE(till.link->asked, 1);

        // A push replaces the whole summary: "late" is not in it, so it falls from 1 to 0 and does
        // not keep its old value.
        till.link->changes.add(QJsonObject{{"unprinted", 1}, {"held", 0}});
        QTRY_COMPARE(till.container->read(ledgerSummaryProvider), (LedgerSummary{1, 0, 0}));
        till.link->changes.add(QJsonObject{{"unprinted", "many"}});
        // The counts must stay as they are, which leaves nothing to poll for; the wait lets the
        // unreadable push be handled first.
        QTest::qWait(10);
        QCOMPARE(till.container->read(ledgerSummaryProvider), (LedgerSummary{1, 0, 0}));

        // A reconnection asks again; no answer keeps the counts.
        till.link->answer.reset();
        till.link->up.add(false);
        till.link->up.add(true);
        // The total of two also shows that neither push caused a question of its own.
        QTRY_COMPARE(till.link->asked, 2);
        QCOMPARE(till.container->read(ledgerSummaryProvider), (LedgerSummary{1, 0, 0}));
    }
};

KELVANE_TEST_GUILESS_MAIN(TestLedger)
#include "test_ledger.moc"
