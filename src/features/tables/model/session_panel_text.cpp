/*
 * Words the session panel's texts from a TableSession and decides which orders and actions it
 * offers. Nothing is kept between calls, so the answers hold only for the session passed in.
 */
#include "features/tables/model/session_panel_text.h"

#include <QStringList>

namespace SessionPanelText {

QString freeTitle(const QString& tableName) {
    if (tableName.isEmpty())
        return QStringLiteral("This table is free");
    return tableName + QStringLiteral(" is free");
}

QString title(const TableSession& session) {
    // One entry is taken off for the table itself: a merge of three reads " +2". The size is
    // signed, so an empty list gives -1 and falls through to the plain name.
    const qsizetype others = session.mergedTables.size() - 1;
    // A merge the server reports without its tables still reads as the table alone.
    if (!session.isMerged || others < 1)
        return session.name;
    return session.name + QStringLiteral(" +") + QString::number(others);
}

QString subtitle(const TableSession& session) {
    QStringList parts;
    if (session.guestCount)
        parts.append(QString::number(*session.guestCount) + QStringLiteral(" guests"));
    const qsizetype orders = session.orders.size();
    // The KOT count is added even when it is 0, so the subtitle is never empty; guests and opener
    // join only when known.
    parts.append(QString::number(orders) + u' ' +
                 (orders == 1 ? QStringLiteral("KOT") : QStringLiteral("KOTs")));
    if (session.openedBy && !session.openedBy->isEmpty())
        parts.append(QStringLiteral("by ") + *session.openedBy);
    return parts.join(QStringLiteral(" · "));
}

QString pending(const TableSession& session) {
    const int n = session.pendingCount();
    if (n <= 0)
        return {};
    return QString::number(n) + u' ' + (n == 1 ? QStringLiteral("item is") : QStringLiteral("items are")) +
           QStringLiteral(" not served yet.");
}

QString kotTime(const QDateTime& at) {
    const int hour = at.time().hour();
    // The remainder is 0 at midnight and at noon, and both must read 12: 00:05 becomes "12:05 am"
    // and 13:07 becomes "1:07 pm".
    const int shown = hour % 12 == 0 ? 12 : hour % 12;
    return QString::number(shown) + u':' + QStringLiteral("%1").arg(at.time().minute(), 2, 10, QChar(u'0')) +
           u' ' + (hour < 12 ? QStringLiteral("am") : QStringLiteral("pm"));
}

QList<SessionOrder> kots(const TableSession& session) {
    QList<SessionOrder> shown;
    for (const SessionOrder& order : session.ordersNewestFirst())
        if (!order.items.isEmpty())
            shown.append(order);
    return shown;
}

bool showsMarkAll(const std::optional<PosSession>& cashier, const TableSession& session) {
    // The optional is tested before it is read, so without a cashier the answer is false.
    return cashier && cashier->canManageOrders() && session.itemCount() >= 1;
}

bool canEstimate(const TableSession& session) {
    return !session.orders.isEmpty();
}

bool canSettle(const TableSession& session, bool settleBusy) {
    // Stricter than canEstimate, which needs only an order: one pending item blocks settling, and
    // so does settleBusy.
    return !session.orders.isEmpty() && session.pendingCount() == 0 && !settleBusy;
}

} // namespace SessionPanelText
