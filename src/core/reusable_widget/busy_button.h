#pragma once

#include <QPushButton>

class QPainter;
class QRectF;
class QVariantAnimation;

// A looping turn of 0..360 degrees that repaints its owner; start it while work runs.
QVariantAnimation* turningAnimation(QWidget* owner, int periodMs);
// Three quarters of a ring at the turn's angle, in the painter's pen.
void drawTurningArc(QPainter& painter, const QRectF& ring, const QVariantAnimation* turn);

// A filled button that shows a small turning ring in place of its label while its action runs.
// The label stays the button's text, so it is still found and read by it.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    explicit BusyButton(const QString& text, QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation* m_spin;
    bool m_busy = false;
};

// A turning arc standing for work in progress, in one of the theme's colours.
class Spinner : public QWidget {
    Q_OBJECT
public:
    enum class Tone { quiet, accent };
    Spinner(int diameter, qreal stroke, Tone tone, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation* m_turn;
    qreal m_stroke;
    Tone m_tone;
};
