#include "features/lock/model/idle_watcher.h"

#include "core/state/provider_container.h"
#include "core/support/app_clock.h"
#include "features/lock/model/lock_controller.h"

#include <QCoreApplication>
#include <QMouseEvent>

IdleWatcher::IdleWatcher(ProviderContainer& container, KeyHook& keys, QObject* parent)
    : QObject(parent), m_container(container), m_keys(&keys) {
    m_keyToken = keys.add(this, [this](QKeyEvent* event) {
        if (keyPhase(event) == KeyPhase::press)
            touch();
        return false;
    });
    QCoreApplication::instance()->installEventFilter(this);
}

IdleWatcher::~IdleWatcher() {
    if (m_keys)
        m_keys->remove(m_keyToken);
}

bool IdleWatcher::eventFilter(QObject* watched, QEvent* event) {
    // A press reaches the window and then the widget under it: both count, which is harmless as a
    // touch only stores the time. Movement is seen on the window even over widgets that do not track.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
    case QEvent::Wheel:
        touch();
        break;
    case QEvent::MouseMove:
        if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
            const qint64 now = AppClock::nowMs();
            if (now - m_lastHoverMs > kHoverEveryMs) {
                m_lastHoverMs = now;
                touch();
            }
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void IdleWatcher::touch() {
    m_container.notifier(lockProvider).touch();
}
