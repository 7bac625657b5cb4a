/*
 * Loads past shifts page by page and lets a first page overtake loads that are still waiting.
 * scrolled and refilter both end in load, which notes a generation number before it waits and
 * compares it afterwards, so that a late answer cannot mix into a newer list. Listeners get
 * changed() when a load starts and again when its outcome is applied.
 */
#include "features/drawer/model/shift_history_pager.h"

#include "core/api/server_refusal.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"

#include <exception>
#include <stdexcept>

ShiftHistoryPager::ShiftHistoryPager(HistoryPageFetch fetch, QObject* parent)
    : QObject(parent), m_fetch(std::move(fetch)) {}

QCoro::Task<void> ShiftHistoryPager::load(bool reset) {
    if (!reset && (m_loading || !m_hasMore))
        co_return;
    if (reset)
        ++m_generation;
    const int generation = m_generation;
    m_loading = true;
    if (reset)
        m_error.reset();
    const int asked = reset ? 1 : m_page + 1;
    const std::optional<QString> filter = m_filter;
    emit changed();

    const LiveGuard<ShiftHistoryPager> self(this);
    std::optional<DrawerHistoryPage> answer;
    std::exception_ptr failure;
    try {
        if (!m_fetch)
            throw std::logic_error("no history feed");
        QCoro::Task<DrawerHistoryPage> asking = m_fetch(filter, asked);
        answer = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    // A superseded load must leave m_loading alone, as the newer load now owns it. The pager
    // itself is tested first, since it may be gone after the wait.
    if (!self || generation != self->m_generation)
        co_return;
    m_loading = false;
    m_loaded = true;
    if (answer) {
        m_page = asked;
        m_hasMore = answer->hasMore;
        m_total = answer->total;
        if (reset)
            m_shifts.clear();
        m_shifts.append(answer->shifts);
    } else {
        // A further page that fails stops the paging without a word.
        m_hasMore = false;
        if (reset)
            m_error = ServerRefusal::from(failure).detail();
    }
    emit changed();
}

void ShiftHistoryPager::scrolled(int offset, int maxOffset) {
    // With a maxOffset of 1000, offset 600 does nothing yet and 601 asks for the next page.
    if (m_loading || !m_hasMore || offset <= maxOffset - kLoadAhead)
        return;
    runDetached(load(false), QStringLiteral("past shifts"));
}

void ShiftHistoryPager::refilter(const std::optional<QString>& filter) {
    if (filter == m_filter)
        return;
    m_filter = filter;
    m_hasMore = true;
    m_page = 0;
    runDetached(load(true), QStringLiteral("past shifts"));
}
