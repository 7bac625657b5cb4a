/*
 * Progress rings turned by a looping QVariantAnimation. Each tick calls update() on the owning
 * widget, whose paintEvent reads the animation's current angle and draws a 270 degree arc from it,
 * so the angle is stored nowhere else. BusyButton runs its animation between setBusy(true) and
 * setBusy(false), while Spinner ties its own to being shown and hidden.
 */
#include "core/reusable_widget/busy_button.h"

#include "core/theme/app_theme_scope.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVariantAnimation>

// The animation comes back stopped, as a child of `owner`, so it goes with the widget. A loop
// count of -1 repeats until stop().
QVariantAnimation* turningAnimation(QWidget* owner, int periodMs) {
    auto* turn = new QVariantAnimation(owner);
    turn->setStartValue(0.0);
    turn->setEndValue(360.0);
    turn->setDuration(periodMs);
    turn->setLoopCount(-1);
    QObject::connect(turn, &QVariantAnimation::valueChanged, owner, [owner] { owner->update(); });
    return turn;
}

namespace {

int arcStart(const QVariantAnimation* turn) {
    // QPainter counts angles in sixteenths of a degree, counter-clockwise, so the minus makes the
    // arc turn clockwise: at 90 degrees it starts at -1440.
    return int(-turn->currentValue().toDouble() * 16);
}

} // namespace

void drawTurningArc(QPainter& painter, const QRectF& ring, const QVariantAnimation* turn) {
    painter.drawArc(ring, arcStart(turn), 270 * 16);
}

BusyButton::BusyButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), m_spin(turningAnimation(this, 900)) {}

void BusyButton::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    setProperty("busy", busy);
    if (busy)
        m_spin->start();
    else
        m_spin->stop();
    // After stop() no tick asks for a repaint, so without this the last ring could stay in place
    // of the label.
    update();
}

void BusyButton::paintEvent(QPaintEvent* event) {
    if (!m_busy) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Clears only the option's copy, so the style still draws the button's frame while text() and
    // the size hint keep the label.
    option.text.clear();
    option.icon = QIcon();
    p.drawControl(QStyle::CE_PushButton, option);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppColorsContext::colors(this).onPrimary, 2.5, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring(width() / 2.0 - 10, height() / 2.0 - 10, 20, 20);
    p.drawArc(ring, arcStart(m_spin), 270 * 16);
}

Spinner::Spinner(int diameter, qreal stroke, Tone tone, QWidget* parent)
    : QWidget(parent), m_turn(turningAnimation(this, tone == Tone::quiet ? 900 : 1100)), m_stroke(stroke),
      m_tone(tone) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Spinner::showEvent(QShowEvent*) {
    m_turn->start();
}

void Spinner::hideEvent(QHideEvent*) {
    m_turn->stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    const auto& colors = AppColorsContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_tone == Tone::quiet ? colors.textSecondary : colors.primary, m_stroke, Qt::SolidLine,
                  Qt::RoundCap));
    // The pen straddles the path, so a ring drawn on the edge would be clipped: diameter 24 with
    // stroke 3 gives an 18 wide ring whose outer edge stays 1.5 inside the widget.
    const qreal inset = m_stroke;
    p.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), arcStart(m_turn), 270 * 16);
}
