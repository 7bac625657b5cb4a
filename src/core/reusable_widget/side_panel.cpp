/*
 * Sizes and paints the body of a panel and describes the route that carries it. sizeHint takes the
 * larger of the requested width and the window share and passes it through clampedWidth; the fixed
 * horizontal policy makes a layout keep to that hint. The helpers at the end choose the route host
 * and fill in the RouteSpec that showSidePanel pushes.
 */
#include "core/reusable_widget/side_panel.h"

#include "core/theme/app_theme_scope.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMinWidth = 360;
constexpr int kSlideMs = 240;

} // namespace

SidePanelShell::SidePanelShell(qreal width, QWidget* content, QWidget* parent)
    : QWidget(parent), m_width(width), m_content(content) {
    setObjectName(QStringLiteral("sidePanelShell"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content);
    // The route asks the shell where the focus goes: a panel that named its focus proxy answers.
    if (content && content->focusProxy())
        setFocusProxy(content);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

int SidePanelShell::clampedWidth(qreal requested, int windowWidth) {
    // The lower bound comes first and the window last: 200 becomes 360, and 1200 in a window of
    // 1000 becomes 1000.
    int width = std::max(kMinWidth, int(std::lround(requested)));
    // The window's minimum width keeps the lower bound below this one.
    if (windowWidth > 0)
        width = std::min(width, windowWidth);
    return width;
}

QSize SidePanelShell::sizeHint() const {
    const QWidget* top = window();
    // A shell without a parent is its own window, so it counts as having none: the share then adds
    // nothing and there is no upper bound.
    const int windowWidth = top && top != this ? top->width() : 0;
    const int height = m_content ? m_content->sizeHint().height() : 0;
    // With 400 requested and a share of 0.5, a window of 1000 gives 500, while one of 700 gives
    // 350 and so falls back to 400.
    const qreal wanted = std::max(m_width, m_share * windowWidth);
    return QSize(clampedWidth(wanted, windowWidth), height);
}

QSize SidePanelShell::minimumSizeHint() const {
    return QSize(sizeHint().width(), 0);
}

void SidePanelShell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), AppColorsContext::colors(this).surface);
}

namespace side_panel_detail {

RouteHost* hostFor(QWidget* context) {
    // The host of the whole window, above any screen of its own.
    if (RouteHost* host = context ? RouteHost::enclosing(context) : nullptr)
        return host;
    // May be null as well; showSidePanel then deletes the panel and returns none.
    return RouteHost::instance();
}

RouteSpec spec(QWidget* context, std::optional<QColor> barrierColor, QString barrierLabel) {
    RouteSpec spec;
    spec.placement = RoutePlacement::rightEdge;
    spec.barrierColor = barrierColor.value_or(QColor(0, 0, 0, 89));
    spec.noBarrierOverPanel = true;
    spec.opener = context;
    spec.barrierLabel = std::move(barrierLabel);
    spec.name = QStringLiteral("sidePanel");
    spec.transitionMs = kSlideMs;
    return spec;
}

} // namespace side_panel_detail
