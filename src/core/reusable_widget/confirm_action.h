#pragma once

#include "core/reusable_widget/dialog_button.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QHBoxLayout;

// The card of a small question dialog: a title, a message and a row of buttons under them, on the
// surface colour with rounded corners. Title and message are plain text, never rich text.
class QuestionCard : public QWidget {
    Q_OBJECT

public:
    QuestionCard(const QString& title, const QString& message, int messageMaxWidth,
                 QWidget* parent = nullptr);

    // Where the caller puts its buttons.
    QHBoxLayout* buttonRow() const { return m_buttons; }

    // A dialog button 50 high, added to the row; the caller connects its click.
    DialogButton* addButton(const QString& label, const QString& objectName, DialogButtonStyle style);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* m_buttons;
};

// Asks a yes/no question in a dialog over the window of the context. True only when the confirming
// button was pressed; the cancel button, Escape and a tap outside all give false. A step that loses
// something gives its confirming button the danger style.
QCoro::Task<bool> confirmAction(QWidget* context, QString title, QString message, QString confirmLabel,
                                QString cancelLabel = QStringLiteral("Cancel"),
                                DialogButtonStyle confirmStyle = DialogButtonStyle::filled);
