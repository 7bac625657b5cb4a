#pragma once

#include "core/theme/metrics.h"
#include "core/theme/theme_color.h"

#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QVariantAnimation;
class TapScaleEffect;

// The shrink to 95 % and back of a tapped widget, drawn through a scaling layer that is made at the
// first tap, so a widget that was never tapped costs nothing extra. Without a layer it only keeps the
// scale, for a view whose delegate draws one tapped cell smaller (the menu grid).
class TapPulse : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPulse{220};
    static constexpr double kPressedScale = 0.95;

    enum class Layer { scaling, none };

    explicit TapPulse(QWidget* target, Layer layer = Layer::scaling);

    void play();
    bool hasLayer() const { return m_effect != nullptr; }
    bool isRunning() const;
    double scale() const { return m_scale; }

signals:
    void scaleChanged(double scale);

private:
    void setScale(double scale);

    QWidget* m_target;
    Layer m_layer;
    double m_scale = 1.0;
    QVariantAnimation* m_animation = nullptr;
    TapScaleEffect* m_effect = nullptr;
};

// A tappable tile: the content on a rounded surface that shrinks to 95 % and back when tapped. The
// scaling layer is made at the first tap, so tiles that were never tapped cost nothing extra.
class TapScale : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDefaultRadius = Metrics::Radius::card;
    static constexpr std::chrono::milliseconds kPulse = TapPulse::kPulse;
    static constexpr double kPressedScale = TapPulse::kPressedScale;

    // The tile owns the content and lays it out over its whole area.
    TapScale(QWidget* content, std::function<void()> onTap, ThemeColor background = &AppColorsTheme::surface,
             int radius = kDefaultRadius, QWidget* parent = nullptr);
    ~TapScale() override;

    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    void setBackground(ThemeColor background);
    void setBorder(std::optional<ThemeColor> border); // a thin line around the tile; none at first

    bool hasScaleLayer() const { return m_pulse && m_pulse->hasLayer(); }
    bool isPulsing() const { return m_pulse && m_pulse->isRunning(); }
    double scale() const { return m_pulse ? m_pulse->scale() : 1.0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QWidget* m_content = nullptr;
    std::function<void()> m_onTap;
    ThemeColor m_background;
    std::optional<ThemeColor> m_border;
    int m_radius;
    bool m_pressed = false;
    bool m_hovered = false;
    TapPulse* m_pulse = nullptr;
};
