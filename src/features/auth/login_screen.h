#pragma once

#include <QWidget>

class ProviderContainer;

// The sign-in screen: user name and PIN, or a saved account.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoginScreen(ProviderContainer& container, QWidget* parent = nullptr);
};
