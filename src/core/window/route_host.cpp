/*
 * Stacks a screen, routes, a toast layer and a lock inside one widget and decides which of them
 * holds the keyboard focus. A route enters through createRoute, which remembers the focus it takes
 * over; whichever way it closes while alive, finishWith fulfils the result, lets the host hand the
 * focus back and starts the way out. A closed route stays in m_routes until it is destroyed, so
 * code that wants the top or the count must test isOpen. While a lock is up, focus changes are
 * parked in m_focusBeforeLock and played out by clearLock.
 */
#include "core/window/route_host.h"

#include "core/support/live_guard.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/theme_color.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

namespace {

RouteHost* g_instance = nullptr;

// Counts the scope itself as inside and a null widget as outside; the scope must not be null.
bool within(const QWidget* scope, const QWidget* widget) {
    return widget && (scope == widget || scope->isAncestorOf(widget));
}

// Tab and Backtab cycle inside the scope instead of wandering under a dialog or the lock.
bool moveFocusWithin(QWidget* scope, bool next) {
    QList<QWidget*> candidates;
    int guard = 0;
    for (QWidget* w = scope->nextInFocusChain(); w && w != scope && guard < 100000;
         w = w->nextInFocusChain(), ++guard) {
        // A widget with a focus proxy is left out, since focusing it would land on the proxy
        // instead.
        if (scope->isAncestorOf(w) && w->isEnabled() && w->isVisible() && !w->focusProxy() &&
            (w->focusPolicy() & Qt::TabFocus))
            candidates.append(w);
    }
    // True tells Qt the key was handled, so the focus stays put rather than moving out of the
    // scope.
    if (candidates.isEmpty())
        return true;
    const int at = candidates.indexOf(QApplication::focusWidget());
    const int count = int(candidates.size());
    // With three candidates, Tab from index 2 gives (2 + 1) % 3 = 0 and Backtab from 0 gives (0 +
    // 2) % 3 = 2. Focus outside the list gives -1, which starts at the first or the last.
    const int to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    candidates[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace

namespace route_detail {

void warnWrongResultType(const QString& route, const char* typeName) {
    qWarning().noquote() << "route" << route << "closed with a result of the wrong type:" << typeName;
}

} // namespace route_detail

// ---------------------------------------------------------------------------------------------- Route

Route::Route(RouteHost* host, RouteSpec spec, QWidget* content, QColor barrier)
    : QWidget(host), m_host(host), m_spec(std::move(spec)), m_content(content), m_barrier(barrier) {
    m_spec.opener = nullptr; // only read when opening
    setObjectName(m_spec.name.isEmpty() ? QStringLiteral("route") : m_spec.name);
    setAccessibleName(m_spec.barrierLabel);
    setFocusPolicy(Qt::NoFocus);
    // Reparenting forgets which child asked for the focus.
    m_preferredFocus = content->focusWidget();
    content->setParent(this);
    content->show();
    // Starts fully out, so that the way in has somewhere to come from; without a transition the
    // route is in place from the start.
    if (m_spec.transitionMs > 0)
        m_away = 1;
}

// Destroying an open route closes it without a result. m_host is null here when the host itself is
// going, and then nobody is told.
Route::~Route() {
    const bool wasOpen = m_open;
    m_open = false;
    m_result.fulfil(std::any());
    if (m_host)
        m_host->routeDestroyed(this, wasOpen);
}

Route* Route::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* route = qobject_cast<Route*>(const_cast<QWidget*>(w)))
            return route;
    }
    return nullptr;
}

void Route::finishWith(std::any result) {
    if (!m_open)
        return;
    // Cleared before anything else runs, so a second close, even from a slot called further down,
    // returns at the top, and the host's topRoute() already skips this route.
    m_open = false;
    m_result.fulfil(std::move(result));
    // Slots of routeCountChanged and finished may delete this route, so each further step first
    // checks that it still exists.
    LiveGuard<Route> self(this);
    if (m_host)
        m_host->routeClosed(this);
    if (self)
        emit finished();
    if (self)
        leave();
}

void Route::leave() {
    // A leaving route still shows its way out but takes no more input.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A route that is not on screen has no way out to show and goes directly.
    if (m_spec.transitionMs > 0 && isVisible()) {
        runTransition(false);
        return;
    }
    hide();
    deleteLater();
}

