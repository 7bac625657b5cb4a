#pragma once

#include "core/reusable_widget/painted_button.h"
#include "features/printing/model/ledger.h"
#include "features/printing/model/print_spool.h"

#include <QDateTime>
#include <QString>

class ProviderContainer;

// What waits to print, here and on the restaurant's ledger.
struct SpoolCounts {
    int heldHere = 0;
    int waitingHere = 0;
    int heldInAll = 0;
    int waitingInAll = 0;
    int late = 0;
    bool alert = false;
    bool anything = false; // a job here or a ticket on the ledger

    static SpoolCounts of(const SpoolState& spool, const LedgerSummary& ledger);
    // "1 ticket held", "2 tickets late", "3 waiting to print".
    QString label() const;
    // "· 2 waiting" beside an alert, else "".
    QString extra() const;
};

// "just now", "5 min ago", "2 h 5 min ago", "1 d ago".
QString spoolAgo(const QDateTime& then, const QDateTime& now);

// The top bar's print queue pill: hidden while nothing waits; tapping it opens the print queue.
// Watching the spool builds it, so its stored queue is read back once the shell shows.
class SpoolChip : public PaintedButton {
    Q_OBJECT

public:
    explicit SpoolChip(ProviderContainer& container, QWidget* parent = nullptr);

    const SpoolCounts& counts() const { return m_counts; }
    QString label() const { return m_counts.label(); }
    QString extra() const { return m_counts.extra(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    ProviderContainer* m_container;
    SpoolCounts m_counts;
};
