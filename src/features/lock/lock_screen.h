#pragma once

#include "core/state/timer_source.h"
#include "core/support/key_hook.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class ProviderContainer;
class QKeyEvent;
class QLabel;
class QPushButton;
class QVariantAnimation;

namespace lock_detail {
class ClockFace;
class PinDots;
} // namespace lock_detail
class BusyButton;

// What the locked till shows: a large clock while it stands idle (asleep), and a PIN card (awake) on
// which the signed-in cashier unlocks or hands the till to another cashier.
class LockScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxDigits = 8; // as many as the sign-in screen takes
    static constexpr std::chrono::seconds kSleepAfter{30};
    static constexpr int kFadeMs = 260;

    explicit LockScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~LockScreen() override;

    bool isAwake() const { return m_awake; }
    bool isBusy() const { return m_busy; }
    const QString& pin() const { return m_pin; }
    const std::optional<QString>& error() const { return m_error; }

    void _wake();
    void _sleep();
    // "0" to "9", "C" clears, "<" removes the last digit.
    void _key(const QString& key);
    void _unlock();
    void _switchCashier();
    bool _onHardwareKey(QKeyEvent* event);

    static QString _hm(const QDateTime& at);
    static QString _hms(const QDateTime& at);
    static QString _date(const QDateTime& at);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildAsleep();
    QWidget* buildAwake();
    QCoro::Task<> runUnlock(QString pin);
    QCoro::Task<> runSwitch();
    bool stillShown() const;
    void setAwake(bool awake);
    void tickClock();
    void refreshClock();
    void refreshCard();
    // The length at which the pad checks by itself; 0 when only Enter or "Unlock" checks.
    int autoCheckLength() const;

    ProviderContainer& m_container;
    TimerSource& m_timers;
    KeyHook::Token m_keyToken = 0;

    bool m_awake = false;
    QString m_pin;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::unique_ptr<PendingTimer> m_clockTicker;
    std::unique_ptr<PendingTimer> m_sleepTimer;
    std::optional<QDateTime> m_lockedAt;
    QString m_cashierName;

    QWidget* m_asleep = nullptr;
    QWidget* m_awakeFace = nullptr;
    QVariantAnimation* m_fade = nullptr;
    lock_detail::ClockFace* m_clock = nullptr;
    QLabel* m_date = nullptr;
    QLabel* m_sinceIcon = nullptr;
    QLabel* m_since = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_prompt = nullptr;
    lock_detail::PinDots* m_dots = nullptr;
    QLabel* m_errorLine = nullptr;
    QList<QPushButton*> m_keys;
    BusyButton* m_unlockButton = nullptr;
    QPushButton* m_backButton = nullptr;
    QPushButton* m_switchButton = nullptr;
};
