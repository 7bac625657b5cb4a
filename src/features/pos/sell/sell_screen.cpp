#include "features/pos/sell/sell_screen.h"

#include "core/reusable_widget/divider.h"
#include "core/state/provider.h"
#include "core/theme/app_theme_scope.h"
#include "features/pos/bill/bill_panel.h"
#include "features/pos/menu/model/menu_provider.h"
#include "features/pos/sell/category_rail.h"
#include "features/pos/sell/menu_grid.h"
#include "features/pos/sell/pos_search_box.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

Divider* divider(Qt::Orientation orientation, QWidget* parent) {
    auto* line = new Divider(orientation, parent);
    line->setObjectName(orientation == Qt::Vertical ? QStringLiteral("vDivider")
                                                    : QStringLiteral("hDivider"));
    return line;
}

} // namespace

SellScreen::SellScreen(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SellScreen"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_rail = new CategoryRail(container, this);
    row->addWidget(m_rail);
    row->addWidget(divider(Qt::Vertical, this));

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* searchBar = new QWidget(this);
    searchBar->setObjectName(QStringLiteral("menuSearchBar"));
    auto* barLayout = new QVBoxLayout(searchBar);
    barLayout->setContentsMargins(16, 12, 16, 12);
    m_search = new PosSearchBox(
        container, PosMode::sell, QStringLiteral("Search the menu"),
        [c = &container](const QString& text) { c->set(menuSearchProvider, text); }, searchBar);
    barLayout->addWidget(m_search);
    column->addWidget(searchBar);
    column->addWidget(divider(Qt::Horizontal, this));
    m_grid = new MenuGrid(container, this);
    column->addWidget(m_grid, 1);
    row->addLayout(column, 1);

    row->addWidget(divider(Qt::Vertical, this));
    m_bill = new BillPanel(container, this);
    row->addWidget(m_bill);

    m_rail->setFixedWidth(railWidthAt(0));
    m_bill->setFixedWidth(billWidthAt(0));
}

void SellScreen::resizeEvent(QResizeEvent* event) {
    const int width = event->size().width();
    m_rail->setFixedWidth(railWidthAt(width));
    m_bill->setFixedWidth(billWidthAt(width));
    QWidget::resizeEvent(event);
}