void Route::runTransition(bool in) {
    if (!m_transition) {
        m_transition = new QVariantAnimation(this);
        connect(m_transition, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_away = value.toReal();
            layoutContent();
            update();
        });
        connect(m_transition, &QVariantAnimation::finished, this, [this] {
            // This fires at the end of the way in as well; a route that is still open then stays.
            if (!m_open) {
                hide();
                deleteLater();
            }
        });
    }
    m_transition->stop();
    m_transition->setDuration(m_spec.transitionMs);
    // Starting from the current m_away avoids a jump: a route closed while still at 0.4 on its way
    // in leaves from 0.4 to 1.
    m_transition->setStartValue(m_away);
    m_transition->setEndValue(in ? 0.0 : 1.0);
    m_transition->setEasingCurve(in ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    m_transition->start();
}

QRect Route::contentRect() const {
    const QRect area = rect();
    if (m_spec.placement == RoutePlacement::fill)
        return area;
    QSize hint = m_content->sizeHint().isValid() ? m_content->sizeHint() : m_content->size();
    // The size hint alone may break the content's own limits, so it is raised to the minimum and
    // then cut to the maximum size.
    hint = hint.expandedTo(m_content->minimumSize()).boundedTo(m_content->maximumSize());
    if (m_spec.placement == RoutePlacement::rightEdge) {
        const int width = std::min(hint.width(), area.width());
        // QRect::right() is left + width - 1, hence the + 1: in an area 1000 wide a panel of 300
        // starts at 999 - 300 + 1 = 700. At m_away 0.5 it is moved by 150 to 850, and at 1 it lies
        // just outside.
        QRect panel(area.right() - width + 1, area.top(), width, area.height());
        panel.translate(qRound(m_away * width), 0);
        return panel;
    }
    hint = hint.boundedTo(area.size());
    // Asked after the width was cut to the area, as wrapped text grows taller when it gets
    // narrower.
    if (m_content->hasHeightForWidth())
        hint.setHeight(std::min(m_content->heightForWidth(hint.width()), area.height()));
    QRect dialog(QPoint(0, 0), hint);
    dialog.moveCenter(area.center());
    return dialog;
}

void Route::layoutContent() {
    m_content->setGeometry(contentRect());
}

// Tries the child that had asked for the focus, then the end of the content's proxy chain, then
// the first child that Tab reaches, then the content itself. The result is not null, so callers
// use it unchecked.
QWidget* Route::focusTarget() const {
    auto usable = [this](QWidget* w) {
        // Visibility is judged relative to the route, so a child counts as usable even while the
        // window around it is not shown yet.
        return w && w->isEnabled() && w->isVisibleTo(const_cast<Route*>(this)) && m_content &&
               within(m_content, w);
    };
    if (usable(m_preferredFocus))
        return m_preferredFocus;
    // A content that names a focus proxy (its default button) has said where the keys go.
    QWidget* proxy = m_content ? m_content->focusProxy() : nullptr;
    while (proxy && proxy->focusProxy())
        proxy = proxy->focusProxy();
    if (usable(proxy) && proxy->focusPolicy() != Qt::NoFocus)
        return proxy;
    int guard = 0;
    for (QWidget* w = m_content->nextInFocusChain(); w && w != m_content && guard < 100000;
         w = w->nextInFocusChain(), ++guard) {
        if (m_content->isAncestorOf(w) && usable(w) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            return w;
    }
    if (m_content->focusPolicy() != Qt::NoFocus)
        return m_content;
    // setFocus works in spite of the NoFocus policy, and with the focus here Escape still reaches
    // keyPressEvent.
    return const_cast<Route*>(this);
}

bool Route::event(QEvent* event) {
    // The route has no layout of its own; Qt sends this when the content's size hint changes, and
    // the content is then placed anew.
    if (event->type() == QEvent::LayoutRequest)
        layoutContent();
    return QWidget::event(event);
}

void Route::paintEvent(QPaintEvent*) {
    QColor barrier = m_barrier;
    barrier.setAlphaF(barrier.alphaF() * float(1 - m_away));
    // A clear barrier, as for a panel opened over a panel, ends here and so draws no edge either.
    if (barrier.alpha() == 0)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), barrier);
    paintEdge(painter, barrier);
}

