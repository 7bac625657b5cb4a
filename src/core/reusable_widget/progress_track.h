#pragma once

#include <QWidget>

// A thin rounded track in surfaceMuted with a part of it in primary: filled from the start up to a
// fraction (the fill's end rounded like the track), or a segment sweeping across it while no end is
// known. The owner moves it; the colours are the theme's roles when it paints.
class ProgressTrack : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 2;
    static constexpr qreal kSweepSegment = 0.35; // of the width

    explicit ProgressTrack(QWidget* parent = nullptr);

    // Filled from the start up to `fraction` (0..1).
    void showFraction(qreal fraction);
    // The sweeping segment at `position`: 0 just before the start, 1 just past the end.
    void showSweep(qreal position);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_value = 0;
    bool m_sweeping = false;
};
