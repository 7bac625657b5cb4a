#pragma once

// Screen parts the drawer's panels share: boxes, tappable rows, the panel header and the way
// every drawer panel slides in. Private to the drawer feature.

#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/painted_button.h"
#include "core/reusable_widget/side_panel.h"
#include "core/theme/theme_color.h"

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class PlainLabel;
class ProviderContainer;
class QAbstractButton;
class QBoxLayout;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace drawer_parts {

// A rounded box in a fill, with a 1 px border when given.
class Box : public QWidget {
public:
    Box(ThemeColor fill, std::optional<ThemeColor> border = std::nullopt, QWidget* parent = nullptr);
    void setLook(ThemeColor fill, std::optional<ThemeColor> border);
    // The fill at this opacity (a tint of a colour role).
    void setFillOpacity(qreal opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeColor m_fill;
    std::optional<ThemeColor> m_border;
    qreal m_opacity = 1;
};

// A tappable row, tile or card: its children are laid out on it and let the taps through.
class TapRow : public PaintedButton {
public:
    explicit TapRow(QWidget* parent = nullptr);
    QVBoxLayout* column() const { return m_column; }
    void setLook(ThemeColor fill, ThemeColor border, qreal borderWidth = 1);
    // Lets taps through every child added so far.
    void passTaps();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_column;
    ThemeColor m_fill = &AppColorsTheme::surface;
    ThemeColor m_border = &AppColorsTheme::borderLight;
    qreal m_borderWidth = 1;
};

// The title, the subtitle and the round close button of a panel; the close button dismisses the
// panel's route. The subtitle label is named "<name>Subtitle", the button "<name>Close".
struct Header {
    QWidget* widget = nullptr;
    PlainLabel* title = nullptr;
    PlainLabel* subtitle = nullptr;
    QAbstractButton* close = nullptr;
};
// The icon before the title is in `iconRole`.
Header header(const QString& name, const QString& icon, const QString& title, const QString& subtitle,
              QWidget* panel, ThemeColor iconRole = &AppColorsTheme::textSecondary);

// Lays the panel out as the header over a divider and a row under them, and hands back the row.
QHBoxLayout* panelBody(QWidget* panel, const Header& top);

// The typed amount, large and right-aligned, in a tinted box.
struct AmountDisplay {
    Box* box = nullptr;
    PlainLabel* label = nullptr;
};
AmountDisplay amountDisplay(const QString& name, ThemeColor amountRole, QWidget* parent);

// The right side of a money panel: the amount at the top, then what the panel adds to `column`,
// then the keypad and the save button that addKeypadAndSave puts under it.
struct AmountSide {
    QWidget* widget = nullptr;
    QVBoxLayout* column = nullptr;
    PlainLabel* display = nullptr;
    BusyButton* save = nullptr;
};
AmountSide amountSide(const QString& displayName, ThemeColor amountRole, QWidget* panel);
void addKeypadAndSave(AmountSide& side, std::function<void(const QString&)> onKey, const QString& saveText,
                      const QString& saveName);

// A spinner in the middle of the column, while what it will show loads.
void addCentredSpinner(QVBoxLayout* column, QWidget* owner, int size, qreal thickness, Spinner::Tone tone);
// A quiet spinner in the middle of a box of its own.
QWidget* spinnerBox(int size, qreal thickness);

// Why a panel's content could not be read, wrapped, in the middle of the column.
void addCentredError(QVBoxLayout* column, const QString& name, const QString& detail, QWidget* owner);

// Puts `next` in the holder where `current` stood; the old one goes once the event that asked for
// the new one has finished.
void swapIn(QBoxLayout* holder, QWidget*& current, QWidget* next, int stretch = 0);

// A vertical scroll area over `content`, wrapped in scroll hints.
QWidget* scrolling(QWidget* content, QScrollArea** area = nullptr);

// A panel's width: `share` of the window's width kept within the bounds.
int panelWidth(QWidget* context, qreal share, int minimum, int maximum);

// Slides the panel in from the right over the window, dimmed with black at 35 %.
template <typename R>
QCoro::Task<std::optional<R>> showPanel(QWidget* context, QWidget* content, int width, int slideMs,
                                        QString barrierLabel) {
    RouteHost* host = side_panel_detail::hostFor(context);
    if (!host) {
        delete content;
        co_return std::nullopt;
    }
    RouteSpec spec = side_panel_detail::spec(context, std::nullopt, std::move(barrierLabel));
    spec.transitionMs = slideMs;
    // Each drawer panel dims what lies under it, the drawer panel it was opened from included.
    spec.noBarrierOverPanel = false;
    QCoro::Task<std::optional<R>> shown = host->push<R>(std::move(spec), new SidePanelShell(width, content));
    std::optional<R> result = co_await std::move(shown);
    co_return result;
}

// Closes the route the widget stands on, without a result.
void closePanel(QWidget* inside);

// "Short 12.50", "Over 3.00" or the balanced word, in the outcome's colour.
struct OutcomeText {
    QString text;
    ThemeColor color;
};
OutcomeText shiftOutcome(double variance, const QString& currency, const QString& balancedWord);

} // namespace drawer_parts
