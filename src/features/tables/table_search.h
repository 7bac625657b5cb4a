#pragma once

// The search box of the table pickers (the order and search helpers it goes with are in the model).

#include "features/tables/model/floor_order.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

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
