#include "app/focus_drop.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// The editing field that holds the focus widget: the field itself, or the editable box around an
// inner line edit (a spin box, an editable combo box).
QWidget* textFieldOf(QWidget* focus) {
    for (QWidget* at = focus; at; at = at->parentWidget()) {
        if (qobject_cast<QAbstractSpinBox*>(at))
            return at;
        if (auto* combo = qobject_cast<QComboBox*>(at))
            return combo->isEditable() ? combo : nullptr;
        if (at->isWindow())
            break;
    }
    if (qobject_cast<QLineEdit*>(focus))
        return focus;
    if (auto* edit = qobject_cast<QTextEdit*>(focus))
        return edit->isReadOnly() ? nullptr : edit;
    if (auto* edit = qobject_cast<QPlainTextEdit*>(focus))
        return edit->isReadOnly() ? nullptr : edit;
    // The viewport of a text edit takes the press; the edit holds the focus.
    return nullptr;
}

} // namespace

DropFocusOnTapAway::DropFocusOnTapAway(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
}

bool DropFocusOnTapAway::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
        return false;
    QWidget* field = textFieldOf(QApplication::focusWidget());
    if (!field)
        return false;
    const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    const QRect box(field->mapToGlobal(QPoint(0, 0)), field->size());
    if (!box.contains(global))
        field->clearFocus();
    return false;
}
