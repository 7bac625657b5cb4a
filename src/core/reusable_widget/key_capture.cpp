/*
 * Translates key presses into calls on a keypad's actions. keyPressEvent lets decide, which
 * changes nothing itself, name the outcome, then runs the matching callback through runInPart and
 * accepts the event. A key that means nothing here is ignored instead, and Qt then offers it to
 * the parent widget.
 */
#include "core/reusable_widget/key_capture.h"

#include "core/window/guarded_part.h"

#include <QKeyEvent>
#include <QVBoxLayout>

KeyCapture::Decision KeyCapture::decide(const QKeyEvent& event, bool integerOnly, bool hasEscape) {
    const int key = event.key();
    // A held Enter confirms once: its repeats are swallowed, not passed, so an enclosing part does
    // not act on them either.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return {event.isAutoRepeat() ? Outcome::swallowed : Outcome::enter, {}};
    if (key == Qt::Key_Escape)
        return {hasEscape ? Outcome::escape : Outcome::passed, {}};
    if (key == Qt::Key_Backspace)
        return {Outcome::key, QStringLiteral("<")};
    if (key == Qt::Key_Delete)
        return {Outcome::key, QStringLiteral("C")};

    const QString text = event.text();
    // The typed text is compared, not the key code, so the number row and the numeric pad count
    // alike; keys without text, such as Shift, fail the size test.
    if (text.size() == 1 && text[0] >= u'0' && text[0] <= u'9')
        return {Outcome::key, text};
    if (integerOnly)
        return {};
    if (text == QLatin1String(".") || text == QLatin1String(","))
        return {Outcome::key, QStringLiteral(".")};
    return {};
}

KeyCapture::KeyCapture(Actions actions, QWidget* child, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions)) {
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Has to follow the layout's creation, because setChild adds the widget to it.
    setChild(child);
}

void KeyCapture::setChild(QWidget* child) {
    if (child == m_child)
        return;
    // The previous child is destroyed at once, so pointers to it must not be used after this call.
    delete m_child;
    m_child = child;
    if (child)
        layout()->addWidget(child);
}

void KeyCapture::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

void KeyCapture::keyPressEvent(QKeyEvent* event) {
    const Decision decision = decide(*event, m_actions.integerOnly, bool(m_actions.onEscape));
    switch (decision.outcome) {
    case Outcome::enter:
        if (m_actions.onEnter)
            runInPart(this, "key", m_actions.onEnter);
        break;
    case Outcome::swallowed:
        break;
    case Outcome::escape:
        // No null test is needed: decide gives this outcome only when onEscape is set.
        runInPart(this, "key", m_actions.onEscape);
        break;
    case Outcome::key:
        if (m_actions.onKey)
            runInPart(this, "key", [&] { m_actions.onKey(decision.key); });
        break;
    case Outcome::passed:
        event->ignore();
        return;
    }
    // Reached even when the callback for the key is empty, so such a key still goes no further.
    event->accept();
}

void KeyCapture::keyReleaseEvent(QKeyEvent* event) {
    event->ignore();
}
