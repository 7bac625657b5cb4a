#pragma once

#include <QAbstractButton>

#include <functional>

class QPainter;
class TapPulse;

// The base of every button that paints its own face (chips, rows, tiles, cards, the window's caption
// buttons). It keeps what they all need, so each one paints only its look: the hover (isHovered), the
// press (isDown), whether the focus came from the keyboard (hasKeyboardFocus, for a focus ring), Enter
// and Return pressing it as Space does, a repaint when it is enabled or disabled, the hand cursor and,
// when asked for, the tap scale (the face shrinks to 95 % and back when tapped).
class PaintedButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PaintedButton(QWidget* parent = nullptr);
    ~PaintedButton() override;

    // Called on every click; the last thing the click does, so it may close the screen it sits on.
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    void setTapScale(bool on) { m_tapScale = on; }
    bool hasScaleLayer() const;

    bool isHovered() const { return m_hovered; }
    // The focus was reached with Tab or Backtab, not given by a dialog as it opened or by a tap.
    bool hasKeyboardFocus() const { return hasFocus() && m_keyboardFocus; }

    // The ring a focused button shows: 1.5 px in the focused border role, inside `box`.
    void paintFocusRing(QPainter& painter, const QRectF& box, qreal radius) const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::function<void()> m_onTap;
    bool m_hovered = false;
    bool m_keyboardFocus = false;
    bool m_tapScale = false;
    TapPulse* m_pulse = nullptr;
};

// A painted button as big as the layout of what is laid in it (a tile or a card with labels): its size
// hints and its height for a width are its layout's.
class LaidOutButton : public PaintedButton {
    Q_OBJECT

public:
    using PaintedButton::PaintedButton;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
};
