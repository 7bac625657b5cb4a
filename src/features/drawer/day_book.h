#pragma once

// The day book of a shift: every money movement, headed by the opening float, and the panel that
// shows it for a closed shift with its totals and count.

#include "features/drawer/model/drawer_records.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class ProviderContainer;
class QVBoxLayout;

// The movements of one shift; a sale of a settled bill opens that bill.
class DayBookSliver : public QWidget {
    Q_OBJECT

public:
    DayBookSliver(ProviderContainer& container, double opening, const QList<DrawerEntry>& entries,
                  const QString& currency, const QString& emptyText, QWidget* parent = nullptr);

    // One row's texts, as the row shows them.
    static QString entryTitle(const DrawerEntry& entry);
    static QString entrySubtitle(const DrawerEntry& entry);
    static QString entryAmount(const DrawerEntry& entry, const QString& currency);
};

// A closed shift's day book: its summary, its count note by note and its movements.
class DayBookPanel : public QWidget {
    Q_OBJECT

public:
    DayBookPanel(ProviderContainer& container, QString shiftId, NoteCounts notes, QWidget* parent = nullptr);

    // The subtitle: the opening day, who opened it and who closed it; the account without an opening.
    static QString when(const DrawerLedger& ledger);

private:
    void refresh();

    ProviderContainer& m_container;
    QString m_shiftId;
    NoteCounts m_notes;
    QVBoxLayout* m_column;
    QWidget* m_body = nullptr;
};

// Slides in the day book of a closed shift; completes when it closes.
QCoro::Task<> showDayBook(QWidget* context, ProviderContainer& container, QString shiftId, NoteCounts notes);
