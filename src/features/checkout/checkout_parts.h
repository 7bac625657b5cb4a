#pragma once

// Small screen parts the checkout's dialogs share.

#include "core/theme/theme_color.h"

#include <QString>
#include <QWidget>

class ProviderContainer;
class RouteHost;

namespace checkout_parts {

// A rounded box painted in a colour role of the theme (a dialog card, a tinted display).
class Card : public QWidget {
public:
    Card(ThemeColor fill, int radius, QWidget* parent = nullptr);
    void setFill(ThemeColor fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeColor m_fill;
    int m_radius;
};

// The signed-in restaurant's currency text, "" when nobody is signed in.
QString currencyOf(ProviderContainer& container);

} // namespace checkout_parts
