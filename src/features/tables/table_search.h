#pragma once

// Which tables a picker offers and in what order, and the search box of the pickers. Pure functions
// over the floor plan's records: nothing here reads state or talks to the server.

#include "features/pos/order/model/floor_plan.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

// Natural order of names: "T2" before "T10", letter case ignored. Negative, 0 or positive.
int compareTableNames(const QString& a, const QString& b);

// An empty query matches every table. Otherwise the query, lower-cased and without "#", must be part
// of the name, the customer's name, an order number or an item name (each treated the same way). The
// query is not trimmed here: callers pass the trimmed text.
bool tableMatches(const PosTable& table, const QString& query);

// Free tables first, then busy ones (the most recently updated first, those without a time last);
// ties by name in natural order. A sorted copy; nothing is filtered or grouped.
QList<PosTable> orderForPicking(QList<PosTable> tables);

// The one-line search field of the table pickers, 42 px high, with a search icon and, while it holds
// text, a clear button. `onChanged` hears the text as typed on every edit, and "" after the clear
// button. It keeps no state of its own beyond the line edit, which the caller reads and sets.
class TableSearchField : public QWidget {
    Q_OBJECT

public:
    TableSearchField(std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);
    ~TableSearchField() override;

    QLineEdit* lineEdit() const { return m_edit; }

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(const QString&)> m_onChanged;
    QLineEdit* m_edit;
    QToolButton* m_clear;
};
