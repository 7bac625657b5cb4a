#pragma once

// The bill panel's two small dialogs: a kitchen note (for a line, or some of its units, or the whole
// order) and a line's kitchen priority. Both are in-window routes and change nothing on their own
// except through their callers' operations.

#include "core/theme/theme_color.h"
#include "features/pos/order/model/cart.h"

#include <QAbstractButton>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ProviderContainer;
class QWidget;

// The buttons of both dialogs: 48 high, at least 108 wide, the label centred. Filled: the primary
// colour with the label in onPrimary; otherwise no background and the label in the given colour.
class DialogButton : public QAbstractButton {
    Q_OBJECT

public:
    DialogButton(const QString& label, std::function<void()> onTap, bool filled = false,
                 std::optional<ThemeColor> textColor = std::nullopt, QWidget* parent = nullptr);

    bool isFilled() const { return m_filled; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_filled;
    std::optional<ThemeColor> m_textColor;
    bool m_hovered = false;
    bool m_keyboardFocus = false;
};

// Receives the field's text as typed (the cart trims) and the number of units it is meant for.
using NoteSave = std::function<void(const QString& text, int count)>;

// Opens the note dialog over the context's window; completes when it closes. A quantity above 1 offers
// to give the note to only some of the units.
QCoro::Task<void> showNoteDialog(QWidget* context, QString initialNote, NoteSave onSave, QString title,
                                 int quantity = 1, std::optional<QString> subtitle = std::nullopt);

// The choices the priority dialog offers for a bill: 1 up to the smaller of (highest taken + 1) and
// the number of lines; never fewer than 1 while the bill has a line.
QList<int> priorityChoices(const Cart& cart);

// Opens the priority dialog for the line, built from the bill as it stands now; completes when it
// closes. Choosing a number calls CartNotifier::setPriority.
QCoro::Task<void> showPriorityDialog(QWidget* context, ProviderContainer& container, CartLine line);
