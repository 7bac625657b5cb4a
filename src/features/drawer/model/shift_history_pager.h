#pragma once

// The past shifts list as it pages: one page of the closed-shift history at a time, with an outcome
// filter. A first page ("reset") supersedes every load still running; only its answer, and the
// further pages asked after it, are applied.

#include "features/drawer/model/drawer_access.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

using HistoryPageFetch =
    std::function<QCoro::Task<DrawerHistoryPage>(std::optional<QString> outcome, int page)>;

class ShiftHistoryPager : public QObject {
    Q_OBJECT

public:
    // How close to the end of the list a scroll asks for the next page.
    static constexpr int kLoadAhead = 400;

    explicit ShiftHistoryPager(HistoryPageFetch fetch, QObject* parent = nullptr);

    const std::optional<QString>& filter() const { return m_filter; }
    const QList<DrawerShift>& shifts() const { return m_shifts; }
    int page() const { return m_page; }
    qint64 total() const { return m_total; }
    bool hasMore() const { return m_hasMore; }
    bool loading() const { return m_loading; }
    bool loaded() const { return m_loaded; }
    const std::optional<QString>& error() const { return m_error; }

    // Page 1 replacing the rows (also while another load runs), or the next page when nothing runs
    // and more pages exist. Completes when this load's answer was applied or dropped.
    QCoro::Task<void> load(bool reset);
    // The scroll of the list: near its end, the next page.
    void scrolled(int offset, int maxOffset);
    // Another outcome filter: page 1 of it, the old rows kept until it answers. The same one: nothing.
    void refilter(const std::optional<QString>& filter);

signals:
    void changed();

private:
    HistoryPageFetch m_fetch;
    std::optional<QString> m_filter;
    QList<DrawerShift> m_shifts;
    int m_page = 0;
    qint64 m_total = 0;
    bool m_hasMore = true;
    bool m_loading = false;
    bool m_loaded = false;
    std::optional<QString> m_error;
    int m_generation = 0;
};
