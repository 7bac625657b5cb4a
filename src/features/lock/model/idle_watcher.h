#pragma once

#include <QDateTime>
#include <QObject>

#include "core/support/key_hook.h"

class ProviderContainer;

// Reports cashier activity anywhere in the application to the lock controller: a pointer press, a
// wheel step, a key press (not a repeat), and pointer movement at most once every 2 s. It only
// watches; every event goes on to the screen parts as before.
class IdleWatcher : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kHoverEveryMs = 2000;

    explicit IdleWatcher(ProviderContainer& container, KeyHook& keys, QObject* parent = nullptr);
    ~IdleWatcher() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void touch();

    ProviderContainer& m_container;
    KeyHook::Token m_keyToken = 0;
    QPointer<KeyHook> m_keys;
    qint64 m_lastHoverMs = 0; // the first hover always counts
};
