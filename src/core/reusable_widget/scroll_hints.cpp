/*
 * Wraps a scroll area and lays a hint over its top and bottom edges. The view's vertical bar holds
 * the position: a change of value goes straight to _sync, while changes of range, size, step or
 * visibility are gathered into one later _sync, which decides whether each hint shows. A tap on an
 * arrow comes back through _nudge, which animates the same bar, so the hints follow as the list
 * moves.
 */
#include "core/reusable_widget/scroll_hints.h"

#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QEasingCurve>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

// One edge hint. While hidden it lets every tap through to the list.
class ScrollHint : public QWidget {
public:
    ScrollHint(ScrollHints* owner, bool top) : QWidget(owner), m_owner(owner), m_top(top) {
        setObjectName(top ? QStringLiteral("scrollHintUp") : QStringLiteral("scrollHintDown"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        m_fade = new QVariantAnimation(this);
        m_fade->setDuration(ScrollHints::kFadeMs);
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_opacity = value.toDouble();
            update();
        });
        hide();
    }

    // The strip plus the half of the button that hangs over its inner edge: 26 + 13 = 39.
    static constexpr int kHeight = ScrollHints::kStripHeight + ScrollHints::kButtonSize / 2;

    // Turns the hint on or off with a fade. After fading out the widget is not hidden again: it
    // stays in place at opacity 0, where paintEvent draws nothing and the mouse attribute lets
    // taps through.
    void setShown(bool visible) {
        if (visible == m_visible)
            return;
        m_visible = visible;
        // Switched at once and not when the fade ends, so a hint on its way out already leaves the
        // taps to the list.
        setAttribute(Qt::WA_TransparentForMouseEvents, !visible);
        if (visible)
            show();
        m_fade->stop();
        // Starts from the present opacity, so a change of direction in mid-fade carries on without
        // a jump.
        m_fade->setStartValue(m_opacity);
        m_fade->setEndValue(visible ? 1.0 : 0.0);
        m_fade->start();
    }

    QRectF buttonRect() const {
        const qreal size = ScrollHints::kButtonSize;
        // The centre sits on the strip's inner edge: at y 26 for the top hint, and at 39 - 26 = 13
        // for the bottom one, whose strip begins there.
        const qreal centreY = m_top ? ScrollHints::kStripHeight : kHeight - ScrollHints::kStripHeight;
        return QRectF(width() / 2.0 - size / 2, centreY - size / 2, size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_opacity <= 0)
            return;
        const AppColorsTheme& colors = AppColorsContext::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(m_opacity);

        const qreal strip = ScrollHints::kStripHeight;
        const QRectF stripRect(0, m_top ? 0 : kHeight - strip, width(), strip);
        // Runs from the outer edge, solid, to the inner edge, clear, whichever end of the list
        // this hint marks.
        QLinearGradient shade(0, m_top ? stripRect.top() : stripRect.bottom(), 0,
                              m_top ? stripRect.bottom() : stripRect.top());
        QColor clear = colors.surface;
        clear.setAlpha(0);
        shade.setColorAt(0, colors.surface);
        shade.setColorAt(1, clear);
        painter.fillRect(stripRect, shade);

        const QRectF button = buttonRect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.surfaceAlt);
        painter.drawEllipse(button);
        painter.setPen(colors.textSecondary);
        painter.setFont(AppFonts::icons(Metrics::IconSize::medium));
        painter.drawText(button, Qt::AlignCenter,
                         m_top ? QStringLiteral("keyboard_arrow_up") : QStringLiteral("keyboard_arrow_down"));
    }

    void mousePressEvent(QMouseEvent* event) override {
        // Only a left press on the round button arms a tap. The event is accepted either way, so
        // while the hint is shown a press beside the button does not reach the rows beneath.
        m_pressedOnButton = event->button() == Qt::LeftButton && onButton(event->position());
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        // A tap needs the press and the release both on the button; sliding off before letting go
        // cancels it.
        const bool tap = m_pressedOnButton && onButton(event->position());
        m_pressedOnButton = false;
        event->accept();
        if (tap)
            m_owner->_nudge(m_top ? -1 : 1);
    }

    // The release may not arrive once the widget is hidden, so a half-made tap is dropped here.
    void hideEvent(QHideEvent*) override { m_pressedOnButton = false; }

