#pragma once

// Counting the cash and closing the open shift: by typing the total or by counting notes, with what
// the drawer should hold, what was counted and the difference; a question states the outcome once
// more before the shift is closed on the server.

#include "features/drawer/model/active_drawer.h"
#include "features/drawer/model/drawer_records.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class BusyButton;
class PlainLabel;
class ProviderContainer;
class QAbstractButton;
class QLineEdit;
class QPushButton;
class QStackedWidget;

class DenomRow;

class CloseDrawerPanel : public QWidget {
    Q_OBJECT

public:
    // The notes counted, highest first, whatever the currency.
    static const QList<int>& noteValues();

    CloseDrawerPanel(ProviderContainer& container, ActiveDrawer shift, QWidget* parent = nullptr);

    bool byNotes() const { return m_byNotes; }
    const QString& typedTotal() const { return m_typed; }
    // Each counted note (count above 0) in the order the cashier first counted it.
    const NoteCounts& noteCounts() const { return m_notes; }
    int countOf(int note) const;
    bool saving() const { return m_saving; }

    double _counted() const;
    double _variance() const;
    bool _ready() const;
    void _key(const QString& key);
    void _set(int note, int count);
    void setByNotes(bool byNotes);
    QCoro::Task<void> _save();

private:
    // Something is counted in the current mode, whether or not a close is under way.
    bool hasCount() const;
    void refresh();
    QWidget* outcomeColumn();
    QWidget* countColumn();

    ProviderContainer& m_container;
    ActiveDrawer m_shift;
    bool m_byNotes = false;
    QString m_typed;
    NoteCounts m_notes;
    bool m_saving = false;

    QAbstractButton* m_close = nullptr;
    QPushButton* m_totalChip = nullptr;
    QPushButton* m_notesChip = nullptr;
    QStackedWidget* m_modes = nullptr;
    PlainLabel* m_totalDisplay = nullptr;
    QList<DenomRow*> m_rows;
    PlainLabel* m_notesCaption = nullptr;
    PlainLabel* m_counted = nullptr;
    PlainLabel* m_thirdLabel = nullptr;
    PlainLabel* m_thirdValue = nullptr;
    QLineEdit* m_note = nullptr;
    BusyButton* m_save = nullptr;
};

// Slides in the close panel for the open shift; completes when it closes.
QCoro::Task<> showCloseDrawerPanel(QWidget* context, ProviderContainer& container, ActiveDrawer shift);

// "The drawer is short / over / balances" with the figures; true only for "Close the drawer", which
// is neither its default nor its focus.
QCoro::Task<bool> confirmVariance(QWidget* context, QString currency, double counted, double expected,
                                  double variance);
