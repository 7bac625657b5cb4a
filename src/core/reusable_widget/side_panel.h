#pragma once

#include "core/window/route_host.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

// The body of a side panel: full height against the right edge, on the surface colour, as wide as
// asked but at least 360 and at most the window's width.
class SidePanelShell : public QWidget {
    Q_OBJECT

public:
    // Takes the content and lays it over the whole panel.
    SidePanelShell(qreal width, QWidget* content, QWidget* parent = nullptr);

    qreal requestedWidth() const { return m_width; }
    // The panel takes this share of the window's width, following the window as it is resized; the
    // requested width stays its lower bound.
    void setWindowShare(qreal share) { m_share = share; }
    QWidget* content() const { return m_content; }

    // The width a panel asked for `requested` gets in a window `windowWidth` wide (0: no window yet).
    static int clampedWidth(qreal requested, int windowWidth);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_width;
    qreal m_share = 0;
    QWidget* m_content;
};

namespace side_panel_detail {
// The route host the panel goes on, or none, and the route that opens it.
RouteHost* hostFor(QWidget* context);
RouteSpec spec(QWidget* context, std::optional<QColor> barrierColor, QString barrierLabel);
} // namespace side_panel_detail

// Slides the panel in from the right edge over the whole window (240 ms) above a barrier that closes
// it when tapped: black at 35 % unless `barrierColor` says otherwise, and clear when opened from
// inside another side panel, so the screen is not darkened twice. Takes the panel. Gives what the
// panel was closed with (Route::of(panel)->finish<R>(...)), or none after a barrier tap or Escape.
template <typename R>
QCoro::Task<std::optional<R>> showSidePanel(QWidget* context, QWidget* panel,
                                            std::optional<QColor> barrierColor = std::nullopt,
                                            QString barrierLabel = QStringLiteral("Close")) {
    RouteHost* host = side_panel_detail::hostFor(context);
    if (!host) {
        delete panel;
        co_return std::nullopt;
    }
    co_return co_await host->push<R>(side_panel_detail::spec(context, barrierColor, std::move(barrierLabel)),
                                     panel);
}
