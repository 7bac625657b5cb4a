#pragma once

#include "core/support/one_shot.h"
#include "core/theme/metrics.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <any>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QVariantAnimation;
class RouteHost;

enum class RoutePlacement {
    centre,    // at its size hint in the middle: dialogs
    rightEdge, // full height against the right edge: side panels
    fill,      // the whole area
};

struct RouteSpec {
    RoutePlacement placement = RoutePlacement::centre;
    QColor barrierColor = QColor(0, 0, 0, 89); // black at 35 %
    bool dismissOnBarrierTap = true;
    bool dismissOnEscape = true;
    // When opened from inside a right-edge panel the barrier stays clear (it still takes taps), so a
    // panel opened from a panel does not darken the screen a second time.
    bool noBarrierOverPanel = false;
    QWidget* opener = nullptr; // the widget it is opened from; the top route counts when none is given
    QString barrierLabel = QStringLiteral("Close");
    QString name;         // object name of the route
    int transitionMs = 0; // each way: a right-edge route slides in from the right, the barrier fades
    int cornerRadius = Metrics::Radius::dialog; // of a centred content, for the edge drawn around it
};

namespace route_detail {

// The route's result: empty when it closed without one. Its waiter resumes from the loop, never from
// inside the click, key or destructor that closed the route.
using Result = OneShot<std::any>;

void warnWrongResultType(const QString& route, const char* typeName);

template <typename R> QCoro::Task<std::optional<R>> awaitResult(Result result, QString route) {
    std::any value = co_await result;
    if (!value.has_value())
        co_return std::nullopt;
    if (R* typed = std::any_cast<R>(&value))
        co_return std::move(*typed);
    warnWrongResultType(route, value.type().name());
    co_return std::nullopt;
}

} // namespace route_detail

// One in-window route: a barrier over everything below it and the content placed on it. It closes once,
// with a result (finish) or without one (dismiss, Escape, a barrier tap, QWidget::close, destruction).
class Route : public QWidget {
    Q_OBJECT

public:
    ~Route() override;

    const RouteSpec& spec() const { return m_spec; }
    QWidget* content() const { return m_content; }
    bool isOpen() const { return m_open; }

    // Name the type the route is awaited with: finish<QString>("x"), not finish("x").
    template <typename R> void finish(R result) { finishWith(std::any(std::move(result))); }
    void dismiss() { finishWith(std::any()); }

    // The result, or none when the route closed without one. Ask before the route is gone.
    template <typename R> QCoro::Task<std::optional<R>> result() const {
        return route_detail::awaitResult<R>(m_result, objectName());
    }

    // The route that holds the widget, or none.
    static Route* of(const QWidget* widget);

signals:
    void finished();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class RouteHost;

    Route(RouteHost* host, RouteSpec spec, QWidget* content, QColor barrier);

    void finishWith(std::any result);
    void paintEdge(QPainter& painter, const QColor& barrier);
    void layoutContent();
    QRect contentRect() const;
    QWidget* focusTarget() const;
    void runTransition(bool in);
    void leave();

    RouteHost* m_host; // cleared by the host before it goes
    RouteSpec m_spec;
    QWidget* m_content;
    QColor m_barrier;
    route_detail::Result m_result{Resume::fromLoop};
    QPointer<QWidget> m_preferredFocus;
    QPointer<QWidget> m_previousFocus;
    QVariantAnimation* m_transition = nullptr;
    qreal m_away = 0; // 0 in place, 1 fully out
    bool m_open = true;
    bool m_barrierPressed = false;
};

// Fills the main window's content area and stacks, from the bottom up: the screen, the routes, the
// toast layer and the lock. Dialogs and side panels are routes, never top-level windows or nested loops.
class RouteHost : public QWidget {
    Q_OBJECT

public:
    explicit RouteHost(QWidget* parent = nullptr);
    ~RouteHost() override;

    // The host of the main window; set by the app, and by tests for their own host.
    static RouteHost* instance();
    static void setInstance(RouteHost* host);
    // The host that holds the widget, or none.
    static RouteHost* enclosing(const QWidget* widget);

    // Takes the widget; the previous screen is deleted.
    void setScreen(QWidget* screen);
    QWidget* screen() const { return m_screen; }

    // Takes the content and shows it as the new top route.
    Route* open(RouteSpec spec, QWidget* content);
    template <typename R> QCoro::Task<std::optional<R>> push(RouteSpec spec, QWidget* content) {
        Route* route = createRoute(std::move(spec), content);
        auto result = route->result<R>();
        announceOpened();
        return result;
    }

    bool anyRouteOpen() const { return topRoute() != nullptr; }
    int routeCount() const;
    Route* topRoute() const;
    void closeAll(); // top first, each without a result

    // Toasts go here: over the routes, under the lock, never taking input.
    QWidget* toastLayer() const { return m_toastLayer; }

    // Takes the widget and puts it over everything; it takes all input until clearLock() deletes it.
    void setLockWidget(QWidget* lock);
    void clearLock();
    QWidget* lockWidget() const { return m_lock; }
    bool isLocked() const { return m_lock != nullptr; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void routeCountChanged(int count);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend class Route;

    Route* createRoute(RouteSpec spec, QWidget* content);
    void announceOpened();
    void routeClosed(Route* route);
    void routeDestroyed(Route* route, bool wasOpen);
    void restack();
    QWidget* focusScope() const;
    bool canTakeFocus(const QWidget* widget) const;
    void keepFocusUnderLock(QWidget* now);

    QPointer<QWidget> m_screen;
    QWidget* m_toastLayer;
    QPointer<QWidget> m_lock;
    QPointer<QWidget> m_focusBeforeLock;
    std::vector<Route*> m_routes; // bottom to top, leaving ones included
    QMetaObject::Connection m_focusWatch;
};