// A dark surface hardly stands out from a dark screen dimmed further, so the content gets a thin edge
// that does (3:1, as the outline of a control needs); a light one stands out on its own.
void Route::paintEdge(QPainter& painter, const QColor& barrier) {
    if (m_spec.placement == RoutePlacement::fill || !m_content)
        return;
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    if (colors.background.lightnessF() >= 0.5f)
        return;
    const QColor dimmed = seenOn(barrier, colors.background);
    QColor edge = inkOn(colors.border, dimmed, 3.0);
    edge.setAlphaF(float(1 - m_away));
    const QRectF area = m_content->geometry();
    QPainterPath ring;
    if (m_spec.placement == RoutePlacement::rightEdge) {
        // A strip one pixel wide on the left is enough, as the panel's other sides meet the
        // borders of the route.
        ring.addRect(area.left() - 1, area.top(), 1, area.height());
    } else {
        const qreal radius = m_spec.cornerRadius;
        // The second rectangle lies inside the first, and the path's default odd-even filling
        // leaves just the one-pixel ring between them.
        ring.addRoundedRect(area.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
        ring.addRoundedRect(area, radius, radius);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ring, edge);
}

void Route::resizeEvent(QResizeEvent*) {
    layoutContent();
}

void Route::mousePressEvent(QMouseEvent* event) {
    // Presses the content leaves alone climb up to here too; only those outside it are barrier taps.
    m_barrierPressed = !m_content->geometry().contains(event->position().toPoint());
    // Accepted wherever it lands, so that the press does not climb on to the host.
    event->accept();
}

void Route::mouseReleaseEvent(QMouseEvent* event) {
    // Press and release must both fall outside the content: a drag that begins in a dialog, such
    // as selecting text, and ends on the barrier does not close it.
    const bool tap = m_barrierPressed && !m_content->geometry().contains(event->position().toPoint());
    m_barrierPressed = false;
    event->accept();
    if (tap && m_spec.dismissOnBarrierTap)
        dismiss();
}

void Route::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Taken even when Escape may not dismiss this route, so that the key does not travel on to the
    // parents.
    event->accept();
    if (m_spec.dismissOnEscape)
        dismiss();
}

void Route::closeEvent(QCloseEvent* event) {
    // Accepting the event hides the route at once; a transition started by dismiss() still runs to
    // its end and deletes it there.
    dismiss();
    event->accept();
}

// ------------------------------------------------------------------------------------------ RouteHost

RouteHost::RouteHost(QWidget* parent) : QWidget(parent), m_toastLayer(new QWidget(this)) {
    setObjectName(QStringLiteral("routeHost"));
    m_toastLayer->setObjectName(QStringLiteral("toastLayer"));
    m_toastLayer->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_toastLayer->setFocusPolicy(Qt::NoFocus);
    m_toastLayer->show();
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this,
                           [this](QWidget*, QWidget* now) { keepFocusUnderLock(now); });
}

RouteHost::~RouteHost() {
    // Children go after this body; nothing they do on the way out may reach a host that is half gone.
    disconnect(m_focusWatch);
    if (g_instance == this)
        g_instance = nullptr;
    // The routes are cut loose before the first one is deleted, so their destructors fulfil the
    // results without calling routeDestroyed on this host or changing the list being walked.
    const std::vector<Route*> routes = m_routes;
    m_routes.clear();
    for (Route* route : routes)
        route->m_host = nullptr;
    for (auto it = routes.rbegin(); it != routes.rend(); ++it)
        delete *it; // each awaiting task ends without a result
}

RouteHost* RouteHost::instance() {
    return g_instance;
}

// Keeps the bare pointer without owning the host; the destructor resets it if it still names that
// host.
void RouteHost::setInstance(RouteHost* host) {
    g_instance = host;
}

RouteHost* RouteHost::enclosing(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* host = qobject_cast<RouteHost*>(const_cast<QWidget*>(w)))
            return host;
    }
    return nullptr;
}

