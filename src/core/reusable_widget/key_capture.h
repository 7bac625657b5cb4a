#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QKeyEvent;

// Feeds the hardware keyboard to an on-screen keypad. It takes the focus when shown and turns the keys
// that reach it (its own, and those a focused part inside it leaves) into the keypad's vocabulary: the
// digits, "." for the decimal point, "<" for backspace and "C" for clear. Enter (once per press) and
// Escape have callbacks of their own; every other key travels on to the enclosing parts.
class KeyCapture : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const QString& key)> onKey;
        std::function<void()> onEnter;
        std::function<void()> onEscape; // none: Escape is left to the enclosing dialog
        bool integerOnly = false;       // "." and "," travel on
    };

    enum class Outcome { enter, swallowed, escape, key, passed };
    struct Decision {
        Outcome outcome = Outcome::passed;
        QString key; // for Outcome::key
    };
    // What a key press or key repeat means to a keypad.
    static Decision decide(const QKeyEvent& event, bool integerOnly, bool hasEscape);

    // The child fills the capture; the capture owns it.
    explicit KeyCapture(Actions actions, QWidget* child = nullptr, QWidget* parent = nullptr);

    void setChild(QWidget* child);
    QWidget* child() const { return m_child; }
    void setActions(Actions actions) { m_actions = std::move(actions); }
    bool integerOnly() const { return m_actions.integerOnly; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    Actions m_actions;
    QWidget* m_child = nullptr;
};
