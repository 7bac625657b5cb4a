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
#include <QVBoxLayout>

#include <functional>

namespace {

Divider* divider(Qt::Orientation orientation, QWidget* parent) {
    auto* line = new Divider(orientation, parent);
    line->setObjectName(orientation == Qt::Vertical ? QStringLiteral("vDivider")
                                                    : QStringLiteral("hDivider"));
    return line;
}

// The rail and the bill take their widths for the screen's width before the row is laid out, so the
// grid between them gets its final width, and its columns, in the same pass: the first frame of a
// big menu shows the grid as it stays, instead of a second layout a frame later.
class SellRow : public QHBoxLayout {
public:
    SellRow(QWidget* screen, std::function<void(int width)> widthsFor)
        : QHBoxLayout(screen), m_widthsFor(std::move(widthsFor)) {}

    void setGeometry(const QRect& rect) override {
        m_widthsFor(rect.width());
        QHBoxLayout::setGeometry(rect);
    }

private:
    std::function<void(int)> m_widthsFor;
};

} // namespace

SellScreen::SellScreen(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SellScreen"));
    auto* row = new SellRow(this, [this](int width) {
        if (!m_rail || !m_bill)
            return; // still being built
        m_rail->setFixedWidth(railWidthAt(width));
        m_bill->setFixedWidth(billWidthAt(width));
    });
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
