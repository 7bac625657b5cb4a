#pragma once

#include <QAbstractButton>

#include <chrono>
#include <memory>

class PendingTimer;
class ProviderContainer;
class QVariantAnimation;

// The top bar's count of guest orders and waiter calls waiting for review. It shakes its bell when
// the count rises, on every live signal about guest requests, and every 8 s while anything waits; a
// shake under way is never restarted. Tapping it opens the review panel.
class ReviewBell : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kShake{1100};
    static constexpr std::chrono::milliseconds kReminder{8000};

    explicit ReviewBell(ProviderContainer& container, QWidget* parent = nullptr);
    ~ReviewBell() override;

    int count() const { return m_count; }
    // The shake, none before the first; its value is t from 0 to 1.
    QVariantAnimation* shake() const { return m_shake; }
    bool isShaking() const;
    // Shakes started so far.
    int shakes() const { return m_shakes; }
    // The bell's turn in radians at t: 0.5 sin(12 pi t) (1 - t)^2.
    static double angleAt(double t);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _ring();
    void _remind();
    void _setCount(int count);

    ProviderContainer& m_container;
    int m_count = 0;
    int m_shakes = 0;
    QVariantAnimation* m_shake = nullptr;
    std::unique_ptr<PendingTimer> m_reminder;
};
