#include "core/api/repaint_hold.h"

#include "core/state/timer_source.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QPointer>

#include <utility>

namespace {

// Swallows the update requests of widgets while a hold is on and posts them again once the last one
// ends. A widget's window asks once and then waits for its request, so the one posted again paints
// everything it collected meanwhile.
class HeldRepaints : public QObject {
public:
    // One per application, gone with it.
    static HeldRepaints& instance() {
        static QPointer<HeldRepaints> held;
        if (!held) {
            held = new HeldRepaints;
            QCoreApplication::instance()->installEventFilter(held);
        }
        return *held;
    }

    void hold() { ++m_holds; }
    void release() {
        if (m_holds == 0 || --m_holds > 0)
            return;
        // The work waiting for the holds is queued first, so the repaints below show what it changed.
        const QList<std::pair<QPointer<QObject>, std::function<void()>>> work = std::exchange(m_work, {});
        for (const auto& [context, run] : work) {
            if (context)
                QMetaObject::invokeMethod(context, run, Qt::QueuedConnection);
        }
        const QList<QPointer<QObject>> waiting = std::exchange(m_waiting, {});
        for (const QPointer<QObject>& target : waiting) {
            if (target)
                QCoreApplication::postEvent(target, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
        }
    }
    bool active() const { return m_holds > 0; }
    void afterHolds(QObject* context, std::function<void()> work) {
        m_work.append({QPointer<QObject>(context), std::move(work)});
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() != QEvent::UpdateRequest || m_holds == 0 || !target->isWidgetType())
            return false;
        if (!m_waiting.contains(target))
            m_waiting.append(QPointer<QObject>(target));
        return true;
    }

private:
    explicit HeldRepaints() : QObject(QCoreApplication::instance()) {}

    int m_holds = 0;
    QList<QPointer<QObject>> m_waiting;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_work;
};

} // namespace

RepaintHold::RepaintHold(TimerSource& timers, std::chrono::milliseconds bound) {
    HeldRepaints::instance().hold();
    m_bound = timers.start(bound, [this] { release(); });
}

RepaintHold::~RepaintHold() {
    release();
}

void RepaintHold::release() {
    if (!m_held)
        return;
    m_held = false;
    m_bound.reset();
    HeldRepaints::instance().release();
}

bool RepaintHold::active() {
    return HeldRepaints::instance().active();
}

void RepaintHold::whenClear(QObject* context, std::function<void()> work) {
    HeldRepaints& held = HeldRepaints::instance();
    if (held.active())
        held.afterHolds(context, std::move(work));
    else
        work();
}
