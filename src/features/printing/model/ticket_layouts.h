#pragma once

// What every printed ticket says and in which order. Each layout is a pure function of its inputs, the
// restaurant's layout settings and one reading of the clock.

#include "features/auth/model/auth_models.h"
#include "features/checkout/model/checkout_state.h"
#include "features/printing/model/print_line.h"
#include "features/printing/model/ticket_builder.h"
#include "features/printing/model/ticket_settings.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The customer's bill, or its estimate form (a banner saying it is not a paid bill). Every figure comes
// from the checkout state; the session gives the restaurant's name, address, tax and loyalty names.
QByteArray buildBill(const CheckoutState& state, const QList<PrintLine>& lines, const QString& billNumber,
                     const QString& kindLabel, const std::optional<QString>& tableName,
                     const QString& staffName, const std::optional<QString>& customerName,
                     const std::optional<QString>& billLabel, bool estimate, const PosSession& session,
                     const BillSettings& settings);

// The kitchen order ticket of one print area. Lines with a priority come first, lowest first; it
// carries no money.
QByteArray buildKot(const QString& title, const QList<PrintLine>& lines,
                    const std::optional<QString>& orderNote, const QString& kotNumber,
                    const QString& orderTypeLabel, bool qrOrder, const KotSettings& settings,
                    const std::optional<QString>& staffName, const std::optional<QString>& tableName);

// The slip guests scan to order from their table; paper width, feed and cut come from the KOT settings.
QByteArray buildQrTicket(const std::optional<QString>& restaurantName, const KotSettings& settings,
                         const QString& tableName, const QString& link);

// The QR symbol of the text (byte mode, level M, smallest version) as dots for a paper `dots` wide,
// with a quiet zone of 4 modules. A text too long for any QR symbol gives no rows.
DotRows qrBitmap(const QString& text, int dots);
