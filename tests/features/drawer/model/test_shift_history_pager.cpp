// ctest-label: unit
// The past shifts as they page: the next page asked once however often the list scrolls near its
// end, a filter change that drops the page still loading, a chip tapped again that asks nothing, and
// failures of the first and of a further page.

#include "features/drawer/model/shift_history_pager.h"

#include "core/api/server_refusal.h"

#include <QTest>

#include "support/gate.h"
#include "support/test_main.h"

#include <memory>

namespace {

struct Asked {
    std::optional<QString> outcome;
    int page = 0;
};

DrawerShift shift(const QString& id) {
    DrawerShift made;
    made.id = id;
    return made;
}

// A history feed whose answers the test holds and releases.
struct FakeFeed {
    QList<Asked> asked;
    Gate gate;
    bool failNext = false;

    HistoryPageFetch fetch() {
        return [this](std::optional<QString> outcome, int page) { return answer(std::move(outcome), page); };
    }

    QCoro::Task<DrawerHistoryPage> answer(std::optional<QString> outcome, int page) {
        asked.append(Asked{outcome, page});
        const bool fail = std::exchange(failNext, false);
        co_await gate;
        if (fail)
            throw ServerRefusal(RefusalKind::serverError, "The server had a problem.", "History is down.",
                                500);
        DrawerHistoryPage reply;
        reply.hasMore = page < 2;
        reply.total = 26;
        const QString prefix = outcome.value_or(QStringLiteral("all"));
        reply.shifts = {shift(prefix + u'-' + QString::number(page))};
        co_return reply;
    }
};

QStringList ids(const ShiftHistoryPager& pager) {
    QStringList out;
    for (const DrawerShift& row : pager.shifts())
        out.append(row.id);
    return out;
}

} // namespace

class TestShiftHistoryPager : public QObject {
    Q_OBJECT

private slots:
    void theNextPageIsAskedOnce();
    void aFilterChangeDropsThePageStillLoading();
    void theSelectedFilterDoesNotReload();
    void aFailedFurtherPageStopsPagingQuietly();
    void aFailedFirstPageSaysWhy();
};

void TestShiftHistoryPager::theNextPageIsAskedOnce() {
    FakeFeed feed;
    ShiftHistoryPager pager(feed.fetch());
    QCoro::waitFor(pager.load(true));
    QCOMPARE(ids(pager), QStringList{"all-1"});
    QVERIFY(pager.loaded());

    pager.scrolled(100, 1000); // far from the end: nothing
    QCOMPARE(feed.asked.size(), 1);
    feed.gate.closed = true;
    pager.scrolled(700, 1000);
    pager.scrolled(900, 1000); // while page 2 loads
    pager.scrolled(1000, 1000);
    QCOMPARE(feed.asked.size(), 2);
    QCOMPARE(feed.asked[1].page, 2);
    feed.gate.open();
    QTRY_COMPARE(ids(pager), (QStringList{"all-1", "all-2"}));
    QVERIFY(!pager.hasMore());
    pager.scrolled(1000, 1000); // the last page is in
    QCOMPARE(feed.asked.size(), 2);
}

void TestShiftHistoryPager::aFilterChangeDropsThePageStillLoading() {
    FakeFeed feed;
    ShiftHistoryPager pager(feed.fetch());
    QCoro::waitFor(pager.load(true));
    feed.gate.closed = true;
    pager.scrolled(900, 1000); // page 2 of all shifts, held
    pager.refilter(QStringLiteral("short"));
    QCOMPARE(feed.asked.size(), 3);
    QCOMPARE(feed.asked[2].outcome, std::optional<QString>("short"));
    QCOMPARE(feed.asked[2].page, 1);
    // The rows of the old filter stay until the new first page answers.
    QCOMPARE(ids(pager), QStringList{"all-1"});
    feed.gate.open();
    QTRY_VERIFY(!pager.loading());
    QCOMPARE(ids(pager), QStringList{"short-1"});
    QCOMPARE(pager.page(), 1);
}

void TestShiftHistoryPager::theSelectedFilterDoesNotReload() {
    FakeFeed feed;
    ShiftHistoryPager pager(feed.fetch());
    QCoro::waitFor(pager.load(true));
    pager.refilter(std::nullopt);
    QCOMPARE(feed.asked.size(), 1);
    pager.refilter(QStringLiteral("over"));
    QTRY_VERIFY(!pager.loading());
    pager.refilter(QStringLiteral("over"));
    QCOMPARE(feed.asked.size(), 2);
}

void TestShiftHistoryPager::aFailedFurtherPageStopsPagingQuietly() {
    FakeFeed feed;
    ShiftHistoryPager pager(feed.fetch());
    QCoro::waitFor(pager.load(true));
    feed.failNext = true;
    pager.scrolled(1000, 1000);
    QTRY_VERIFY(!pager.loading());
    QVERIFY(!pager.hasMore());
    QCOMPARE(pager.error(), std::optional<QString>());
    QCOMPARE(ids(pager), QStringList{"all-1"});
    pager.scrolled(1000, 1000);
    QCOMPARE(feed.asked.size(), 2);
}

void TestShiftHistoryPager::aFailedFirstPageSaysWhy() {
    FakeFeed feed;
    ShiftHistoryPager pager(feed.fetch());
    feed.failNext = true;
    QCoro::waitFor(pager.load(true));
    QVERIFY(pager.loaded());
    QVERIFY(pager.error().has_value());
    QVERIFY(!pager.error()->isEmpty());
    // Trying again clears it once the page comes.
    QCoro::waitFor(pager.load(true));
    QCOMPARE(pager.error(), std::optional<QString>());
    QCOMPARE(ids(pager), QStringList{"all-1"});
}

KELVANE_TEST_GUILESS_MAIN(TestShiftHistoryPager)
#include "test_shift_history_pager.moc"
