#pragma once

#include "core/theme/theme_color.h"

#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QVariantAnimation;
class TapScaleEffect;

// A tappable tile: the content on a rounded surface that shrinks to 95 % and back when tapped. The
// scaling layer is made at the first tap, so tiles that were never tapped cost nothing extra.
class TapScale : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDefaultRadius = 12;
    static constexpr std::chrono::milliseconds kPulse{220};
    static constexpr double kPressedScale = 0.95;

    // The tile owns the content and lays it out over its whole area.
    TapScale(QWidget* content, std::function<void()> onTap, ThemeColor background = &AppColorsTheme::surface,
             int radius = kDefaultRadius, QWidget* parent = nullptr);
    ~TapScale() override;

    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    void setBackground(ThemeColor background);
    void setBorder(std::optional<ThemeColor> border); // a thin line around the tile; none at first

    bool hasScaleLayer() const { return m_effect != nullptr; }
    bool isPulsing() const;
    double scale() const { return m_scale; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void _play();
    void setScale(double scale);

    QWidget* m_content = nullptr;
    std::function<void()> m_onTap;
    ThemeColor m_background;
    std::optional<ThemeColor> m_border;
    int m_radius;
    bool m_pressed = false;
    bool m_hovered = false;
    double m_scale = 1.0;
    QVariantAnimation* m_pulse = nullptr;
    TapScaleEffect* m_effect = nullptr;
};
