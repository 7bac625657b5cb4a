/*
 * Paints a bar from one value and one mode flag. Each setter stores both and asks for a repaint,
 * so the latest call decides whether paintEvent draws a filled part or a moving segment.
 */
#include "core/reusable_widget/progress_track.h"

#include "core/theme/app_theme_scope.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

ProgressTrack::ProgressTrack(QWidget* parent) : QWidget(parent) {}

void ProgressTrack::showFraction(qreal fraction) {
    m_sweeping = false;
    m_value = std::clamp<qreal>(fraction, 0, 1);
    update();
}

void ProgressTrack::showSweep(qreal position) {
    m_sweeping = true;
    m_value = position;
    update();
}

void ProgressTrack::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    if (m_sweeping) {
        p.setClipPath(track);
        p.fillRect(rect(), colors.surfaceMuted);
        const qreal segment = width() * kSweepSegment;
        // The travel is the width plus one segment: at width 200 the segment is 70, so position 0
        // puts it at -70, 0.5 at 65 and 1 at 200, out of sight at both ends.
        const qreal left = -segment + m_value * (width() + segment);
        p.fillRect(QRectF(left, 0, segment, height()), colors.primary);
        return;
    }
    p.fillPath(track, colors.surfaceMuted);
    p.setClipPath(track);
    QPainterPath fill;
    fill.addRoundedRect(QRectF(0, 0, width() * m_value, height()), kRadius, kRadius);
    p.fillPath(fill, colors.primary);
}
