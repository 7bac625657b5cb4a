#pragma once

// The split bill: the served dishes of a table divided by the cashier over 2 to 5 bills, each bill
// that holds something printed as an estimate slip "BILL k OF n". Nothing is charged.

#include "features/table_bill/model/split_bill.h"
#include "features/tables/model/table_session.h"

#include <QAbstractButton>
#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class AppChip;
class ProviderContainer;
class QLabel;
class QPushButton;

// The units of one line on one bill; a tap moves a unit onto that bill.
class SplitCell : public QAbstractButton {
    Q_OBJECT

public:
    explicit SplitCell(QWidget* parent = nullptr);

    void setUnits(int units);
    int units() const { return m_units; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_units = 0;
};

class SplitDialog : public QWidget {
    Q_OBJECT

public:
    SplitDialog(ProviderContainer& container, TableSession session, QWidget* parent = nullptr);

    const SplitBill& split() const { return m_split; }
    bool printing() const { return m_printing; }

    // Cells are "splitCell_<line>_<bill>" (line from 0, bill from 1); bill counts "splitBills_<n>";
    // heads "splitHead_<bill>"; totals "splitTotal_<bill>"; "splitCancel" and "splitPrint".
    QCoro::Task<void> _print();

private:
    void chooseBills(int count);
    void _move(int line, int bill);
    void refresh();
    QString currency() const;

    ProviderContainer& m_container;
    TableSession m_session;
    SplitBill m_split;
    bool m_printing = false;
    QList<AppChip*> m_choices;
    QList<QList<SplitCell*>> m_cells; // per line, per bill position
    QList<QLabel*> m_heads;           // per bill position
    QList<QLabel*> m_totalFigures;
    QPushButton* m_cancel;
    QPushButton* m_print;
};

// Opens the split panel as a side panel, 720 wide, or the dialog "Nothing to split" when nothing on
// the table is served; completes when it closes.
QCoro::Task<void> showSplitBill(QWidget* context, ProviderContainer& container, TableSession session);
