#pragma once

// The bill panel's two small dialogs: a kitchen note (for a line, or some of its units, or the whole
// order) and a line's kitchen priority. Both are in-window routes and change nothing on their own
// except through their callers' operations.

#include "features/pos/order/model/cart.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ProviderContainer;
class QWidget;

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
