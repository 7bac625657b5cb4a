#pragma once

// An off-menu dish for a table: one new dine-in order with a single line of the cashier's own name
// and price. The till prints nothing for it; the line shows once the table's session reloads.

#include "core/json_read/json_write.h"
#include "core/state/provider.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>

// The trimmed price text as a number; 0 when it is not one.
double customItemPrice(const QString& priceText);
// A name that is not blank and a price above 0.
bool customItemValid(const QString& name, const QString& priceText);
// The name as typed with the first letter of each sentence in capitals; the length never changes.
QString customItemSentenceCase(const QString& typed);

// {"orderType":"DINE_IN","tableId":...,"items":[{"customName":...,"customPrice":...,"quantity":...}]},
// the name trimmed and otherwise as typed: tickets make it safe for the printer when they print it.
OrderedJson customItemBody(const QString& tableId, const QString& name, double price, int quantity);

// A refusal of the order, in the server's words.
class CustomItemFailure : public std::exception {
public:
    explicit CustomItemFailure(QString message);

    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// Sends the order; on success reloads the table's session and the floor plan. A refusal throws
// CustomItemFailure with the reply's "message" (a list one per line) or "It was not added."; the
// client's own failures pass through.
QCoro::Task<void> addCustomItem(ProviderContainer& container, QString tableId, QString name, double price,
                                int quantity);

// What the panel shows for a failed add, without a leading "Exception: ".
QString customItemFailureText(const std::exception_ptr& error);
