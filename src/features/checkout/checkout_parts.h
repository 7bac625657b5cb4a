#pragma once

// Small screen parts the checkout's dialogs share.

#include "core/theme/theme_color.h"

#include <QFont>
#include <QLabel>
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

// A label that shows its text as plain text, never as rich text.
QLabel* plainLabel(const QString& name, const QString& text, const QFont& font, QWidget* parent);
// Small spaced capitals over a section.
QLabel* sectionLabel(const QString& text, QWidget* parent);
// Text coloured by a role of the theme, following a change of theme.
void setTextColor(QWidget* widget, ThemeColor color);

// The signed-in restaurant's currency text, "" when nobody is signed in.
QString currencyOf(ProviderContainer& container);

} // namespace checkout_parts
