/*
 * Fills the rail with one centred label that shows a fixed text; the container it is given is not
 * used here.
 */
#include "features/pos/category_rail.h"

#include <QLabel>
#include <QVBoxLayout>

// Stand-in until the real part lands.
CategoryRail::CategoryRail(ProviderContainer&, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CategoryRail"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("CategoryRail"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}
