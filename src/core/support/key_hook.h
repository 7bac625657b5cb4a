#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QKeyEvent;
class QWidget;

enum class KeyPhase { press, repeat, release };

// A key going down, held down (auto-repeat) or coming up. An auto-repeated release counts as a release.
KeyPhase keyPhase(const QKeyEvent* event);

// The application's key hook: sees every key press and release of every widget before the widget does,
// and hands it to its handlers in the order they were added until one answers true; that one eats the
// key. Keys consumed by a QShortcut never reach it, so the till binds no shortcuts of its own.
class KeyHook : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<bool(QKeyEvent* event)>;
    using Token = quint64; // 0 is never handed out

    // Installs itself on the running application (one must exist) and removes itself when destroyed.
    explicit KeyHook(QObject* parent = nullptr);
    ~KeyHook() override;

    // The hook of the whole till, made on first use and kept until the application ends.
    static KeyHook& app();

    // The handler goes when its owner is destroyed, or earlier through remove().
    Token add(QObject* owner, Handler handler);
    Token add(Handler handler);
    void remove(Token token);
    int handlerCount() const { return int(m_entries.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        Token token = 0;
        bool owned = false;
        QPointer<QObject> owner;
        QMetaObject::Connection ownerGone;
        Handler handler;
    };

    Token addEntry(QObject* owner, Handler handler);
    bool isSameEventClimbing(const QWidget* receiver, const QEvent* event) const;
    bool dispatch(QKeyEvent* event);

    std::vector<Entry> m_entries;
    Token m_nextToken = 1;

    // The event last handed out: an ignored key travels on to the parent widgets as the same object,
    // and must not reach the handlers a second time.
    const QEvent* m_lastEvent = nullptr;
    int m_lastType = 0;
    QPointer<QWidget> m_lastReceiver;
};
