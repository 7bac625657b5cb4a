#pragma once

// The off-menu item panel: a name, a price for one and a quantity, sent as one new order for the
// table. Closes with true once the dish was added.

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class BusyButton;
class ProviderContainer;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class CustomItemDialog : public QWidget {
    Q_OBJECT

public:
    CustomItemDialog(ProviderContainer& container, QString tableId, QString tableName,
                     QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* priceField() const { return m_price; }
    QToolButton* minusButton() const { return m_minus; }
    QToolButton* plusButton() const { return m_plus; }
    QPushButton* cancelButton() const { return m_cancel; }
    BusyButton* addButton() const { return m_add; }
    QLabel* errorLabel() const { return m_error; }
    int quantity() const { return m_quantity; }

private:
    void refresh();
    QCoro::Task<void> _add();

    ProviderContainer& m_container;
    QString m_tableId;
    QLineEdit* m_name;
    QLineEdit* m_price;
    QLabel* m_prefix;
    QToolButton* m_minus;
    QLabel* m_count;
    QToolButton* m_plus;
    QLabel* m_error;
    QPushButton* m_cancel;
    BusyButton* m_add;
    int m_quantity = 1;
    bool m_busy = false;
};

// Opens the panel, 520 wide; true when the dish was added, false when it was closed any other way.
QCoro::Task<bool> showCustomItemDialog(QWidget* context, ProviderContainer& container, QString tableId,
                                       QString tableName);
