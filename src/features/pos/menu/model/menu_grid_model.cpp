/*
 * Serves the menu items to a view as a flat list and builds the tile texts on request. Each setter
 * first compares with the present value, so setting the same thing again sends no signal. New
 * items reset the model, a new currency refreshes the rows, and a new search only announces that
 * badges changed.
 */
#include "features/pos/menu/model/menu_grid_model.h"

#include "core/utils/money.h"

#include <utility>

MenuGridModel::MenuGridModel(QObject* parent) : QAbstractListModel(parent) {}

int MenuGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant MenuGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const MenuItem& item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return item.name();
    case Qt::AccessibleTextRole:
        return tilePriceText(item, m_currency);
    default:
        return {};
    }
}

void MenuGridModel::setItems(MenuItems items) {
    if (items == m_items)
        return;
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

void MenuGridModel::setCurrency(const QString& currency) {
    if (currency == m_currency)
        return;
    m_currency = currency;
    refreshAll();
}

void MenuGridModel::setSearch(const QString& search) {
    if (search == m_search)
        return;
    // The new search is stored before the signal goes out, so a listener can compare search() with
    // the old text it receives.
    const QString before = std::exchange(m_search, search);
    if (!m_items.isEmpty())
        emit badgesChanged(before);
}

void MenuGridModel::refreshAll() {
    // With no items there is no last row to name, so nothing is sent.
    if (!m_items.isEmpty())
        emit dataChanged(index(0), index(int(m_items.size()) - 1));
}

QString tilePriceText(const MenuItem& item, const QString& currency) {
    if (item.priceIsFrom())
        return QStringLiteral("from ") + formatMoney(item.displayPrice(), currency);
    return formatMoney(item.price(), currency);
}

QString tileBadgeText(const MenuItem& item, const QString& search) {
    const int count = item.matchCount(search);
    return count > 0 ? QString::number(count) + QStringLiteral(" found") : QString();
}
