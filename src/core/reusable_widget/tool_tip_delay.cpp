/*
 * Times a widget's tool tip with a child object that filters the widget's events and owns a
 * single-shot timer. Entering starts the timer; leaving, pressing or hiding stops it and takes
 * down a visible tip; the timeout shows the tip at the cursor. The child is found again by its
 * object name among the widget's direct children.
 */
#include "core/reusable_widget/tool_tip_delay.h"

#include <QCursor>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

namespace {

class ToolTipDelay : public QObject {
public:
    ToolTipDelay(QWidget* widget, int ms) : QObject(widget), m_widget(widget) {
        setObjectName(QStringLiteral("toolTipDelay"));
        m_wake.setSingleShot(true);
        m_wake.setInterval(ms);
        connect(&m_wake, &QTimer::timeout, this, [this] { wake(); });
        widget->installEventFilter(this);
    }

    int delay() const { return m_wake.interval(); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_widget)
            return false;
        switch (event->type()) {
        case QEvent::ToolTip:
            return true; // ours comes on our own timer
        case QEvent::Enter:
            m_wake.start();
            break;
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        case QEvent::Hide:
            // After a press no tip comes until the pointer enters again, since only Enter starts
            // the timer.
            m_wake.stop();
            if (QToolTip::isVisible())
                QToolTip::hideText();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void wake() {
        // The widget may have been hidden or its tip cleared during the wait.
        if (!m_widget || !m_widget->isVisible() || m_widget->toolTip().isEmpty())
            return;
        QToolTip::showText(QCursor::pos(), m_widget->toolTip(), m_widget);
    }

    QPointer<QWidget> m_widget;
    QTimer m_wake;
};

} // namespace

void setToolTipDelay(QWidget* widget, int ms) {
    // The old filter goes first, so a second call replaces the delay and does not leave two timers
    // running.
    if (auto* old = widget->findChild<ToolTipDelay*>(QStringLiteral("toolTipDelay"), Qt::FindDirectChildrenOnly))
        delete old;
    new ToolTipDelay(widget, ms);
}

int toolTipDelayOf(const QWidget* widget) {
    const auto* delay =
        widget->findChild<ToolTipDelay*>(QStringLiteral("toolTipDelay"), Qt::FindDirectChildrenOnly);
    return delay ? delay->delay() : -1;
}
