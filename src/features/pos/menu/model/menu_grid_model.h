#pragma once

#include "features/pos/menu/model/menu.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

// The items the grid shows, one row each, with what every tile needs besides its item: the currency
// and the menu search text its badge counts against. Tiles are painted from it as they scroll into
// view; nothing per item is built up front, so a list of thousands swaps in one step.
class MenuGridModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit MenuGridModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole: the item's name; Qt::AccessibleTextRole: the price text.
    QVariant data(const QModelIndex& index, int role) const override;

    // A list of the very same records as now changes nothing.
    void setItems(MenuItems items);
    const MenuItems& items() const { return m_items; }
    const MenuItem& itemAt(int row) const { return m_items.at(row); }

    void setCurrency(const QString& currency);
    const QString& currency() const { return m_currency; }
    // The badges follow it; the rows stay, so no row's data changes: badgesChanged tells the view,
    // with the search the badges were shown for until now.
    void setSearch(const QString& search);
    const QString& search() const { return m_search; }

signals:
    void badgesChanged(const QString& before);

private:
    void refreshAll();

    MenuItems m_items;
    QString m_currency;
    QString m_search;
};

// "from " and the lowest variant price for an item with variants, else its own price; formatted with
// the currency.
QString tilePriceText(const MenuItem& item, const QString& currency);
// "3 found" when the search finds options of the item; "" otherwise.
QString tileBadgeText(const MenuItem& item, const QString& search);