private:
    bool onButton(const QPointF& at) const {
        const QRectF button = buttonRect();
        const QPointF offset = at - button.center();
        const qreal radius = button.width() / 2;
        // Compares squared distances, so the corners of the button's square do not count: with
        // radius 13, an offset of (9, 9) gives 162 against 169 and hits, while (10, 10) gives 200
        // and misses.
        return offset.x() * offset.x() + offset.y() * offset.y() <= radius * radius;
    }

    ScrollHints* m_owner;
    bool m_top;
    bool m_visible = false;
    bool m_pressedOnButton = false;
    qreal m_opacity = 0;
    QVariantAnimation* m_fade;
};

ScrollHints::ScrollHints(QAbstractScrollArea* view, int step, QWidget* parent)
    : QWidget(parent), m_view(view), m_step(step) {
    Q_ASSERT(view);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view);
    if (auto* items = qobject_cast<QAbstractItemView*>(view))
        items->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);

    m_top = new ScrollHint(this, true);
    m_bottom = new ScrollHint(this, false);

    QScrollBar* bar = controller();
    connect(bar, &QScrollBar::valueChanged, this, &ScrollHints::_sync);
    // The range can change several times while the view lays itself out, so this goes through the
    // gathered call.
    connect(bar, &QScrollBar::rangeChanged, this, &ScrollHints::_scheduleSync);
}

QScrollBar* ScrollHints::controller() const {
    return m_view->verticalScrollBar();
}

bool ScrollHints::isScrolling() const {
    return m_scroll && m_scroll->state() == QAbstractAnimation::Running;
}

void ScrollHints::setStep(int step) {
    if (step == m_step)
        return;
    m_step = step;
    _scheduleSync();
}

void ScrollHints::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeHints();
    _scheduleSync();
}

void ScrollHints::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeHints();
    _scheduleSync();
}

// The hints are not in the layout, so their places are set by hand on each show and resize, and
// they are raised to lie above the view.
void ScrollHints::placeHints() {
    const int hintHeight = ScrollHint::kHeight;
    m_top->setGeometry(0, 0, width(), hintHeight);
    m_bottom->setGeometry(0, height() - hintHeight, width(), hintHeight);
    m_top->raise();
    m_bottom->raise();
}

void ScrollHints::_scheduleSync() {
    if (m_syncScheduled)
        return;
    m_syncScheduled = true;
    // Runs when control is back in the event loop. With this widget as the context, the call is
    // dropped if the widget is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_syncScheduled = false;
        _sync();
    });
}

void ScrollHints::_sync() {
    // A hidden widget keeps its old state; showEvent schedules another pass.
    if (!isVisible())
        return;
    const QScrollBar* bar = controller();
    // On a bar from 0 to 500 the top hint shows from value 3 on and the bottom one up to 497. When
    // everything fits, minimum and maximum are equal and neither shows.
    const bool up = bar->value() > bar->minimum() + kEdgeSlack;
    const bool down = bar->value() < bar->maximum() - kEdgeSlack;
    m_top->setShown(up);
    m_bottom->setShown(down);
    if (up == m_canScrollUp && down == m_canScrollDown)
        return;
    m_canScrollUp = up;
    m_canScrollDown = down;
    emit hintsChanged();
}

void ScrollHints::_nudge(int direction) {
    QScrollBar* bar = controller();
    // Kept within the bar: from 400 with a step of 220 and a maximum of 500 the target is 500, not
    // 620.
    const int target = std::clamp(bar->value() + direction * m_step, bar->minimum(), bar->maximum());
    if (!m_scroll) {
        m_scroll = new QPropertyAnimation(bar, "value", this);
        m_scroll->setDuration(kNudgeMs);
        m_scroll->setEasingCurve(QEasingCurve::OutCubic);
    }
    // A press during a running scroll starts over from where the bar is now, so the target lies
    // one step from there and the rest of the earlier scroll is dropped.
    m_scroll->stop();
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(target);
    m_scroll->start();
}
