/*
 * Shows one centred label in a vertical layout; the widget is parent to both, so they are deleted
 * with it.
 */
#include "features/pos/pos_shell.h"

#include <QLabel>
#include <QVBoxLayout>

// Stand-in until the real part lands.
PosShell::PosShell(ProviderContainer&, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PosShell"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("PosShell"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}
