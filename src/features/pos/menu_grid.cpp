/*
 * Fills the widget with a single centred label, stretched by a layout.
 */
#include "features/pos/menu_grid.h"

#include <QLabel>
#include <QVBoxLayout>

// Stand-in until the real part lands.
MenuGrid::MenuGrid(ProviderContainer&, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MenuGrid"));
    // Passing this installs the layout and makes the widget its owner.
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("MenuGrid"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}