void RouteHost::setScreen(QWidget* screen) {
    if (screen == m_screen)
        return;
    QWidget* old = m_screen;
    m_screen = screen;
    if (screen) {
        // Read before setParent, which makes the screen forget which child had asked for the
        // focus.
        QPointer<QWidget> preferred = screen->focusWidget();
        screen->setParent(this);
        screen->setGeometry(rect());
        restack();
        screen->show();
        // With a lock or a route above it, the new screen must not pull the focus down to itself.
        if (!isLocked() && !anyRouteOpen() && preferred && within(screen, preferred))
            preferred->setFocus(Qt::OtherFocusReason);
    }
    if (old) {
        if (QWidget* focus = QApplication::focusWidget(); within(old, focus))
            focus->clearFocus();
        // Later, as the old screen may be the one whose button asked for the change.
        old->hide();
        old->deleteLater();
    }
    // The size hints are those of the screen, so the parent layout has to ask again.
    updateGeometry();
}

Route* RouteHost::open(RouteSpec spec, QWidget* content) {
    Route* route = createRoute(std::move(spec), content);
    announceOpened();
    return route;
}

// Emits no signal itself: push() takes the result first and announces afterwards, since a slot of
// routeCountChanged may close the route straight away.
Route* RouteHost::createRoute(RouteSpec spec, QWidget* content) {
    Q_ASSERT(content);
    Route* from = spec.opener ? Route::of(spec.opener) : topRoute();
    const bool overPanel =
        from && from->isOpen() && from->m_host == this && from->spec().placement == RoutePlacement::rightEdge;
    // Worked out before the spec is moved into the route, which also drops its opener.
    const QColor barrier = spec.noBarrierOverPanel && overPanel ? QColor(Qt::transparent) : spec.barrierColor;

    // Read before the content is reparented and shown, as that can move the focus.
    QWidget* focusBefore = QApplication::focusWidget();
    auto* route = new Route(this, std::move(spec), content, barrier);
    m_routes.push_back(route);
    route->setGeometry(rect());
    restack();
    route->show();
    route->layoutContent();

    if (isLocked()) {
        // The lock keeps the focus; the route gets it when the lock goes.
        route->m_previousFocus = m_focusBeforeLock;
        // Routes opened under the lock form a chain: each keeps the focus that was waiting before
        // it, and routeClosed puts that back if the route closes while the lock is still up.
        m_focusBeforeLock = route->focusTarget();
    } else {
        route->m_previousFocus = within(this, focusBefore) ? focusBefore : nullptr;
        route->focusTarget()->setFocus(Qt::OtherFocusReason);
    }
    if (route->m_spec.transitionMs > 0)
        route->runTransition(true);
    return route;
}

void RouteHost::announceOpened() {
    emit routeCountChanged(routeCount());
}

int RouteHost::routeCount() const {
    return int(std::count_if(m_routes.begin(), m_routes.end(), [](const Route* r) { return r->isOpen(); }));
}

Route* RouteHost::topRoute() const {
    for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it) {
        if ((*it)->isOpen())
            return *it;
    }
    return nullptr;
}

void RouteHost::closeAll() {
    // A copy with guarded pointers, because dismissing runs slots that may delete other routes and
    // so change m_routes. A route opened by such a slot is not in the copy and stays open.
    std::vector<QPointer<Route>> open;
    for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it) {
        if ((*it)->isOpen())
            open.emplace_back(*it);
    }
    for (const QPointer<Route>& route : open) {
        if (route)
            route->dismiss();
    }
}

void RouteHost::routeClosed(Route* route) {
    QWidget* focus = QApplication::focusWidget();
    if (isLocked()) {
        // The focus waiting for the unlock lies in the closing route, so the one from before that
        // route takes its place.
        if (within(route, m_focusBeforeLock))
            m_focusBeforeLock = route->m_previousFocus;
    } else if (!focus || within(route, focus)) {
        // Focus goes back where it was before the route opened, if that is still usable.
        QWidget* back = route->m_previousFocus;
        // If dialog B was opened from A and A closes first, the focus stays in B. When B closes,
        // its remembered widget sits in closed A and is refused, so the top open route gets the
        // focus, or it is cleared when none is left.
        if (!canTakeFocus(back))
            back = topRoute() ? topRoute()->focusTarget() : nullptr;
        if (back)
            back->setFocus(Qt::OtherFocusReason);
        else if (focus)
            focus->clearFocus();
    }
    emit routeCountChanged(routeCount());
}

