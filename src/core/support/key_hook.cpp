/*
 * Filters the application's events and offers each key press or release to the registered
 * handlers. eventFilter() drops other events, receivers that are not widgets, and a key that is
 * only climbing to a parent; the rest go through dispatch(). A true answer travels back as the
 * filter's result, which stops Qt from delivering the key. Entries are known by token, so they can
 * be removed at any moment, even while a key is going round.
 */
#include "core/support/key_hook.h"

#include "core/support/async_runner.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <exception>

KeyPhase keyPhase(const QKeyEvent* event) {
    if (event->type() == QEvent::KeyRelease)
        return KeyPhase::release;
    return event->isAutoRepeat() ? KeyPhase::repeat : KeyPhase::press;
}

KeyHook::KeyHook(QObject* parent) : QObject(parent) {
    Q_ASSERT(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(this);
}

KeyHook::~KeyHook() {
    // The hook made by app() is a child of the application, and children are deleted when
    // instance() is already null.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    // Cut while m_entries still exists: QObject's own destructor would drop these connections only
    // after the members are gone.
    for (Entry& entry : m_entries)
        disconnect(entry.ownerGone);
}

KeyHook& KeyHook::app() {
    // The QPointer turns null when the application deletes its hook, so a later application gets a
    // fresh one.
    static QPointer<KeyHook> hook;
    if (!hook)
        hook = new KeyHook(QCoreApplication::instance());
    return *hook;
}

KeyHook::Token KeyHook::add(QObject* owner, Handler handler) {
    Q_ASSERT(owner);
    return addEntry(owner, std::move(handler));
}

KeyHook::Token KeyHook::add(Handler handler) {
    return addEntry(nullptr, std::move(handler));
}

KeyHook::Token KeyHook::addEntry(QObject* owner, Handler handler) {
    Entry entry;
    entry.token = m_nextToken++;
    // Kept apart from the pointer, which is null both for a handler without an owner and for one
    // whose owner has gone.
    entry.owned = owner != nullptr;
    entry.owner = owner;
    entry.handler = std::move(handler);
    if (owner) {
        // The connection carries the token, not the entry's address, because the vector moves its
        // entries as it grows or shrinks.
        const Token token = entry.token;
        entry.ownerGone = connect(owner, &QObject::destroyed, this, [this, token] { remove(token); });
    }
    m_entries.push_back(std::move(entry));
    return m_entries.back().token;
}

void KeyHook::remove(Token token) {
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [token](const Entry& e) { return e.token == token; });
    if (it == m_entries.end())
        return;
    disconnect(it->ownerGone);
    m_entries.erase(it);
}

bool KeyHook::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    // A window hands its keys on to the focused widget; the widget is where each key is taken, so that
    // keys sent straight to a widget are seen as well.
    if (!watched->isWidgetType())
        return false;
    auto* receiver = static_cast<QWidget*>(watched);
    if (isSameEventClimbing(receiver, event))
        return false;
    m_lastEvent = event;
    m_lastType = event->type();
    m_lastReceiver = receiver;
    return dispatch(static_cast<QKeyEvent*>(event));
}

bool KeyHook::isSameEventClimbing(const QWidget* receiver, const QEvent* event) const {
    // The address alone proves little, as a new event may reuse it. A key ignored by a line edit
    // reaches its dialog as the same object, and the dialog is an ancestor of the line edit, so it
    // is skipped; the same event sent to a sibling is not.
    return event == m_lastEvent && event->type() == m_lastType && m_lastReceiver &&
           m_lastReceiver != receiver && receiver->isAncestorOf(m_lastReceiver);
}

bool KeyHook::dispatch(QKeyEvent* event) {
    // Handlers may add or remove handlers, or destroy owners, while the key goes round.
    const std::vector<Entry> snapshot = m_entries;
    for (const Entry& entry : snapshot) {
        // The snapshot may hold a handler that an earlier one has just removed, so the live list
        // decides.
        const bool stillThere = std::any_of(m_entries.begin(), m_entries.end(),
                                            [&entry](const Entry& e) { return e.token == entry.token; });
        if (!stillThere || (entry.owned && !entry.owner))
            continue;
        try {
            if (entry.handler(event))
                return true;
        } catch (const std::exception& error) {
            // A handler that throws counts as not having taken the key, and the next one is asked.
            reportUncaughtError(QStringLiteral("key handler"), QString::fromUtf8(error.what()));
        } catch (...) {
            reportUncaughtError(QStringLiteral("key handler"), QStringLiteral("unknown error"));
        }
    }
    return false;
}
