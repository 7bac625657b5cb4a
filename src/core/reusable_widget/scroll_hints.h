#pragma once

#include <QWidget>

class QAbstractScrollArea;
class QPropertyAnimation;
class QScrollBar;
class ScrollHint;

// Marks a vertically scrolling list that has more above or below with a shaded edge and a round arrow
// button, which scrolls the list by the step towards its edge. It wraps the view (and owns it from then
// on); the view's vertical scroll bar is the controller it watches and moves. Item views are switched to
// scrolling by pixel, so the step is in pixels everywhere.
class ScrollHints : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDefaultStep = 220;
    static constexpr int kEdgeSlack = 2;    // closer than this to an end counts as at the end
    static constexpr int kNudgeMs = 220;    // the scroll of one arrow press
    static constexpr int kFadeMs = 140;     // a hint fading in or out
    static constexpr int kStripHeight = 26; // the shaded edge
    static constexpr int kButtonSize = 26;

    explicit ScrollHints(QAbstractScrollArea* view, int step = kDefaultStep, QWidget* parent = nullptr);

    QAbstractScrollArea* view() const { return m_view; }
    QScrollBar* controller() const;
    int step() const { return m_step; }
    void setStep(int step);

    bool canScrollUp() const { return m_canScrollUp; }
    bool canScrollDown() const { return m_canScrollDown; }
    bool isScrolling() const; // an arrow's scroll is under way

signals:
    void hintsChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class ScrollHint;

    void _sync();
    void _scheduleSync();
    void _nudge(int direction); // -1 up, +1 down
    void placeHints();

    QAbstractScrollArea* m_view;
    int m_step;
    bool m_canScrollUp = false;
    bool m_canScrollDown = false;
    bool m_syncScheduled = false;
    ScrollHint* m_top = nullptr;
    ScrollHint* m_bottom = nullptr;
    QPropertyAnimation* m_scroll = nullptr;
};