void RouteHost::routeDestroyed(Route* route, bool wasOpen) {
    m_routes.erase(std::remove(m_routes.begin(), m_routes.end(), route), m_routes.end());
    // A route that closed earlier was already announced by routeClosed; only one destroyed while
    // open changes the count now.
    if (wasOpen)
        emit routeCountChanged(routeCount());
}

bool RouteHost::canTakeFocus(const QWidget* widget) const {
    if (!widget || !widget->isEnabled() || !widget->isVisible())
        return false;
    // A route on its way out is still visible and enabled, so its children would pass the test
    // above.
    if (const Route* route = Route::of(widget); route && !route->isOpen())
        return false;
    return within(focusScope(), widget);
}

QWidget* RouteHost::focusScope() const {
    if (m_lock)
        return m_lock;
    if (Route* top = topRoute())
        return top;
    return const_cast<RouteHost*>(this);
}

void RouteHost::setLockWidget(QWidget* lock) {
    if (!lock) {
        clearLock();
        return;
    }
    if (lock == m_lock)
        return;
    QWidget* old = m_lock;
    // When one lock replaces another, the focus remembered for the first is kept; the current one
    // lies in the old lock, which is about to go.
    if (!old) {
        QWidget* focus = QApplication::focusWidget();
        m_focusBeforeLock = within(this, focus) ? focus : nullptr;
    }
    // Set before the focus moves, because focusChanged runs keepFocusUnderLock, which measures
    // against m_lock.
    m_lock = lock;
    lock->setParent(this);
    lock->setGeometry(rect());
    restack();
    lock->show();
    // Nothing under the lock may keep typing.
    lock->setFocus(Qt::OtherFocusReason);
    if (old) {
        old->hide();
        old->deleteLater();
    }
}

void RouteHost::clearLock() {
    if (!m_lock)
        return;
    QWidget* lock = m_lock;
    // Must be empty before the focus is given back: canTakeFocus would otherwise accept only
    // widgets in the lock, and keepFocusUnderLock would pull the focus back to it.
    m_lock = nullptr;
    QWidget* back = m_focusBeforeLock;
    m_focusBeforeLock = nullptr;
    if (!canTakeFocus(back))
        back = topRoute() ? topRoute()->focusTarget() : nullptr;
    if (back)
        back->setFocus(Qt::OtherFocusReason);
    else if (QWidget* focus = QApplication::focusWidget(); within(lock, focus))
        focus->clearFocus();
    lock->hide();
    lock->deleteLater();
}

void RouteHost::keepFocusUnderLock(QWidget* now) {
    // Focus that leaves the host or goes nowhere is let be. Setting it on the lock brings the
    // signal round again, now inside the lock, and the exchange ends there.
    if (m_lock && now && within(this, now) && !within(m_lock, now))
        m_lock->setFocus(Qt::OtherFocusReason);
}

// Raising from bottom to top leaves the last one highest, so the toast layer must follow the
// routes and the lock must come at the end. Run it after adding a screen, route or lock.
void RouteHost::restack() {
    if (m_screen)
        m_screen->lower();
    for (Route* route : m_routes)
        route->raise();
    m_toastLayer->raise();
    if (m_lock)
        m_lock->raise();
}

void RouteHost::resizeEvent(QResizeEvent*) {
    const QRect area = rect();
    if (m_screen)
        m_screen->setGeometry(area);
    // Leaving routes are resized too; each places its content again from its own resizeEvent.
    for (Route* route : m_routes)
        route->setGeometry(area);
    m_toastLayer->setGeometry(area);
    if (m_lock)
        m_lock->setGeometry(area);
}

bool RouteHost::focusNextPrevChild(bool next) {
    QWidget* scope = focusScope();
    // With no lock and no open route, Tab may also leave the host for other widgets of the window.
    if (scope == this)
        return QWidget::focusNextPrevChild(next);
    return moveFocusWithin(scope, next);
}

QSize RouteHost::sizeHint() const {
    return m_screen ? m_screen->sizeHint() : QWidget::sizeHint();
}

QSize RouteHost::minimumSizeHint() const {
    return m_screen ? m_screen->minimumSizeHint() : QWidget::minimumSizeHint();
}
