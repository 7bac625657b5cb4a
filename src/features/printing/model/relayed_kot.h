#pragma once

#include "core/api/sent_moment.h"
#include "features/printing/model/print_line.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

class ProviderContainer;

// An order taken elsewhere (a phone, a guest's QR code, another till), read from the server's JSON
// into what its kitchen tickets need.
struct RelayedKot {
    QString orderNumber; // "" when the order has none
    std::optional<QString> tableName;
    std::optional<QString> staffName;
    std::optional<QString> note;
    QList<PrintLine> lines; // in the server's order; cancelled and empty items left out
    bool qrOrder = false;

    // The payload of a ledger ticket or a hub job: none when its "order" is not an object. The
    // payload's "tableName", when present, names the table.
    static std::optional<RelayedKot> fromJob(const QJsonObject& payload);
    // An item that cannot be read is skipped and logged; a "staff" or "table" that is neither an
    // object nor null throws std::invalid_argument.
    static RelayedKot fromOrder(const QJsonObject& order, std::optional<QString> tableName = std::nullopt);

    // One item, or none for a cancelled or empty one. Throws std::invalid_argument for an item it
    // cannot read.
    static std::optional<PrintLine> _line(const QJsonObject& item);
    static QStringList _areaIds(const QJsonValue& value);

    bool operator==(const RelayedKot&) const = default;
};

// The order of that id from the server's active KOTs ("/pos-orders/kots/active"), tried at once and
// then after each of PrintDurations::relayedLookupWaits on the container's timers, since a new order
// may reach that list a moment late. None after the last try, when signed out, or on any error.
QCoro::Task<std::optional<RelayedKot>> lookupRelayedKot(ProviderContainer& container, QString orderId);
// The same lookup for a guest's QR order whose id is not known (its approval's answer was lost): the
// newest QR order of that table with exactly these dishes (name and quantity, in order) that the
// server made since the approval went out; an older one with the same dishes is not it.
QCoro::Task<std::optional<RelayedKot>> lookupGuestKot(ProviderContainer& container, QString tableName,
                                                      QList<std::pair<QString, int>> dishes,
                                                      SentMoment approvedFrom);
