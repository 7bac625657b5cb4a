#pragma once

// The drawer shift that is open now and the opening float the server proposes, from GET
// "/finance-drawer/active". Read-only: nothing here is ever written back.

#include "core/api/http_client.h"
#include "core/api/http_reply.h"
#include "core/state/provider.h"
#include "features/drawer/model/drawer_records.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

struct ActiveDrawer {
    QString accountId;
    QString accountName = QStringLiteral("Cash");
    double openingFloat = 0;
    QDateTime openedAt; // local time; the time of reading when the server sent none or a bad one
    double cashIn = 0;
    double cashOut = 0;
    double expected = 0;
    std::optional<QString> openedByName;
    std::optional<double> openedShortBy; // positive: more was found than the last close left

    // Off by more than half a cent either way.
    bool openedUneven() const;

    static ActiveDrawer fromJson(const QJsonObject& json);

    bool operator==(const ActiveDrawer&) const = default;
};

enum class FloatSource { carried, today, lastClose, none };

struct SuggestedFloat {
    double amount = 0;
    FloatSource source = FloatSource::none;

    static SuggestedFloat fromJson(const QJsonObject& json);

    bool operator==(const SuggestedFloat&) const = default;
};

// The pair the holder keeps: the open shift, if any, and the suggestion (read either way).
struct DrawerNow {
    std::optional<ActiveDrawer> active;
    SuggestedFloat suggested;

    bool isOpen() const { return active.has_value(); }

    // The data object of the reply; "active" absent or null means no shift is open.
    static DrawerNow fromData(const QJsonObject& data);

    bool operator==(const DrawerNow&) const = default;
};

// The data object of a drawer read: a status outside 2xx throws its ServerRefusal; a missing or null
// "data" gives an empty object; a body that is not an object, or a "data" that is neither an object
// nor null, throws DrawerReplyError.
QJsonObject drawerReplyData(const HttpReply& reply);

// The drawer's shared read, for a holder's build: watches the signed-in restaurant and the HTTP
// client, sends nothing and gives an empty object without a restaurant, and otherwise GETs the path
// with "restaurantId" first and then the query (a query key of the same name replaces it). The reply
// is read by drawerReplyData.
QCoro::Task<QJsonObject> drawerGet(Ref& ref, const QString& path, const HttpQuery& query = {});

// The current drawer of the signed-in restaurant. Without a restaurant nothing is sent and no shift
// is open. Reloads when invalidated (the drawer panel, every drawer write) or when the restaurant or
// the HTTP client changes; the last value stays while it reloads.
extern const FutureProvider<DrawerNow> activeDrawerProvider;
