#include "features/auth/login_screen.h"

#include <QLabel>
#include <QVBoxLayout>

// Stand-in until the real part lands.
LoginScreen::LoginScreen(ProviderContainer&, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LoginScreen"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("LoginScreen"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}
