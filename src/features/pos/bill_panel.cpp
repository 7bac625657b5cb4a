/*
 * Fills the panel with one centred label that shows a fixed text; the container it is given is not
 * used.
 */
#include "features/pos/bill_panel.h"

#include <QLabel>
#include <QVBoxLayout>

// Stand-in until the real part lands.
BillPanel::BillPanel(ProviderContainer&, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("BillPanel"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("BillPanel"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}
