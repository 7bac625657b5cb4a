#pragma once

#include "core/theme/theme_color.h"

#include <QDateTime>
#include <QWidget>

#include <chrono>
#include <optional>

class QTimer;
class QVariantAnimation;

// A round status dot that pulses a halo for 90 s after a given moment (a table's last update), then
// rests. The moment is read against AppClock.
class RecentPulseDot : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kRecentFor{90'000};
    static constexpr std::chrono::milliseconds kPulsePeriod{1300};
    static constexpr int kDefaultDotSize = 10;

    explicit RecentPulseDot(ThemeColor color, std::optional<QDateTime> changedAt = std::nullopt,
                            int dotSize = kDefaultDotSize, QWidget* parent = nullptr);
    ~RecentPulseDot() override;

    // At least 0 and less than 90 s before now; a moment in the future does not count.
    static bool isRecent(const std::optional<QDateTime>& changedAt, const QDateTime& now);

    void setColor(ThemeColor color);
    void setChangedAt(std::optional<QDateTime> changedAt); // a new moment starts its own 90 s

    const std::optional<QDateTime>& changedAt() const { return m_changedAt; }
    bool recent() const { return m_recent; }
    bool isPulsing() const;
    // Left until the dot stops by itself; none while it is not waiting to.
    std::optional<std::chrono::milliseconds> expiresIn() const;

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _scheduleExpiry();
    void _refresh();

    ThemeColor m_color;
    std::optional<QDateTime> m_changedAt;
    int m_dotSize;
    bool m_recent = false;
    bool m_shownOnce = false;
    QTimer* m_expiry = nullptr;
    QVariantAnimation* m_pulse = nullptr; // created at the first recent moment
};
