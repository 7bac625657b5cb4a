/*
 * Turns Qt's events into the state that derived buttons paint from, and clicks into one callback.
 * Entering, leaving and focus changes set the flags; the mouse, Space and Enter all end in the
 * clicked signal, whose handler starts the pulse and then runs the callback. LaidOutButton only
 * adds sizing, taken from the layout installed on it.
 */
#include "core/reusable_widget/painted_button.h"

#include "core/reusable_widget/tap_scale.h"
#include "core/theme/app_theme_scope.h"
#include "core/window/guarded_part.h"

#include <QKeyEvent>
#include <QLayout>
#include <QPainter>

PaintedButton::PaintedButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The pulse starts before the callback because the button may be gone when the callback
        // returns. It is created at the first tap that needs it and then reused.
        if (m_tapScale) {
            if (!m_pulse)
                m_pulse = new TapPulse(this);
            m_pulse->play();
        }
        if (m_onTap) {
            const auto tap = m_onTap; // the tap may replace itself or delete this button
            runInPart(this, "tap", tap);
        }
    });
}

PaintedButton::~PaintedButton() = default;

bool PaintedButton::hasScaleLayer() const {
    // Before the first scaled tap there is no pulse, and the answer is false.
    return m_pulse && m_pulse->hasLayer();
}

void PaintedButton::paintFocusRing(QPainter& painter, const QRectF& box, qreal radius) const {
    // Saving and restoring the painter lets the caller go on with its own pen and brush after the
    // ring.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppColorsContext::colors(this).borderFocused, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, radius, radius);
    painter.restore();
}

void PaintedButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PaintedButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PaintedButton::focusInEvent(QFocusEvent* event) {
    // Other reasons, such as a mouse click or the window becoming active again, clear the flag, so
    // no ring shows then.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void PaintedButton::focusOutEvent(QFocusEvent* event) {
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

void PaintedButton::keyPressEvent(QKeyEvent* event) {
    // Repeats of a held Enter skip this branch, so holding the key does not click over and over.
    // Nothing may touch the button after click(), as the callback can delete it.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PaintedButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

// ------------------------------------------------------------------------------------------ LaidOutButton

QSize LaidOutButton::sizeHint() const {
    // Without a layout the size questions fall back to the base class.
    return layout() ? layout()->sizeHint() : PaintedButton::sizeHint();
}

QSize LaidOutButton::minimumSizeHint() const {
    return layout() ? layout()->minimumSize() : PaintedButton::minimumSizeHint();
}

bool LaidOutButton::hasHeightForWidth() const {
    return layout() && layout()->hasHeightForWidth();
}

int LaidOutButton::heightForWidth(int width) const {
    // -1 is Qt's answer for a widget whose height does not depend on its width.
    return layout() ? layout()->totalHeightForWidth(width) : -1;
}
